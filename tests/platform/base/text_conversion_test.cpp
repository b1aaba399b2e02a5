/*
 * Checks conversion between UTF-16, UTF-8 and the ANSI code page, for valid text and for text with
 * no valid reading. Well-formed text must survive the round trip unchanged. Ill-formed or
 * unencodable text must give a fixed number of replacements, U+FFFD in Unicode output and '?' in
 * ANSI output.
 */
#include "platform/base/text_conversion.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(TextConversionTest, EveryCodePointRoundTripsThroughUtf8) {
    std::u16string all;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // A surrogate value alone is no character; it would turn into U+FFFD and break the round
        // trip.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (c < 0x10000) {
            all.push_back(static_cast<char16_t>(c));
        } else {
            // After 0x10000 is taken off, the upper ten bits go into the high surrogate and the
            // lower ten into the low one: U+1F600 leaves 0xF600, which gives 0xD83D and 0xDE00.
            all.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            all.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    const std::string utf8 = Utf16ToUtf8(all);
    EXPECT_EQ(Utf8ToUtf16(utf8), all);
}

TEST(TextConversionTest, KnownEncodings) {
    EXPECT_EQ(Utf16ToUtf8(u"A\u00e9\u20ac\U0001F600"), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8ToUtf16("\xF4\x8F\xBF\xBF"), u"\U0010FFFF");
}

// Each ill-formed subsequence becomes one U+FFFD; nothing is dropped silently.
TEST(TextConversionTest, MalformedUtf8HasDefinedResult) {
    struct Case {
        const char* name;
        std::string input;
        std::u16string expected;
    };
    // A byte that cannot continue a sequence is read afresh: 0x80 may not follow 0xE0, so E0 80 AF
    // gives three marks, while E2 82 is a valid start cut short and gives one.
    const Case cases[] = {
        {"lone continuation", "a\x80z", u"a\uFFFDz"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"truncated at end", "ab\xE2\x82", u"ab\uFFFD"},
        {"truncated before ASCII", "\xE2\x82z", u"\uFFFDz"},
        {"invalid lead", "\xFF\xFE", u"\uFFFD\uFFFD"},
        {"embedded NUL kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(Utf8ToUtf16(c.input), c.expected) << c.name;
}

TEST(TextConversionTest, LoneSurrogatesBecomeReplacement) {
    struct Case {
        const char* name;
        std::u16string input;
        std::string expected;
    };
    const Case cases[] = {
        {"lone high at end", u"a\xD800", "a\xEF\xBF\xBD"},
        {"lone high before letter", u"\xD800z", "\xEF\xBF\xBDz"},
        {"lone low", u"\xDC00", "\xEF\xBF\xBD"},
        {"reversed pair", u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(Utf16ToUtf8(c.input), c.expected) << c.name;
}

TEST(TextConversionTest, AnsiCodePageIsWindows1252) {
    std::string allBytes;
    for (int b = 1; b < 256; ++b) allBytes.push_back(static_cast<char>(b));
    EXPECT_EQ(WideToAnsi(AnsiToWide(allBytes)), allBytes);
    // Byte 0x81 has no character in this code page and maps to U+0081, which lets each byte value
    // round-trip.
    EXPECT_EQ(AnsiToWide("\x80\x9F\xA0\xFF\x81"), u"\u20ac\u0178\u00a0\u00ff\u0081");
    // The literal is split so that its question marks and '!' cannot be read as a trigraph.
    EXPECT_EQ(WideToAnsi(u"\u4e2d\U0001F600\xD800!"), "?" "?" "?!");
}

}  // namespace
}  // namespace base
