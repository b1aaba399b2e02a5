// The FFT convolution against the plain time-domain rendering, marker-table
// impulses that show the framing (head then tail, the LFE in both front
// groups, the side channels with the back ones), the crossfade of a room
// change, the crosstalk stage, and an app that never allocates once built.
#include "driver/virtualizer/headphonefir.h"

#include <cmath>
#include <latch>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <thread>

#include "driver/virtualizer/headphone_tables.h"
#include "driver/virtualizer/response_spectra.h"
#include "platform/dsp/cpu_features.h"
#include "tests/driver/virtualizer/time_domain_render.h"
#include "tests/driver/virtualizer/virtualizer_fixture.h"

namespace virtualizer_test {
namespace {

namespace ht = headphone_tables;
constexpr ULONG kN = HEADPHONEFIR_N;

// Runs whole blocks of `in` through `fir`; the two ear signals.
std::vector<std::vector<float>> RenderBlocks(CHeadphoneFir& fir, const std::vector<std::vector<float>>& in) {
    const size_t frames = in[0].size();
    std::vector<std::vector<float>> out(2, std::vector<float>(frames));
    for (size_t at = 0; at + kN <= frames; at += kN) {
        const float* inputs[8] = {};
        for (size_t c = 0; c < in.size(); ++c) inputs[c] = in[c].data() + at;
        float* outputs[2] = {out[0].data() + at, out[1].data() + at};
        fir.Process(outputs, inputs, static_cast<ULONG>(in.size()), false);
    }
    return out;
}

// The largest difference between two renderings of both ears, from frame
// `from` on.
double WorstDifference(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b,
                       size_t from = 0) {
    double worst = 0.0;
    for (size_t ear = 0; ear < 2; ++ear)
        for (size_t t = from; t < a[ear].size(); ++t) worst = std::max(worst, std::fabs(double{a[ear][t]} - b[ear][t]));
    return worst;
}

// The room index that gives a room code.
LONG RoomIndex(LONG roomCode) { return 3 - roomCode; }

std::unique_ptr<CHeadphoneFir> MakeFir(LONG roomCode, LONG angleCode) {
    auto fir = std::make_unique<CHeadphoneFir>();
    fir->SetRoomAngle(RoomIndex(roomCode), angleCode);
    fir->SelectResponses();
    return fir;
}

class HeadphoneFir : public VirtualizerTest {};

TEST_F(HeadphoneFir, ConstructionLoadsRoomOneAngle29WithCrosstalkOff) {
    CHeadphoneFir fir;
    EXPECT_TRUE(fir.IsReady());
    EXPECT_EQ(fir.Room(), 1);
    EXPECT_EQ(fir.Angle(), 29);
    EXPECT_FALSE(fir.ChangePending());
    EXPECT_EQ(fir.HeadPartitions(), 2);
    EXPECT_EQ(fir.TailPartitions(), 6);
    EXPECT_EQ(fir.CtcAngle(), 0);
}

TEST_F(HeadphoneFir, RoomIndexAndAngleCodeMaps) {
    const struct {
        LONG index, angle, room, code;
    } kRows[] = {{0, 39, 3, 39}, {1, 40, 2, 40}, {2, 31, 1, 31}, {5, 25, 2, 25}, {-1, 30, 2, 30},
                 {1, 26, 2, 24},  {1, -1, 2, 24}, {0, 41, 3, 24}};
    CHeadphoneFir fir;
    for (const auto& row : kRows) {
        fir.SetRoomAngle(row.index, row.angle);
        EXPECT_TRUE(fir.ChangePending());
        EXPECT_EQ(fir.Room(), row.room);
        EXPECT_EQ(fir.Angle(), row.code);
        fir.SelectResponses();
        EXPECT_FALSE(fir.ChangePending());
        EXPECT_EQ(fir.TailPartitions(), static_cast<LONG>(ht::kTailLength[row.room - 1][ht::FamilyOf(row.code)] / kN));
    }
}

// Each room, angle and input count is a row of its own, so the rows spread
// over the program's processes.
struct RenderingRow {
    LONG room, angle;
    ULONG inputs;
};
constexpr RenderingRow kRenderingRows[] = {{1, 24, 2}, {1, 29, 6}, {1, 39, 8}, {3, 39, 2},
                                           {3, 40, 6}, {3, 25, 8}, {2, 31, 8}, {2, 35, 5}};

class HeadphoneFirRendering : public VirtualizerTest, public ::testing::WithParamInterface<RenderingRow> {};

TEST_P(HeadphoneFirRendering, EqualsTheTimeDomainRendering) {
    const RenderingRow& row = GetParam();
    auto fir = MakeFir(row.room, row.angle);
    const size_t tail = ht::kTailLength[row.room - 1][ht::FamilyOf(row.angle)];
    // Long enough for the whole tail after the head: 1024 + the tail + a block.
    const size_t frames = (1024 + tail) / kN * kN + 2 * kN;
    const auto in = RandomChannels(row.inputs, frames, 100 + row.inputs);
    const auto fft = RenderBlocks(*fir, in);
    const auto plain = time_domain::Render(time_domain::SetOf(ht::Current(), row.room, row.angle),
                                           time_domain::Groups(in, row.inputs));
    EXPECT_LT(WorstDifference(fft, plain), 1e-5);
}

INSTANTIATE_TEST_SUITE_P(RoomsAnglesInputs, HeadphoneFirRendering, ::testing::ValuesIn(kRenderingRows),
                         [](const ::testing::TestParamInfo<RenderingRow>& rowInfo) {
                             return "Room" + std::to_string(rowInfo.param.room) + "Angle" +
                                    std::to_string(rowInfo.param.angle) + "Inputs" + std::to_string(rowInfo.param.inputs);
                         });

// Marker tables: head response r is r + 1 at tap 3 (r + 1); the tails are
// 0.5 at tap 10 (left) and 0.25 at tap 20 (right), in every set.
struct MarkerTables {
    MarkerTables() {
        for (ULONG r = 0; r < ht::kHeadResponses; ++r) head[r * ht::kHeadLength + 3 * (r + 1)] = static_cast<float>(r + 1);
        tail[10] = 0.5f;
        tail[ht::kMaxTailLength + 20] = 0.25f;
        for (ULONG room = 0; room < ht::kRooms; ++room) {
            for (ULONG a = 0; a < ht::kAngles; ++a) tables.head[room][a] = head.data();
            for (ULONG f = 0; f < ht::kFamilies; ++f) tables.tail[room][f] = tail.data();
        }
        for (ULONG c = 0; c < ht::kCtcAngleCount; ++c) tables.crosstalk[c] = ht::kGenerated.crosstalk[c];
        previous = ht::Install(&tables);
    }
    ~MarkerTables() { ht::Install(previous); }
    std::vector<float> head = std::vector<float>(ht::kHeadResponses * ht::kHeadLength, 0.0f);
    // Both ears at the longest tail's stride; shorter tails read less of it.
    std::vector<float> tail = std::vector<float>(ht::kTailResponses * ht::kMaxTailLength, 0.0f);
    ht::Tables tables{};
    const ht::Tables* previous = nullptr;
};

// Room code 1, family a: tail 3072, so the right ear's tail starts at 3072.
std::vector<std::vector<float>> Impulse(ULONG inputs, ULONG channel) {
    CHeadphoneFir fir;  // loads room 1, angle 29 from the marker tables
    std::vector<std::vector<float>> in(inputs, std::vector<float>(6 * kN, 0.0f));
    in[channel][0] = 1.0f;
    return RenderBlocks(fir, in);
}

TEST_F(HeadphoneFir, MarkerImpulseGivesHeadThenTail) {
    MarkerTables markers;
    const auto out = Impulse(2, 0);
    // Left: 2 x head 0 (1 at tap 3), then 2 x tail left (0.5 at 1024 + 10).
    // Right: 2 x head 1 (2 at tap 6), then 2 x the right tail, which in a
    // 3072-tap set starts 3072 floats after the left one: silence here.
    for (size_t t = 0; t < out[0].size(); ++t) {
        const float left = t == 3 ? 2.0f : t == 1034 ? 1.0f : 0.0f;
        const float right = t == 6 ? 4.0f : 0.0f;
        ASSERT_NEAR(out[0][t], left, 1e-6) << t;
        ASSERT_NEAR(out[1][t], right, 1e-6) << t;
    }
}

TEST_F(HeadphoneFir, MarkerImpulsesOfChannelsThatShareGroups) {
    MarkerTables markers;
    // The side pair of eight joins its surround group whole, as the back
    // pair of six does: its own place, not the back pair's spread.
    const struct {
        ULONG inputs, channel;
        ULONG sameInputs;
        std::vector<ULONG> same;  // the sum of their impulses
    } kRows[] = {{6, 3, 6, {0, 1}}, {8, 3, 8, {0, 1}}, {8, 6, 6, {4}}, {8, 7, 6, {5}}};
    for (const auto& row : kRows) {
        const auto out = Impulse(row.inputs, row.channel);
        std::vector<std::vector<float>> sum(2, std::vector<float>(out[0].size(), 0.0f));
        for (ULONG c : row.same) {
            const auto part = Impulse(row.sameInputs, c);
            for (size_t ear = 0; ear < 2; ++ear)
                for (size_t t = 0; t < out[0].size(); ++t) sum[ear][t] += part[ear][t];
        }
        for (size_t ear = 0; ear < 2; ++ear)
            for (size_t t = 0; t < out[0].size(); ++t)
                ASSERT_NEAR(out[ear][t], sum[ear][t], 1e-6) << row.inputs << " ch" << row.channel << " ear " << ear << " t " << t;
    }
}

// An impulse on ch4 of eight: 0.95 x group 3 and 0.312 x group 4 (left ear:
// head responses 6 and 8, markers 7 at tap 21 and 9 at tap 27).
TEST_F(HeadphoneFir, EightInputsSpreadTheBackPair) {
    MarkerTables markers;
    const auto out = Impulse(8, 4);
    EXPECT_NEAR(out[0][21], 2.0f * 0.95f * 7.0f, 1e-5);
    EXPECT_NEAR(out[0][27], 2.0f * 0.312f * 9.0f, 1e-5);
    EXPECT_NEAR(out[0][1034], 2.0f * (0.95f + 0.312f) * 0.5f, 1e-5);
    const auto six = Impulse(6, 4);
    EXPECT_NEAR(six[0][21], 2.0f * 7.0f, 1e-5);
    EXPECT_NEAR(six[0][27], 0.0f, 1e-6);
}

// Each row changes what spectra are made from (the tables, the kit's
// instruction set) or the set loaded. A virtualiser built after the change
// must render the tables now installed, and exactly as one whose set was
// transformed afresh (the same tables installed again make every kept
// spectrum stale); one built after that, from the spectra kept meanwhile,
// exactly as well.
TEST_F(HeadphoneFir, KeptSpectraRenderAsAFreshTransform) {
    const struct {
        const char* name;
        bool markers;
        dsp::InstructionSet limit;
        LONG room, angle;
    } kRows[] = {
        {"generated tables", false, dsp::InstructionSet::Avx2, 3, 40},
        {"marker tables installed", true, dsp::InstructionSet::Avx2, 3, 40},
        {"generated tables again", false, dsp::InstructionSet::Avx2, 3, 40},
        {"the kit held to SSE2", false, dsp::InstructionSet::Sse2, 3, 40},
        {"AVX2 again where there is one", false, dsp::InstructionSet::Avx2, 3, 40},
        {"another set of the same tables", false, dsp::InstructionSet::Avx2, 1, 31},
    };
    const auto in = RandomChannels(8, 6 * kN, 21);
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        std::optional<MarkerTables> markers;
        if (row.markers) markers.emplace();
        dsp::LimitInstructionSet(row.limit);
        const auto afterChange = RenderBlocks(*MakeFir(row.room, row.angle), in);
        // The last block, where the head and the tail both sound.
        const size_t from = in[0].size() - kN;
        const auto plain = time_domain::Render(time_domain::SetOf(ht::Current(), row.room, row.angle),
                                               time_domain::Groups(in, 8), from);
        EXPECT_LT(WorstDifference(afterChange, plain, from), 1e-4);
        ht::Install(&ht::Current());
        const auto fresh = RenderBlocks(*MakeFir(row.room, row.angle), in);
        const auto kept = RenderBlocks(*MakeFir(row.room, row.angle), in);
        float head[ht::kHeadResponses * ht::kHeadLength / kN * CHeadphoneFir::kSpectrum];
        EXPECT_TRUE(response_spectra::HeadSlot(row.room - 1, ht::AngleIndex(row.angle))
                        .CopyTo(response_spectra::MadeFromNow(), {std::span<float>(head)}));
        EXPECT_TRUE(afterChange == fresh);
        EXPECT_TRUE(kept == fresh);
    }
    dsp::LimitInstructionSet(dsp::InstructionSet::Avx2);
}

// Virtualisers on two threads load the same stale set at once, then again:
// one thread keeps the set, the other copies what it kept, and every one
// renders exactly as a fresh transform.
TEST_F(HeadphoneFir, TwoThreadsLoadingOneSetRenderAlike) {
    ht::Install(&ht::Current());
    const auto in = RandomChannels(8, 6 * kN, 22);
    std::latch start(2);
    std::vector<std::vector<float>> out[2][2];
    auto load = [&](int thread) {
        kernel::MachineScope scope(machine_);
        start.arrive_and_wait();
        for (auto& rendering : out[thread]) rendering = RenderBlocks(*MakeFir(2, 35), in);
    };
    std::thread first(load, 0), second(load, 1);
    first.join();
    second.join();
    ht::Install(&ht::Current());
    const auto fresh = RenderBlocks(*MakeFir(2, 35), in);
    for (const auto& thread : out)
        for (const auto& rendering : thread) EXPECT_TRUE(rendering == fresh);
}

TEST_F(HeadphoneFir, CrosstalkOnIsALPlusBR) {
    const ULONG kAngles[] = {5, 20, 30};
    for (ULONG angle : kAngles) {
        CHeadphoneFir fir;
        ASSERT_TRUE(fir.SetCtcAngle(static_cast<LONG>(angle)));
        const float* a = ht::Current().crosstalk[ht::CtcIndex(angle)];
        const float* b = a + ht::kCtcTaps;
        const auto in = RandomChannels(2, 3 * kN, angle);
        auto out = in;
        for (size_t at = 0; at < 3 * kN; at += kN) fir.ProcessCtc(out[0].data() + at, out[1].data() + at);
        double worst = 0.0;
        for (size_t t = 0; t < 3 * kN; ++t) {
            double left = 0.0, right = 0.0;
            for (size_t k = 0; k <= t && k < ht::kCtcTaps; ++k) {
                left += double{a[k]} * in[0][t - k] + double{b[k]} * in[1][t - k];
                right += double{b[k]} * in[0][t - k] + double{a[k]} * in[1][t - k];
            }
            worst = std::max({worst, std::fabs(out[0][t] - left), std::fabs(out[1][t] - right)});
        }
        EXPECT_LT(worst, 1e-5) << angle;
    }
}

TEST_F(HeadphoneFir, CrosstalkOffDelaysBy255) {
    CHeadphoneFir fir;
    ASSERT_TRUE(fir.SetCtcAngle(20));
    ASSERT_TRUE(fir.SetCtcAngle(0));
    const auto in = RandomChannels(2, 3 * kN, 5);
    auto out = in;
    for (size_t at = 0; at < 3 * kN; at += kN) fir.ProcessCtc(out[0].data() + at, out[1].data() + at);
    for (size_t c = 0; c < 2; ++c)
        for (size_t t = 255 + kN; t < 3 * kN; ++t) ASSERT_EQ(out[c][t], in[c][t - 255]) << t;
}

class SurroundApp : public VirtualizerTest {};

// A room and angle as the app takes them: the room index and the angle code.
struct RoomAngle {
    LONG room;
    LONG angle;
};

// Frames through an app at 44.1 kHz, a block at a time: `first` is set
// before block 0, `then` before block `changeBlock` (-1: never).
std::vector<std::vector<float>> RunApp(CHeadphoneSurroundApp& app, const std::vector<std::vector<float>>& in,
                                       RoomAngle first, int changeBlock = -1, RoomAngle then = {}) {
    const size_t frames = in[0].size();
    std::vector<std::vector<float>> out(2, std::vector<float>(frames));
    app.Fir().SetRoomAngle(first.room, first.angle);
    for (size_t at = 0; at < frames; at += kN) {
        if (static_cast<int>(at / kN) == changeBlock) app.Fir().SetRoomAngle(then.room, then.angle);
        const float* inputs[6];
        for (size_t c = 0; c < 6; ++c) inputs[c] = in[c].data() + at;
        float* outputs[2] = {out[0].data() + at, out[1].data() + at};
        app.Process(outputs, 2, inputs, 6, kN);
    }
    return out;
}

struct RoomChange {
    const char* name;
    RoomAngle from;
    RoomAngle to;
};

// Tails of 3072 (room codes 1 and 2, family a), 5120 (room code 2, family
// b) and 7168 taps (room code 3): a change between tails of different
// lengths must find the blocks the new tail reads where it reads them.
const RoomChange kRoomChanges[] = {
    {"room code 1 to 2, tails of one length", {2, 29}, {1, 29}},
    {"room code 1 to 3, a longer tail", {2, 29}, {0, 29}},
    {"room code 3 to 1, a shorter tail", {0, 29}, {2, 29}},
    {"family a to b in room code 2", {1, 29}, {1, 30}},
    {"room code 3 family b to room code 2 family a", {0, 40}, {1, 39}},
};

// Block 16's rendering crossfades from the old room to the new one (every
// slot of the tail's ring holds an earlier block by then); the app's
// framing and the crosstalk stage's delay put it at frames 17 x 512 + 255
// onwards. Before it the output is the old room's, after it the new one's.
TEST_F(SurroundApp, ARoomChangeIsTheLinearMixOfBothRenderings) {
    const auto in = RandomChannels(6, 24 * kN, 9);
    for (const RoomChange& row : kRoomChanges) {
        SCOPED_TRACE(row.name);
        auto before = MakePoolObject<CHeadphoneSurroundApp>();
        auto after = MakePoolObject<CHeadphoneSurroundApp>();
        auto changing = MakePoolObject<CHeadphoneSurroundApp>();
        ASSERT_TRUE(before->CanRun() && after->CanRun() && changing->CanRun());
        const auto x = RunApp(*before, in, row.from);
        const auto y = RunApp(*after, in, row.to);
        const auto z = RunApp(*changing, in, row.from, 16, row.to);
        const size_t start = 17 * kN + 255;
        double difference = 0.0;
        for (size_t ear = 0; ear < 2; ++ear) {
            for (size_t t = 0; t < z[0].size(); ++t) {
                const double w = t < start ? 0.0 : t >= start + kN ? 1.0 : double(t - start) / kN;
                const double expected = (1.0 - w) * x[ear][t] + w * y[ear][t];
                ASSERT_NEAR(z[ear][t], expected, 1e-5) << "ear " << ear << " t " << t;
                if (t >= start) difference = std::max(difference, std::fabs(double{x[ear][t]} - y[ear][t]));
            }
        }
        EXPECT_GT(difference, 0.01);  // the rooms differ where it matters
    }
}

TEST_F(SurroundApp, NothingIsAllocatedOnceBuilt) {
    auto app = MakePoolObject<CHeadphoneSurroundApp>();
    ASSERT_EQ(app->SetFormat(48000, 8, 8, 256), 1);
    ASSERT_TRUE(app->CanRun());
    const auto in = RandomChannels(8, 4096, 2);
    Planar out(8, 4096);
    const auto allocations = pool_.AllocationAttempts();
    {
        kernel::ForbidPoolAllocations realTime;
        size_t at = 0;
        for (ULONG n : {100u, 412u, 1000u, 1500u, 1084u}) {
            app->Fir().SetRoomAngle(static_cast<LONG>(at % 3), 39);
            const float* inputs[8];
            for (size_t c = 0; c < 8; ++c) inputs[c] = in[c].data() + at;
            auto outputs = out.At(at);
            app->Process(outputs.data(), 2, inputs, 8, n);
            at += n;
        }
    }
    EXPECT_EQ(pool_.AllocationAttempts(), allocations);
    double energy = 0.0;
    for (float x : out.samples[0]) energy += double{x} * x;
    EXPECT_GT(energy, 1.0);
}

// A failure at any allocation of the app's construction or format: no
// crash, nothing leaks (the ledger is checked at tear-down), and an app that
// says it can run renders exactly as one built without failures (a format
// that failed in the constructor is made whole by the next SetFormat).
TEST_F(SurroundApp, AllocationFailureAtEachStepLeavesNothingHalfBuilt) {
    const auto in = RandomChannels(8, 2048, 4);
    auto render = [&](CHeadphoneSurroundApp& app) {
        Planar out(2, 2048);
        const float* inputs[8];
        for (size_t c = 0; c < 8; ++c) inputs[c] = in[c].data();
        auto outputs = out.At(0);
        app.Process(outputs.data(), 2, inputs, 8, 2048);
        return out.samples;
    };
    auto clean = MakePoolObject<CHeadphoneSurroundApp>();
    ASSERT_EQ(clean->SetFormat(48000, 8, 2, 256), 1);
    const auto expected = render(*clean);
    int refused = 0;
    for (uint64_t n = 1;; ++n) {
        const uint64_t before = pool_.InjectedFailures();
        pool_.FailNthAllocation(n);
        auto app = MakePoolObject<CHeadphoneSurroundApp>();
        const int format = app ? app->SetFormat(48000, 8, 2, 256) : 0;
        const bool injected = pool_.InjectedFailures() > before;
        pool_.ClearInjectedFailures();
        if (!injected) break;
        if (app && format == 1 && app->CanRun()) {
            EXPECT_EQ(render(*app), expected) << n;
        } else {
            ++refused;
        }
    }
    EXPECT_GT(refused, 10);
}

}  // namespace
}  // namespace virtualizer_test
