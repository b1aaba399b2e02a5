#pragma once
// What the panel's X roads share: a virtual X server per test with the
// test's own connection, a row's files named for the process, and the
// screen compared with a headless road's picture.
#include "tests/platform/ui/window/x11_pointer.h"

#include <X11/extensions/XTest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "tests/fakes/golden_image.h"

namespace x11_test {

// A row's files under the tests' temporary folder, named for the process
// too: two checkouts' runs of one row on one machine keep out of each
// other's scripts and panel states.
inline std::filesystem::path ProcessPath(const std::string& name) {
    return std::filesystem::path(::testing::TempDir()) / (name + "_" + std::to_string(::getpid()));
}
// The settings file of a panel's state folder.
inline std::filesystem::path SettingsFile(const std::filesystem::path& state) {
    return state / "panel-machine" / "C" / "ProgramData" / "Orvanta RGB 7.1" / "setting.ini";
}
// Whether the panel's end wrote its settings into the state folder.
inline bool SettingsWritten(const std::filesystem::path& state) {
    std::ifstream settings(SettingsFile(state), std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
    std::erase(written, '\0');  // UTF-16; the keys are ASCII
    return written.find("UITransparent=") != std::string::npos;
}
// Writes into the state folder the settings of a panel that has welcomed
// its user before, with the tray setting given.
inline void WriteWelcomedSettings(const std::filesystem::path& state, int systemTray) {
    std::filesystem::create_directories(SettingsFile(state).parent_path());
    std::ofstream(SettingsFile(state), std::ios::binary)
        << "[Setting]\r\nWelcomeMsg=0\r\nSystemTray=" << systemTray << "\r\n";
}

// Every so many pixels across and down the window is compared.
constexpr int kPointStep = 7;

// The main window's size (its background), the device list's column in it,
// and the highlighted entry's face.
constexpr int kWindowWidth = 720, kWindowHeight = 480;
constexpr int kEntriesLeft = 4, kEntriesTop = 82, kEntriesHeight = 312, kEntryWidth = 108;
constexpr unsigned long kHighlightedFace = 0x2F6FA8;

inline std::string TitleOf(Display* display, Window window) {
    char* name = nullptr;
    std::string title;
    if (XFetchName(display, window, &name) && name != nullptr) title = name;
    if (name != nullptr) XFree(name);
    return title;
}

// The root's children, top of the stack last.
inline std::vector<Window> TopLevelWindows(Display* display) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> windows;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        windows.assign(children, children + count);
        if (children != nullptr) XFree(children);
    }
    return windows;
}

// The viewable top-level window with that title; 0 when none.
inline Window ViewableWindowTitled(Display* display, const std::string& title) {
    for (Window window : TopLevelWindows(display))
        if (TitleOf(display, window) == title && StateOf(display, window).viewable) return window;
    return 0;
}

// The pixels of that rectangle of a window (the screen's by default),
// 0xRRGGBB; empty when unreadable.
inline std::vector<unsigned long> ScreenPixels(Display* display, int x, int y, int width, int height,
                                               Window window = 0) {
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage(display, window != 0 ? window : DefaultRootWindow(display), x, y,
                              static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) pixels.push_back(XGetPixel(image, column, row) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
}

inline void PressKey(Display* display, KeySym key) {
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
}

// The rows of the device list's column, down from the list's top, whose
// left part shows that face, for the main window at (windowLeft, windowTop).
inline std::vector<int> RowsShowing(Display* display, int windowLeft, int windowTop, unsigned long face) {
    constexpr int kProbeLeft = 6, kProbeWidth = 12;
    const std::vector<unsigned long> column = ScreenPixels(display, windowLeft + kEntriesLeft + kProbeLeft,
                                                           windowTop + kEntriesTop, kProbeWidth, kEntriesHeight);
    std::vector<int> rows;
    for (int row = 0; row * kProbeWidth < static_cast<int>(column.size()); ++row)
        for (int x = 0; x < kProbeWidth; ++x)
            if (column[static_cast<size_t>(row * kProbeWidth + x)] == face) {
                rows.push_back(row);
                break;
            }
    return rows;
}

// The mapped top-level window of that size: the presenter's picture of the
// main window (no window manager moves it).
inline std::optional<std::pair<int, int>> FindWindowOfSize(Display* display, int width, int height) {
    for (Window window : TopLevelWindows(display)) {
        const XWindowState state = StateOf(display, window);
        if (state.viewable && state.width == width && state.height == height) return std::pair{state.x, state.y};
    }
    return std::nullopt;
}

// The number of viewable top-level windows taller than `height` pixels.
inline int ViewableWindowsTallerThan(Display* display, int height) {
    int viewable = 0;
    for (Window window : TopLevelWindows(display)) {
        const XWindowState state = StateOf(display, window);
        viewable += state.viewable && state.height > height ? 1 : 0;
    }
    return viewable;
}

// The first point, in window coordinates, where the screen differs from
// the picture's opaque pixels; empty when they all agree. `compared`
// counts the points looked at.
inline std::string FirstDifference(Display* display, int left, int top, const ui::Snapshot& picture, int& compared) {
    compared = 0;
    XImage* image = XGetImage(display, DefaultRootWindow(display), left, top, static_cast<unsigned>(picture.width),
                              static_cast<unsigned>(picture.height), AllPlanes, ZPixmap);
    if (image == nullptr) return "the screen cannot be read";
    std::string difference;
    for (int y = 0; y < picture.height && difference.empty(); y += kPointStep)
        for (int x = 0; x < picture.width && difference.empty(); x += kPointStep) {
            const std::uint32_t wanted = picture.At(x, y);
            if ((wanted >> 24) != 0xFF) continue;  // what shows through depends on the screen behind
            ++compared;
            const unsigned long seen = XGetPixel(image, x, y) & 0xFFFFFF;
            if (seen != (wanted & 0xFFFFFF)) {
                std::ostringstream text;
                text << "(" << x << "," << y << ") shows " << std::hex << seen << ", the golden " << (wanted & 0xFFFFFF);
                difference = text.str();
            }
        }
    XDestroyImage(image);
    return difference;
}

// A virtual X server for one test, and the test's own connection to it
// (closed however the test ends).
class PanelRoadX11 : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string xvfb = FindProgram("Xvfb");
        if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
        XServer server = StartXServer(xvfb, "1280x1024x24");
        ASSERT_FALSE(server.name.empty()) << "Xvfb gave no display";
        server_ = std::move(server.process);
        name_ = server.name;
        connection_.reset(XOpenDisplay(name_.c_str()));
        ASSERT_NE(connection_, nullptr);
    }
    Display* ScreenDisplay() const { return connection_.get(); }

    std::unique_ptr<Child> server_;
    std::string name_;
    std::unique_ptr<Display, int (*)(Display*)> connection_{nullptr, &XCloseDisplay};
};

}  // namespace x11_test
