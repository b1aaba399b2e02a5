// The virtualiser's own vector kernels: the look-ahead form of the rate
// converter's sections against the plain direct form, the same bits from
// the AVX2 and the scalar kernels, and both ears' spectrum sums against the
// kit's products added up.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "driver/virtualizer/iir_lookahead.h"
#include "driver/virtualizer/spectrum_sum.h"
#include "platform/dsp/packed_spectrum.h"
#include "tests/driver/virtualizer/virtualizer_fixture.h"
#include "tests/platform/dsp/instruction_sets.h"

namespace virtualizer_test {
namespace {

using dsp::InstructionSet;
namespace la = iir_lookahead;

struct SectionRow {
    const char* name;
    float taps[8];  // b0 ... b3, a0 ... a3
    int formTaps;
    int feedback;
};

// The converters' two sections, and a shape neither has (its own kernel
// path): a denominator in z^-2 only, a0 not 1.
const SectionRow kSections[] = {
    {"factor1", {1.0f / 6, 0.5f, 0.5f, 1.0f / 6, 1.0f, 0.0f, 1.0f / 3, 0.0f}, 10, 1},
    {"factor2",
     {0.0638559237f, 0.1915677786f, 0.1915677786f, 0.0638559237f, 1.0f, -0.9657797217f, 0.5826441646f, -0.1060170531f},
     25, 3},
    {"other", {2.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.5f, 0.0f}, 7, 1},
};

// The section itself, in direct form, in double.
std::vector<double> DirectForm(const float (&taps)[8], const std::vector<float>& x) {
    std::vector<double> y(x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        double sum = 0.0;
        for (size_t k = 0; k <= 3 && k <= n; ++k) sum += double{taps[k]} / taps[4] * x[n - k];
        for (size_t k = 1; k <= 3 && k <= n; ++k) sum -= double{taps[4 + k]} / taps[4] * y[n - k];
        y[n] = sum;
    }
    return y;
}

// The form over x in calls of the given lengths, history carried as a
// section carries it.
std::vector<float> LookAhead(const la::Form& form, const std::vector<float>& x, const std::vector<ULONG>& calls) {
    std::vector<float> in(la::kHistory + x.size(), 0.0f), out(la::kHistory + x.size(), 0.0f);
    std::copy(x.begin(), x.end(), in.begin() + la::kHistory);
    size_t at = 0;
    for (ULONG n : calls) {
        la::Run(form, in.data() + la::kHistory + at, out.data() + la::kHistory + at, n);
        at += n;
    }
    return std::vector<float>(out.begin() + la::kHistory, out.begin() + static_cast<long>(la::kHistory + at));
}

// The form run backwards over x in calls of the given lengths, the first
// call over the end of x, its history after each call's stretch.
std::vector<float> LookAheadBackward(const la::Form& form, const std::vector<float>& x,
                                     const std::vector<ULONG>& calls) {
    std::vector<float> in(x.size() + la::kHistory, 0.0f), out(x.size() + la::kHistory, 0.0f);
    std::copy(x.begin(), x.end(), in.begin());
    size_t end = x.size();
    for (ULONG n : calls) {
        end -= n;
        la::RunBackward(form, in.data() + end, out.data() + end, n);
    }
    return std::vector<float>(out.begin() + static_cast<long>(end), out.begin() + static_cast<long>(x.size()));
}

class LookAheadIir : public dsp::test::EachInstructionSet {};

TEST_P(LookAheadIir, FollowsTheDirectFormForCallsOfAnyLength) {
    const std::vector<ULONG> calls = {1, 3, 4, 100, 513, 7, 372};
    const auto x = RandomChannels(1, 1000, 5)[0];
    for (const SectionRow& row : kSections) {
        la::Form form;
        ASSERT_TRUE(la::Design(row.taps, &form)) << row.name;
        EXPECT_EQ(form.taps, row.formTaps) << row.name;
        EXPECT_EQ(form.feedback, row.feedback) << row.name;
        const auto want = DirectForm(row.taps, x);
        const auto got = LookAhead(form, x, calls);
        for (size_t n = 0; n < x.size(); ++n) ASSERT_NEAR(got[n], want[n], 1e-6) << row.name << " n " << n;
    }
}

// Backwards is the same run on the input reversed, to the bit.
TEST_P(LookAheadIir, BackwardsIsTheRunOfTheReversedInput) {
    const std::vector<ULONG> calls = {2, 64, 515, 419};
    const auto x = RandomChannels(1, 1000, 6)[0];
    const std::vector<float> reversed(x.rbegin(), x.rend());
    for (const SectionRow& row : kSections) {
        la::Form form;
        ASSERT_TRUE(la::Design(row.taps, &form));
        const auto forwards = LookAhead(form, reversed, calls);
        const auto backwards = LookAheadBackward(form, x, calls);
        EXPECT_EQ(std::vector<float>(backwards.rbegin(), backwards.rend()), forwards) << row.name;
    }
}

TEST_P(LookAheadIir, NoFormWithoutA0) {
    const float taps[8] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    la::Form form;
    EXPECT_FALSE(la::Design(taps, &form));
    EXPECT_EQ(form.taps, 0);
    std::vector<float> x(la::kHistory + 8, 1.0f), y(la::kHistory + 8, 3.0f);
    la::Run(form, x.data() + la::kHistory, y.data() + la::kHistory, 8);
    EXPECT_EQ(y[la::kHistory], 3.0f);
}

INSTANTIATE_TEST_SUITE_P(Sets, LookAheadIir, ::testing::ValuesIn(dsp::test::AvailableInstructionSets()),
                         dsp::test::InstructionSetName);

// Each output is one chain of fused multiply-adds in a fixed order, so the
// kernels agree to the bit, forwards and backwards.
TEST(LookAheadIirKernels, VectorAndScalarGiveTheSameBits) {
    if (dsp::LimitInstructionSet(InstructionSet::Avx2) != InstructionSet::Avx2) GTEST_SKIP() << "no AVX2 here";
    const std::vector<ULONG> calls = {5, 512, 64, 419};
    const auto x = RandomChannels(1, 1000, 9)[0];
    auto run = [&](InstructionSet set) {
        dsp::LimitInstructionSet(set);
        std::vector<std::vector<float>> out;
        for (const SectionRow& row : kSections) {
            la::Form form;
            la::Design(row.taps, &form);
            out.push_back(LookAhead(form, x, calls));
            out.push_back(LookAheadBackward(form, x, calls));
        }
        dsp::LimitInstructionSet(InstructionSet::Avx2);
        return out;
    };
    const auto vector = run(InstructionSet::Avx2);
    const auto scalar = run(InstructionSet::Sse2);
    ASSERT_EQ(vector.size(), scalar.size());
    for (size_t i = 0; i < vector.size(); ++i) EXPECT_EQ(vector[i], scalar[i]) << i;
}

class SpectrumSum : public dsp::test::EachInstructionSet {};

// Against the kit's packed products added up term by term, for lengths with
// and without a rest after the whole vectors, and no terms at all.
TEST_P(SpectrumSum, EqualsTheKitsProductsAddedUp) {
    struct Row {
        ULONG count;
        ULONG length;
    };
    for (const Row& row : {Row{0, 1024}, Row{1, 1024}, Row{24, 1024}, Row{5, 18}, Row{3, 2}}) {
        std::mt19937 random(row.count * 131 + row.length);
        std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
        std::vector<std::vector<float>> spectra(3 * row.count, std::vector<float>(row.length));
        for (auto& s : spectra)
            for (float& v : s) v = sample(random);
        std::vector<spectrum_sum::Term> terms;
        std::vector<float> wantLeft(row.length, 0.0f), wantRight(row.length, 0.0f);
        for (ULONG t = 0; t < row.count; ++t) {
            terms.push_back({spectra[3 * t].data(), spectra[3 * t + 1].data(), spectra[3 * t + 2].data()});
            const int length = static_cast<int>(row.length);
            dsp::MultiplyAccumulatePackedSpectra(spectra[3 * t + 1].data(), spectra[3 * t].data(), wantLeft.data(), length);
            dsp::MultiplyAccumulatePackedSpectra(spectra[3 * t + 2].data(), spectra[3 * t].data(), wantRight.data(), length);
        }
        std::vector<float> left(row.length, 7.0f), right(row.length, 7.0f), scratch(2 * row.length, 7.0f);
        spectrum_sum::SumProducts(terms.data(), row.count, left.data(), right.data(), scratch.data(), row.length);
        for (ULONG i = 0; i < row.length; ++i) {
            ASSERT_NEAR(left[i], wantLeft[i], 1e-5f) << row.count << " " << row.length << " " << i;
            ASSERT_NEAR(right[i], wantRight[i], 1e-5f) << row.count << " " << row.length << " " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, SpectrumSum, ::testing::ValuesIn(dsp::test::AvailableInstructionSets()),
                         dsp::test::InstructionSetName);

}  // namespace
}  // namespace virtualizer_test
