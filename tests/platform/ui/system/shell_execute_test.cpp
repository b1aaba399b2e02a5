#include "platform/ui/shell_api.h"

#include <gtest/gtest.h>

#include "platform/ui/sync_errors.h"
#include "tests/platform/ui/library/machine_root.h"

namespace {

TEST(ShellExecuteTest, RecordsEveryCallAndAnswersTheScript) {
    ui::testing::MachineRoot root;
    ui::ShellRecorder& shell = ui::MachineShell(root.Machine());
    shell.ScriptResult(u"CONTROL.exe", ui::kShellStarted);
    SetLastError(0);
    EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, u"open", u"control.exe", u"mmsys.cpl", u"", 5)),
              ui::kShellStarted);
    EXPECT_EQ(GetLastError(), 0u);
    const auto calls = shell.Executions();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, u"open");
    EXPECT_EQ(calls[0].file, u"control.exe");
    EXPECT_EQ(calls[0].parameters, u"mmsys.cpl");
    EXPECT_TRUE(calls[0].hasDirectory);
    EXPECT_EQ(calls[0].directory, u"");
    EXPECT_EQ(calls[0].showCommand, 5);
    shell.Clear();
    EXPECT_TRUE(shell.Executions().empty());
}

// This machine starts no program of its own: whatever is not scripted
// answers as a missing file does on Windows, so the caller's own failure
// path runs.
TEST(ShellExecuteTest, AProgramTheMachineDoesNotHaveAnswersFileNotFound) {
    ui::testing::MachineRoot root;
    ui::ShellRecorder& shell = ui::MachineShell(root.Machine());
    for (const char16_t* file : {u"wmplayer.exe", u"sndvol.exe", u"https://example.org/orvanta",
                                 u"C:\\Program Files\\Nahimic\\Nahimic2\\UserInterface\\Nahimic2UILauncher.exe"}) {
        SetLastError(0);
        EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, file, nullptr, nullptr, 1)), SE_ERR_FNF);
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    }
    EXPECT_EQ(shell.Executions().size(), 4u);
    EXPECT_FALSE(shell.Executions()[0].hasOperation);
    EXPECT_FALSE(shell.Executions()[0].hasParameters);
    // A scripted failure other than a missing file leaves the last error.
    shell.ScriptResult(u"sndvol.exe", 0);
    SetLastError(0);
    EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, u"sndvol.exe", nullptr, nullptr, 1)), 0);
    EXPECT_EQ(GetLastError(), 0u);
}

}  // namespace
