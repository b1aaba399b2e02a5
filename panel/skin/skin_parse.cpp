#include "panel/skin/skin_parse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <cstdint>
#include <memory>
#include <string_view>

#include "panel/framework/wide_format.h"

namespace {

struct NamedColor {
    std::u16string_view name;
    Gdiplus::ARGB argb;
};

constexpr NamedColor kNamedColors[] = {
    {u"White", 0xFFFFFFFF},  {u"Black", 0xFF000000},  {u"Red", 0xFFFF0000},    {u"Green", 0xFF008000},
    {u"Blue", 0xFF0000FF},   {u"Yellow", 0xFFFFFF00}, {u"Cyan", 0xFF00FFFF},   {u"Gray", 0xFF808080},
    {u"Silver", 0xFFC0C0C0}, {u"Purple", 0xFF800080}, {u"Maroon", 0xFF800000}, {u"Fuchsia", 0xFFFF00FF},
    {u"Lime", 0xFF00FF00},   {u"Olive", 0xFF808000},  {u"Navy", 0xFF000080},   {u"Teal", 0xFF008080},
    {u"LightGray", 0xFFD3D3D3},
};

constexpr Gdiplus::ARGB kWhite = 0xFFFFFFFF;

bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

int DigitValue(char16_t c, int base) {
    int value = -1;
    if (c >= u'0' && c <= u'9') value = c - u'0';
    else if (c >= u'a' && c <= u'z') value = c - u'a' + 10;
    else if (c >= u'A' && c <= u'Z') value = c - u'A' + 10;
    return value < base ? value : -1;
}

// The digits of wcstol and wcstoul: blanks, a sign, an optional 0x before
// base-16 digits, then digits up to the first that is not one. The magnitude
// saturates just above 32 bits, which is all either caller needs.
struct Digits {
    bool negative = false;
    std::uint64_t magnitude = 0;
};

Digits ReadDigits(std::u16string_view text, int base) {
    constexpr std::uint64_t kSaturated = 0x1FFFFFFFFull;
    Digits out;
    size_t at = 0;
    while (at < text.size() && IsBlank(text[at])) ++at;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) out.negative = text[at++] == u'-';
    if (base == 16 && at + 2 < text.size() && text[at] == u'0' && (text[at + 1] == u'x' || text[at + 1] == u'X') &&
        DigitValue(text[at + 2], 16) >= 0)
        at += 2;
    for (; at < text.size(); ++at) {
        const int digit = DigitValue(text[at], base);
        if (digit < 0) break;
        out.magnitude = std::min<std::uint64_t>(out.magnitude * base + digit, kSaturated);
    }
    return out;
}

LONG ReadLong(std::u16string_view text) {
    constexpr LONG kLongMin = std::numeric_limits<LONG>::min();
    constexpr LONG kLongMax = std::numeric_limits<LONG>::max();
    const Digits digits = ReadDigits(text, 10);
    if (digits.negative) {
        return digits.magnitude > static_cast<std::uint64_t>(kLongMax) + 1 ? kLongMin
                                                                          : static_cast<LONG>(-static_cast<std::int64_t>(digits.magnitude));
    }
    return digits.magnitude > static_cast<std::uint64_t>(kLongMax) ? kLongMax : static_cast<LONG>(digits.magnitude);
}

// wcstoul, base 16: a value past 32 bits gives ULONG_MAX; a minus negates.
std::uint32_t ReadHex(std::u16string_view text) {
    const Digits digits = ReadDigits(text, 16);
    if (digits.magnitude > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    const auto value = static_cast<std::uint32_t>(digits.magnitude);
    return digits.negative ? 0u - value : value;
}

std::u16string_view ViewOf(LPCWSTR text) { return text != nullptr ? std::u16string_view(text) : std::u16string_view(); }

}  // namespace

LONG ParseSkinInteger(std::u16string_view text) { return ReadLong(text); }

Gdiplus::ARGB ParseColorName(LPCWSTR text) {
    const std::u16string_view view = ViewOf(text);
    if (view.empty()) return kWhite;
    if (view.front() == u'#' && (view.size() == 7 || view.size() == 9)) {
        // Read unsigned, so that eight digits keep an alpha above 0x7F.
        const auto value = static_cast<Gdiplus::ARGB>(ReadHex(view.substr(1)));
        return view.size() == 7 ? (0xFF000000u | (value & 0x00FFFFFFu)) : value;
    }
    for (const NamedColor& color : kNamedColors) {
        if (color.name == view) return color.argb;
    }
    return kWhite;
}

POINT ParsePointString(LPCWSTR text) {
    const std::u16string_view view = ViewOf(text);
    const size_t comma = view.find(u',');
    if (comma == std::u16string_view::npos) return POINT{0, ReadLong(view)};
    return POINT{ReadLong(view.substr(0, comma)), ReadLong(view.substr(comma + 1))};
}

RECT ParseRectString(LPCWSTR text) {
    std::u16string_view rest = ViewOf(text);
    LONG values[4] = {0, 0, 0, 0};
    for (int index = 0; index < 3; ++index) {
        const size_t comma = rest.find(u',');
        if (comma == std::u16string_view::npos) break;
        values[index] = ReadLong(rest.substr(0, comma));
        rest = rest.substr(comma + 1);
    }
    values[3] = ReadLong(rest);
    return RECT{values[0], values[1], values[2], values[3]};
}

double ParseDoubleString(LPCWSTR text) {
    const std::unique_ptr<char[]> ansi = WideToAnsi(text);
    if (!ansi) return 0;  // null or empty text, or nothing converted
    const std::string_view narrow(ansi.get());
    // atof's prefix: blanks, a sign, then the longest number; '.' always.
    size_t at = 0;
    while (at < narrow.size() && IsBlank(static_cast<char16_t>(narrow[at]))) ++at;
    bool negative = false;
    if (at < narrow.size() && (narrow[at] == '+' || narrow[at] == '-')) negative = narrow[at++] == '-';
    double value = 0;
    const auto result = std::from_chars(narrow.data() + at, narrow.data() + narrow.size(), value);
    if (result.ec != std::errc()) return 0;  // no number, or one out of the double's range
    // "inf" and "nan" read as numbers too, but no markup value means them: a
    // size, angle or offset made of one would poison every sum it enters.
    if (!std::isfinite(value)) return 0;
    return negative ? -value : value;
}

std::vector<std::u16string> SplitString(LPCWSTR text, LPCWSTR separators) {
    const std::u16string_view view = ViewOf(text);
    const std::u16string_view split = ViewOf(separators);
    std::vector<std::u16string> pieces;
    size_t start = 0;
    for (size_t at = 0; at <= view.size(); ++at) {
        if (at == view.size() || split.find(view[at]) != std::u16string_view::npos) {
            if (at > start) pieces.emplace_back(view.substr(start, at - start));
            start = at + 1;
        }
    }
    return pieces;
}
