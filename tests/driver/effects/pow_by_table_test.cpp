/*
 * Checks PowByTable and its float form for base 10, mostly against std::pow. The exponent is
 * rounded to the nearest 1/200, its fraction picks a table entry and its whole part scales that
 * entry by a power of ten. The case table covers rounding, underflow, overflow and NaN, while a
 * sweep covers exponents that lie on the grid.
 */
#include "driver/effects/pow_by_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct PowCase {
    const char* name;
    double y;
    double expected;
};

const PowCase kPowCases[] = {
    {"zero", 0.0, 1.0},
    {"one", 1.0, 10.0},
    {"minus one", -1.0, 0.1},
    {"minus two", -2.0, 0.01},
    {"0.3 is t[60]", 0.3, std::pow(10.0, 60.0 / 200)},
    {"2.3 is t[60] x 100", 2.3, std::pow(10.0, 60.0 / 200) * 100},
    // -6.0206 dB: k = round(0.69897 x 200) = 140, t[140] / 10, not 0.5.
    {"-6.0206 dB", -394566.0 / 65536 / 20, std::pow(10.0, 140.0 / 200) / 10},
    {"quantised to 0.005", 0.0074, std::pow(10.0, 1.0 / 200)},    // round(1.48) = 1
    {"halves away from zero", 0.0025, std::pow(10.0, 1.0 / 200)},  // round(0.5) = 1
    {"silence underflows", static_cast<double>(INT32_MIN) / 65536 / 20, 0.0},
    {"not a number", std::nan(""), 0.0},
    {"far above", 1e12, std::numeric_limits<double>::infinity()},
    {"far below", -1e12, 0.0},
};

TEST(PowByTable, TableOfCases) {
    for (const auto& c : kPowCases) {
        const double got = PowByTable(10.0, c.y);
        // The tolerance is relative, so an expected 0 or infinity would make it 0 or infinite;
        // these are compared exactly.
        if (c.expected == 0.0 || std::isinf(c.expected))
            EXPECT_EQ(got, c.expected) << c.name;
        else
            EXPECT_NEAR(got, c.expected, c.expected * 1e-14) << c.name;
    }
    EXPECT_EQ(PowTableEntry(0), 1.0);
    EXPECT_EQ(PowTableEntry(200), 10.0);
}

TEST(PowByTable, SinglePrecisionFormWidensAndNarrows) {
    EXPECT_EQ(PowByTableF(10.0f, 0.0f), 1.0f);
    EXPECT_EQ(PowByTableF(10.0f, -1.0f), static_cast<float>(PowByTable(10.0, -1.0)));
    EXPECT_NEAR(PowByTableF(10.0f, -394566.0f / 65536 / 20), 0.50119f, 1e-5f);
    EXPECT_EQ(PowByTableF(10.0f, static_cast<float>(INT32_MIN) / 65536 / 20), 0.0f);
}

TEST(PowByTable, ExactForMultiplesOfTheStep) {
    // 7 shares no factor with 200, so the 286 values of k reach every remainder modulo 200.
    for (int k = -1000; k <= 1000; k += 7) {
        const double y = k / 200.0;
        EXPECT_NEAR(PowByTable(10.0, y), std::pow(10.0, y), std::pow(10.0, y) * 1e-13) << y;
    }
}

}  // namespace
