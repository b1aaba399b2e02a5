/*
 * Checks the element-wise, reversing and reducing operations on float arrays against plain scalar
 * expressions. The element-wise ones are rows of a table that pairs each call with its formula for
 * a single element, and one loop runs them all over two shared inputs. The reductions get an input
 * built for each length and position, and the last test passes null pointers and bad sizes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "platform/dsp/vector.h"

namespace dsp {
namespace {

// Eleven values, so steps of four or eight leave a remainder of three. They are small multiples of
// a quarter, which keeps the results below exact and lets the tests compare without a tolerance.
// Both inputs must have the same length, as they are indexed together.
const std::vector<float> kA = {1.5f, -2.0f, 3.25f, -4.0f, 0.0f, 6.0f, -7.5f, 8.0f, 9.0f, -10.0f, 0.5f};
const std::vector<float> kB = {2.0f, 0.5f, -1.0f, 4.0f, 3.0f, -6.0f, 2.5f, 1.0f, -9.0f, 10.0f, 4.0f};

struct ElementCase {
    const char* name;
    std::function<Status(float*)> run;   // writes kA.size() floats
    std::function<float(float, float)> expected;  // of (a, b)
};

TEST(DspVector, ElementWiseOperationsMatchTheirDefinitions) {
    const int n = static_cast<int>(kA.size());
    // The in-place rows first fill the destination with Copy, which has a row of its own.
    // AddProductWithConstant starts from kB, so its first element is 2.0 + 1.5 * 2.0 = 5.0.
    const ElementCase cases[] = {
        {"Set", [&](float* d) { return Set(7.0f, d, n); }, [](float, float) { return 7.0f; }},
        {"Zero", [&](float* d) { return Zero(d, n); }, [](float, float) { return 0.0f; }},
        {"Copy", [&](float* d) { return Copy(kA.data(), d, n); }, [](float a, float) { return a; }},
        {"Add", [&](float* d) { return Add(kA.data(), kB.data(), d, n); }, [](float a, float b) { return a + b; }},
        {"Subtract", [&](float* d) { return Subtract(kA.data(), kB.data(), d, n); }, [](float a, float b) { return a - b; }},
        {"Multiply", [&](float* d) { return Multiply(kA.data(), kB.data(), d, n); }, [](float a, float b) { return a * b; }},
        {"AddInPlace", [&](float* d) { Copy(kA.data(), d, n); return AddInPlace(kB.data(), d, n); },
         [](float a, float b) { return a + b; }},
        {"AddConstant", [&](float* d) { return AddConstant(kA.data(), 0.25f, d, n); }, [](float a, float) { return a + 0.25f; }},
        {"AddConstantInPlace", [&](float* d) { Copy(kA.data(), d, n); return AddConstantInPlace(0.25f, d, n); },
         [](float a, float) { return a + 0.25f; }},
        {"MultiplyByConstant", [&](float* d) { return MultiplyByConstant(kA.data(), -3.0f, d, n); },
         [](float a, float) { return a * -3.0f; }},
        {"MultiplyByConstantInPlace", [&](float* d) { Copy(kA.data(), d, n); return MultiplyByConstantInPlace(0.5f, d, n); },
         [](float a, float) { return a * 0.5f; }},
        {"AddProductWithConstant", [&](float* d) { Copy(kB.data(), d, n); return AddProductWithConstant(kA.data(), 2.0f, d, n); },
         [](float a, float b) { return b + a * 2.0f; }},
        {"AbsInPlace", [&](float* d) { Copy(kA.data(), d, n); return AbsInPlace(d, n); },
         [](float a, float) { return std::fabs(a); }},
    };
    for (const auto& c : cases) {
        // No row expects -99, so an element that an operation skips shows up as a mismatch.
        std::vector<float> out(kA.size(), -99.0f);
        ASSERT_EQ(c.run(out.data()), Status::Ok) << c.name;
        for (size_t i = 0; i < kA.size(); ++i) EXPECT_EQ(out[i], c.expected(kA[i], kB[i])) << c.name << " at " << i;
    }
}

TEST(DspVector, FlipReversesOutOfPlaceAndInPlace) {
    std::vector<float> out(kA.size());
    ASSERT_EQ(Flip(kA.data(), out.data(), static_cast<int>(kA.size())), Status::Ok);
    EXPECT_EQ(out, std::vector<float>(kA.rbegin(), kA.rend()));
    // Source and destination are the same buffer here, and reversing twice must restore the input.
    // The odd length leaves a middle element that stays where it is.
    ASSERT_EQ(Flip(out.data(), out.data(), static_cast<int>(out.size())), Status::Ok);
    EXPECT_EQ(out, kA);
}

TEST(DspVector, ReductionsOverEveryLengthAndPosition) {
    // Lengths below, at and past the vector paths, with the extreme placed
    // at every position, so that no lane or tail is skipped.
    for (int length = 1; length <= 21; ++length) {
        for (int at = 0; at < length; ++at) {
            std::vector<float> v(length);
            // Cycles through -2, 0, 2, -1, 1, so the -50 placed next is both the single minimum
            // and the largest magnitude.
            for (int i = 0; i < length; ++i) v[i] = static_cast<float>((i * 7) % 5) - 2.0f;
            v[at] = -50.0f;
            float max = 0, min = 0, maxAbs = 0, sum = 0;
            ASSERT_EQ(Max(v.data(), length, &max), Status::Ok);
            ASSERT_EQ(Min(v.data(), length, &min), Status::Ok);
            ASSERT_EQ(MaxAbs(v.data(), length, &maxAbs), Status::Ok);
            ASSERT_EQ(Sum(v.data(), length, &sum), Status::Ok);
            // Starts from the first element and not from 0: at length 1 the only value is -50, and
            // that is the maximum too.
            float expectedMax = v[0], expectedSum = 0;
            for (float x : v) {
                expectedMax = std::max(expectedMax, x);
                expectedSum += x;
            }
            EXPECT_EQ(max, expectedMax) << length << "/" << at;
            EXPECT_EQ(min, -50.0f);
            EXPECT_EQ(maxAbs, 50.0f);
            EXPECT_EQ(sum, expectedSum) << length << "/" << at;  // small integers: exact in any order
        }
    }
}

TEST(DspVector, BadArgumentsWriteNothing) {
    // Non-zero starting values, because a stray write by Set or Zero would store 0 and must be
    // visible at the end.
    float out[4] = {1, 2, 3, 4};
    float result = 5;
    EXPECT_EQ(Add(nullptr, kB.data(), out, 4), Status::NullPointer);
    EXPECT_EQ(Copy(kA.data(), out, 0), Status::BadSize);
    EXPECT_EQ(Set(0.0f, out, -1), Status::BadSize);
    EXPECT_EQ(Zero(out, -1), Status::BadSize);
    EXPECT_EQ(Zero(nullptr, 4), Status::NullPointer);
    EXPECT_EQ(Max(kA.data(), 0, &result), Status::BadSize);
    EXPECT_EQ(Sum(kA.data(), 4, nullptr), Status::NullPointer);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(result, 5.0f);
}

}  // namespace
}  // namespace dsp
