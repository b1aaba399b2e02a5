/*
 * Converts between UTF-8, UTF-16 and Windows-1252, substituting a replacement for what is
 * malformed or cannot be represented. Conversions out of UTF-16 draw code points from
 * NextCodePoint, which joins surrogate pairs, and encode them one at a time. UTF-8 input is
 * decoded against the byte ranges that ClassifyLead gives for its lead byte. The only shared data
 * is constant.
 */
#include "platform/base/text_conversion.h"

#include <algorithm>
#include <array>

namespace base {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        // Removing 0x10000 leaves 20 bits, ten for each surrogate: U+1F600 leaves 0xF600 and gives
        // D83D DE00.
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

// Does not reject surrogate values itself; NextCodePoint has replaced them by then. U+20AC takes
// the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    auto put = [&out](unsigned value) { out.push_back(static_cast<char>(value)); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | (c >> 6));
        put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    }
}

// The second byte's allowed range depends on the lead byte (no overlongs, no
// encoded surrogates, nothing above U+10FFFF); later bytes are 80..BF.
struct Utf8Lead {
    // Total bytes including the lead; 0 marks a byte that cannot start a sequence.
    int length;
    unsigned char secondMin, secondMax;
};
Utf8Lead ClassifyLead(unsigned char lead) {
    // C0 and C1 could only begin overlong forms, so they fall through to length 0.
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    // Must be tested before the E1 to EF range, which contains ED; otherwise encoded surrogates
    // such as ED A0 80 would be accepted.
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// Windows-1252 0x80-0x9F; the five holes map to the C1 control of the same
// value, as Windows' own conversion does.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // UTF-16 never needs more units than the UTF-8 had bytes, so this one reservation is enough.
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        const Utf8Lead shape = ClassifyLead(lead);
        if (shape.length == 0) {
            out.push_back(kReplacement);
            // A stray continuation byte or impossible lead is skipped alone, so decoding resumes
            // at the very next byte.
            ++i;
            continue;
        }
        // Keeps the lead's payload bits: for a three-byte sequence 0x7F >> 3 is 0x0F.
        char32_t c = lead & (0x7F >> shape.length);
        size_t taken = 1;
        bool complete = true;
        for (; taken < static_cast<size_t>(shape.length); ++taken) {
            if (i + taken >= text.size()) {
                complete = false;
                break;
            }
            const auto next = static_cast<unsigned char>(text[i + taken]);
            const unsigned char low = taken == 1 ? shape.secondMin : 0x80;
            const unsigned char high = taken == 1 ? shape.secondMax : 0xBF;
            // The offending byte is not counted in taken, so it is decoded afresh: E2 82 41 gives
            // one U+FFFD and then the letter A.
            if (next < low || next > high) {
                complete = false;
                break;
            }
            c = (c << 6) | (next & 0x3F);
        }
        // A cut-short sequence is one replacement for the bytes it consumed.
        AppendUtf16(out, complete ? c : kReplacement);
        i += taken;
    }
    return out;
}

// The index must be below the text's size on entry, as the first read is unchecked. It advances by
// one unit, or by two for a valid pair.
char32_t NextCodePoint(std::u16string_view text, size_t& index) {
    const char32_t c = text[index++];
    if (IsHighSurrogate(c)) {
        // If no low surrogate follows, the next unit is left unread so that it is decoded in its
        // own right.
        if (index < text.size() && IsLowSurrogate(text[index])) {
            const char32_t low = text[index++];
            return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        }
        return kReplacement;
    }
    return IsLowSurrogate(c) ? kReplacement : c;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    // Only a starting size: a unit such as U+20AC needs three bytes, so the string may still grow.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) AppendUtf8(out, NextCodePoint(text, i));
    return out;
}

WCHAR AnsiCharToWide(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 && byte <= 0x9F) return kCp1252High[byte - 0x80];
    // Outside 80 to 9F the code page agrees with Latin-1, so the byte value is the code point.
    return byte;
}

char WideCharToAnsi(char32_t codePoint) {
    // The range 80 to 9F is left out because only the five holes map to themselves there: U+0081
    // is found in the table below, while U+0085 is not and becomes '?'.
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<char>(codePoint);
    const auto* hit = std::find(kCp1252High.begin(), kCp1252High.end(), codePoint);
    // The position in the table gives the byte: U+20AC is at index 0 and becomes 0x80.
    if (codePoint <= 0xFFFF && hit != kCp1252High.end())
        return static_cast<char>(0x80 + (hit - kCp1252High.begin()));
    return '?';
}

std::u16string AnsiToWide(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char c : text) out.push_back(AnsiCharToWide(c));
    return out;
}

std::string WideToAnsi(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) out.push_back(WideCharToAnsi(NextCodePoint(text, i)));
    return out;
}

}  // namespace base
