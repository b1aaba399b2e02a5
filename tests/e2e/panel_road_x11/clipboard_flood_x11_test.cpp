// Another program floods the panel's clipboard window with selection
// requests as fast as it can, sent straight to the window (no selection
// need be the panel's for that): SIGTERM still ends the panel within 5 s,
// with status 143 and its settings written. Each wait is for a line of the
// host, an X state or the process's end, never for a fixed time.
#include "tests/e2e/panel_road_x11/panel_x11_screen.h"
#include "tests/platform/ui/window/x11_clipboard_peer.h"

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace clipboard_flood_x11 {

using namespace x11_test;

// A sanitizer's report ends the panel with this status, told apart from its own.
constexpr int kSanitizerStatus = 86;

// The root's windows that are never mapped, one pixel large, off the
// screen's corner: the clipboard's own window among them.
std::vector<Window> HiddenPixelWindows(Display* display) {
    std::vector<Window> hidden;
    for (Window window : TopLevelWindows(display)) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsUnmapped &&
            attributes.x == -10 && attributes.y == -10 && attributes.width == 1 && attributes.height == 1) {
            hidden.push_back(window);
        }
    }
    return hidden;
}

class ClipboardFloodX11 : public PanelRoadX11 {};

TEST_F(ClipboardFloodX11, SigtermDuringAFloodOfRequestsEndsThePanelWithinFiveSeconds) {
    const std::filesystem::path folder = ProcessPath("clipboard_flood_x11");
    std::filesystem::remove_all(folder);
    WriteWelcomedSettings(folder / "state", 0);
    Display* display = ScreenDisplay();
    XSetErrorHandler(&IgnoreXErrors);  // the flood's windows go with the panel

    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string asan = std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") +
                             ":exitcode=" + std::to_string(kSanitizerStatus);
    Child panel({ORVHOST_PROGRAM, "--state", (folder / "state").string(), "panel"}, {"DISPLAY=" + name_, asan},
                1);
    ASSERT_TRUE(panel.Started());
    ASSERT_NE(panel.WaitForLine("panel: started"), "");
    ASSERT_TRUE(Eventually([&] { return FindWindowOfSize(display, kWindowWidth, kWindowHeight).has_value(); }))
        << "the main window never showed";
    std::vector<Window> hidden;
    ASSERT_TRUE(Eventually([&] { return !(hidden = HiddenPixelWindows(display)).empty(); }))
        << "the clipboard's window never showed";

    ClipboardFlood flood(name_, hidden);
    ASSERT_TRUE(flood.Started());
    ASSERT_TRUE(Eventually([&] { return flood.Sent() > 200'000; })) << "the flood did not get going";
    std::filesystem::remove(SettingsFile(folder / "state"));  // from here on only the end writes them

    const auto signalled = Clock::now();
    panel.Signal(SIGTERM);
    const std::string ended = panel.WaitForLine("panel: ended");
    int status = 0;
    const bool exited = panel.WaitStatus(status);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled);
    flood.End();
    ASSERT_TRUE(exited) << "the panel did not end";
    EXPECT_LE(took.count(), 5000) << "the panel took " << took.count() << " ms to end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << "wait status " << status;
    EXPECT_EQ(ended, "panel: ended (143)");
    EXPECT_TRUE(SettingsWritten(folder / "state")) << "the end wrote no settings";
    std::filesystem::remove_all(folder);
}

}  // namespace clipboard_flood_x11
