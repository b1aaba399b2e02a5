/*
 * Checks the printf-style engine, in narrow and wide form, against literal outputs. The tests of
 * conversions go through FormatString, which returns a whole string, so a row compares one
 * returned value with one literal; the test of bounded writes drives FormatBounded on fixed
 * buffers, and the last one asks MeasureFormat for lengths alone. The conversions run while a
 * table is being built, so the loops after it only compare, and EXPECT_EQ lets the remaining rows
 * run after a mismatch.
 */
#include "platform/base/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

namespace base {
namespace {

// Each row formats one value through the narrow engine and compares with an
// output computed by hand from the Windows rules.
struct NarrowCase {
    // Printed when a row fails, because the two values alone do not tell which rule broke.
    const char* name;
    std::string actual;
    const char* expected;
};

// %hd keeps the low 16 bits, so 70000 - 65536 gives 4464, and %hhu keeps 8, so 257 gives 1. With a
// precision the zero flag is ignored and the precision alone supplies zeros: %08.3d of 5 is five
// spaces and "005". %#x puts no prefix on zero. A surrogate pair the code page lacks gives one
// '?', not two.
TEST(FormatTest, NarrowConversionsMatchWindows) {
    // U+00E9 is the single byte 0xE9 in the code page; UTF-8 output would be two bytes and fail
    // the rows that use this string.
    static const WCHAR kWide[] = u"wide\u00e9";
    // A real int address for the %n row, which expects the directive to come out as plain text.
    int marker = 0;
    const NarrowCase cases[] = {
        {"plain int", FormatString("%d", -42), "-42"},
        {"i equals d", FormatString("%i", 7), "7"},
        {"unsigned of negative", FormatString("%u", -1), "4294967295"},
        {"long is 32 bits", FormatString("%ld|%lu", LONG(-5), ULONG(0xFFFFFFFF)), "-5|4294967295"},
        {"lx is 32 bits", FormatString("%lx", ULONG(0xDEADBEEF)), "deadbeef"},
        {"I64d", FormatString("%I64d", LONGLONG(-9000000000)), "-9000000000"},
        {"I64x", FormatString("%I64X", ULONGLONG(0x123456789ABCDEF0)), "123456789ABCDEF0"},
        {"lld min", FormatString("%lld", LLONG_MIN), "-9223372036854775808"},
        {"llx", FormatString("%llx", 0xFFull), "ff"},
        {"I32u", FormatString("%I32u", 3000000000u), "3000000000"},
        {"Iu pointer-sized", FormatString("%Iu", SIZE_T(1) << 40), "1099511627776"},
        {"zu", FormatString("%zu", SIZE_T(12)), "12"},
        {"hd truncates", FormatString("%hd", 70000), "4464"},
        {"hhu truncates", FormatString("%hhu", 257), "1"},
        {"width", FormatString("[%5d]", 42), "[   42]"},
        {"left", FormatString("[%-5d]", 42), "[42   ]"},
        {"zero pad", FormatString("[%05d]", -42), "[-0042]"},
        {"zero ignored with precision", FormatString("[%08.3d]", 5), "[     005]"},
        {"plus", FormatString("%+d|%+d", 3, -3), "+3|-3"},
        {"space", FormatString("% d", 3), " 3"},
        {"precision zero of zero", FormatString("[%.0d]", 0), "[]"},
        {"star width and precision", FormatString("[%*.*d]", 6, 4, 12), "[  0012]"},
        {"negative star width left-justifies", FormatString("[%*d]", -4, 1), "[1   ]"},
        {"alternate hex", FormatString("%#x|%#X|%#x", 255, 255, 0), "0xff|0XFF|0"},
        {"alternate octal", FormatString("%#o|%o", 8, 8), "010|10"},
        {"zero padded hex", FormatString("%08X", 0xBEEF), "0000BEEF"},
        {"pointer", FormatString("%p", reinterpret_cast<void*>(uintptr_t(0xABCDEF))), "0000000000ABCDEF"},
        {"null pointer", FormatString("%p", static_cast<void*>(nullptr)), "0000000000000000"},
        {"float", FormatString("%f", 1.5), "1.500000"},
        {"float precision", FormatString("%.2f", 3.14159), "3.14"},
        {"float width", FormatString("[%8.3f]", -2.5), "[  -2.500]"},
        {"exponent", FormatString("%e", 12345.678), "1.234568e+04"},
        {"general", FormatString("%g|%g", 0.0001, 1e20), "0.0001|1e+20"},
        {"string", FormatString("%s", "abc"), "abc"},
        {"string precision", FormatString("%.2s", "abc"), "ab"},
        {"string width", FormatString("[%-4s|%4s]", "ab", "cd"), "[ab  |  cd]"},
        {"null string", FormatString("%s", static_cast<const char*>(nullptr)), "(null)"},
        {"S is wide in narrow", FormatString("%S", kWide), "wide\xe9"},
        {"ws is wide", FormatString("%ws", kWide), "wide\xe9"},
        {"ls is wide", FormatString("%ls", kWide), "wide\xe9"},
        {"hs is narrow", FormatString("%hs", "n"), "n"},
        {"wide outside the code page", FormatString("%S", u"\u4e2d"), "?"},
        {"surrogate pair is one character", FormatString("%S", u"\U0001F600x"), "?x"},
        {"char", FormatString("%c%c", 'o', 'k'), "ok"},
        {"C is wide", FormatString("%C", int(u'\u20ac')), "\x80"},
        {"percent", FormatString("100%%"), "100%"},
        {"n is refused", FormatString("a%nb", &marker), "a%nb"},
        {"unknown conversion kept", FormatString("%y", 1), "%y"},
        {"trailing percent", FormatString("x%"), "x%"},
    };
    // The std::string on the left makes this a comparison of contents; two char pointers would
    // compare addresses.
    for (const NarrowCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

// In a wide format %s and %c take UTF-16 while %S and %C take code-page bytes, the reverse of the
// narrow engine; %hs and %ws mean the same in both. Bytes 0x80 and 0x9C become U+20AC and U+0153,
// so merely widening each byte would fail. Where char is signed, int('\x9c') is negative, and the
// engine must use its low byte.
TEST(FormatTest, WideFormatSwapsStringWidths) {
    struct Case {
        const char* name;
        std::u16string actual;
        const char16_t* expected;
    };
    const Case cases[] = {
        {"s is wide", FormatString(u"%s", u"\u4e2d\u6587"), u"\u4e2d\u6587"},
        {"S is narrow, through the code page", FormatString(u"%S", "\x80\xe9"), u"\u20ac\u00e9"},
        {"hs is narrow", FormatString(u"%hs", "abc"), u"abc"},
        {"ws is wide", FormatString(u"%ws", u"abc"), u"abc"},
        {"c is wide", FormatString(u"%c", int(u'\u4e2d')), u"\u4e2d"},
        {"C is narrow", FormatString(u"%C", int('\x9c')), u"\u0153"},
        {"numbers", FormatString(u"%s%02d %x", u"Out", 3, 0x1f), u"Out03 1f"},
        {"wide surrogates pass through", FormatString(u"%s", u"\U0001F600"), u"\U0001F600"},
        {"engine name", FormatString(u"%sIn%02d", u"Mic", 0), u"MicIn00"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(FormatTest, CountedStrings) {
    WCHAR wide[] = u"abcdef";
    char narrow[] = "xyz";
    // Both sizes count bytes: 4 * 2 = 8 covers "abcd" while the buffer goes on with "ef", so
    // output that ran to the terminator would be too long.
    const UNICODE_STRING unicode{4 * sizeof(WCHAR), sizeof(wide), wide};  // not terminated at 4
    // A length of 2 stops after "xy"; sizeof(narrow) is 4 because it includes the terminator.
    const ANSI_STRING ansi{2, sizeof(narrow), narrow};
    EXPECT_EQ(FormatString("[%wZ|%Z]", &unicode, &ansi), "[abcd|xy]");
    EXPECT_EQ(FormatString(u"[%wZ]", &unicode), u"[abcd]");
    EXPECT_EQ(FormatString("%wZ", static_cast<UNICODE_STRING*>(nullptr)), "(null)");
}

// Truncation at exact sizes: "hello" needs 6 characters with its terminator.
TEST(FormatTest, BoundedWritesAlwaysTerminateAndReportTruncation) {
    struct Case {
        // Counts the terminator too: 5 leaves room for four letters and 1 for an empty string.
        size_t capacity;
        FormatStatus status;
        const char* text;
    };
    const Case cases[] = {
        {7, FormatStatus::Ok, "hello"},
        {6, FormatStatus::Ok, "hello"},
        {5, FormatStatus::Truncated, "hell"},
        {2, FormatStatus::Truncated, "h"},
        {1, FormatStatus::Truncated, ""},
    };
    for (const Case& c : cases) {
        // One element more than the largest capacity, 7, so that buffer[c.capacity] below is still
        // a valid index.
        char buffer[8];
        // Marks each element, so a write beyond the capacity can be seen.
        std::fill(std::begin(buffer), std::end(buffer), '#');
        const FormatResult result = FormatBounded(buffer, c.capacity, "%s", "hello");
        EXPECT_EQ(result.status, c.status) << c.capacity;
        EXPECT_STREQ(buffer, c.text) << c.capacity;
        // The length is what was stored, not what was wanted: 4 at capacity 5, although "hello"
        // has five letters.
        EXPECT_EQ(result.length, std::string(c.text).size());
        EXPECT_EQ(buffer[c.capacity], '#') << "wrote past capacity " << c.capacity;
    }
    // With capacity 0 there is no room even for a terminator, so this has a status of its own and
    // the target must stay as it was.
    char untouched = '#';
    EXPECT_EQ(FormatBounded(&untouched, 0, "x").status, FormatStatus::InvalidCapacity);
    EXPECT_EQ(untouched, '#');

    WCHAR wide[4];
    // The cut may fall inside a number: four characters hold three digits and the terminator.
    const FormatResult result = FormatBounded(wide, 4, u"%d", 12345);
    EXPECT_EQ(result.status, FormatStatus::Truncated);
    EXPECT_EQ(std::u16string(wide), u"123");

    // A wide argument cut where the room ends, after text already written.
    WCHAR cut[6];
    std::fill(std::begin(cut), std::end(cut), u'#');
    // Capacity 5 holds four characters, '<' and "abc". The closing '>' is lost as well, and
    // cut[5], just past the capacity, must keep its mark.
    const FormatResult cutResult = FormatBounded(cut, 5, u"<%s>", u"abcdef");
    EXPECT_EQ(cutResult.status, FormatStatus::Truncated);
    EXPECT_EQ(cutResult.length, 4u);
    EXPECT_EQ(std::u16string(cut), u"<abc");
    EXPECT_EQ(cut[5], u'#');
}

// The terminator is not counted: "abc-100" measures 7. Lengths are in output characters, so one
// code-page byte turned into one UTF-16 unit measures 1.
TEST(FormatTest, MeasureCountsTheWholeOutput) {
    EXPECT_EQ(MeasureFormat("%s-%d", "abc", 100), 7u);
    EXPECT_EQ(MeasureFormat(u"%S", "\x80"), 1u);
    EXPECT_EQ(MeasureFormat("%0*d", 300, 1), 300u);
    // One digit, the point and 400 decimals make 402.
    EXPECT_EQ(FormatString("%.400f", 1.0).size(), 402u);  // longer than any stack buffer
}

}  // namespace
}  // namespace base
