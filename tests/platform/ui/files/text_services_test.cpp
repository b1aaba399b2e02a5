#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/kernel/debug_print.h"
#include "platform/kernel/machine.h"
#include "platform/ui/char_class_api.h"
#include "platform/ui/codepage_api.h"
#include "platform/ui/debug_api.h"

namespace {

TEST(CodePageTest, Utf8ToWideCountsConvertsAndReplaces) {
    const char text[] = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a, e acute, euro, a smiley
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0), 6);  // with the terminator
    WCHAR out[8] = {};
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, 10, out, 8), 5);
    EXPECT_EQ(std::u16string(out, 5), std::u16string(u"a\u00E9\u20AC\U0001F600"));
    // Malformed: a lone continuation, an overlong form, a cut-short sequence.
    const char bad[] = "x\x80y\xC0\xAFz\xE2\x82";
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, bad, 8, out, 8), 7);
    EXPECT_EQ(std::u16string(out, 7), std::u16string(u"x\uFFFDy\uFFFD\uFFFDz\uFFFD"));
}

TEST(CodePageTest, LongRunsCountAndStopAtTheBufferEnd) {
    // ASCII longer than a machine word, then a character of two bytes.
    const std::string text = std::string(17, 'a').append("\xC3\xA9").append(9, 'b');
    const int length = static_cast<int>(text.size());
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0), 27);
    std::u16string out(27, u'\0');
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), 27), 27);
    EXPECT_EQ(out, std::u16string(17, u'a').append(u"\u00E9").append(9, u'b'));
    for (int capacity : {10, 17, 26}) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), capacity), 0) << capacity;
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    }
}

TEST(CodePageTest, RefusalsSetTheLastError) {
    WCHAR out[2];
    struct Row {
        const char* name;
        int (*call)(WCHAR* out, char* unused);
        DWORD error;
    };
    const Row rows[] = {
        {"output too small", [](WCHAR* w, char*) { return MultiByteToWideChar(CP_UTF8, 0, "abc", 3, w, 2); },
         ERROR_INSUFFICIENT_BUFFER},
        {"length 0", [](WCHAR* w, char*) { return MultiByteToWideChar(CP_UTF8, 0, "abc", 0, w, 2); },
         ERROR_INVALID_PARAMETER},
        {"other code page", [](WCHAR* w, char*) { return MultiByteToWideChar(932, 0, "abc", 3, w, 2); },
         ERROR_INVALID_PARAMETER},
        {"flags", [](WCHAR* w, char*) { return MultiByteToWideChar(CP_UTF8, 8, "abc", 3, w, 2); },
         ERROR_INVALID_FLAGS},
        {"negative output size", [](WCHAR* w, char*) { return MultiByteToWideChar(CP_UTF8, 0, "abc", 3, w, -1); },
         ERROR_INVALID_PARAMETER},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(row.call(out, nullptr), 0);
        EXPECT_EQ(GetLastError(), row.error);
    }
}

TEST(CodePageTest, AnsiIsWindows1252) {
    WCHAR out[4] = {};
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "\x80\xE9\x81", 3, out, 4), 3);
    EXPECT_EQ(std::u16string(out, 3), std::u16string(u"\u20AC\u00E9\u0081"));
    EXPECT_EQ(MultiByteToWideChar(CP_WINDOWS_1252, 0, "ab", -1, nullptr, 0), 3);
}

TEST(CharClassTest, LettersAndDigitsOfEveryScriptWhateverTheLocale) {
    std::setlocale(LC_ALL, "C");  // the process's locale must not matter
    for (WCHAR c : std::u16string(u"aZ09\u00E9\u0416\u05D0\u4E2D\u0663\uFF21")) EXPECT_TRUE(IsCharAlphaNumericW(c)) << static_cast<int>(c);
    for (WCHAR c : std::u16string(u" _:.-<>&\u00A0\u2014\u3000")) EXPECT_FALSE(IsCharAlphaNumericW(c)) << static_cast<int>(c);
    EXPECT_FALSE(IsCharAlphaNumericW(0xD83D));
    EXPECT_FALSE(IsCharAlphaNumericW(0xDE00));
    EXPECT_FALSE(IsCharAlphaNumericW(0));
}

TEST(DebugOutputTest, EachMachineKeepsItsOwnLines) {
    kernel::Machine first, second;
    {
        kernel::MachineScope scope(first);
        OutputDebugStringW(u"Fail to load \u00E9\n");
    }
    {
        kernel::MachineScope scope(second);
        OutputDebugStringW(u"other\n");
        OutputDebugStringW(nullptr);
    }
    ASSERT_EQ(first.Get<kernel::DebugOutput>().Messages().size(), 1u);
    EXPECT_EQ(first.Get<kernel::DebugOutput>().Messages()[0].text, "Fail to load \xC3\xA9\n");
    EXPECT_FALSE(second.Get<kernel::DebugOutput>().Contains("Fail"));
    EXPECT_TRUE(second.Get<kernel::DebugOutput>().Contains("other"));
}

}  // namespace
