/*
 * Runs WideCharToMultiByte over a table of texts and code pages, first measuring with a null
 * buffer and then converting into a buffer of just that size. A second test passes it a short
 * buffer, page 932, a zero count and a null text. A count of -1 means the text ends at its null,
 * which is then converted and counted too.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/codepage_api.h"

namespace {

struct ConversionCase {
    const char* name;
    UINT codePage;
    std::u16string text;
    std::string expected;  // with the terminator
    BOOL usedDefault;
};

// The explicit lengths keep the literal's own null: "2.5" with length 4 ends in a zero byte.
// "\x80" and "1" are separate literals because the hex escape would otherwise take in the 1.
const ConversionCase kConversions[] = {
    {"ascii in the ANSI page", CP_ACP, u"2.5", std::string("2.5", 4), FALSE},
    {"euro sign is 0x80 in 1252", CP_WINDOWS_1252, u"\u20AC1", std::string("\x80" "1", 3), FALSE},
    {"e acute is 0xE9", CP_ACP, u"caf\u00E9", std::string("caf\xE9", 5), FALSE},
    {"a character 1252 lacks becomes ?", CP_ACP, u"\u4E2D", std::string("?", 2), TRUE},
    {"a surrogate pair becomes one ?", CP_ACP, u"\U0001F600", std::string("?", 2), TRUE},
    {"utf-8 keeps every character", CP_UTF8, u"\u00E9\u4E2D", std::string("\xC3\xA9\xE4\xB8\xAD", 6), FALSE},
};

TEST(WideCharToMultiByte, MeasuresThenConvertsWithTheTerminator) {
    for (const ConversionCase& row : kConversions) {
        SCOPED_TRACE(row.name);
        const int needed = WideCharToMultiByte(row.codePage, 0, row.text.c_str(), -1, nullptr, 0, nullptr, nullptr);
        ASSERT_EQ(needed, static_cast<int>(row.expected.size()));
        std::string out(static_cast<size_t>(needed), 'x');
        // 2 is neither TRUE nor FALSE, so a flag left unwritten fails the comparison below.
        BOOL usedDefault = 2;
        // Win32 refuses a used-default pointer with CP_UTF8, so that row passes null and skips the
        // flag check.
        BOOL* usedDefaultOut = row.codePage == CP_UTF8 ? nullptr : &usedDefault;
        EXPECT_EQ(WideCharToMultiByte(row.codePage, 0, row.text.c_str(), -1, out.data(), needed, nullptr,
                                      usedDefaultOut),
                  needed);
        EXPECT_EQ(out, row.expected);
        if (usedDefaultOut != nullptr) {
            EXPECT_EQ(usedDefault, row.usedDefault);
        }
    }
}

TEST(WideCharToMultiByteErrors, ShortBufferUnknownPageAndBadCountsAreRefused) {
    char buffer[3] = {'x', 'x', 'x'};
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abcd", -1, buffer, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(WideCharToMultiByte(932, 0, u"abc", -1, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The call before left the same error code; without this reset the next check could pass on
    // the stale value.
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abc", 0, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, nullptr, -1, nullptr, 0, nullptr, nullptr), 0);
    // A counted text is converted without a terminator.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abcd", 2, buffer, 3, nullptr, nullptr), 2);
    // The third x also has to survive the refused call at the top, which was given this same
    // buffer.
    EXPECT_EQ(std::string(buffer, 3), "abx");
}

}  // namespace
