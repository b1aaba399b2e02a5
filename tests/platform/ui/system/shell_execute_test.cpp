#include "platform/ui/shell_api.h"

#include <gtest/gtest.h>

#include "tests/platform/ui/library/machine_root.h"

namespace {

TEST(ShellExecuteTest, RecordsEveryCallAndAnswersTheScript) {
    ui::testing::MachineRoot root;
    ui::ShellRecorder& shell = ui::MachineShell(root.Machine());
    shell.ScriptResult(u"WMPLAYER.exe", SE_ERR_FNF);
    EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, u"wmplayer.exe", nullptr, nullptr, 1)),
              SE_ERR_FNF);
    EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, u"open", u"control.exe", u"mmsys.cpl", u"", 5)), 42);
    const auto calls = shell.Executions();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].hasOperation);
    EXPECT_FALSE(calls[0].hasParameters);
    EXPECT_EQ(calls[0].showCommand, 1);
    EXPECT_EQ(calls[1].operation, u"open");
    EXPECT_EQ(calls[1].file, u"control.exe");
    EXPECT_EQ(calls[1].parameters, u"mmsys.cpl");
    EXPECT_TRUE(calls[1].hasDirectory);
    EXPECT_EQ(calls[1].directory, u"");
    shell.Clear();
    EXPECT_TRUE(shell.Executions().empty());
    EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, u"wmplayer.exe", nullptr, nullptr, 1)), 42);
}

}  // namespace
