/*
 * Measures, compares, case-maps and copies UTF-16 text one code unit at a time, independent of any
 * locale. Both ordering comparisons run through CompareMapped and differ only in the mapping they
 * pass. Comparisons that ignore case fold through ToUpper, so the CaseFold argument decides
 * whether letters beyond ASCII can match.
 */
#include "platform/base/wide_string.h"

#include <algorithm>
#include <cstring>

namespace base {

// Null counts as empty. The limit is tested before each read, so text without a terminator is not
// read past maxLength.
size_t WideLength(const WCHAR* text, size_t maxLength) {
    size_t length = 0;
    if (text == nullptr) return 0;
    while (length < maxLength && text[length] != u'\0') ++length;
    return length;
}

namespace {
// The division sign 0xF7 and, below, the multiplication sign 0xD7 sit inside the letter ranges but
// have no case.
bool IsLatin1Lower(WCHAR c) { return c >= 0xE0 && c <= 0xFE && c != 0xF7; }
bool IsLatin1Upper(WCHAR c) { return c >= 0xC0 && c <= 0xDE && c != 0xD7; }
}  // namespace

WCHAR ToUpper(WCHAR c, CaseFold fold) {
    if (c >= u'a' && c <= u'z') return static_cast<WCHAR>(c - 32);
    if (fold == CaseFold::Ascii) return c;
    if (IsLatin1Lower(c)) return static_cast<WCHAR>(c - 32);
    // The upper-case partners of 0xFF and 0xB5 lie outside Latin-1, so the offset of 32 does not
    // reach them.
    if (c == 0xFF) return 0x0178;
    if (c == 0xB5) return 0x039C;
    return c;
}

WCHAR ToLower(WCHAR c, CaseFold fold) {
    if (c >= u'A' && c <= u'Z') return static_cast<WCHAR>(c + 32);
    if (fold == CaseFold::Ascii) return c;
    if (IsLatin1Upper(c)) return static_cast<WCHAR>(c + 32);
    if (c == 0x0178) return 0xFF;
    if (c == 0x039C) return 0xB5;
    return c;
}

namespace {
template <typename Map>
int CompareMapped(std::u16string_view a, std::u16string_view b, Map map) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const int ca = map(a[i]);
        const int cb = map(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // With a shared prefix the shorter text sorts first: "ab" comes before "abc".
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}
}  // namespace

int Compare(std::u16string_view a, std::u16string_view b) {
    return CompareMapped(a, b, [](WCHAR c) { return static_cast<int>(c); });
}

int CompareNoCase(std::u16string_view a, std::u16string_view b, CaseFold fold) {
    return CompareMapped(a, b, [fold](WCHAR c) { return static_cast<int>(ToUpper(c, fold)); });
}

// Names that share a long prefix (a machine's links and key paths) differ
// mostly near their ends: the walk starts there, after the exact match that
// most asks are.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b, CaseFold fold) {
    if (a.size() != b.size()) return false;
    if (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(WCHAR)) == 0) return true;
    // Testing before the decrement lets the unsigned index visit 0 and stop there.
    for (size_t i = a.size(); i-- > 0;)
        if (ToUpper(a[i], fold) != ToUpper(b[i], fold)) return false;
    return true;
}

bool CopyBounded(WCHAR* destination, size_t capacity, std::u16string_view source) {
    // Without room for a terminator nothing is written, and only an empty source counts as copied.
    if (capacity == 0) return source.empty();
    const size_t count = std::min(source.size(), capacity - 1);
    std::copy_n(source.data(), count, destination);
    destination[count] = u'\0';
    // False reports truncation: "abcd" into a capacity of 4 stores "abc".
    return count == source.size();
}

}  // namespace base
