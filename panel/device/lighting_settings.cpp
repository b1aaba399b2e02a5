// The headset's RGB lighting: the state the driver instance keeps, its
// changes through the lighting library, and section "LED_Configuration" of
// setting.ini.
#include <algorithm>
#include <cstring>

#include "panel/device/driver_instance.h"
#include "panel/device/led_cycle_tables.h"
#include "panel/framework/app_services.h"
#include "platform/base/format.h"
#include "platform/ui/profile_api.h"

namespace {

constexpr const char16_t* kSection = u"LED_Configuration";
constexpr const char16_t* kColourKeys[] = {u"LED_TableRed", u"LED_TableGreen", u"LED_TableBlue"};

// "%d": white space, a sign and digits; false (and nothing stored) without
// digits.
bool ScanDecimal(const std::u16string& text, LONG& value) {
    // Blanks are skipped first, then at most one sign is taken. Without a digit next the caller's
    // value stays as it was.
    size_t at = 0;
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) negative = text[at++] == u'-';
    if (at >= text.size() || text[at] < u'0' || text[at] > u'9') return false;
    long long number = 0;
    // Capped at 2^31 on every step, so a long row of digits cannot overflow the 64-bit sum.
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at)
        number = std::min(number * 10 + (text[at] - u'0'), 1LL << 31);
    // The cap lets -2147483648 through exactly, while 2147483648 without a sign becomes
    // 2147483647.
    value = static_cast<LONG>(std::clamp(negative ? -number : number, static_cast<long long>(INT32_MIN),
                                         static_cast<long long>(INT32_MAX)));
    return true;
}

// "%x" on one two-character pair; false without a hexadecimal digit.
bool ScanHexPair(const char16_t* pair, int& value) {
    // A leading blank uses up one of the two characters: " a" gives 10. "7g" stops at the g and
    // gives 7, while "g7" has no digit first and fails.
    size_t at = pair[0] == u' ' || pair[0] == u'\t' ? 1 : 0;
    int digits = 0, number = 0;
    for (; at < 2; ++at) {
        const char16_t c = pair[at];
        const int digit = c >= u'0' && c <= u'9' ? c - u'0'
                          : c >= u'a' && c <= u'f' ? c - u'a' + 10
                          : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                   : -1;
        if (digit < 0) break;
        number = number * 16 + digit;
        ++digits;
    }
    if (digits == 0) return false;
    value = number;
    return true;
}

// Brings the four numbers into range in place: a status other than 1 or 2 becomes 2, a mode
// outside 0 to 3 becomes 0, and size and interval are clamped. An interval of 5, which
// SetLedConfiguration accepts, becomes 10 here.
void CorrectState(LONG& status, LONG& mode, LONG& arraySize, LONG& interval) {
    if (status != 1 && status != 2) status = 2;
    if (mode < 0 || mode > 3) mode = 0;
    arraySize = std::clamp(arraySize, LONG{1}, LONG{128});
    interval = std::clamp(interval, LONG{10}, LONG{100});
}

}  // namespace

std::u16string CDriverInstance::SettingsPath() const { return app_.AppDataFolder() + u"setting.ini"; }

// Changes only the stored state and calls nothing in the library. All 128 entries become full
// blue.
void CDriverInstance::SetLightingDefaults() {
    lighting_.status = 1;
    lighting_.mode = 1;
    lighting_.arraySize = 128;
    lighting_.interval = 50;
    lighting_.red.fill(0);
    lighting_.green.fill(0);
    lighting_.blue.fill(255);
}

LONG CDriverInstance::GetLedSupport(LONG* supported) {
    if (kvhidExports_.GetLEDSupport == nullptr) return -1;
    return kvhidExports_.GetLEDSupport(supported);
}

// Each pointer may be null when the caller does not want that value. The colour is the first table
// entry alone, packed with blue highest and red lowest, so the defaults give 0xFF0000.
void CDriverInstance::GetLedState(LONG* status, LONG* mode, LONG* interval, DWORD* colour) {
    if (status != nullptr) *status = lighting_.status;
    if (mode != nullptr) *mode = lighting_.mode;
    if (interval != nullptr) *interval = lighting_.interval;
    if (colour != nullptr)
        *colour = static_cast<DWORD>(lighting_.blue[0]) << 16 | static_cast<DWORD>(lighting_.green[0]) << 8 |
                  lighting_.red[0];
}

LONG CDriverInstance::SetLedStatus(LONG status, BOOL keep) {
    if (kvhidExports_.SetLEDStatus == nullptr) return -1;
    const LONG result = kvhidExports_.SetLEDStatus(status);
    // Without keep the stored status becomes 2 whatever was sent, and a save made then writes 2.
    lighting_.status = keep ? status : 2;
    return result;
}

// Refuses bad arguments with a code of their own before the library is called: -2 for the mode, -3
// for the size, -4 for the interval. The state changes only when the library answers 0 and keep is
// set.
LONG CDriverInstance::SetLedConfiguration(LONG mode, LONG arraySize, LONG interval, BOOL keep) {
    if (kvhidExports_.SetLEDConfiguration == nullptr) return -1;
    if (mode < 0 || mode > 3) return -2;
    if (arraySize < 1 || arraySize > 128) return -3;
    if (interval < 0) return -4;
    const LONG result = kvhidExports_.SetLEDConfiguration(mode, arraySize, interval);
    if (result == 0 && keep) {
        lighting_.mode = mode;
        lighting_.arraySize = arraySize;
        // Modes 0 and 3 leave the stored interval alone: with 50 stored, mode 0 and interval 10
        // still leaves 50 for a later mode 1.
        if (mode == 1 || mode == 2) lighting_.interval = interval;
    }
    return result;
}

LONG CDriverInstance::SetLedColorArray(LONG count, const BYTE* red, const BYTE* green, const BYTE* blue, BOOL keep) {
    if (kvhidExports_.SetLEDColorArray == nullptr) return -1;
    // The count must match the stored size, so a new size has to go through SetLedConfiguration
    // with keep first. With 128 stored, a count of 64 is refused.
    if (count != lighting_.arraySize) return -2;
    if (red == nullptr || green == nullptr || blue == nullptr) return -3;
    const LONG result = kvhidExports_.SetLEDColorArray(count, red, green, blue);
    if (result == 0 && keep) {
        // Entries from count onwards keep their earlier bytes. The copies fit because the stored
        // size is held to 1 to 128.
        std::memcpy(lighting_.red.data(), red, static_cast<size_t>(count));
        std::memcpy(lighting_.green.data(), green, static_cast<size_t>(count));
        std::memcpy(lighting_.blue.data(), blue, static_cast<size_t>(count));
    }
    return result;
}

// Reads the section over the present state, so a missing key keeps the value already held. With
// apply the result goes to the library too; the return value is then the one from GetLEDSupport,
// and the results of the later calls are dropped.
LONG CDriverInstance::LoadLedSettings(BOOL apply) {
    const std::u16string path = SettingsPath();
    auto read = [&](const char16_t* key) {
        // A full table is 128 pairs, 256 characters and a terminator, which fits in 260.
        WCHAR text[260] = {};
        GetPrivateProfileStringW(kSection, key, nullptr, text, 260, path.c_str());
        return std::u16string(text);
    };
    // LED_ArrarySize must be spelled as SaveLedSettings writes it, or the saved size would no
    // longer be found.
    const std::pair<const char16_t*, LONG*> numbers[] = {{u"LED_Status", &lighting_.status},
                                                        {u"LED_Mode", &lighting_.mode},
                                                        {u"LED_ArrarySize", &lighting_.arraySize},
                                                        {u"LED_Millisecond", &lighting_.interval}};
    for (const auto& [key, field] : numbers)
        if (const std::u16string text = read(key); !text.empty()) ScanDecimal(text, *field);
    // Has to come before the library calls below, which take the size as the length of 128-entry
    // tables.
    CorrectState(lighting_.status, lighting_.mode, lighting_.arraySize, lighting_.interval);

    std::array<BYTE, 128>* tables[] = {&lighting_.red, &lighting_.green, &lighting_.blue};
    bool allTables = true;
    for (size_t colour = 0; colour < 3; ++colour) {
        const std::u16string text = read(kColourKeys[colour]);
        // One empty or missing table is enough to send the built-in cycle for all three colours,
        // though the tables that were found are still loaded.
        allTables = allTables && !text.empty();
        // An odd last character is dropped and entries beyond the text stay as they were. "0axx14"
        // gives 10, 10, 20.
        const size_t pairs = std::min<size_t>(text.size() / 2, 128);
        int last = 0;  // a pair that does not parse repeats the one before
        for (size_t i = 0; i < pairs; ++i) {
            ScanHexPair(text.data() + 2 * i, last);
            (*tables[colour])[i] = static_cast<BYTE>(last);
        }
    }
    if (!apply || kvhidExports_.GetLEDSupport == nullptr) return 0;
    LONG supported = 0;
    const LONG result = kvhidExports_.GetLEDSupport(&supported);
    if (supported != 1) return result;
    const LONG size = lighting_.arraySize;
    if (lighting_.status == 1) {
        // Without SetLEDStatus nothing is sent at all; with it, status 1 goes out after the
        // configuration and the colours.
        if (kvhidExports_.SetLEDStatus == nullptr) return result;
        if (kvhidExports_.SetLEDConfiguration != nullptr)
            kvhidExports_.SetLEDConfiguration(lighting_.mode, size, lighting_.interval);
        if (kvhidExports_.SetLEDColorArray != nullptr) {
            if (allTables) {
                kvhidExports_.SetLEDColorArray(size, lighting_.red.data(), lighting_.green.data(), lighting_.blue.data());
            } else {
                // The cycle is only sent, not stored, so GetLedState and a save still see the
                // tables in lighting_.
                const LedColourTables& cycle = LedCycleTables();
                kvhidExports_.SetLEDColorArray(size, cycle.red.data(), cycle.green.data(), cycle.blue.data());
            }
        }
        kvhidExports_.SetLEDStatus(1);
    } else {
        // Status 2 sends mode 0 and all-zero colours without touching lighting_, so the chosen
        // mode and colours survive for the next save.
        if (kvhidExports_.SetLEDConfiguration != nullptr) kvhidExports_.SetLEDConfiguration(0, size, lighting_.interval);
        if (kvhidExports_.SetLEDColorArray != nullptr) {
            const std::array<BYTE, 128> dark{};
            kvhidExports_.SetLEDColorArray(size, dark.data(), dark.data(), dark.data());
        }
    }
    return result;
}

LONG CDriverInstance::SaveLedSettings() {
    CorrectState(lighting_.status, lighting_.mode, lighting_.arraySize, lighting_.interval);
    const std::u16string path = SettingsPath();
    bool written = true;
    const std::pair<const char16_t*, LONG> numbers[] = {{u"LED_Status", lighting_.status},
                                                       {u"LED_Mode", lighting_.mode},
                                                       {u"LED_ArrarySize", lighting_.arraySize},
                                                       {u"LED_Millisecond", lighting_.interval}};
    // The write stands left of the &&, so the remaining keys are still written after one fails.
    for (const auto& [key, value] : numbers)
        written = WritePrivateProfileStringW(kSection, key, base::FormatString(u"%d", value).c_str(), path.c_str()) &&
                  written;
    const std::array<BYTE, 128>* tables[] = {&lighting_.red, &lighting_.green, &lighting_.blue};
    for (size_t colour = 0; colour < 3; ++colour) {
        std::u16string text;
        // Two digits for each entry keep the pairs aligned for loading: 7 is written as "07". Only
        // the first arraySize entries are saved.
        for (LONG i = 0; i < lighting_.arraySize; ++i) text += base::FormatString(u"%02x", (*tables[colour])[i]);
        written = WritePrivateProfileStringW(kSection, kColourKeys[colour], text.c_str(), path.c_str()) && written;
    }
    return written ? 0 : -1;
}
