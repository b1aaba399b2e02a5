// The room model at 48 kHz: silence stays silent, each delay line answers at
// D + 1 and D + 2, a centre impulse's first samples as computed by hand from
// the record, the clip and rounding table, which channels it reads and
// writes, and a pending format taken only by the next Process or Reset.
#include "driver/effects/dohp_processor.h"

#include <cmath>
#include <limits>
#include <ostream>
#include <random>

#include "tests/driver/effects/effects_fixture.h"

namespace effects_test {
namespace {

constexpr float kStep = 1.0f / 32768.0f;

// Rounds as the processor's output stage does (for values inside the range).
double Quantised(double v) { return std::floor(32768.0 * v + 0.5) / 32768.0; }

bool OnSixteenBitGrid(float v) { return std::floor(v * 32768.0f) == v * 32768.0f; }

class Room : public EffectsTest {
protected:
    PoolPtr<CDoHpProcessor> Make(ULONG channels) {
        auto room = MakePoolObject<CDoHpProcessor>();
        room->Init();
        EXPECT_EQ(room->SetFormat(48000, channels - 1), STATUS_SUCCESS);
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

TEST_F(Room, SilenceStaysExactlyZero) {
    for (const ULONG channels : {6u, 8u}) {
        auto room = Make(channels);
        Planar signal(8, 20000);
        Render(*room, signal);
        for (const auto& channel : signal.samples)
            for (float x : channel) ASSERT_EQ(x, 0.0f);
    }
}

// --- The four delay lines ----------------------------------------------------

// Impulses on the four channels that feed the high-pass sections alone
// (5, 4, 6, 7), weighted by row g of the feedback matrix: the matrix is
// orthogonal, so only line g is fed until the first echo returns, on the side
// whose direct path reads that line.
struct EchoCase {
    const char* name;
    ULONG line;
    ULONG firstEcho;  // D + 1
    ULONG side;       // 0 left, 1 right
    ULONG pathGain;   // the q of the path that carries the line out
    ULONG filter;     // the g of that path's three-tap output filter
};
void PrintTo(const EchoCase& row, std::ostream* out) { *out << row.name; }

const EchoCase kEchoCases[] = {
    {"line0_right_via_e1", 0, 600, 1, 17, 35},
    {"line1_left_via_e2", 1, 872, 0, 21, 26},
    {"line2_right_via_e3", 2, 779, 1, 23, 41},
    {"line3_left_via_e0", 3, 1033, 0, 15, 20},
};

class RoomEchoes : public Room, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(RoomEchoes, EachLineAnswersAtItsTwoTaps) {
    const EchoCase& row = GetParam();
    const RoomRecord& r = kRoomRecord48000;
    constexpr double kAmplitude = 0.5;
    const ULONG feedChannel[kRoomLines] = {5, 4, 6, 7};
    const ULONG feedGain[kRoomLines] = {1, 3, 4, 6};
    Planar signal(8, 1200);
    double rowEnergy = 0;
    for (ULONG h = 0; h < kRoomLines; ++h) {
        signal.samples[feedChannel[h]][0] = static_cast<float>(kAmplitude * r.feedback[row.line][h] / r.q[feedGain[h]]);
        rowEnergy += double(r.feedback[row.line][h]) * r.feedback[row.line][h];
    }
    auto room = Make(8);
    Render(*room, signal);
    const auto& near = signal.samples[row.side];
    const auto& far = signal.samples[1 - row.side];

    // The direct paths end by frame 42; then nothing until the echo.
    for (ULONG t = 43; t < row.firstEcho; ++t) ASSERT_EQ(near[t], 0.0f) << t;
    for (ULONG t = 43; t < row.firstEcho + 2; ++t) ASSERT_EQ(far[t], 0.0f) << t;
    // The line holds the high-pass section's response: h0 = 2 q8, h1 = 2 (q9 + q11 h0).
    const double h0 = 2.0 * r.q[8], h1 = 2.0 * (r.q[9] + r.q[11] * h0);
    const double line0 = kAmplitude * rowEnergy * h0, line1 = kAmplitude * rowEnergy * h1;
    const double c0 = r.lines[row.line].taps[0], c1 = r.lines[row.line].taps[1];
    const double path = r.q[row.pathGain], p = r.g[row.filter], q = r.g[row.filter + 1];
    const double first = p * path * c0 * line0;
    const double second = p * path * (c0 * line1 + c1 * line0) + q * path * c0 * line0;
    EXPECT_NEAR(near[row.firstEcho], Quantised(first), kStep);
    EXPECT_NEAR(near[row.firstEcho + 1], Quantised(second), kStep);
    EXPECT_NE(near[row.firstEcho], 0.0f);
    // The far side hears it through the mid/side FIRs, two frames later.
    EXPECT_NE(far[row.firstEcho + 2], 0.0f);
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
};
void PrintTo(const PendingCase& row, std::ostream* out) { *out << row.name; }

const PendingCase kPendingCases[] = {
    {"new_count_by_process", 48000, 7, Taken::ByProcess, STATUS_SUCCESS, true, 8},
    {"new_count_by_reset", 48000, 7, Taken::ByReset, STATUS_SUCCESS, true, 8},
    {"same_format_keeps_the_tail", 48000, 5, Taken::ByProcess, STATUS_SUCCESS, false, 6},
    {"same_format_reset_clears", 48000, 5, Taken::ByReset, STATUS_SUCCESS, true, 6},
    {"nine_channels_ignored", 48000, 8, Taken::ByProcess, STATUS_INVALID_PARAMETER, false, 6},
    {"no_channels_ignored", 48000, 0xFFFFFFFF, Taken::ByProcess, STATUS_INVALID_PARAMETER, false, 6},
    {"rate_without_a_record_ignored", 44100, 5, Taken::ByProcess, STATUS_NOT_SUPPORTED, false, 6},
    {"other_rate_takes_44100_and_is_ignored", 22050, 7, Taken::ByProcess, STATUS_NOT_SUPPORTED, false, 6},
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
    EXPECT_EQ(room->CurrentRateCode(), 0u);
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

// --- Rates and records ---------------------------------------------------------

TEST(RoomRecords, RateCodes) {
    const std::pair<ULONG, ULONG> kRows[] = {{48000, 0}, {44100, 1}, {32000, 2}, {96000, 16},
                                             {88200, 17}, {22050, 1}, {0, 1}, {192000, 1}};
    for (const auto& [rate, code] : kRows) EXPECT_EQ(RoomRateCode(rate), code) << rate;
    EXPECT_EQ(RoomRecordOf(0), &kRoomRecord48000);
    for (ULONG code = 3; code < 16; ++code) EXPECT_EQ(RoomRecordOf(code), nullptr) << code;
}

TEST(RoomRecords, The48kHzRecordHasItsShapeAndFitsTheMemory) {
    const RoomRecord& r = kRoomRecord48000;
    EXPECT_EQ(r.tapsPerLine, 2u);
    const ULONG firLengths[kRoomFirs] = {16, 16, 16, 20, 20, 18, 18};
    for (ULONG f = 0; f < kRoomFirs; ++f) EXPECT_EQ(r.firs[f].length, firLengths[f]) << f;
    // Every history the frame needs: the lines (D + k + 1 each), eight
    // high-pass histories, the FIR inputs (2 n + 1 each), nine output filters.
    EXPECT_EQ(CDoHpProcessor::LayoutOf(r).length, 3292u + 24u + 255u + 27u);
    EXPECT_LE(CDoHpProcessor::LayoutOf(r).length, CDoHpProcessor::kMemoryFloats);
    // The feedback matrix is orthogonal to the record's precision.
    for (ULONG a = 0; a < kRoomLines; ++a)
        for (ULONG b = 0; b < kRoomLines; ++b) {
            double dot = 0;
            for (ULONG h = 0; h < kRoomLines; ++h) dot += double(r.feedback[a][h]) * r.feedback[b][h];
            EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-4) << a << " " << b;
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
