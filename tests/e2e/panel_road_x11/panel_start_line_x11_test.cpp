// What the host says of a panel on the X screen: its start line names the
// way out the tray setting leaves (the tray menu's Exit with the tray on,
// the window's close button with it off), and its last line the status the
// run really ends with (SIGTERM: 143). A script's first step comes once
// what the start opens stands, as it does headless.
#include "tests/e2e/panel_road_x11/panel_x11_screen.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

using namespace x11_test;

TEST(PanelStartLineX11, TheLinesFitTheTraySettingAndTheRealStatus) {
    const std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
    XServer server = StartXServer(xvfb, "1280x1024x24");
    ASSERT_FALSE(server.name.empty()) << "Xvfb gave no display";
    const struct {
        int systemTray;
        const char* says;
    } rows[] = {
        {1, "panel: started on the X screen (the tray menu's Exit, Ctrl-C or SIGTERM ends it)"},
        {0, "panel: started on the X screen (its close button, Ctrl-C or SIGTERM ends it)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.systemTray);
        const std::filesystem::path state = std::filesystem::path(::testing::TempDir()) /
                                            ("panel_start_line_" + std::to_string(row.systemTray) + "_" +
                                             std::to_string(::getpid()));
        std::filesystem::remove_all(state);
        WriteWelcomedSettings(state, row.systemTray);
        Child panel({ORVHOST_PROGRAM, "--state", state.string(), "panel"}, {"DISPLAY=" + server.name}, 1);
        ASSERT_TRUE(panel.Started());
        EXPECT_EQ(panel.WaitForLine("panel: started"), row.says);
        panel.Signal(SIGTERM);
        EXPECT_EQ(panel.WaitForLine("panel: ended"), "panel: ended (143)");
        EXPECT_EQ(panel.Wait(), 128 + SIGTERM);
        std::filesystem::remove_all(state);
    }
}

// A first start welcomes its user: a script's first step clicks the
// welcome message's own button, which the dialog then shows, and the next
// step reaches the main window under it.
TEST(PanelStartLineX11, AScriptsFirstStepFindsTheWelcomeShown) {
    const std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
    XServer server = StartXServer(xvfb, "1280x1024x24");
    ASSERT_FALSE(server.name.empty()) << "Xvfb gave no display";
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / ("panel_first_step_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "steps.txt") << "click BtnExit\nclick PanelSwitchButton\n";
    Child panel({ORVHOST_PROGRAM, "--state", (folder / "state").string(), "panel", "--script",
                 (folder / "steps.txt").string()},
                {"DISPLAY=" + server.name}, 1);
    ASSERT_TRUE(panel.Started());
    EXPECT_EQ(panel.WaitForLine("panel: click BtnExit"), "panel: click BtnExit: clicked");
    EXPECT_EQ(panel.WaitForLine("panel: click PanelSwitchButton"), "panel: click PanelSwitchButton: clicked");
    panel.Signal(SIGTERM);
    EXPECT_EQ(panel.Wait(), 128 + SIGTERM);
    std::filesystem::remove_all(folder);
}

}  // namespace
