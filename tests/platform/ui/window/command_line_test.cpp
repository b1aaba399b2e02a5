/*
 * Checks how a command line is split into arguments, row by row from a table, and that each
 * machine holds its own line, empty until SetCommandLine is called.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/system_info_command_line.h"

namespace {

struct SplitCase {
    const char* name;
    std::u16string line;
    std::vector<std::u16string> arguments;
};

// Backslashes are special only before a quote: there each pair gives one backslash, and an odd one
// left over makes the quote literal. In "even backslashes", two become one and the quote still
// opens, giving a\b c.
const SplitCase kSplitCases[] = {
    {"switches", u"\"C:\\Program Files\\Orvanta RGB 7.1.exe\" /d /h", {u"C:\\Program Files\\Orvanta RGB 7.1.exe", u"/d", u"/h"}},
    {"blanks between", u"panel.exe \t /q   /u ", {u"panel.exe", u"/q", u"/u"}},
    {"quoted argument", u"p \"a b\" c", {u"p", u"a b", u"c"}},
    {"escaped quote", u"p a\\\"b", {u"p", u"a\"b"}},
    {"even backslashes", u"p a\\\\\"b c\"", {u"p", u"a\\b c"}},
    {"plain backslashes", u"p C:\\dir\\ x", {u"p", u"C:\\dir\\", u"x"}},
    {"doubled quote inside quotes", u"p \"a\"\"b\"", {u"p", u"a\"b"}},
    {"program name keeps backslashes", u"C:\\a\\b.exe", {u"C:\\a\\b.exe"}},
    {"unterminated quote", u"p \"a b", {u"p", u"a b"}},
    {"empty line", u"", {u""}},
};

TEST(CommandLineTest, SplitsAsWindowsDoes) {
    for (const SplitCase& row : kSplitCases) {
        SCOPED_TRACE(row.name);
        int count = 0;
        LPWSTR* arguments = CommandLineToArgvW(row.line.c_str(), &count);
        ASSERT_NE(arguments, nullptr);
        std::vector<std::u16string> got(arguments, arguments + count);
        EXPECT_EQ(got, row.arguments);
        // The array holds one null pointer past the counted arguments.
        EXPECT_EQ(arguments[count], nullptr);
        // One LocalFree releases the whole result, so the strings are copied into got first.
        LocalFree(arguments);
    }
    int count = 0;
    EXPECT_EQ(CommandLineToArgvW(nullptr, &count), nullptr);
}

TEST(CommandLineTest, TheMachineKeepsItsCommandLine) {
    kernel::Machine machine;
    // GetCommandLineW takes no machine, so the scope has to make this one current.
    kernel::MachineScope scope(machine);
    EXPECT_EQ(std::u16string(GetCommandLineW()), u"");
    ui::SetCommandLine(machine, u"panel.exe /i");
    EXPECT_EQ(std::u16string(GetCommandLineW()), u"panel.exe /i");
}

}  // namespace
