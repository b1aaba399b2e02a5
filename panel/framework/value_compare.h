#pragma once
// Comparisons of values read from the device or from skin images.
#include <cmath>

#include "platform/base/windows_types.h"

// Two packed 32-bit colours equal in all four bytes (alpha, red, green, blue).
constexpr bool SameArgbColor(DWORD a, DWORD b) { return a == b; }

// |a - b| strictly below the tolerance, so a tolerance of 0 never matches.
inline bool NearlyEqual(float a, float b, float tolerance) { return std::fabs(a - b) < tolerance; }
