/*
 * Checks the UTF-16 helpers for length, comparison, case mapping and copying into a fixed buffer.
 * Comparisons are expected to return exactly -1, 0 or 1, and ignoring case depends on the CaseFold
 * mode, which covers ASCII letters alone or Latin-1 letters too.
 */
#include "platform/base/wide_string.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(WideStringTest, LengthStopsAtTerminatorOrBound) {
    EXPECT_EQ(WideLength(u"abc"), 3u);
    EXPECT_EQ(WideLength(u"abc", 2), 2u);
    EXPECT_EQ(WideLength(nullptr), 0u);
}

TEST(WideStringTest, Comparisons) {
    struct Case {
        std::u16string_view a, b;
        CaseFold fold;
        int exact, noCase;
    };
    // '_' is 0x5F, below 'a' at 0x61 but above 'A' at 0x41, so folding to upper case turns -1 into
    // 1. U+00FF matches its capital U+0178 although that lies outside Latin-1.
    const Case cases[] = {
        {u"abc", u"abc", CaseFold::Ascii, 0, 0},
        {u"abc", u"ABC", CaseFold::Ascii, 1, 0},
        {u"ab", u"abc", CaseFold::Ascii, -1, -1},
        {u"\u00e9t\u00e9", u"\u00c9T\u00c9", CaseFold::Ascii, 1, 1},
        {u"\u00e9t\u00e9", u"\u00c9T\u00c9", CaseFold::Latin1, 1, 0},
        {u"\u00ff", u"\u0178", CaseFold::Latin1, -1, 0},
        {u"\u00f7", u"\u00d7", CaseFold::Latin1, 1, 1},  // division and multiplication signs
        {u"_", u"a", CaseFold::Ascii, -1, 1},           // upper-cased: 'A' sorts before '_'
        {u"xbc", u"abc", CaseFold::Ascii, 1, 1},        // apart at the first unit only
        {u"\\??\\USB#1#{a}\\Wave", u"\\??\\usb#1#{A}\\wAVE", CaseFold::Ascii, -1, 0},
        {u"\\??\\USB#1#{a}\\Wave", u"\\??\\USB#1#{a}\\Wavf", CaseFold::Ascii, -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Compare(c.a, c.b), c.exact);
        EXPECT_EQ(CompareNoCase(c.a, c.b, c.fold), c.noCase);
        EXPECT_EQ(EqualsNoCase(c.a, c.b, c.fold), c.noCase == 0);
    }
}

TEST(WideStringTest, CaseMappingRoundTripsLatin1Letters) {
    for (WCHAR c = 0xC0; c <= 0xDE; ++c) {
        // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
        if (c == 0xD7) continue;
        EXPECT_EQ(ToUpper(ToLower(c, CaseFold::Latin1), CaseFold::Latin1), c);
        EXPECT_EQ(ToLower(c, CaseFold::Ascii), c);
    }
}

TEST(WideStringTest, CopyBoundedTerminatesAndReportsCuts) {
    WCHAR buffer[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_TRUE(CopyBounded(buffer, 4, u"abc"));
    EXPECT_EQ(std::u16string(buffer), u"abc");
    // Room for 3 includes the terminator, so two letters fit and the cut is reported.
    EXPECT_FALSE(CopyBounded(buffer, 3, u"wxyz"));
    EXPECT_EQ(std::u16string(buffer), u"wx");
    EXPECT_FALSE(CopyBounded(buffer, 0, u"a"));
    // Nothing is lost when an empty string meets no room, so this counts as success.
    EXPECT_TRUE(CopyBounded(buffer, 0, u""));
}

}  // namespace
}  // namespace base
