// The look-ahead peak limiter: exact delay for any split of calls, the
// ceiling held on full-scale input, the hold window and the release rate, the
// minimum step that lets ramps end, the setters that make the next rise fast,
// and an object whose Init failed passing audio through.
#include "driver/effects/effect_processor.h"

#include <cmath>
#include <ostream>
#include <random>
#include <vector>

#include "driver/effects/effects_pool_tags.h"
#include "tests/driver/effects/effects_fixture.h"

namespace effects_test {
namespace {

constexpr ULONG kBlock = CEffectProcessor::kBlockFrames;
constexpr ULONG kDelay = CEffectProcessor::kDelayFrames;
constexpr float kWetPreGain = 2.8183f;

class Limiter : public EffectsTest {
protected:
    PoolPtr<CEffectProcessor> Make(WORD channels, float preGain, float ceiling = 1.0f) {
        auto limiter = MakePoolObject<CEffectProcessor>();
        EXPECT_EQ(limiter->Init(), 1);
        limiter->SetProcessMode(0);
        limiter->SetPreGain(preGain);
        limiter->SetCeiling(ceiling);
        limiter->SetFormat(PcmFormat(channels));
        return limiter;
    }
};

// Runs `signal` through the limiter in calls of the given sizes; returns what
// the caller's buffers hold afterwards.
Planar Limit(CEffectProcessor& limiter, Planar signal, const std::vector<ULONG>& calls) {
    kernel::ForbidPoolAllocations realTime;
    size_t offset = 0;
    for (ULONG frames : calls) {
        std::vector<float*> at = signal.At(offset);
        limiter.Process(at.data(), frames);
        offset += frames;
    }
    return signal;
}

std::vector<ULONG> WholeBlocks(size_t frames) { return std::vector<ULONG>(frames / kBlock, kBlock); }

Planar Noise(size_t channels, size_t frames, float level, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-level, level);
    Planar signal(channels, frames);
    for (auto& channel : signal.samples)
        for (float& x : channel) x = sample(random);
    return signal;
}

// --- Delay for any division into calls -------------------------------------

struct SplitCase {
    const char* name;
    std::vector<ULONG> calls;  // empty: random calls from `seed`
    unsigned seed;
};
void PrintTo(const SplitCase& row, std::ostream* out) { *out << row.name; }

std::vector<ULONG> CallsOf(const SplitCase& row, ULONG total) {
    if (!row.calls.empty()) return row.calls;
    std::mt19937 random(row.seed);
    std::uniform_int_distribution<ULONG> size(0, 300);
    std::vector<ULONG> calls;
    for (ULONG left = total; left > 0;) {
        const ULONG n = std::min(size(random), left);
        calls.push_back(n);  // a call of 0 frames included
        left -= n;
    }
    return calls;
}

class LimiterSplits : public Limiter, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(LimiterSplits, OutputIsTheWholeRunsBitForBitDelayedBy256) {
    constexpr ULONG kFrames = 1000;
    const std::vector<ULONG> calls = CallsOf(GetParam(), kFrames);
    // Pre-gain 1 on input below the ceiling leaves every sample as it was;
    // the wet pre-gain limits, and must limit the same way for any split.
    for (const float preGain : {1.0f, kWetPreGain}) {
        SCOPED_TRACE(preGain);
        const Planar input = Noise(3, kFrames, preGain == 1.0f ? 0.9f : 1.0f, 7);
        auto whole = Make(3, preGain);
        auto split = Make(3, preGain);
        const Planar expected = Limit(*whole, input, {kFrames});
        const Planar got = Limit(*split, input, calls);
        for (size_t c = 0; c < 3; ++c) {
            EXPECT_EQ(got.samples[c], expected.samples[c]) << "channel " << c;
            for (ULONG s = 0; s < kDelay; ++s) ASSERT_EQ(expected.samples[c][s], 0.0f) << s;
            if (preGain != 1.0f) continue;
            for (ULONG s = kDelay; s < kFrames; ++s) ASSERT_EQ(expected.samples[c][s], input.samples[c][s - kDelay]) << s;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, LimiterSplits,
                         ::testing::Values(SplitCase{"whole", {1000}, 0}, SplitCase{"one_hundred_rest", {1, 100, 899}, 0},
                                           SplitCase{"single_frames", std::vector<ULONG>(1000, 1), 0},
                                           SplitCase{"random_a", {}, 1}, SplitCase{"random_b", {}, 2},
                                           SplitCase{"random_c", {}, 3}), RowName());

// --- The ceiling holds -------------------------------------------------------

struct LoudCase {
    const char* name;
    float (*sample)(size_t frame, size_t channel);
};
void PrintTo(const LoudCase& row, std::ostream* out) { *out << row.name; }

float Hash(size_t frame, size_t channel) {
    const uint32_t h = static_cast<uint32_t>(frame * 2654435761u + channel * 40503u);
    return static_cast<float>((h >> 8) % 20001) / 10000.0f - 1.0f;  // -1 ... 1, both ends included
}

const LoudCase kLoudCases[] = {
    {"full_scale_block_after_quiet",
     [](size_t s, size_t c) { return s / kBlock == 20 ? Hash(s, c) : 0.3f * Hash(s, c); }},
    {"full_scale_sine", [](size_t s, size_t c) { return static_cast<float>(std::sin(0.13 * s + c)); }},
    {"full_scale_noise", [](size_t s, size_t c) { return Hash(s, c); }},
    {"loud_and_quiet_blocks", [](size_t s, size_t c) { return (s / kBlock) % 2 ? 0.2f * Hash(s, c) : Hash(s, c); }},
    {"one_loud_channel", [](size_t s, size_t c) { return c == 1 ? Hash(s, c) : 0.01f; }},
};

class LimiterCeiling : public Limiter, public ::testing::WithParamInterface<LoudCase> {};

TEST_P(LimiterCeiling, WetPreGainNeverTakesASamplePastFullScale) {
    constexpr size_t kFrames = 64 * kBlock;
    Planar input(2, kFrames);
    for (size_t c = 0; c < 2; ++c)
        for (size_t s = 0; s < kFrames; ++s) input.samples[c][s] = GetParam().sample(s, c);
    auto limiter = Make(2, kWetPreGain);
    const Planar output = Limit(*limiter, input, WholeBlocks(kFrames));
    float largest = 0.0f;
    for (const auto& channel : output.samples)
        for (float x : channel) largest = std::max(largest, std::fabs(x));
    EXPECT_LE(largest, 1.0f);
    EXPECT_GT(largest, 0.99f);  // limited to the ceiling, not below it
}

INSTANTIATE_TEST_SUITE_P(Signals, LimiterCeiling, ::testing::ValuesIn(kLoudCases), RowName());

// --- Hold window and release ------------------------------------------------

// A quiet channel beside one whose block 10 is at full scale: both follow the
// linked gain, which is the gain applied to each input frame.
class LimiterHold : public Limiter {
protected:
    static constexpr size_t kLoudBlock = 10;
    static constexpr size_t kFrames = 40 * kBlock;
    static constexpr float kQuiet = 0.01f;

    void SetUp() override {
        Planar input(2, kFrames);
        for (size_t s = 0; s < kFrames; ++s) {
            input.samples[0][s] = kQuiet;
            input.samples[1][s] = s / kBlock == kLoudBlock ? 1.0f : kQuiet;
        }
        input_ = input;
        auto limiter = Make(2, kWetPreGain);
        output_ = Limit(*limiter, input, WholeBlocks(kFrames));
    }
    // Output of input frame s on channel c, over its input.
    float Gain(size_t block, size_t i, size_t c = 0) const {
        const size_t s = block * kBlock + i;
        return output_.samples[c][s + kDelay] / input_.samples[c][s];
    }

    Planar input_{2, 0};
    Planar output_{2, 0};
};

TEST_F(LimiterHold, TheBlockBeforeALoudBlockRampsDownToItsTarget) {
    for (size_t b = 0; b + 1 < kLoudBlock; ++b)
        for (size_t i = 0; i < kBlock; ++i) ASSERT_EQ(output_.samples[0][b * kBlock + i + kDelay], kWetPreGain * kQuiet);
    EXPECT_FLOAT_EQ(Gain(kLoudBlock - 1, 0), kWetPreGain);
    for (size_t i = 1; i < kBlock; ++i) ASSERT_LT(Gain(kLoudBlock - 1, i), Gain(kLoudBlock - 1, i - 1)) << i;
    EXPECT_NEAR(Gain(kLoudBlock - 1, kBlock - 1), 1.0f + (kWetPreGain - 1.0f) / kBlock, 1e-5);
}

TEST_F(LimiterHold, ALoudBlockHoldsTwentyAnalysesOnBothChannels) {
    // Analyses of blocks 10 ... 29 see the loud block: blocks 10 ... 28 leave
    // at the target 1.0 exactly, block 29 starts the release.
    for (size_t c = 0; c < 2; ++c)
        for (size_t b = kLoudBlock; b < kLoudBlock + CEffectProcessor::kHoldBlocks - 1; ++b)
            for (size_t i = 0; i < kBlock; ++i) {
                const size_t s = b * kBlock + i;
                ASSERT_EQ(output_.samples[c][s + kDelay], input_.samples[c][s]) << "channel " << c << " frame " << s;
            }
}

TEST_F(LimiterHold, ThenReleasesAtTheDifferenceOver10240PerSample) {
    const size_t release = kLoudBlock + CEffectProcessor::kHoldBlocks - 1;
    const float step = (kWetPreGain - 1.0f) / CEffectProcessor::kReleaseFrames;
    for (size_t i = 0; i < kBlock; ++i) ASSERT_NEAR(Gain(release, i), 1.0f + i * step, 2e-5) << i;
    // The next block's step is taken again from the difference still left.
    const float start = 1.0f + kBlock * step;
    const float next = (kWetPreGain - start) / CEffectProcessor::kReleaseFrames;
    EXPECT_NEAR(Gain(release + 1, 0), start, 2e-5);
    EXPECT_NEAR(Gain(release + 1, kBlock - 1) - Gain(release + 1, 0), (kBlock - 1) * next, 2e-5);
}

// A caller that discards channels 2 and up (the units' wet paths): a loud
// channel among them still lowers the linked gain, the channels output give
// a full Process's bits, and the others are left as they were, through
// ramps down and up and after a Reset.
TEST_F(Limiter, ChannelsNotOutputSetTheLinkedGainAndAreLeftAlone) {
    Planar input = Noise(4, 60 * kBlock, 0.2f, 5);
    for (size_t s = 12 * kBlock; s < 13 * kBlock; ++s) input.samples[3][s] = 1.0f;
    auto full = Make(4, kWetPreGain), two = Make(4, kWetPreGain);
    Planar byFull = input, byTwo = input;
    kernel::ForbidPoolAllocations realTime;
    for (size_t offset = 0, n = 1; offset < 60 * kBlock; offset += n, n = n * 5 % 301 + 1) {
        n = std::min<size_t>(n, 60 * kBlock - offset);
        if (offset >= 40 * kBlock && offset < 40 * kBlock + n) {
            full->Reset();
            two->Reset();
        }
        std::vector<float*> f = byFull.At(offset), t = byTwo.At(offset);
        full->Process(f.data(), static_cast<ULONG>(n));
        two->Process(t.data(), static_cast<ULONG>(n), 2);
    }
    EXPECT_LT(full->AppliedGain(0), kWetPreGain);  // still releasing after the loud block
    for (size_t c = 0; c < 2; ++c) EXPECT_EQ(byTwo.samples[c], byFull.samples[c]) << "channel " << c;
    for (size_t c = 2; c < 4; ++c) EXPECT_EQ(byTwo.samples[c], input.samples[c]) << "channel " << c;
    for (ULONG c = 0; c < 4; ++c) EXPECT_EQ(two->AppliedGain(c), full->AppliedGain(c)) << "channel " << c;
}

TEST_F(Limiter, TheMinimumStepLetsARampEndBelowTheGainsPrecision) {
    // The loud block's target is 1 / (1 + 2^-23), one step of float below 1:
    // the release's own step, (1 - target) / 10240, would vanish against the
    // gain, and the gain would never get back to 1.
    constexpr size_t kFrames = 60 * kBlock;
    constexpr size_t kLoudBlock = 5;
    Planar input(1, kFrames);
    for (size_t s = 0; s < kFrames; ++s) input.samples[0][s] = s / kBlock == kLoudBlock ? std::nextafter(1.0f, 2.0f) : 0.5f;
    auto limiter = Make(1, 1.0f);
    const Planar output = Limit(*limiter, input, WholeBlocks(kFrames));
    const size_t release = (kLoudBlock + CEffectProcessor::kHoldBlocks - 1) * kBlock;
    EXPECT_LT(output.samples[0][release + kDelay], 0.5f);
    for (size_t s = release + 1; s + kDelay < kFrames; ++s) ASSERT_EQ(output.samples[0][s + kDelay], 0.5f) << s;
    EXPECT_EQ(limiter->AppliedGain(0), 1.0f);
}

TEST_F(Limiter, CeilingZeroSilencesEverything) {
    constexpr size_t kFrames = 20 * kBlock;
    auto limiter = Make(2, kWetPreGain, 0.0f);
    const Planar output = Limit(*limiter, Noise(2, kFrames, 0.5f, 3), WholeBlocks(kFrames));
    for (const auto& channel : output.samples)
        for (float x : channel) ASSERT_EQ(x, 0.0f);
}

// --- Setters make the next rise complete within one block --------------------

struct SetterCase {
    const char* name;
    void (*call)(CEffectProcessor&);
    bool fastRise;
};
void PrintTo(const SetterCase& row, std::ostream* out) { *out << row.name; }

const SetterCase kSetterCases[] = {
    {"none", [](CEffectProcessor&) {}, false},
    {"ceiling", [](CEffectProcessor& l) { l.SetCeiling(1.0f); }, true},
    {"process_mode", [](CEffectProcessor& l) { l.SetProcessMode(0); }, true},
    {"reset_keeps_the_gain_and_ramps_from_it", [](CEffectProcessor& l) { l.Reset(); }, true},
    {"format", [](CEffectProcessor& l) { l.SetFormat(PcmFormat(2)); }, true},
};

class LimiterSetters : public Limiter, public ::testing::WithParamInterface<SetterCase> {};

TEST_P(LimiterSetters, NextRiseAfterASetter) {
    // One loud block, then quiet until the slow release has begun.
    constexpr size_t kFrames = 32 * kBlock;
    Planar input(2, kFrames);
    for (size_t s = 0; s < kFrames; ++s) input.samples[0][s] = input.samples[1][s] = s / kBlock == 2 ? 1.0f : 0.01f;
    auto limiter = Make(2, kWetPreGain);
    Limit(*limiter, input, WholeBlocks(kFrames));
    const float releasing = limiter->AppliedGain(0);
    ASSERT_GT(releasing, 1.0f);
    ASSERT_LT(releasing, 1.5f);

    GetParam().call(*limiter);
    Limit(*limiter, Planar(2, kBlock), {kBlock});
    if (GetParam().fastRise) {
        EXPECT_NEAR(limiter->AppliedGain(0), kWetPreGain, 1e-5);
        EXPECT_NEAR(limiter->AppliedGain(1), kWetPreGain, 1e-5);
    } else {
        EXPECT_LT(limiter->AppliedGain(0), releasing + 0.05f);
    }
}

INSTANTIATE_TEST_SUITE_P(Setters, LimiterSetters, ::testing::ValuesIn(kSetterCases), RowName());

// --- Formats it does not take, objects that failed ---------------------------

TEST_F(Limiter, AFormatWiderThanEightChannelsPassesThroughUntouched) {
    auto limiter = Make(9, kWetPreGain);
    const Planar input = Noise(9, 1000, 1.0f, 5);
    EXPECT_EQ(Limit(*limiter, input, {300, 700}).samples, input.samples);
}

// A format without channels: Process and Reset touch no buffer (the
// array is null) and allocate nothing (a real-time allocation would also
// fail loudly).
TEST_F(Limiter, NoChannelsNeedNoBuffers) {
    auto limiter = Make(0, kWetPreGain);
    const uint64_t attempts = pool_.AllocationAttempts();
    {
        kernel::ForbidPoolAllocations realTime;
        limiter->Process(nullptr, 1000);
        limiter->Reset();
    }
    EXPECT_EQ(pool_.AllocationAttempts(), attempts);
}

// A failure at each of Init's sixteen ring allocations in turn: Init reports
// it, the object passes audio through unchanged and gives every block back.
TEST_F(Limiter, InitFailureAtEachRingLeavesAudioUnlimited) {
    const Planar input = Noise(8, 1000, 1.0f, 11);
    for (uint64_t n = 1; n <= 2 * CEffectProcessor::kMaxChannels; ++n) {
        SCOPED_TRACE(n);
        auto limiter = MakePoolObject<CEffectProcessor>();
        pool_.FailNthAllocationOfTag(effects_tags::kLimiterRings, n);
        EXPECT_EQ(limiter->Init(), 0);
        pool_.ClearInjectedFailures();
        EXPECT_FALSE(limiter->IsInitialised());
        EXPECT_EQ(pool_.Usage(effects_tags::kLimiterRings).liveBlocks, n - 1);
        limiter->SetProcessMode(0);
        limiter->SetPreGain(kWetPreGain);
        limiter->SetCeiling(1.0f);
        limiter->SetFormat(PcmFormat(8));
        EXPECT_EQ(Limit(*limiter, input, {1, 500, 499}).samples, input.samples);
        limiter->Reset();
    }
}

TEST_F(Limiter, InitAfterAFailureTakesTheRingsStillMissing) {
    auto limiter = MakePoolObject<CEffectProcessor>();
    pool_.FailNthAllocationOfTag(effects_tags::kLimiterRings, 5);
    EXPECT_EQ(limiter->Init(), 0);
    pool_.ClearInjectedFailures();
    EXPECT_EQ(limiter->Init(), 1);
    EXPECT_EQ(pool_.Usage(effects_tags::kLimiterRings).liveBlocks, 16u);
    EXPECT_EQ(pool_.Usage(effects_tags::kLimiterRings).allocations, 16u);
    EXPECT_EQ(limiter->Init(), 1);
    EXPECT_EQ(pool_.Usage(effects_tags::kLimiterRings).allocations, 16u);
}

}  // namespace
}  // namespace effects_test
