// The panel and an input-method server at the end: the person's session
// runs uim-xim (a server that answers every key before its client goes
// on), and the panel types through it. The server stops (SIGSTOP) with a
// key of the panel's in flight, or the X server goes (a logout, a crash)
// with the server's context open: either way the panel still ends within
// five seconds, as its own exit does: status 143 for SIGTERM, 1 for the
// screen's loss, its settings written. Each wait is for an X state, a line
// of the host or the process's end, never for a fixed time; the rows skip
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

// The panel on an X server of its own, typing through uim-xim: a key went
// through the server once the rows begin.
class InputMethodEndX11 : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string xvfb = FindProgram("Xvfb");
        if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
        if (const std::string missing = UimServer::Missing(); !missing.empty())
            GTEST_SKIP() << missing << " is not installed";
        folder_ = ProcessPath("input_method_end_x11");
        std::filesystem::remove_all(folder_);
        WriteWelcomedSettings(folder_ / "state", 0);
        server_ = StartXServer(xvfb, "1280x1024x24");
        ASSERT_FALSE(server_.name.empty()) << "Xvfb gave no display";
        connection_.reset(XOpenDisplay(server_.name.c_str()));
        ASSERT_NE(connection_, nullptr);
        XSetErrorHandler(&IgnoreXErrors);
        ASSERT_TRUE(uim_.Start(server_.name, display())) << "uim-xim never came up; it said: " << uim_.Said();

        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        const std::string asan = std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") +
                                 ":exitcode=" + std::to_string(kSanitizerStatus);
        panel_ = std::make_unique<Child>(
            std::vector<std::string>{ORVHOST_PROGRAM, "--state", (folder_ / "state").string(), "panel"},
            std::vector<std::string>{"DISPLAY=" + server_.name, "XMODIFIERS=@im=uim",
                                     std::string("LANG=") + UimServer::kLocale, "LC_ALL=", asan},
            1);
        ASSERT_TRUE(panel_->Started());
        ASSERT_NE(panel_->WaitForLine("panel: started"), "");
        Window main = 0;
        ASSERT_TRUE(Eventually([&] { return (main = WindowOfSize(display(), kWindowWidth, kWindowHeight)) != 0; }))
            << "the main window never showed";
        // The start is over: from here on only the end writes the settings.
        std::filesystem::remove(SettingsFile(folder_ / "state"));
        // The keyboard on the main window, as a person's click gives it; a
        // key that goes through the server.
        XSetInputFocus(display(), main, RevertToParent, CurrentTime);
        ASSERT_TRUE(TypeKeysym(display(), XK_a));
    }
    void TearDown() override {
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    Display* display() const { return connection_.get(); }

    // From `asked` on, the panel ends within the time allowed, as its exit
    // does with `status`, its settings written.
    void ExpectEnd(Clock::time_point asked, int status) {
        const std::string ended = panel_->WaitForLine("panel: ended");
        int got = 0;
        ASSERT_TRUE(panel_->WaitStatus(got)) << "the panel did not end";
        const auto took = Clock::now() - asked;
        EXPECT_LT(took, kMostToEnd) << "the end took "
                                    << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        EXPECT_TRUE(WIFEXITED(got) && WEXITSTATUS(got) == status) << "the panel ended with status " << got;
        EXPECT_EQ(ended, "panel: ended (" + std::to_string(status) + ")");
        EXPECT_TRUE(SettingsWritten(folder_ / "state")) << "the end wrote no settings";
    }

    std::filesystem::path folder_;
    XServer server_;
    std::unique_ptr<Display, int (*)(Display*)> connection_{nullptr, &XCloseDisplay};
    UimServer uim_;
    std::unique_ptr<Child> panel_;
};

TEST_F(InputMethodEndX11, AStoppedServerWithAKeyInFlightDoesNotKeepThePanelFromEnding) {
    uim_.Stop();
    ASSERT_TRUE(TypeKeysym(display(), XK_b));
    const auto asked = Clock::now();
    panel_->Signal(SIGTERM);
    ExpectEnd(asked, 143);
}

// Killed, the X server tells nobody of the input-method server's going:
// the panel meets the loss with the server's context still open, which
// its end let go by waiting for the server's answer on the dead
// connection, for ever.
TEST_F(InputMethodEndX11, TheScreensLossWithTheServersContextOpenDoesNotKeepThePanelFromEnding) {
    // This test's own connection goes first: Xlib would end the test at
    // its loss.
    connection_.reset();
    const auto asked = Clock::now();
    server_.process->Signal(SIGKILL);
    ExpectEnd(asked, 1);
}

}  // namespace input_method_end_x11
