#include "driver/effects/pow_by_table.h"

#include <array>
#include <cmath>

namespace {

constexpr int kSteps = 200;

const std::array<double, kSteps + 1>& PowTable() {
    static const std::array<double, kSteps + 1> table = [] {
        std::array<double, kSteps + 1> t{};
        for (int k = 0; k <= kSteps; ++k) t[k] = std::pow(10.0, static_cast<double>(k) / kSteps);
        t[0] = 1.0;
        t[kSteps] = 10.0;
        return t;
    }();
    return table;
}

// Beyond these the result is already infinite or zero in double, so the
// whole part is clamped before it is truncated to 32 bits (a wider value
// would not fit, and the multiply or divide loops stop as soon as the result
// saturates).
constexpr double kLargestWholePart = 400.0;

}  // namespace

double PowTableEntry(int k) { return PowTable()[k]; }

double PowByTable(double base, double y) {
    if (std::isnan(y)) return 0.0;
    if (base != 10.0) return std::pow(base, y);
    const double clamped = y > kLargestWholePart ? kLargestWholePart : (y < -kLargestWholePart ? -kLargestWholePart : y);
    const auto n = static_cast<int>(clamped);  // toward zero
    const double f = clamped - n;
    if (clamped >= 0) {
        double result = PowTable()[static_cast<int>(std::round(f * kSteps))];
        for (int i = 0; i < n && std::isfinite(result); ++i) result *= 10.0;
        return result;
    }
    double result = PowTable()[static_cast<int>(std::round((f + 1.0) * kSteps))];
    for (int i = 0; i < 1 - n && result != 0.0; ++i) result /= 10.0;
    return result;
}

float PowByTableF(float base, float y) {
    return static_cast<float>(PowByTable(static_cast<double>(base), static_cast<double>(y)));
}
