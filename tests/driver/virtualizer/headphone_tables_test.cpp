// The generated response and crosstalk tables: their order, lengths and
// symmetries, the peak taps of the room-2, angle-39 set, and the separation
// each crosstalk pair gives on the responses it was made for.
#include "driver/virtualizer/headphone_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "tests/driver/virtualizer/crosstalk_plants.h"

namespace {

namespace ht = headphone_tables;

// Rooms are numbered from 1 here but the table from 0, and a set holds its responses back to back.
// Head(2, 39, 1) is head[1][7] plus one kHeadLength. The angle code must be a known one, since
// AngleIndex answers -1 for others and that would index before the row.
const float* Head(ULONG room, LONG angleCode, ULONG response) {
    return ht::kGenerated.head[room - 1][ht::AngleIndex(angleCode)] + response * ht::kHeadLength;
}

// Compares magnitudes, so a negative peak counts too. The strict comparison keeps the earliest of
// equal peaks.
int PeakTap(const float* x, ULONG length) {
    ULONG best = 0;
    for (ULONG i = 1; i < length; ++i)
        if (std::fabs(x[i]) > std::fabs(x[best])) best = i;
    return static_cast<int>(best);
}

double Energy(const float* x, ULONG length) {
    double sum = 0.0;
    for (ULONG i = 0; i < length; ++i) sum += static_cast<double>(x[i]) * x[i];
    return sum;
}

TEST(HeadphoneTables, CodesFamiliesAndLengths) {
    struct Row {
        LONG code;
        int index, family;
    };
    // An unknown code gives -1 for both index and family, whether it falls between known codes
    // (26) or past the last (41).
    const Row kRows[] = {{24, 0, 0}, {25, 1, 1}, {29, 2, 0}, {30, 3, 1}, {31, 4, 2}, {34, 5, 0},
                         {35, 6, 1}, {39, 7, 0}, {40, 8, 1}, {-1, -1, -1}, {26, -1, -1}, {41, -1, -1}};
    for (const Row& row : kRows) {
        EXPECT_EQ(ht::AngleIndex(row.code), row.index) << row.code;
        EXPECT_EQ(ht::FamilyOf(row.code), row.family) << row.code;
    }
    // Rows are rooms 1 to 3, columns families 0 to 2.
    const ULONG kTails[3][3] = {{3072, 3072, 6144}, {3072, 5120, 6144}, {7168, 7168, 6144}};
    for (ULONG r = 0; r < ht::kRooms; ++r)
        for (ULONG f = 0; f < ht::kFamilies; ++f) {
            EXPECT_EQ(ht::kTailLength[r][f], kTails[r][f]);
            // The convolution takes a tail in whole partitions of 512 taps, 6 of them for 3072, so
            // a remainder would have no partition.
            EXPECT_EQ(ht::kTailLength[r][f] % 512, 0u);
        }
    EXPECT_EQ(ht::CtcIndex(20), 3);
    EXPECT_EQ(ht::CtcIndex(0), -1);
}

// Every table is there, nonzero throughout its length's first and last
// parts, and the tails decay: the last quarter far below the first.
TEST(HeadphoneTables, EveryTableIsFilledAndTailsDecay) {
    for (ULONG r = 0; r < ht::kRooms; ++r) {
        for (ULONG a = 0; a < ht::kAngles; ++a) {
            const float* set = ht::kGenerated.head[r][a];
            ASSERT_NE(set, nullptr);
            // The first 64 taps must already carry energy: a response left at zero, or one
            // starting far too late, fails.
            for (ULONG resp = 0; resp < ht::kHeadResponses; ++resp)
                EXPECT_GT(Energy(set + resp * ht::kHeadLength, 64), 1e-4) << r << " " << a << " " << resp;
        }
        for (ULONG f = 0; f < ht::kFamilies; ++f) {
            const float* tail = ht::kGenerated.tail[r][f];
            const ULONG length = ht::kTailLength[r][f];
            ASSERT_NE(tail, nullptr);
            for (ULONG ear = 0; ear < ht::kTailResponses; ++ear) {
                // The second ear follows at this set's own length, not at the longest tail's
                // stride.
                const float* x = tail + ear * length;
                // For 3072 taps the quarters are 768 long and the last starts at tap 2304. Its
                // energy must be at least 30 dB below the first's.
                const double first = Energy(x, length / 4), last = Energy(x + 3 * length / 4, length / 4);
                EXPECT_GT(first, 0.0);
                EXPECT_LT(last, first * 1e-3) << "room " << r + 1 << " family " << f << " ear " << ear;
            }
        }
    }
}

// Family a: response 3 = 0, 2 = 1, 5 = 4, 9 = 6, 8 = 7 exactly; families b
// and c are not symmetric.
TEST(HeadphoneTables, FamilyAIsExactlySymmetricAndTheOthersAreNot) {
    const std::pair<ULONG, ULONG> kPairs[] = {{3, 0}, {2, 1}, {5, 4}, {9, 6}, {8, 7}};
    for (ULONG room = 1; room <= ht::kRooms; ++room) {
        for (LONG code : ht::kAngleCodes) {
            // One differing tap in any pair clears the flag. Family 0 therefore needs every pair
            // bit-equal, while the other families need only one difference somewhere in the set.
            bool symmetric = true;
            for (const auto& [x, y] : kPairs)
                for (ULONG i = 0; i < ht::kHeadLength; ++i)
                    symmetric = symmetric && Head(room, code, x)[i] == Head(room, code, y)[i];
            EXPECT_EQ(symmetric, ht::FamilyOf(code) == 0) << "room " << room << " angle " << code;
        }
    }
}

TEST(HeadphoneTables, RoomTwoAngleThirtyNinePeaks) {
    for (ULONG sameSide : {0u, 3u, 6u, 9u}) {
        const int tap = PeakTap(Head(2, 39, sameSide), ht::kHeadLength);
        EXPECT_GE(tap, 6) << sameSide;
        EXPECT_LE(tap, 9) << sameSide;
    }
    // The opposite ear peaks 11 to 14 taps after the window allowed above.
    for (ULONG oppositeSide : {1u, 2u}) EXPECT_EQ(PeakTap(Head(2, 39, oppositeSide), ht::kHeadLength), 20) << oppositeSide;
}

// Evaluates the transform directly at one frequency, so hz needn't lie on an FFT grid. At 11025
// Hz, w is a quarter turn per tap and tap 1 is multiplied by -i.
std::complex<double> Response(const double* taps, size_t count, double hz) {
    std::complex<double> sum = 0.0;
    const double w = 2.0 * 3.14159265358979323846 * hz / 44100.0;
    for (size_t n = 0; n < count; ++n) sum += taps[n] * std::polar(1.0, -w * static_cast<double>(n));
    return sum;
}

// Left speaker to the left ear (direct) = Hi A + Hc B, to the right ear
// (cross) = Hc A + Hi B: at least 10 dB apart from 500 Hz to 4 kHz.
TEST(HeadphoneTables, CrosstalkPairsSeparateTheEarsByTenDecibels) {
    for (ULONG c = 0; c < ht::kCtcAngleCount; ++c) {
        const crosstalk_plants::Plant& plant = crosstalk_plants::kPlants[c];
        // Plants and pairs are matched by index alone, so a different order would measure a pair
        // on the wrong responses.
        ASSERT_EQ(plant.degrees, ht::kCtcAngles[c]);
        const float* ab = ht::kGenerated.crosstalk[c];
        // A comes first and B follows it, kCtcTaps each, widened to double for Response.
        const std::vector<double> a(ab, ab + ht::kCtcTaps), b(ab + ht::kCtcTaps, ab + 2 * ht::kCtcTaps);
        double worst = -1e9;
        for (double hz = 500.0; hz <= 4000.0; hz += 12.5) {
            const auto hi = Response(plant.nearEar, plant.length, hz), hc = Response(plant.farEar, plant.length, hz);
            const auto fa = Response(a.data(), a.size(), hz), fb = Response(b.data(), b.size(), hz);
            // Cross over direct in dB, so the largest value is the poorest separation. The limit
            // of -10 dB is an amplitude ratio of about 0.316.
            worst = std::max(worst, 20.0 * std::log10(std::abs(hc * fa + hi * fb) / std::abs(hi * fa + hc * fb)));
        }
        EXPECT_LE(worst, -10.0) << plant.degrees << " degrees";
    }
}

}  // namespace
