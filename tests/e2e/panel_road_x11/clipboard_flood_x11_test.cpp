// Another program floods the panel's clipboard window with selection
// requests as fast as it can, sent straight to the window (no selection
// need be the panel's for that): SIGTERM still ends the panel within 5 s,
// with status 143 and its settings written. Each wait is for a line of the
// host, an X state or the process's end, never for a fixed time.
#include "tests/e2e/panel_road_x11/panel_x11_screen.h"

#include <X11/Xatom.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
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

// Sends SelectionRequest events to the windows as fast as it can, on a
// connection and a thread of its own, reading what comes back (its own
// memory stays small) until it ends.
class RequestFlood {
public:
    RequestFlood(const std::string& server, std::vector<Window> windows)
        : display_(XOpenDisplay(server.c_str())), windows_(std::move(windows)) {
        if (display_ == nullptr) return;
        thread_ = std::thread([this] { Run(); });
    }
    ~RequestFlood() { End(); }
    RequestFlood(const RequestFlood&) = delete;
    RequestFlood& operator=(const RequestFlood&) = delete;

    bool Started() const { return display_ != nullptr; }
    long Sent() const { return sent_; }
    void End() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        if (display_ != nullptr) XCloseDisplay(display_);
        display_ = nullptr;
    }

private:
    void Run() {
        const Window requestor = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        XEvent request{};
        request.xselectionrequest.type = SelectionRequest;
        request.xselectionrequest.requestor = requestor;
        request.xselectionrequest.selection = XInternAtom(display_, "CLIPBOARD", False);
        request.xselectionrequest.target = XInternAtom(display_, "UTF8_STRING", False);
        request.xselectionrequest.property = XInternAtom(display_, "TEST_FLOOD", False);
        request.xselectionrequest.time = CurrentTime;
        while (!stopping_) {
            for (int each = 0; each < 64; ++each) {
                for (Window window : windows_) {
                    request.xselectionrequest.owner = window;
                    XSendEvent(display_, window, False, NoEventMask, &request);
                }
            }
            sent_ += 64 * static_cast<long>(windows_.size());
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
            }
        }
    }

    Display* display_;
    std::vector<Window> windows_;
    std::atomic<bool> stopping_{false};
    std::atomic<long> sent_{0};
    std::thread thread_;
};

TEST(ClipboardFloodX11, SigtermDuringAFloodOfRequestsEndsThePanelWithinFiveSeconds) {
    const std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
    const std::filesystem::path folder = ProcessPath("clipboard_flood_x11");
    std::filesystem::remove_all(folder);
    WriteWelcomedSettings(folder / "state", 0);
    XServer server = StartXServer(xvfb, "1280x1024x24");
    ASSERT_FALSE(server.name.empty()) << "Xvfb gave no display";
    std::unique_ptr<Display, int (*)(Display*)> connection(XOpenDisplay(server.name.c_str()), &XCloseDisplay);
    ASSERT_NE(connection, nullptr);
    Display* display = connection.get();
    XSetErrorHandler(&IgnoreXErrors);  // the flood's windows go with the panel

    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string asan = std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") +
                             ":exitcode=" + std::to_string(kSanitizerStatus);
    Child panel({ORVHOST_PROGRAM, "--state", (folder / "state").string(), "panel"}, {"DISPLAY=" + server.name, asan},
                1);
    ASSERT_TRUE(panel.Started());
    ASSERT_NE(panel.WaitForLine("panel: started"), "");
    ASSERT_TRUE(Eventually([&] { return FindWindowOfSize(display, kWindowWidth, kWindowHeight).has_value(); }))
        << "the main window never showed";
    std::vector<Window> hidden;
    ASSERT_TRUE(Eventually([&] { return !(hidden = HiddenPixelWindows(display)).empty(); }))
        << "the clipboard's window never showed";

    RequestFlood flood(server.name, hidden);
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
    std::ifstream settings(SettingsFile(folder / "state"), std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
    std::erase(written, '\0');  // UTF-16; the keys are ASCII
    EXPECT_NE(written.find("UITransparent="), std::string::npos) << "the end wrote no settings";
    std::filesystem::remove_all(folder);
}

}  // namespace clipboard_flood_x11
