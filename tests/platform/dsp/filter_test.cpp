/*
 * Checks the FIR and IIR filters and the resampling steps, above all that state carried between
 * calls makes a stream cut into blocks come out like one long call. InCalls feeds a signal to a
 * filter in pieces, and the tests compare the result with a reference routine, a second filter or
 * values worked out by hand. Exact equality is asked where only the cutting or grouping of calls
 * differs, and a tolerance where the result is computed another way. The DspFir tests repeat for
 * each instruction set; the others run once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "instruction_sets.h"
#include "platform/dsp/fir_filter.h"
#include "platform/dsp/iir_filter.h"
#include "platform/dsp/reference.h"
#include "platform/dsp/resampling.h"

namespace dsp {
namespace {

// Values from -1 to 1, fixed by the seed, so a failing sample can be found again.
std::vector<float> Noise(int length, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> level(-1.0f, 1.0f);
    std::vector<float> v(length);
    for (float& x : v) x = level(random);
    return v;
}

// Feeds `input` to `filter` in calls of the given lengths.
template <class Filter>
std::vector<float> InCalls(Filter& filter, const std::vector<float>& input, std::initializer_list<int> calls) {
    // The lengths in calls must add up to the length of the input, since each block is read and
    // written at the running offset; the check at the end confirms it.
    std::vector<float> out(input.size());
    size_t at = 0;
    for (int n : calls) {
        EXPECT_EQ(filter.Filter(input.data() + at, out.data() + at, n), Status::Ok);
        at += n;
    }
    EXPECT_EQ(at, input.size());
    return out;
}

// The third-order sections the rate converter uses (b0..b3, a0..a3).
const float kIirFactor1[] = {1.0f / 6, 0.5f, 0.5f, 1.0f / 6, 1.0f, 0.0f, 1.0f / 3, 0.0f};
// The b taps and the a taps both sum to about 0.51085, so a constant input passes with gain 1. The
// step test relies on this.
const float kIirFactor2[] = {0.0638559237f, 0.1915677786f, 0.1915677786f, 0.0638559237f,
                             1.0f,          -0.9657797217f, 0.5826441646f, -0.1060170531f};

// Adds nothing to its base; the name gives these tests a suite of their own to instantiate.
class DspFir : public test::EachInstructionSet {};

TEST_P(DspFir, MatchesDirectConvolutionForTapCounts) {
    const std::vector<float> input = Noise(3000, 1);
    // One tap needs no history, 3 and 255 are odd counts, and 300 goes beyond 256.
    for (int taps : {1, 3, 8, 255, 256, 300}) {
        const std::vector<float> h = Noise(taps, 100 + taps);
        FirFilter* raw = nullptr;
        ASSERT_EQ(FirFilter::Create(h.data(), taps, &raw), Status::Ok);
        // Takes ownership at once, so the filter is freed even when an ASSERT leaves the test
        // early.
        FirFilterPtr filter(raw);
        const std::vector<float> got = InCalls(*filter, input, {3000});
        std::vector<float> want(input.size());
        reference::Fir(h.data(), taps, input.data(), want.data(), 3000);
        // A tolerance is needed because adding up to 300 products in another order rounds
        // differently.
        for (size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(got[i], want[i], 2e-5f) << taps << " taps, sample " << i;
    }
}

TEST_P(DspFir, SplitCallsEqualOneCall) {
    // 256 taps look back over 255 earlier samples. The calls of 1 and 100 are shorter than that,
    // so the history has to be gathered over several calls.
    const std::vector<float> input = Noise(1000, 2), h = Noise(256, 3);
    FirFilter *a = nullptr, *b = nullptr;
    ASSERT_EQ(FirFilter::Create(h.data(), 256, &a), Status::Ok);
    ASSERT_EQ(FirFilter::Create(h.data(), 256, &b), Status::Ok);
    // Two filters with the same taps, because each keeps its own history and a used one would not
    // start from silence.
    FirFilterPtr whole(a), split(b);
    EXPECT_EQ(InCalls(*whole, input, {1000}), InCalls(*split, input, {1, 100, 899}));
}

TEST_P(DspFir, InPlaceAndImpulseResponse) {
    const float taps[] = {0.5f, -0.25f, 2.0f};
    FirFilter* raw = nullptr;
    ASSERT_EQ(FirFilter::Create(taps, 3, &raw), Status::Ok);
    FirFilterPtr filter(raw);
    // The impulse at 0 brings out the taps in order and then a zero; the one at 4 has time only
    // for its first tap, 0.5. Its other two, -0.25 and 2, come out at the start of the next block.
    std::vector<float> block = {1, 0, 0, 0, 1};
    // Source and destination are the same, so the filter must keep the inputs it still needs
    // before it overwrites them.
    ASSERT_EQ(filter->Filter(block.data(), block.data(), 5), Status::Ok);
    EXPECT_EQ(block, (std::vector<float>{0.5f, -0.25f, 2.0f, 0.0f, 0.5f}));
    std::vector<float> next = {0, 0, 0};  // the delay line carries the last impulse
    ASSERT_EQ(filter->Filter(next.data(), next.data(), 3), Status::Ok);
    EXPECT_EQ(next, (std::vector<float>{-0.25f, 2.0f, 0.0f}));
}

INSTANTIATE_TEST_SUITE_P(Kit, DspFir, ::testing::ValuesIn(test::AvailableInstructionSets()), test::InstructionSetName);

TEST(DspFirCreate, RefusesBadTapCounts) {
    float taps[2] = {1, 1};
    FirFilter* filter = nullptr;
    EXPECT_EQ(FirFilter::Create(taps, 0, &filter), Status::BadSize);
    // The array holds only two taps, so the count has to be refused before that many are read.
    EXPECT_EQ(FirFilter::Create(taps, FirFilter::kMaxTaps + 1, &filter), Status::BadSize);
    EXPECT_EQ(FirFilter::Create(nullptr, 2, &filter), Status::NullPointer);
    EXPECT_EQ(filter, nullptr);
}

TEST(DspIir, MatchesDifferenceEquationAndSplitCalls) {
    const std::vector<float> input = Noise(1000, 4);
    // Order 3 means four b taps followed by four a taps, eight values in all.
    for (const float* taps : {kIirFactor1, kIirFactor2}) {
        IirFilter *a = nullptr, *b = nullptr;
        ASSERT_EQ(IirFilter::Create(taps, 3, &a), Status::Ok);
        ASSERT_EQ(IirFilter::Create(taps, 3, &b), Status::Ok);
        IirFilterPtr whole(a), split(b);
        const std::vector<float> got = InCalls(*whole, input, {1000});
        // Each output feeds back into later ones, so the saved state must be exact for the split
        // run to match to the last bit.
        EXPECT_EQ(got, InCalls(*split, input, {1, 100, 899}));
        std::vector<float> want(1000);
        reference::Iir(taps, 3, input.data(), want.data(), 1000);
        for (int i = 0; i < 1000; ++i) ASSERT_NEAR(got[i], want[i], 1e-5f) << i;
    }
}

// Eleven channels (more than one group of lanes, orders mixed so groups
// break), in split calls: each channel exactly as its own filter's calls.
TEST(DspIir, FilterChannelsEqualsEachChannelsOwnCalls) {
    // Order 2 has three b taps and then three a taps, so a0 is the 1.0f.
    const float kOrder2[] = {0.2f, 0.4f, 0.2f, 1.0f, -0.5f, 0.25f};
    constexpr int kCount = 11;
    std::vector<IirFilterPtr> together, alone;
    // got has its full size from the start, because dst below holds pointers into its vectors.
    std::vector<std::vector<float>> input, got(kCount, std::vector<float>(1000)), want;
    for (int i = 0; i < kCount; ++i) {
        // Channels 3 and 7 are second order; of the rest, even ones take kIirFactor1 and odd ones
        // kIirFactor2. The orders therefore run 3, 3, 3, 2, 3, 3, 3, 2, 3, 3, 3.
        const float* taps = i % 4 == 3 ? kOrder2 : i % 2 ? kIirFactor2 : kIirFactor1;
        const int order = i % 4 == 3 ? 2 : 3;
        IirFilter *a = nullptr, *b = nullptr;
        ASSERT_EQ(IirFilter::Create(taps, order, &a), Status::Ok);
        ASSERT_EQ(IirFilter::Create(taps, order, &b), Status::Ok);
        together.emplace_back(a);
        alone.emplace_back(b);
        input.push_back(Noise(1000, 10 + i));
        // Split at 300, as in the grouped calls below, so both sides save and resume their state
        // at the same sample.
        want.push_back(InCalls(*alone.back(), input.back(), {300, 700}));
    }
    std::vector<IirFilter*> filters;
    for (auto& f : together) filters.push_back(f.get());
    // Start and length of each block: samples 0 to 299, then 300 to 999. The filters are not reset
    // between them.
    for (const auto& [from, length] : {std::pair{0, 300}, std::pair{300, 700}}) {
        // Rebuilt for each block, because each channel's pointers move on with it.
        std::vector<const float*> src;
        std::vector<float*> dst;
        for (int i = 0; i < kCount; ++i) {
            src.push_back(input[i].data() + from);
            dst.push_back(got[i].data() + from);
        }
        ASSERT_EQ(IirFilter::FilterChannels(filters.data(), src.data(), dst.data(), kCount, length), Status::Ok);
    }
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(got[i], want[i]) << i;
}

TEST(DspIir, FilterChannelsRefusesWhatFilterRefuses) {
    IirFilter* raw = nullptr;
    ASSERT_EQ(IirFilter::Create(kIirFactor1, 3, &raw), Status::Ok);
    IirFilterPtr filter(raw);
    std::vector<float> x(8, 1.0f);
    const float* src[1] = {x.data()};
    // Output goes to the same array as the input, so a refused call that filtered anything would
    // change x and fail the last check.
    float* dst[1] = {x.data()};
    IirFilter* filters[1] = {raw};
    IirFilter* none[1] = {nullptr};
    EXPECT_EQ(IirFilter::FilterChannels(nullptr, src, dst, 1, 8), Status::NullPointer);
    EXPECT_EQ(IirFilter::FilterChannels(none, src, dst, 1, 8), Status::NullPointer);
    EXPECT_EQ(IirFilter::FilterChannels(filters, src, dst, 1, 0), Status::BadSize);
    EXPECT_EQ(IirFilter::FilterChannels(filters, src, dst, -1, 8), Status::BadSize);
    // No channels means no work and is accepted, unlike a negative count or a length of zero.
    EXPECT_EQ(IirFilter::FilterChannels(filters, src, dst, 0, 8), Status::Ok);
    EXPECT_EQ(x, std::vector<float>(8, 1.0f));
}

TEST(DspIir, StepSettlesAtUnityGainAndNormalisesByA0) {
    // The same section with every tap doubled (a0 = 2) must behave identically.
    float doubled[8];
    // With each tap doubled, the ratios to a0 stay the same, and those ratios are what decides the
    // output.
    for (int i = 0; i < 8; ++i) doubled[i] = 2 * kIirFactor2[i];
    IirFilter *a = nullptr, *b = nullptr;
    ASSERT_EQ(IirFilter::Create(kIirFactor2, 3, &a), Status::Ok);
    ASSERT_EQ(IirFilter::Create(doubled, 3, &b), Status::Ok);
    IirFilterPtr plain(a), scaled(b);
    std::vector<float> step(400, 1.0f), out(400), outScaled(400);
    ASSERT_EQ(plain->Filter(step.data(), out.data(), 400), Status::Ok);
    ASSERT_EQ(scaled->Filter(step.data(), outScaled.data(), 400), Status::Ok);
    // After 400 samples the start-up response has died away, leaving the gain for constant input,
    // 0.51085 / 0.51085 = 1.
    EXPECT_NEAR(out.back(), 1.0f, 1e-5f);
    for (int i = 0; i < 400; ++i) EXPECT_NEAR(out[i], outScaled[i], 1e-6f);

    // The a taps begin at index 4, so a0 is 0 here and dividing by it is impossible; the leading 1
    // is b0.
    const float zeroA0[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    IirFilter* bad = nullptr;
    EXPECT_EQ(IirFilter::Create(zeroA0, 3, &bad), Status::BadArgument);
    EXPECT_EQ(IirFilter::Create(kIirFactor1, 0, &bad), Status::BadSize);
}

TEST(DspResampling, UpSamplingPlacesEachSampleAtThePhase) {
    const float src[] = {1, 2, 3};
    float dst[9] = {};
    int length = 0, phase = 2;
    ASSERT_EQ(SampleUp(src, 3, dst, &length, 3, &phase), Status::Ok);
    EXPECT_EQ(length, 9);
    EXPECT_EQ(phase, 2);
    // Sample i lands at 3 * i + 2, so the three inputs stand at 2, 5 and 8 with zeros between.
    // Whole groups of three were written, so the phase is still 2.
    const float want[] = {0, 0, 1, 0, 0, 2, 0, 0, 3};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(dst[i], want[i]) << i;
}

TEST(DspResampling, DownSamplingCarriesThePhaseAcrossCalls) {
    std::vector<float> input(1000);
    for (int i = 0; i < 1000; ++i) input[i] = static_cast<float>(i);
    for (int factor : {1, 2, 3}) {
        // The phase is an offset within one group, so it runs from 0 to factor - 1.
        for (int startPhase = 0; startPhase < factor; ++startPhase) {
            std::vector<float> kept;
            int phase = startPhase;
            size_t at = 0;
            // With factor 3 and phase 0, the first call keeps sample 0. The next block begins at
            // sample 1, so the phase must come back as 2 for sample 3 to be kept. Starting at
            // phase 2, the one-sample call keeps nothing and must return 1.
            for (int n : {1, 100, 899}) {
                float out[1000];
                int length = -1;
                ASSERT_EQ(SampleDown(input.data() + at, n, out, &length, factor, &phase), Status::Ok);
                kept.insert(kept.end(), out, out + length);
                at += n;
            }
            std::vector<float> want;
            // The rule for the uncut stream, with no phase to carry: begin at startPhase and take
            // every factor-th sample.
            for (int i = startPhase; i < 1000; i += factor) want.push_back(static_cast<float>(i));
            EXPECT_EQ(kept, want) << "factor " << factor << " phase " << startPhase;
        }
    }
}

TEST(DspResampling, UpSamplingCarriesThePhaseAcrossCalls) {
    std::vector<float> input(1000);
    // Counting from 1 keeps each sample distinct from the zeros put between them.
    for (int i = 0; i < 1000; ++i) input[i] = static_cast<float>(i + 1);
    for (int factor : {1, 2, 3}) {
        for (int startPhase = 0; startPhase < factor; ++startPhase) {
            std::vector<float> stream;
            int phase = startPhase;
            size_t at = 0;
            for (int n : {1, 100, 899}) {
                // Each input sample makes factor outputs, so the buffer is exactly full after the
                // call.
                std::vector<float> out(static_cast<size_t>(n) * factor);
                // A value that no valid count can have, so a call that does not set the length
                // fails the check below.
                int length = -1;
                ASSERT_EQ(SampleUp(input.data() + at, n, out.data(), &length, factor, &phase), Status::Ok);
                ASSERT_EQ(length, n * factor);
                stream.insert(stream.end(), out.begin(), out.end());
                at += n;
            }
            std::vector<float> want(1000 * factor, 0.0f);
            for (int i = 0; i < 1000; ++i) want[i * factor + startPhase] = input[i];
            EXPECT_EQ(stream, want) << "factor " << factor << " phase " << startPhase;
        }
    }
}

TEST(DspResampling, RefusesBadFactorOrPhase) {
    float src[4] = {}, dst[8] = {};
    // For factor 2 the valid phases are 0 and 1, so 2 is just out of range.
    int length = 0, phase = 2;
    EXPECT_EQ(SampleDown(src, 4, dst, &length, 2, &phase), Status::BadArgument);
    // Made valid again, so that the refusals below come from the factor, the length and the null
    // pointer.
    phase = 0;
    EXPECT_EQ(SampleUp(src, 4, dst, &length, 0, &phase), Status::BadArgument);
    EXPECT_EQ(SampleUp(src, 0, dst, &length, 2, &phase), Status::BadSize);
    EXPECT_EQ(SampleDown(src, 4, dst, nullptr, 2, &phase), Status::NullPointer);
}

}  // namespace
}  // namespace dsp
