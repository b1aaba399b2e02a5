#include "panel/device/property_text.h"

#include <algorithm>
#include <limits>
#include <cstdlib>
#include <string>

namespace {

bool IsSpace(WCHAR c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

}  // namespace

LONG ParseWideLong(const WCHAR* text, size_t capacity) {
    size_t at = 0;
    while (at < capacity && IsSpace(text[at])) ++at;
    bool negative = false;
    if (at < capacity && (text[at] == u'+' || text[at] == u'-')) negative = text[at++] == u'-';
    // Saturates at 2^31, which is LONG_MIN negated and one past LONG_MAX.
    constexpr long long kLimit = 1LL << 31;
    long long value = 0;
    for (; at < capacity && text[at] >= u'0' && text[at] <= u'9'; ++at)
        value = std::min(value * 10 + (text[at] - u'0'), kLimit);
    if (negative) return static_cast<LONG>(-value);
    return value >= kLimit ? std::numeric_limits<LONG>::max() : static_cast<LONG>(value);
}

double ParseWideDouble(const WCHAR* text, size_t capacity) {
    // strtod reads the same grammar; the text is narrowed up to the first
    // character outside ASCII, which cannot belong to a number.
    std::string narrow;
    for (size_t at = 0; at < capacity && text[at] != u'\0' && text[at] < 0x80; ++at)
        narrow.push_back(static_cast<char>(text[at]));
    return std::strtod(narrow.c_str(), nullptr);
}
