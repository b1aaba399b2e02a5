// The tray icon's menu handler, attached to the main window as the tray
// attaches it: each item reaches the main handler and the main window's
// commands through it, in the order the program's own exit needs.
#include <gtest/gtest.h>

#include <vector>

#include "panel/panels/system_tray_handler.h"
#include "platform/ui/window_api.h"
#include "tests/panel/shell/handlers/main_window_fixture.h"

namespace shell_test {
namespace {

TEST_F(MainWindowTest, EachTrayMenuItemReachesTheMainWindowAsTheProgramsOwnCommands) {
    ASSERT_TRUE(OpenMainWindow());
    const struct {
        const char16_t* item;
        std::vector<WPARAM> commands;
    } rows[] = {
        {u"OpenMainWnd", {kCmdRestore}},
        {u"Settings", {kCmdAppSetting}},
        // Shown first, so the exit runs as from the window; then all closes.
        {u"AppClose", {kCmdRestore, kCmdCloseAll}},
        {u"Exit", {}},
        {u"appclose", {}},
    };
    CSystemTrayHandler handler;
    EXPECT_EQ(handler.GetName(), u"SystemTrayHandler");
    handler.Attach(dialog_->GetRoot());
    TakeCommands(dialog_->m_hWnd);
    for (const auto& row : rows) {
        handler.ItemChosen(u"SystemTrayRClick", 1, row.item);
        EXPECT_EQ(TakeCommands(dialog_->m_hWnd), row.commands) << Narrow(row.item);
    }
    // A menu closed without a choice, or a handler attached nowhere, does nothing.
    handler.ItemChosen(u"SystemTrayRClick", 0, nullptr);
    CSystemTrayHandler unattached;
    unattached.ItemChosen(u"SystemTrayRClick", 1, u"AppClose");
    EXPECT_TRUE(TakeCommands(dialog_->m_hWnd).empty());
}

}  // namespace
}  // namespace shell_test
