/*
 * Checks the 1024-point real transform and the products of its spectra. The fixture makes one
 * transform for each test and instruction set, and its Forward and Inverse return vectors so that
 * calls can be chained. Results are held against known spectra, reference routines and a direct
 * sum. In the packed layout element 0 is the constant (DC) term, element 1 the Nyquist term, and
 * elements 2k and 2k + 1 the real and imaginary parts of bin k.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "instruction_sets.h"
#include "platform/dsp/fft_real_1024.h"
#include "platform/dsp/packed_spectrum.h"
#include "platform/dsp/reference.h"

namespace dsp {
namespace {

constexpr int kN = FftReal1024::kLength;
using Signal = std::vector<float>;

// The seed fixes the signal, so a failure can be repeated.
Signal RandomSignal(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> level(-1.0f, 1.0f);
    Signal x(kN);
    for (float& v : x) v = level(random);
    return x;
}

// Scales the tolerances, because single-precision error grows with the size of the values.
float PeakMagnitude(const Signal& v) {
    float m = 0;
    for (float x : v) m = std::max(m, std::fabs(x));
    return m;
}

// Walks the length of a, so b must be at least as long.
float MaxDifference(const Signal& a, const Signal& b) {
    float m = 0;
    for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

class DspFft : public test::EachInstructionSet {
protected:
    void SetUp() override {
        // This override hides the base class's SetUp, so it has to be called by hand.
        EachInstructionSet::SetUp();
        FftReal1024* raw = nullptr;
        ASSERT_EQ(FftReal1024::Create(10, &raw), Status::Ok);
        // The fixture owns the transform from here on; the ASSERT above leaves SetUp first if
        // creation failed.
        fft_.reset(raw);
    }
    Signal Forward(const Signal& x) {
        Signal out(kN);
        // ASSERT_EQ would not compile here, because it returns without a value.
        EXPECT_EQ(fft_->Forward(x.data(), out.data()), Status::Ok);
        return out;
    }
    Signal Inverse(const Signal& spectrum) {
        Signal out(kN);
        EXPECT_EQ(fft_->Inverse(spectrum.data(), out.data()), Status::Ok);
        return out;
    }
    FftReal1024Ptr fft_;
};

TEST_P(DspFft, KnownSpectraInThePackedLayout) {
    Signal impulse(kN, 0.0f), constant(kN, 1.0f), cosine(kN), sine(kN);
    impulse[0] = 1.0f;
    for (int n = 0; n < kN; ++n) {
        cosine[n] = static_cast<float>(std::cos(2 * std::numbers::pi * 3 * n / kN));
        sine[n] = static_cast<float>(std::sin(2 * std::numbers::pi * 5 * n / kN));
    }
    const Signal impulseSpectrum = Forward(impulse);
    // An impulse at sample 0 has real part 1 and imaginary part 0 in each bin. Elements 0 and 1
    // are both real terms and so both 1; after them the even elements are 1 and the odd ones 0.
    for (int i = 0; i < kN; ++i) EXPECT_NEAR(impulseSpectrum[i], i < 2 || i % 2 == 0 ? 1.0f : 0.0f, 1e-6) << i;

    Signal expectedConstant(kN, 0.0f);
    // The DC term is the plain sum, 1024 * 1, so the forward transform does not scale.
    expectedConstant[0] = 1024.0f;
    EXPECT_LT(MaxDifference(Forward(constant), expectedConstant), 1e-4);

    Signal expectedCosine(kN, 0.0f);
    // A cosine of amplitude 1 is shared between bin 3 and its mirror image: 1024 / 2 = 512.
    expectedCosine[2 * 3] = 512.0f;  // Re3
    EXPECT_LT(MaxDifference(Forward(cosine), expectedCosine), 1e-3);

    Signal expectedSine(kN, 0.0f);
    // The minus sign comes from the negative exponent in the forward transform.
    expectedSine[2 * 5 + 1] = -512.0f;  // Im5
    EXPECT_LT(MaxDifference(Forward(sine), expectedSine), 1e-3);

    Signal alternating(kN);
    for (int n = 0; n < kN; ++n) alternating[n] = n % 2 ? -1.0f : 1.0f;
    Signal expectedNyquist(kN, 0.0f);
    // Alternating signs are the highest frequency, whose sum of 1024 goes to element 1.
    expectedNyquist[1] = 1024.0f;
    EXPECT_LT(MaxDifference(Forward(alternating), expectedNyquist), 1e-4);
}

TEST_P(DspFft, ForwardAndInverseMatchTheDefinition) {
    const Signal x = RandomSignal(1);
    Signal want(kN);
    reference::RealDft1024(x.data(), want.data());
    const Signal got = Forward(x);
    EXPECT_LT(MaxDifference(got, want), 2e-6f * PeakMagnitude(want));

    Signal back(kN);
    // Both inverses start from the same spectrum, so forward error does not count against the
    // inverse.
    reference::InverseRealDft1024(got.data(), back.data());
    EXPECT_LT(MaxDifference(Inverse(got), back), 1e-6f * PeakMagnitude(back));
}

// As the forward transform is unscaled, the inverse has to divide by 1024 for this to hold.
TEST_P(DspFft, RoundTripWithinOnePartPerMillion) {
    for (unsigned seed : {2u, 3u, 4u}) {
        const Signal x = RandomSignal(seed);
        EXPECT_LT(MaxDifference(Inverse(Forward(x)), x), 1e-6f * PeakMagnitude(x)) << seed;
    }
}

TEST_P(DspFft, InPlaceGivesTheSameResult) {
    const Signal x = RandomSignal(5);
    Signal buffer = x;
    ASSERT_EQ(fft_->Forward(buffer.data(), buffer.data()), Status::Ok);
    // Exact equality, not closeness: working in place must not change a single value.
    EXPECT_EQ(buffer, Forward(x));
    ASSERT_EQ(fft_->Inverse(buffer.data(), buffer.data()), Status::Ok);
    EXPECT_EQ(buffer, Inverse(Forward(x)));
}

TEST_P(DspFft, PackedProductIsCircularConvolution) {
    const Signal x = RandomSignal(6), h = RandomSignal(7);
    Signal product(kN);
    // The temporary spectra live until the whole expression ends, so their pointers are valid
    // during the call.
    ASSERT_EQ(MultiplyPackedSpectra(Forward(x).data(), Forward(h).data(), product.data(), kN), Status::Ok);
    const Signal got = Inverse(product);

    Signal want(kN);
    for (int n = 0; n < kN; ++n) {
        double sum = 0;
        // Adding kN keeps the index from going negative, since % keeps the sign in C++: n = 0 and
        // k = 1 give 1023.
        for (int k = 0; k < kN; ++k) sum += static_cast<double>(h[k]) * x[(n - k + kN) % kN];
        want[n] = static_cast<float>(sum);
    }
    EXPECT_LT(MaxDifference(got, want), 1e-5f * PeakMagnitude(want));
}

TEST_P(DspFft, PackedProductsMatchReferenceAndAccumulate) {
    // Noise serves directly as packed spectra; the product needs no input that came from a
    // transform.
    const Signal a = RandomSignal(8), b = RandomSignal(9), c = RandomSignal(10);
    Signal ab(kN), ac(kN), want(kN), accumulated(kN);
    reference::MultiplyPackedSpectra(a.data(), b.data(), want.data(), kN);
    ASSERT_EQ(MultiplyPackedSpectra(a.data(), b.data(), ab.data(), kN), Status::Ok);
    EXPECT_LT(MaxDifference(ab, want), 1e-6f);
    ASSERT_EQ(MultiplyPackedSpectra(a.data(), c.data(), ac.data(), kN), Status::Ok);
    // Starting from ab, adding the product of a and c must give ab + ac.
    accumulated = ab;
    ASSERT_EQ(MultiplyAccumulatePackedSpectra(a.data(), c.data(), accumulated.data(), kN), Status::Ok);
    for (int i = 0; i < kN; ++i) EXPECT_NEAR(accumulated[i], ab[i] + ac[i], 1e-6f) << i;
    // In place on the first operand, and an odd tail of bins.
    Signal inPlace = a;
    // 14 floats are seven pairs, so a loop that takes several pairs at a time has some left over.
    // The first 14 values of want still apply, because each product uses its own bin alone.
    ASSERT_EQ(MultiplyPackedSpectra(inPlace.data(), b.data(), inPlace.data(), 14), Status::Ok);
    for (int i = 0; i < 14; ++i) EXPECT_NEAR(inPlace[i], want[i], 1e-6f) << i;
}

INSTANTIATE_TEST_SUITE_P(Kit, DspFft, ::testing::ValuesIn(test::AvailableInstructionSets()), test::InstructionSetName);

TEST(DspFftCreate, OnlyOrderTenAndWholeArguments) {
    // Starts as a non-null value that is never followed, so the null check below passes only if a
    // failed Create clears it.
    FftReal1024* fft = reinterpret_cast<FftReal1024*>(1);
    EXPECT_EQ(FftReal1024::Create(9, &fft), Status::BadSize);
    EXPECT_EQ(fft, nullptr);
    EXPECT_EQ(FftReal1024::Create(10, nullptr), Status::NullPointer);
    float spectrum[4] = {};
    // Three floats do not make whole pairs.
    EXPECT_EQ(MultiplyPackedSpectra(spectrum, spectrum, spectrum, 3), Status::BadSize);
    EXPECT_EQ(MultiplyPackedSpectra(spectrum, nullptr, spectrum, 4), Status::NullPointer);
}

}  // namespace
}  // namespace dsp
