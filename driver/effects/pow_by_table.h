#pragma once
// Table-driven power of ten that turns levels in 1/65536 dB into linear gains:
// the exponent is quantised to steps of 0.005 (0.1 dB in a gain of
// 10^(L / 65536 / 20)) and looked up in t[k] = 10^(k / 200), k = 0 ... 200.
// Pure functions, any IRQL.

// 10^y for base 10; 0 for a y that is not a number. Other bases are computed
// directly (the driver uses none).
double PowByTable(double base, double y);
// The single-precision form: arguments widened to double, result narrowed.
float PowByTableF(float base, float y);

// t[k] = 10^(k / 200).
double PowTableEntry(int k);
