// The block framing: blocks completed per call, the one-block delay, the
// rates and counts it refuses, and allocation failures during SetFormat.
#include "driver/virtualizer/audioapp.h"

#include <ostream>

#include "driver/virtualizer/virtualizer_pool_tags.h"
#include "tests/driver/virtualizer/virtualizer_fixture.h"

namespace virtualizer_test {
namespace {

// Its block copies each internal input to the output of the same index and
// counts the blocks and the counts they saw.
class CopyApp : public CAudioApp {
public:
    CopyApp() : CAudioApp(44100, 2, 2, 512, 1.0f) {}
    ULONG blocks = 0;
    ULONG resets = 0;
    ULONG lastInputs = 0;
    ULONG lastOutputs = 0;

protected:
    void ProcessBlock(float* const* outputs, ULONG outputCount, const float* const* inputs, ULONG inputCount,
                      ULONG length) override {
        ++blocks;
        lastInputs = inputCount;
        lastOutputs = outputCount;
        CopyChannels(outputs, outputCount, inputs, inputCount, length);
    }
    void Reset() override { ++resets; }
};

class AudioApp : public VirtualizerTest {
protected:
    void TearDown() override {
        app_.reset();
        VirtualizerTest::TearDown();
    }
    PoolPtr<CopyApp> app_ = MakePoolObject<CopyApp>();
};

TEST_F(AudioApp, CallsOf100And412And1000FramesAt48kCompleteNoneOneOne) {
    ASSERT_EQ(app_->SetFormat(48000, 2, 2, 256), 1);
    EXPECT_EQ(app_->RealDataLen(), 512u);
    EXPECT_EQ(app_->Direction(), 1);
    Planar io(2, 1000);
    const struct {
        ULONG frames, completed;
    } kCalls[] = {{100, 0}, {412, 1}, {1000, 1}};
    for (const auto& call : kCalls) {
        auto channels = io.At(0);
        EXPECT_EQ(app_->Process(channels.data(), 2, channels.data(), 2, call.frames), call.completed) << call.frames;
    }
    EXPECT_EQ(app_->blocks, 2u);
}

TEST_F(AudioApp, FormatsAndTheirBlocks) {
    struct Row {
        ULONG rate;
        int result;
        LONG direction;
        ULONG factor, realDataLen;
    };
    const Row kRows[] = {{44100, 1, 0, 1, 512},   {48000, 1, 1, 1, 512},   {96000, 1, 1, 2, 1024},
                         {88200, 1, 1, 2, 1024},  {32000, 1, -1, 1, 512},  {22050, 1, -1, 2, 256},
                         {16000, 1, -1, 2, 256},  {192000, 0, 1, 4, 0},    {11025, 0, -1, 4, 0},
                         {8000, 0, -1, 5, 0},     {0, 0, -1, 0, 0}};
    for (const Row& row : kRows) {
        EXPECT_EQ(app_->SetFormat(row.rate, 8, 2, 256), row.result) << row.rate;
        EXPECT_EQ(app_->IsReady(), row.result == 1) << row.rate;
        if (row.result != 1) continue;
        EXPECT_EQ(app_->Direction(), row.direction) << row.rate;
        EXPECT_EQ(app_->SrcFactor(), row.factor) << row.rate;
        EXPECT_EQ(app_->RealDataLen(), row.realDataLen) << row.rate;
    }
}

// A refused format leaves an app that completes nothing and writes nothing.
TEST_F(AudioApp, RefusedFormatsAndCountsLeaveOutputsAlone) {
    const struct {
        ULONG rate, inputs, outputs;
    } kRows[] = {{192000, 2, 2}, {11025, 2, 2}, {48000, 0, 2}, {48000, 9, 2}, {48000, 2, 0}, {48000, 2, 9}};
    for (const auto& row : kRows) {
        EXPECT_EQ(app_->SetFormat(row.rate, row.inputs, row.outputs, 256), 0);
        Planar io(2, 600);
        io.samples[0].assign(600, 0.5f);
        auto channels = io.At(0);
        EXPECT_EQ(app_->Process(channels.data(), 2, channels.data(), 2, 600), 0u);
        EXPECT_EQ(io.samples[0], std::vector<float>(600, 0.5f));
    }
}

// At 44.1 kHz the output is the block's result one block late.
TEST_F(AudioApp, At44100TheOutputIsTheInputOneBlockLate) {
    ASSERT_EQ(app_->SetFormat(44100, 2, 2, 512), 1);
    const auto in = RandomChannels(2, 2000, 11);
    Planar out(2, 2000);
    const ULONG kCalls[] = {1, 333, 512, 700, 454};
    ULONG at = 0;
    for (ULONG n : kCalls) {
        const float* inputs[2] = {in[0].data() + at, in[1].data() + at};
        auto outputs = out.At(at);
        app_->Process(outputs.data(), 2, inputs, 2, n);
        at += n;
    }
    for (ULONG c = 0; c < 2; ++c) {
        for (ULONG t = 0; t < 512; ++t) ASSERT_EQ(out.samples[c][t], 0.0f);
        for (ULONG t = 512; t < at; ++t) ASSERT_NEAR(out.samples[c][t], in[c][t - 512], 1e-9) << t;
    }
}

// In place, and with the call's counts below the format's: extra inputs
// silent, the block sees the call's counts.
TEST_F(AudioApp, InPlaceWithFewerChannelsThanTheFormat) {
    ASSERT_EQ(app_->SetFormat(44100, 8, 8, 256), 1);
    EXPECT_EQ(app_->resets, 1u);
    Planar io(2, 1024);
    io.samples[0].assign(1024, 0.25f);
    io.samples[1].assign(1024, -0.5f);
    auto channels = io.At(0);
    app_->Process(channels.data(), 2, channels.data(), 2, 1024);
    EXPECT_EQ(app_->lastInputs, 2u);
    EXPECT_EQ(app_->lastOutputs, 2u);
    EXPECT_EQ(io.samples[0][0], 0.0f);
    EXPECT_NEAR(io.samples[0][600], 0.25f, 1e-9);
    EXPECT_NEAR(io.samples[1][1023], -0.5f, 1e-9);
}

// A failure at any allocation of SetFormat refuses the format and frees what
// was had; the next SetFormat works.
TEST_F(AudioApp, AllocationFailureAtEachStepRefusesTheFormat) {
    for (uint64_t n = 1;; ++n) {
        const uint64_t before = pool_.InjectedFailures();
        pool_.FailNthAllocation(n);
        const int result = app_->SetFormat(96000, 8, 2, 256);
        const bool injected = pool_.InjectedFailures() > before;
        pool_.ClearInjectedFailures();
        if (!injected) {
            EXPECT_EQ(result, 1);
            EXPECT_GT(n, 8u);
            break;
        }
        EXPECT_EQ(result, 0) << n;
        EXPECT_FALSE(app_->IsReady()) << n;
        EXPECT_EQ(pool_.Usage(virtualizer_tags::kApp).liveBlocks, 0u) << n;
        Planar io(8, 2048);
        auto channels = io.At(0);
        EXPECT_EQ(app_->Process(channels.data(), 2, channels.data(), 8, 2048), 0u);
    }
}

}  // namespace
}  // namespace virtualizer_test
