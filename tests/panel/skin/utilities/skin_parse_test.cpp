/*
 * Pins down how skin attribute strings become colours, rectangles, points, numbers and lists of
 * pieces. Malformed text raises no error: each parser keeps what it could read or falls back to a
 * fixed value, white for colours and zero for numbers. The tests share no state, and most feed a
 * table of inputs to one parser.
 */
#include <gtest/gtest.h>

#include "panel/skin/skin_parse.h"

namespace {

struct ColorCase {
    const char16_t* text;
    Gdiplus::ARGB expected;
};

// Eight hex digits carry their own alpha, while six get FF. Reading stops at the first bad digit,
// so #12G456 keeps 0x12, which lands in blue: 0xFF000012. Names must match in case and without
// spaces; any other text gives opaque white, just as White itself does.
const ColorCase kColors[] = {
    {u"#80FF0000", 0x80FF0000}, {u"#FF0000", 0xFFFF0000},   {u"#00ff00", 0xFF00FF00},   {u"#F00", 0xFFFFFFFF},
    {u"red", 0xFFFFFFFF},       {u"", 0xFFFFFFFF},          {u"#", 0xFFFFFFFF},         {u"#GG0000", 0xFF000000},
    {u"#12G456", 0xFF000012},   {u"White", 0xFFFFFFFF},     {u"Black", 0xFF000000},     {u"Red", 0xFFFF0000},
    {u"Green", 0xFF008000},     {u"Blue", 0xFF0000FF},      {u"Yellow", 0xFFFFFF00},    {u"Cyan", 0xFF00FFFF},
    {u"Gray", 0xFF808080},      {u"Silver", 0xFFC0C0C0},    {u"Purple", 0xFF800080},    {u"Maroon", 0xFF800000},
    {u"Fuchsia", 0xFFFF00FF},   {u"Lime", 0xFF00FF00},      {u"Olive", 0xFF808000},     {u"Navy", 0xFF000080},
    {u"Teal", 0xFF008080},      {u"LightGray", 0xFFD3D3D3}, {u"lightgray", 0xFFFFFFFF}, {u"Transparent", 0xFFFFFFFF},
    {u"#00000000", 0x00000000}, {u" Red", 0xFFFFFFFF},
};

TEST(ParseColorName, Table) {
    for (const ColorCase& row : kColors) {
        EXPECT_EQ(ParseColorName(row.text), row.expected) << std::string(row.text, row.text + std::char_traits<char16_t>::length(row.text));
    }
    // Null stays out of the table because the failure text above measures the length of each row's
    // string.
    EXPECT_EQ(ParseColorName(nullptr), 0xFFFFFFFFu);
}

struct RectCase {
    const char16_t* text;
    RECT expected;
};

// The last piece goes to bottom and earlier ones fill left, top and right in order: 1,2,3 gives
// left 1, top 2, bottom 3. A fifth piece is ignored, and numbers too large for a LONG stop at its
// limits.
const RectCase kRects[] = {
    {u"1,2,3,4", {1, 2, 3, 4}},   {u"7", {0, 0, 0, 7}},        {u"1,2", {1, 0, 0, 2}},       {u"1,2,3", {1, 2, 0, 3}},
    {u"", {0, 0, 0, 0}},          {u"a,b,c,d", {0, 0, 0, 0}},  {u" -5, +6,7x,8", {-5, 6, 7, 8}},
    {u"1,2,3,4,5", {1, 2, 3, 4}}, {u"99999999999,0,0,0", {2147483647, 0, 0, 0}},
    {u"-99999999999", {0, 0, 0, -2147483647 - 1}},
};

TEST(ParseRectString, Table) {
    for (const RectCase& row : kRects) {
        const RECT rect = ParseRectString(row.text);
        EXPECT_EQ(rect.left, row.expected.left);
        EXPECT_EQ(rect.top, row.expected.top);
        EXPECT_EQ(rect.right, row.expected.right);
        EXPECT_EQ(rect.bottom, row.expected.bottom);
    }
}

TEST(ParsePointString, BeforeAndAfterTheFirstComma) {
    const struct {
        const char16_t* text;
        LONG x, y;
    } rows[] = {{u"3,4", 3, 4}, {u"9", 0, 9}, {u"", 0, 0}, {u"1,2,3", 1, 2}, {u"x,-4", 0, -4}};
    // Without a comma the number goes to y, so 9 gives (0, 9).
    for (const auto& row : rows) {
        const POINT point = ParsePointString(row.text);
        EXPECT_EQ(point.x, row.x);
        EXPECT_EQ(point.y, row.y);
    }
}

TEST(ParseDoubleString, ReadsTheLeadingNumberAndGivesZeroForNothing) {
    // An overflowing 1e999 gives 0, not infinity, and the words for infinity and NaN, which strtod
    // would accept, also give 0.
    const struct {
        const char16_t* text;
        double expected;
    } rows[] = {{u"2.5", 2.5},   {u"  -0.25xyz", -0.25}, {u"+3", 3},   {u"1e3", 1000},
                {u"", 0},        {u"abc", 0},            {u".5", 0.5}, {u"1e999", 0},
                {u"\u00e9", 0}, {u"7,5", 7},        {u"inf", 0}, {u"-Infinity", 0},
                {u"nan", 0},     {u" NAN(1)", 0}};
    for (const auto& row : rows) EXPECT_DOUBLE_EQ(ParseDoubleString(row.text), row.expected);
    EXPECT_DOUBLE_EQ(ParseDoubleString(nullptr), 0);
}

TEST(SplitString, EverySeparatorSplitsAndEmptyPiecesVanish) {
    EXPECT_EQ(SplitString(u"a,,b", u","), (std::vector<std::u16string>{u"a", u"b"}));
    // The second argument is a set of characters, not one delimiter: comma and space each split
    // here.
    EXPECT_EQ(SplitString(u"a, b c", u", "), (std::vector<std::u16string>{u"a", u"b", u"c"}));
    EXPECT_EQ(SplitString(u",,,", u","), std::vector<std::u16string>{});
    EXPECT_EQ(SplitString(u"abc", u""), std::vector<std::u16string>{u"abc"});
    EXPECT_EQ(SplitString(nullptr, u","), std::vector<std::u16string>{});
}

}  // namespace
