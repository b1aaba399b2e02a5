#pragma once
// The lighting's built-in colour cycle: three 128-entry tables whose entry i
// is one colour of the cycle (red, green and blue from 0 to 200). The device
// layer sends them when setting.ini holds no tables of its own, and the
// lighting page sends them for its colour-cycle effect.
#include <array>

#include "platform/base/windows_types.h"

inline constexpr LONG kLedTableSize = 128;

struct LedColourTables {
    std::array<BYTE, kLedTableSize> red{}, green{}, blue{};
};

// Rising ramps go 10, 20, ... 190; falling ramps 190, 180, ... 10 without
// the 110 step, as the cycle has always been.
const LedColourTables& LedCycleTables();
