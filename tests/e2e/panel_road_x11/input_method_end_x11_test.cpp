// The panel and an input-method server that stops answering: the person's
// session runs uim-xim (a server that answers every key before its client
// goes on), the panel types through it, and the server stops (SIGSTOP)
// with a key of the panel's in flight. SIGTERM (a logout, a terminal's
// kill) still ends the panel within five seconds, as its own exit does:
// status 143 and its settings written. Each wait is for an X state, a line
// of the host or the process's end, never for a fixed time; the row skips
// where uim-xim or its locale is missing.
#include "tests/e2e/panel_road_x11/panel_x11_screen.h"
#include "tests/platform/ui/window/x11_input_method_servers.h"
#include "tests/platform/ui/window/x11_keyboard.h"

#include <X11/keysym.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace input_method_end_x11 {

using namespace x11_test;

// A sanitizer's report ends the program with this status.
constexpr int kSanitizerStatus = 86;
// The most the end may take, the stopped server included.
constexpr auto kMostToEnd = std::chrono::seconds(5);

// The viewable top-level window of that size; 0 when none.
Window WindowOfSize(Display* display, int width, int height) {
    for (Window window : TopLevelWindows(display)) {
        const XWindowState state = StateOf(display, window);
        if (state.viewable && state.width == width && state.height == height) return window;
    }
    return 0;
}

TEST(InputMethodEndX11, AStoppedServerWithAKeyInFlightDoesNotKeepThePanelFromEnding) {
    const std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
    if (const std::string missing = UimServer::Missing(); !missing.empty())
        GTEST_SKIP() << missing << " is not installed";
    const std::filesystem::path folder = ProcessPath("input_method_end_x11");
    std::filesystem::remove_all(folder);
    WriteWelcomedSettings(folder / "state", 0);
    XServer server = StartXServer(xvfb, "1280x1024x24");
    ASSERT_FALSE(server.name.empty()) << "Xvfb gave no display";
    std::unique_ptr<Display, int (*)(Display*)> connection(XOpenDisplay(server.name.c_str()), &XCloseDisplay);
    ASSERT_NE(connection, nullptr);
    Display* display = connection.get();
    XSetErrorHandler(&IgnoreXErrors);
    UimServer uim;
    ASSERT_TRUE(uim.Start(server.name, display)) << "uim-xim never came up; it said: " << uim.Said();

    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string asan = std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") +
                             ":exitcode=" + std::to_string(kSanitizerStatus);
    Child panel({ORVHOST_PROGRAM, "--state", (folder / "state").string(), "panel"},
                {"DISPLAY=" + server.name, "XMODIFIERS=@im=uim", std::string("LANG=") + UimServer::kLocale, "LC_ALL=",
                 asan},
                1);
    ASSERT_TRUE(panel.Started());
    ASSERT_NE(panel.WaitForLine("panel: started"), "");
    Window main = 0;
    ASSERT_TRUE(Eventually([&] { return (main = WindowOfSize(display, kWindowWidth, kWindowHeight)) != 0; }))
        << "the main window never showed";
    // The start is over: from here on only the end writes the settings.
    std::filesystem::remove(SettingsFile(folder / "state"));
    // The keyboard on the main window, as a person's click gives it; a key
    // that goes through the server, then one it holds.
    XSetInputFocus(display, main, RevertToParent, CurrentTime);
    ASSERT_TRUE(TypeKeysym(display, XK_a));
    uim.Stop();
    ASSERT_TRUE(TypeKeysym(display, XK_b));

    const auto asked = Clock::now();
    panel.Signal(SIGTERM);
    const std::string ended = panel.WaitForLine("panel: ended");
    int status = 0;
    ASSERT_TRUE(panel.WaitStatus(status)) << "the panel did not end";
    const auto took = Clock::now() - asked;
    EXPECT_LT(took, kMostToEnd) << "the end took "
                                << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << "the panel ended with status " << status;
    EXPECT_EQ(ended, "panel: ended (143)");
    EXPECT_TRUE(SettingsWritten(folder / "state")) << "the end wrote no settings";
    std::filesystem::remove_all(folder);
}

}  // namespace input_method_end_x11
