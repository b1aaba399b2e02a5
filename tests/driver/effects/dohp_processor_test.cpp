// The room model: silence stays silent and each delay line answers at D + 1
// and D + 2 at every rate; at 48 kHz a centre impulse's first samples as
// computed by hand from the record, the clip and rounding table, which
// channels it reads and writes; a pending format taken only by the next
// Process or Reset; the records of every rate, their refitted FIRs against
// the 48 kHz ones.
#include "driver/effects/dohp_processor.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/driver/effects/effects_fixture.h"
#include "tests/platform/dsp/instruction_sets.h"

namespace effects_test {
namespace {

constexpr float kStep = 1.0f / 32768.0f;

// Rounds as the processor's output stage does (for values inside the range).
double Quantised(double v) { return std::floor(32768.0 * v + 0.5) / 32768.0; }

bool OnSixteenBitGrid(float v) { return std::floor(v * 32768.0f) == v * 32768.0f; }

class Room : public EffectsTest {
protected:
    PoolPtr<CDoHpProcessor> Make(ULONG channels, ULONG rate = 48000) {
        auto room = MakePoolObject<CDoHpProcessor>();
        room->Init();
        EXPECT_EQ(room->SetFormat(rate, channels - 1), STATUS_SUCCESS);
        return room;
    }
    // In place on eight channels, as the unit runs it.
    static void Render(CDoHpProcessor& room, Planar& signal, size_t offset, size_t frames) {
        kernel::ForbidPoolAllocations realTime;
        std::vector<float*> at = signal.At(offset);
        room.Process(at.data(), at.data(), static_cast<ULONG>(frames));
    }
    static void Render(CDoHpProcessor& room, Planar& signal) { Render(room, signal, 0, signal.samples[0].size()); }
};

constexpr ULONG kRates[] = {48000, 44100, 32000, 96000, 88200};

TEST_F(Room, SilenceStaysExactlyZero) {
    for (const ULONG rate : kRates)
        for (const ULONG channels : {6u, 8u}) {
        SCOPED_TRACE(rate);
        auto room = Make(channels, rate);
        Planar signal(8, 20000);
        Render(*room, signal);
        for (const auto& channel : signal.samples)
            for (float x : channel) ASSERT_EQ(x, 0.0f);
        }
}

// --- The four delay lines ----------------------------------------------------

// Impulses on the four channels that feed the high-pass sections alone
// (5, 4, 6, 7), weighted by row g of the feedback matrix: the matrix is
// orthogonal, so only line g is fed until the first echo returns at D + 1,
// on the side whose direct path reads that line.
struct EchoCase {
    const char* name;
    ULONG rate;
    ULONG line;
    ULONG side;       // 0 left, 1 right
    ULONG pathGain;   // the q of the path that carries the line out
    ULONG filter;     // the g of that path's three-tap output filter
};
void PrintTo(const EchoCase& row, std::ostream* out) { *out << row.name; }

#define ORV_ECHO_ROWS(rate)                                                              \
    EchoCase{"line0_" #rate, rate, 0, 1, 17, 35}, EchoCase{"line1_" #rate, rate, 1, 0, 21, 26}, \
        EchoCase{"line2_" #rate, rate, 2, 1, 23, 41}, EchoCase{"line3_" #rate, rate, 3, 0, 15, 20}
const EchoCase kEchoCases[] = {ORV_ECHO_ROWS(48000), ORV_ECHO_ROWS(44100), ORV_ECHO_ROWS(32000),
                               ORV_ECHO_ROWS(96000), ORV_ECHO_ROWS(88200)};
#undef ORV_ECHO_ROWS

TEST(RoomEchoTimes, At48kHzTheLinesAnswerAt600_872_779And1033) {
    const ULONG firstEcho[kRoomLines] = {600, 872, 779, 1033};
    for (ULONG g = 0; g < kRoomLines; ++g) EXPECT_EQ(kRoomRecord48000.lines[g].delay + 1, firstEcho[g]);
}

class RoomEchoes : public Room, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(RoomEchoes, EachLineAnswersAtItsFirstTwoTaps) {
    const EchoCase& row = GetParam();
    const RoomRecord& r = *RoomRecordOf(RoomRateCode(row.rate));
    const ULONG firstEcho = r.lines[row.line].delay + 1;
    constexpr double kAmplitude = 0.5;
    const ULONG feedChannel[kRoomLines] = {5, 4, 6, 7};
    const ULONG feedGain[kRoomLines] = {1, 3, 4, 6};
    Planar signal(8, firstEcho + 2 * kRoomMaxFirTaps + 10);
    double rowEnergy = 0;
    for (ULONG h = 0; h < kRoomLines; ++h) {
        signal.samples[feedChannel[h]][0] = static_cast<float>(kAmplitude * r.feedback[row.line][h] / r.q[feedGain[h]]);
        rowEnergy += double(r.feedback[row.line][h]) * r.feedback[row.line][h];
    }
    auto room = Make(8, row.rate);
    Render(*room, signal);
    const auto& near = signal.samples[row.side];
    const auto& far = signal.samples[1 - row.side];

    // The direct paths end once the longest FIR and its output filter have
    // passed; then nothing until the echo.
    ULONG directEnd = 0;
    for (const RoomFir& fir : r.firs) directEnd = std::max(directEnd, 2 * fir.length + 3);
    for (ULONG t = directEnd; t < firstEcho; ++t) ASSERT_EQ(near[t], 0.0f) << t;
    for (ULONG t = directEnd; t < firstEcho + 2; ++t) ASSERT_EQ(far[t], 0.0f) << t;
    // The line holds the high-pass section's response: h0 = 2 q8, h1 = 2 (q9 + q11 h0).
    const double h0 = 2.0 * r.q[8], h1 = 2.0 * (r.q[9] + r.q[11] * h0);
    const double line0 = kAmplitude * rowEnergy * h0, line1 = kAmplitude * rowEnergy * h1;
    const double c0 = r.lines[row.line].taps[0], c1 = r.lines[row.line].taps[1];
    const double path = r.q[row.pathGain], p = r.g[row.filter], q = r.g[row.filter + 1];
    const double first = p * path * c0 * line0;
    const double second = p * path * (c0 * line1 + c1 * line0) + q * path * c0 * line0;
    EXPECT_NEAR(near[firstEcho], Quantised(first), kStep);
    EXPECT_NEAR(near[firstEcho + 1], Quantised(second), kStep);
    EXPECT_NE(near[firstEcho], 0.0f);
    // The far side hears it only through the mid/side FIRs, at an even delay
    // of 2 or more.
    bool heard = false;
    for (ULONG t = firstEcho + 2; t < firstEcho + 2 * kRoomMaxFirTaps + 2; ++t) heard = heard || far[t] != 0.0f;
    EXPECT_TRUE(heard);
}

INSTANTIATE_TEST_SUITE_P(Lines, RoomEchoes, ::testing::ValuesIn(kEchoCases), RowName());

// --- A centre impulse, by hand -----------------------------------------------

TEST_F(Room, CentreImpulseStartsWithItsDirectFilterThenTheCentreFir) {
    constexpr double A = 0.75;
    // The centre's direct filter (g17 ... g19), then the centre FIR from frame
    // 2 on (taps at even delays), through the mix filter (0.5, 1, 0.5).
    const double h1 = 0.14975, h2 = -0.0775452, h3 = 0.0103149;
    const double expected[] = {
        0.278351 * A,
        0.00827026 * A,
        -0.147308 * A + 0.5 * h1 * A,
        1.0 * h1 * A,
        0.5 * h2 * A + 0.5 * h1 * A,
        1.0 * h2 * A,
        0.5 * h3 * A + 0.5 * h2 * A,
        1.0 * h3 * A,
    };
    auto room = Make(6);
    Planar signal(8, 700);
    signal.samples[2][0] = static_cast<float>(A);
    Render(*room, signal);
    for (size_t t = 0; t < std::size(expected); ++t) {
        EXPECT_NEAR(signal.samples[0][t], expected[t], 0.5 * kStep + 1e-7) << t;
        EXPECT_TRUE(OnSixteenBitGrid(signal.samples[0][t])) << t;
    }
    // Left and right are the same until the lines answer.
    for (size_t t = 0; t < 600; ++t) ASSERT_EQ(signal.samples[0][t], signal.samples[1][t]) << t;
    EXPECT_EQ(signal.samples[2][0], static_cast<float>(A));
}

// --- Output clip and rounding --------------------------------------------------

struct ClipCase {
    const char* name;
    float value;  // what the left output computes at frame 0
    float expected;
};
void PrintTo(const ClipCase& row, std::ostream* out) { *out << row.name; }

const ClipCase kClipCases[] = {
    {"far_above_full_scale", 2.0f, 32767.0f / 32768.0f},
    {"just_above_the_threshold", 0.99999f, 32767.0f / 32768.0f},
    {"just_below_the_threshold", 0.9999f, 32765.0f / 32768.0f},
    {"quarter", 0.25f, 8192.0f / 32768.0f},
    {"rounds_up_near_the_next_step", 1000.9f / 32768.0f, 1001.0f / 32768.0f},
    {"rounds_down_near_the_step", 1000.1f / 32768.0f, 1000.0f / 32768.0f},
    {"negative_rounds_toward_the_nearer_step", -1000.9f / 32768.0f, -1001.0f / 32768.0f},
    {"just_above_minus_the_threshold", -0.9999f, -32765.0f / 32768.0f},
    {"just_below_minus_the_threshold", -0.99999f, -1.0f},
    {"far_below_full_scale", -3.0f, -1.0f},
    {"infinite", std::numeric_limits<float>::infinity(), 32767.0f / 32768.0f},
    {"not_a_number", std::numeric_limits<float>::quiet_NaN(), 0.0f},
};

class RoomClip : public Room, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(RoomClip, OutputIsClippedAndRoundedToSixteenBitSteps) {
    auto room = Make(6);
    Planar signal(8, 1);
    // Frame 0's left output is the centre's direct gain times the centre.
    signal.samples[2][0] = GetParam().value / kRoomRecord48000.g[17];
    Render(*room, signal);
    EXPECT_EQ(signal.samples[0][0], GetParam().expected);
    EXPECT_EQ(signal.samples[1][0], GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, RoomClip, ::testing::ValuesIn(kClipCases), RowName());

// --- Which channels are read and written --------------------------------------

struct ChannelCase {
    const char* name;
    ULONG channels;
    ULONG loudChannel;
    bool heard;
};
void PrintTo(const ChannelCase& row, std::ostream* out) { *out << row.name; }

const ChannelCase kChannelCases[] = {
    {"six_read_their_surround", 6, 5, true},
    {"six_ignore_channel_6", 6, 6, false},
    {"six_ignore_channel_7", 6, 7, false},
    {"eight_read_channel_7", 8, 7, true},
    {"eight_read_the_lfe", 8, 3, true},
    {"two_read_nothing", 2, 0, false},
    {"four_read_nothing", 4, 2, false},
    {"one_reads_nothing", 1, 0, false},
};

class RoomChannels : public Room, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(RoomChannels, InputsFollowTheChannelCountAndChannels2To7AreLeftAlone) {
    const ChannelCase& row = GetParam();
    auto room = Make(row.channels);
    std::mt19937 random(4);
    std::uniform_real_distribution<float> level(-0.5f, 0.5f);
    Planar signal(8, 2000);
    for (auto& x : signal.samples[row.loudChannel]) x = level(random);
    const Planar before = signal;
    Render(*room, signal);
    bool any = false;
    for (size_t t = 0; t < 2000; ++t) any = any || signal.samples[0][t] != 0.0f || signal.samples[1][t] != 0.0f;
    EXPECT_EQ(any, row.heard);
    for (size_t c = 2; c < 8; ++c) EXPECT_EQ(signal.samples[c], before.samples[c]) << "channel " << c;
}

INSTANTIATE_TEST_SUITE_P(Counts, RoomChannels, ::testing::ValuesIn(kChannelCases), RowName());

// --- Pending formats ---------------------------------------------------------

enum class Taken { ByProcess, ByReset };

struct PendingCase {
    const char* name;
    ULONG rate;
    ULONG channelCountMinusOne;
    Taken takenBy;
    NTSTATUS status;
    bool clearsMemory;
    ULONG channelsAfter;
    ULONG codeAfter;
};
void PrintTo(const PendingCase& row, std::ostream* out) { *out << row.name; }

const PendingCase kPendingCases[] = {
    {"new_count_by_process", 48000, 7, Taken::ByProcess, STATUS_SUCCESS, true, 8, 0},
    {"new_count_by_reset", 48000, 7, Taken::ByReset, STATUS_SUCCESS, true, 8, 0},
    {"same_format_keeps_the_tail", 48000, 5, Taken::ByProcess, STATUS_SUCCESS, false, 6, 0},
    {"same_format_reset_clears", 48000, 5, Taken::ByReset, STATUS_SUCCESS, true, 6, 0},
    {"nine_channels_ignored", 48000, 8, Taken::ByProcess, STATUS_INVALID_PARAMETER, false, 6, 0},
    {"no_channels_ignored", 48000, 0xFFFFFFFF, Taken::ByProcess, STATUS_INVALID_PARAMETER, false, 6, 0},
    {"new_rate_by_process", 96000, 5, Taken::ByProcess, STATUS_SUCCESS, true, 6, 16},
    {"new_rate_by_reset", 32000, 5, Taken::ByReset, STATUS_SUCCESS, true, 6, 2},
    {"other_rate_takes_the_44100_record", 22050, 7, Taken::ByProcess, STATUS_SUCCESS, true, 8, 1},
    {"new_rate_with_nine_channels_ignored", 44100, 8, Taken::ByProcess, STATUS_INVALID_PARAMETER, false, 6, 0},
};

class RoomPending : public Room, public ::testing::WithParamInterface<PendingCase> {};

TEST_P(RoomPending, SetFormatOnlyRecordsAndTheNextProcessOrResetTakesIt) {
    const PendingCase& row = GetParam();
    auto room = Make(6);
    Planar signal(8, 3000);
    signal.samples[2][0] = 0.9f;
    Render(*room, signal, 0, 1000);  // the impulse is in the lines

    EXPECT_EQ(room->SetFormat(row.rate, row.channelCountMinusOne), row.status);
    EXPECT_EQ(room->CurrentChannelCount(), 6u);
    if (row.takenBy == Taken::ByReset) room->Reset();
    Render(*room, signal, 1000, 2000);

    EXPECT_EQ(room->CurrentChannelCount(), row.channelsAfter);
    EXPECT_EQ(room->CurrentRateCode(), row.codeAfter);
    bool tail = false;
    for (size_t t = 1000; t < 3000; ++t) tail = tail || signal.samples[0][t] != 0.0f || signal.samples[1][t] != 0.0f;
    EXPECT_EQ(tail, !row.clearsMemory);
}

INSTANTIATE_TEST_SUITE_P(Formats, RoomPending, ::testing::ValuesIn(kPendingCases), RowName());

TEST_F(Room, CallsSplitAnywhereGiveTheSameOutput) {
    std::mt19937 random(8);
    std::uniform_real_distribution<float> level(-0.4f, 0.4f);
    Planar input(8, 5000);
    for (auto& channel : input.samples)
        for (float& x : channel) x = level(random);
    Planar whole = input, split = input;
    auto a = Make(8), b = Make(8);
    Render(*a, whole);
    for (size_t offset = 0, n = 1; offset < 5000; offset += n, n = n * 3 % 997 + 1)
        Render(*b, split, offset, std::min<size_t>(n, 5000 - offset));
    EXPECT_EQ(split.samples, whole.samples);
}

// The block form against the frame-by-frame one, bit for bit: every rate,
// six and eight channels and a count the model reads as silence, loud noise
// (some of it clipped) and then silence while the lines decay, in calls of
// every size across block edges, the format changed midway; with the kit
// held to SSE2 and with AVX2 where the processor has it.
TEST_F(Room, TheBlockFormGivesTheFrameByFrameBits) {
    std::mt19937 random(21);
    std::uniform_real_distribution<float> level(-1.2f, 1.2f);
    constexpr size_t kFrames = 12000;
    Planar input(8, kFrames);
    for (auto& channel : input.samples)
        for (size_t t = 0; t < kFrames / 2; ++t) channel[t] = level(random);
    struct WidestSetAfter {
        ~WidestSetAfter() { dsp::LimitInstructionSet(dsp::InstructionSet::Avx2); }
    } widestAfter;
    for (const dsp::InstructionSet set : dsp::test::AvailableInstructionSets())
        for (const ULONG rate : kRates)
            for (const ULONG channels : {6u, 8u, 2u}) {
                dsp::LimitInstructionSet(set);
                SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " channels, " +
                             (set == dsp::InstructionSet::Avx2 ? "AVX2" : "SSE2"));
                auto blocks = Make(channels, rate), frames = Make(channels, rate);
                Planar byBlocks = input, byFrames = input;
                for (size_t offset = 0, n = 1; offset < kFrames; offset += n, n = n * 7 % 601 + 1) {
                    n = std::min<size_t>(n, kFrames - offset);
                    if (offset >= kFrames * 3 / 4 && blocks->CurrentRateCode() == RoomRateCode(rate)) {
                        ASSERT_EQ(blocks->SetFormat(48000, 7), STATUS_SUCCESS);
                        ASSERT_EQ(frames->SetFormat(48000, 7), STATUS_SUCCESS);
                    }
                    std::vector<float*> b = byBlocks.At(offset), f = byFrames.At(offset);
                    {
                        kernel::ForbidPoolAllocations realTime;
                        blocks->Process(b.data(), b.data(), static_cast<ULONG>(n));
                        frames->ProcessFrameByFrame(f.data(), f.data(), static_cast<ULONG>(n));
                    }
                    for (size_t c = 0; c < 2; ++c)
                        ASSERT_EQ(0, std::memcmp(byBlocks.samples[c].data() + offset,
                                                 byFrames.samples[c].data() + offset, n * sizeof(float)))
                            << "frames " << offset << " + " << n << ", channel " << c;
                }
            }
}

// --- Rates and records ---------------------------------------------------------

TEST(RoomRecords, RateCodes) {
    const std::pair<ULONG, ULONG> kRows[] = {{48000, 0}, {44100, 1}, {32000, 2}, {96000, 16},
                                             {88200, 17}, {22050, 1}, {0, 1}, {192000, 1}};
    for (const auto& [rate, code] : kRows) EXPECT_EQ(RoomRateCode(rate), code) << rate;
    for (const ULONG rate : kRates) EXPECT_EQ(RoomRecordOf(RoomRateCode(rate))->sampleRate, rate);
    for (ULONG code = 3; code < 16; ++code) EXPECT_EQ(RoomRecordOf(code), nullptr) << code;
}

struct RecordShape {
    ULONG rate;
    ULONG tapsPerLine;
    ULONG firLengths[kRoomFirs];
};

const RecordShape kRecordShapes[] = {
    {48000, 2, {16, 16, 16, 20, 20, 18, 18}}, {44100, 2, {15, 15, 15, 19, 19, 17, 17}},
    {32000, 3, {10, 10, 10, 13, 13, 12, 12}}, {96000, 4, {34, 34, 34, 42, 42, 38, 38}},
    {88200, 4, {32, 32, 32, 40, 40, 36, 36}},
};

TEST(RoomRecords, EveryRecordHasItsShapeAndFitsTheMemory) {
    for (const RecordShape& shape : kRecordShapes) {
        SCOPED_TRACE(shape.rate);
        const RoomRecord& r = *RoomRecordOf(RoomRateCode(shape.rate));
        EXPECT_EQ(r.tapsPerLine, shape.tapsPerLine);
        for (ULONG f = 0; f < kRoomFirs; ++f) EXPECT_EQ(r.firs[f].length, shape.firLengths[f]) << f;
        EXPECT_LE(CDoHpProcessor::LayoutOf(r).length, CDoHpProcessor::kMemoryFloats);
        // The right output filters repeat the left ones.
        for (ULONG i = 0; i < 15; ++i) EXPECT_EQ(r.g[29 + i], r.g[14 + i]) << i;
        // The feedback matrix is orthogonal to the record's precision.
        for (ULONG a = 0; a < kRoomLines; ++a)
            for (ULONG b = 0; b < kRoomLines; ++b) {
                double dot = 0;
                for (ULONG h = 0; h < kRoomLines; ++h) dot += double(r.feedback[a][h]) * r.feedback[b][h];
                EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-4) << a << " " << b;
            }
    }
    // Every history the 48 kHz frame needs: the lines (D + k + 1 each), eight
    // high-pass histories, the FIR inputs (2 n + 1 each), nine output filters.
    EXPECT_EQ(CDoHpProcessor::LayoutOf(kRoomRecord48000).length, 3292u + 24u + 255u + 27u);
}

// |sum of h_i e^{-j 2 pi f 2i / rate}| in decibels.
double FirResponseDb(const RoomFir& fir, double rate, double hz) {
    std::complex<double> sum = 0.0;
    for (ULONG i = 1; i <= fir.length; ++i)
        sum += static_cast<double>(fir.taps[i - 1]) * std::polar(1.0, -2.0 * std::numbers::pi * hz * 2.0 * i / rate);
    return 20.0 * std::log10(std::max(std::abs(sum), 1e-12));
}

// The FIRs read at even delays, so each one's Nyquist frequency is a quarter
// of its rate; the comparison runs to 0.8 of it, and no further than 0.8 x
// 24 kHz (beyond, the 48 kHz record has nothing to compare with).
TEST(RoomRecords, EveryRefittedFirIsWithinOneAndAHalfDecibelsOfThe48kHzOne) {
    for (const ULONG rate : {44100u, 32000u, 96000u, 88200u}) {
        const RoomRecord& r = *RoomRecordOf(RoomRateCode(rate));
        const double band = 0.8 * std::min(24000.0, rate / 4.0);
        for (ULONG f = 0; f < kRoomFirs; ++f) {
            double worst = 0;
            for (int k = 0; k <= 2000; ++k) {
                const double hz = band * k / 2000;
                worst = std::max(worst, std::fabs(FirResponseDb(r.firs[f], rate, hz) -
                                                  FirResponseDb(kRoomRecord48000.firs[f], 48000, hz)));
            }
            EXPECT_LE(worst, 1.5) << rate << " Hz, F" << f;
        }
    }
}

TEST_F(Room, AnObjectNeverInitialisedLeavesTheAudioAlone) {
    auto room = MakePoolObject<CDoHpProcessor>();
    Planar signal(8, 10);
    signal.samples[0][0] = 0.5f;
    const Planar before = signal;
    Render(*room, signal);
    EXPECT_EQ(signal.samples, before.samples);
}

}  // namespace
}  // namespace effects_test
