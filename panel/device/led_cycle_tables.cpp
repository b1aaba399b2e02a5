/*
 * Expands short run lists into the three colour tables on first use and hands out that one
 * instance from then on.
 */
#include "panel/device/led_cycle_tables.h"

#include <initializer_list>
#include <utility>
#include <vector>

namespace {

LedColourTables MakeLedCycleTables() {
    std::vector<BYTE> rising, falling;
    for (int value = 10; value <= 190; value += 10) rising.push_back(static_cast<BYTE>(value));
    for (int value = 190; value >= 10; value -= 10)
        if (value != 110) falling.push_back(static_cast<BYTE>(value));
    // Appends the runs in order through at, with no bounds check, so the lengths must total 128. A
    // ramp run ignores its count and adds 19 entries when rising, 18 when falling.
    auto build = [&](std::initializer_list<std::pair<int, int>> runs, std::array<BYTE, kLedTableSize>& table) {
        size_t at = 0;
        for (const auto& [count, value] : runs) {
            // value -1: the rising ramp, -2: the falling one; else `count` copies.
            const std::vector<BYTE>* ramp = value == -1 ? &rising : value == -2 ? &falling : nullptr;
            if (ramp != nullptr) {
                for (BYTE each : *ramp) table[at++] = each;
            } else {
                for (int i = 0; i < count; ++i) table[at++] = static_cast<BYTE>(value);
            }
        }
    };
    LedColourTables tables;
    // Red fills the table exactly: 21 + 18 + 41 + 19 + 29 = 128.
    build({{21, 200}, {0, -2}, {41, 0}, {0, -1}, {29, 200}}, tables.red);
    build({{0, -1}, {42, 200}, {0, -2}, {49, 0}}, tables.green);
    build({{40, 0}, {0, -1}, {42, 200}, {0, -2}, {9, 0}}, tables.blue);
    return tables;
}

}  // namespace

const LedColourTables& LedCycleTables() {
    // The static is initialised once even when several threads make the first call.
    static const LedColourTables kTables = MakeLedCycleTables();
    return kTables;
}
