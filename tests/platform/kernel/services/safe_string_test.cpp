/*
 * Checks the bounded string routines: printing, copying, appending and measuring, in wide and
 * narrow form. Tables of destination sizes run from zero to just above the maximum and fix the
 * status and the text left behind. A size that is too small cuts the text but still terminates it,
 * while a size or pointer that is not valid is refused with the destination unchanged. The buffers
 * are filled with a marker character so that stray writes show.
 */
#include "platform/kernel/safe_string.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// The limit is given in characters; the Cb routines count bytes, so a wide character counts twice.
constexpr size_t kMaxBytesW = size_t{NTSTRSAFE_MAX_CCH} * sizeof(WCHAR);
constexpr WCHAR kUntouched = u'#';

// One row per destination size against the 5-character text "hello"
// (12 bytes with its terminator).
struct SizeCase {
    const char* name;
    size_t cbDestination;
    NTSTATUS status;
    const char16_t* expected;  // null: destination untouched
};

// Sizes are in bytes: 10 hold 5 characters, which is 4 of the text and the terminator. With 11,
// the odd byte is dropped and the result is the same.
const SizeCase kWideSizes[] = {
    {"fits with room", 16, STATUS_SUCCESS, u"hello"},
    {"fits exactly", 12, STATUS_SUCCESS, u"hello"},
    {"one character short", 10, STATUS_BUFFER_OVERFLOW, u"hell"},
    {"odd byte count rounds down", 11, STATUS_BUFFER_OVERFLOW, u"hell"},
    {"room for the terminator only", 2, STATUS_BUFFER_OVERFLOW, u""},
    {"one byte is no character", 1, STATUS_INVALID_PARAMETER, nullptr},
    {"zero", 0, STATUS_INVALID_PARAMETER, nullptr},
    {"above the maximum", kMaxBytesW + sizeof(WCHAR), STATUS_INVALID_PARAMETER, nullptr},
};

using WideWriter = NTSTATUS (*)(PWSTR, size_t);
// Gives routines with different parameters one shape, so that a single table of byte sizes can
// drive them all. The lambdas capture nothing and therefore convert to the plain function pointer.
struct WideRoutine {
    const char* name;
    WideWriter write;
};
// The Cch routine counts characters, so its size is halved: 11 bytes become 5 and 1 byte becomes
// 0, which leads to the same status as in bytes.
const WideRoutine kWideRoutines[] = {
    {"RtlStringCbPrintfW", [](PWSTR d, size_t cb) { return RtlStringCbPrintfW(d, cb, u"%s%c", u"hell", u'o'); }},
    {"RtlStringCchPrintfW", [](PWSTR d, size_t cb) { return RtlStringCchPrintfW(d, cb / sizeof(WCHAR), u"hel%S", "lo"); }},
    {"RtlStringCbCopyW", [](PWSTR d, size_t cb) { return RtlStringCbCopyW(d, cb, u"hello"); }},
    {"RtlStringCbCatW",
     [](PWSTR d, size_t cb) {
         // Appending needs a terminated destination, but the marker fill has no terminator. For
         // sizes that must be refused the buffer is left alone, since the test then checks that
         // its first character is still the marker.
         if (cb >= sizeof(WCHAR) && cb <= kMaxBytesW) d[0] = u'\0';  // an empty string to append to
         return RtlStringCbCatW(d, cb, u"hello");
     }},
};

TEST(SafeStringTest, WideRoutinesKeepTheContractAtEverySize) {
    for (const WideRoutine& routine : kWideRoutines) {
        for (const SizeCase& row : kWideSizes) {
            SCOPED_TRACE(std::string(routine.name) + ": " + row.name);
            std::array<WCHAR, 16> buffer;
            buffer.fill(kUntouched);
            // The row above the maximum claims far more than the 16 characters present, so it has
            // to be refused before anything is written.
            ASSERT_EQ(routine.write(buffer.data(), row.cbDestination), row.status);
            if (row.expected == nullptr) {
                EXPECT_EQ(buffer[0], kUntouched);
                continue;
            }
            EXPECT_EQ(std::u16string(buffer.data()), row.expected);
            // Nothing is written past the buffer's characters.
            const size_t characters = row.cbDestination / sizeof(WCHAR);
            // For 16 bytes this covers characters 8 to 15, and for 2 bytes all but the first.
            for (size_t i = characters; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], kUntouched) << i;
        }
    }
}

TEST(SafeStringTest, MaximumSizeItselfIsAccepted) {
    // The routines trust the size; a short result only touches what it needs.
    std::array<WCHAR, 8> wide{};
    EXPECT_EQ(RtlStringCbPrintfW(wide.data(), kMaxBytesW, u"%d", 42), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(wide.data()), u"42");
    std::array<char, 8> narrow{};
    EXPECT_EQ(RtlStringCbPrintfA(narrow.data(), NTSTRSAFE_MAX_CCH, "%d", 42), STATUS_SUCCESS);
    // One above the maximum is refused before printing, so the earlier "42" stays in the buffer.
    EXPECT_EQ(RtlStringCbPrintfA(narrow.data(), size_t{NTSTRSAFE_MAX_CCH} + 1, "%d", 7), STATUS_INVALID_PARAMETER);
    EXPECT_STREQ(narrow.data(), "42");
}

TEST(SafeStringTest, NarrowPrintfAndCatCutAtExactSizes) {
    struct Row {
        size_t cb;
        NTSTATUS status;
        const char* expected;
    };
    // "ab123" needs 6 bytes with its terminator. With 5 the last digit is lost, and with 0 the
    // marker stays.
    const Row rows[] = {{6, STATUS_SUCCESS, "ab123"},
                        {5, STATUS_BUFFER_OVERFLOW, "ab12"},
                        {1, STATUS_BUFFER_OVERFLOW, ""},
                        {0, STATUS_INVALID_PARAMETER, "##"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cb);
        char printed[8] = "#######";
        EXPECT_EQ(RtlStringCbPrintfA(printed, row.cb, "ab%d", 123), row.status);
        EXPECT_EQ(std::string(printed).substr(0, std::string(row.expected).size()), row.expected);
        char joined[8] = "ab";
        // With a size of 1 the "ab" already there has no terminator within the limit, so the call
        // is refused as invalid instead of being cut.
        EXPECT_EQ(RtlStringCbCatA(joined, row.cb, "123"), row.cb == 1 ? STATUS_INVALID_PARAMETER : row.status);
    }
}

TEST(SafeStringTest, CatNeedsATerminatedDestination) {
    WCHAR full[4] = {u'a', u'b', u'c', u'd'};
    // None of the 4 characters is a null, so there is no end to append at.
    EXPECT_EQ(RtlStringCbCatW(full, sizeof(full), u"x"), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(full[3], u'd');
    WCHAR exact[4] = u"abc";
    // A full but terminated buffer accepts an empty text; one more character does not fit and
    // leaves "abc" as it was.
    EXPECT_EQ(RtlStringCbCatW(exact, sizeof(exact), u""), STATUS_SUCCESS);
    EXPECT_EQ(RtlStringCbCatW(exact, sizeof(exact), u"x"), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(std::u16string(exact), u"abc");
}

TEST(SafeStringTest, LengthNeedsATerminatorWithinTheLimit) {
    const WCHAR text[] = u"abcd";
    struct Row {
        size_t cbMax;
        NTSTATUS status;
        size_t cbLength;
    };
    // The text takes 10 bytes with its terminator, and the length reported is 8 without it. The
    // largest limit works on this short array because the search stops at the terminator.
    const Row rows[] = {
        {sizeof(text), STATUS_SUCCESS, 8},           // terminator is the last character allowed
        {sizeof(text) + 1, STATUS_SUCCESS, 8},       // an odd byte does not count
        {sizeof(text) - 2, STATUS_INVALID_PARAMETER, 0},  // no terminator within the limit
        {0, STATUS_INVALID_PARAMETER, 0},
        {kMaxBytesW + sizeof(WCHAR), STATUS_INVALID_PARAMETER, 0},
        {kMaxBytesW, STATUS_SUCCESS, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cbMax);
        // Starts at a value no row expects, so the zero after a failure must have been written by
        // the routine.
        size_t length = 99;
        EXPECT_EQ(RtlStringCbLengthW(text, row.cbMax, &length), row.status);
        EXPECT_EQ(length, row.cbLength);
    }
    EXPECT_EQ(RtlStringCbLengthW(nullptr, 10, nullptr), STATUS_INVALID_PARAMETER);
}

TEST(SafeStringTest, NullPointersAreRefusedAndTouchNothing) {
    WCHAR wide[4] = u"ab";
    EXPECT_EQ(RtlStringCbCopyW(wide, sizeof(wide), nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(RtlStringCbCatW(wide, sizeof(wide), nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(RtlStringCbPrintfW(wide, sizeof(wide), nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(RtlStringCbCopyW(nullptr, sizeof(wide), u"x"), STATUS_INVALID_PARAMETER);
    // Checked after all the refused calls, so none of them may have changed the text.
    EXPECT_EQ(std::u16string(wide), u"ab");
}

TEST(SafeStringTest, FormatsLikeWindows) {
    WCHAR name[50];
    // In a wide format %s takes a wide string, unlike in the standard C functions, where it takes
    // a narrow one.
    EXPECT_EQ(RtlStringCbPrintfW(name, sizeof(name), u"%s%d", u"Volume", 12), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"Volume12");
    EXPECT_EQ(RtlStringCbPrintfW(name, sizeof(name), u"%s%s", u"\\SystemRoot\\", u"A.INI"), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"\\SystemRoot\\A.INI");
}

}  // namespace
