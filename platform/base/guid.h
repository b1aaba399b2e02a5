/*
 * Defines the 16-byte GUID value with equality, ordering and a hash, and a parser for its braced
 * text form. One constexpr template parses narrow text, wide text and source literals, so they
 * accept exactly the same strings. The parser gathers hex digits into integers field by field,
 * whereas the hash reads the object's raw bytes and so relies on the struct's layout.
 */
#pragma once
// GUID with comparison, hashing, and the registry text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case when printed).
#include <compare>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/windows_types.h"

struct GUID {
    ULONG Data1;
    USHORT Data2;
    USHORT Data3;
    UCHAR Data4[8];

    friend constexpr bool operator==(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i]) return false;
        return true;
    }
    // Field order, as the registry text reads; only for ordered containers.
    friend constexpr std::strong_ordering operator<=>(const GUID& a, const GUID& b) {
        // The first field that differs decides, so a smaller Data1 sorts first whatever follows
        // it.
        if (auto c = a.Data1 <=> b.Data1; c != 0) return c;
        if (auto c = a.Data2 <=> b.Data2; c != 0) return c;
        if (auto c = a.Data3 <=> b.Data3; c != 0) return c;
        for (int i = 0; i < 8; ++i)
            if (auto c = a.Data4[i] <=> b.Data4[i]; c != 0) return c;
        return std::strong_ordering::equal;
    }
};
// The hash copies exactly 16 bytes, so the struct must stay free of padding and extra fields.
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPGUID = GUID*;
using PGUID = GUID*;
using LPCGUID = const GUID*;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

namespace base {

namespace detail {
// Accepts either case and returns -1 for anything else, which the parser turns into a failure.
constexpr int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

template <typename Char>
constexpr std::optional<GUID> ParseGuidText(std::basic_string_view<Char> text) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: 38 characters, braces required.
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
    // Offsets count the opening brace as 0: eight digits fill 1 to 8, so the first dash sits at 9.
    constexpr int kDashes[] = {9, 14, 19, 24};
    for (int dash : kDashes)
        if (text[static_cast<size_t>(dash)] != '-') return std::nullopt;
    // A field takes at most eight digits, so no value exceeds 32 bits and the narrowing casts
    // below lose nothing.
    ULONGLONG fields[11] = {};
    // Field start, digit count; Data4 is eight single-byte fields.
    constexpr int kFields[11][2] = {{1, 8},  {10, 4}, {15, 4}, {20, 2}, {22, 2}, {25, 2},
                                    {27, 2}, {29, 2}, {31, 2}, {33, 2}, {35, 2}};
    for (int f = 0; f < 11; ++f) {
        for (int i = 0; i < kFields[f][1]; ++i) {
            const Char c = text[static_cast<size_t>(kFields[f][0] + i)];
            // The range test must precede the narrowing cast; without it U+0130 would be cut to
            // 0x30 and pass for the digit 0.
            const int digit = (c >= 0 && c < 128) ? HexDigit(static_cast<char>(c)) : -1;
            if (digit < 0) return std::nullopt;
            // The digits 1F give 1, then 1 * 16 + 15 = 31.
            fields[f] = fields[f] * 16 + static_cast<ULONGLONG>(digit);
        }
    }
    GUID guid{static_cast<ULONG>(fields[0]), static_cast<USHORT>(fields[1]),
              static_cast<USHORT>(fields[2]), {}};
    // Fields 3 to 10 are the eight Data4 bytes in text order.
    for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<UCHAR>(fields[3 + i]);
    return guid;
}
}  // namespace detail

inline std::optional<GUID> ParseGuid(std::string_view text) { return detail::ParseGuidText(text); }
inline std::optional<GUID> ParseGuid(std::u16string_view text) { return detail::ParseGuidText(text); }

// For the fixed interface and property-set ids written in source:
//   constexpr GUID IID_IFoo = base::GuidFromText("{7C4D1930-875A-418C-A0A4-3A30456A8996}");
consteval GUID GuidFromText(const char* text) {
    const std::optional<GUID> guid = detail::ParseGuidText(std::string_view(text));
    // A throw cannot be part of constant evaluation, so a malformed literal stops the build
    // instead of raising at run time.
    if (!guid) throw "GUID text must read {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    return *guid;
}

std::string FormatGuid(const GUID& guid);
std::u16string FormatGuidW(const GUID& guid);

}  // namespace base

template <>
struct std::hash<GUID> {
    size_t operator()(const GUID& guid) const noexcept {
        ULONGLONG halves[2];
        // Equal GUIDs have equal bytes because there is no padding, so they hash alike; memcpy
        // avoids any alignment or aliasing assumption.
        std::memcpy(halves, &guid, sizeof(halves));
        // Multiplying one half first keeps GUIDs with two identical halves from all collapsing to
        // 0, as a bare XOR would.
        return std::hash<ULONGLONG>{}(halves[0] * 0x9E3779B97F4A7C15ull ^ halves[1]);
    }
};
