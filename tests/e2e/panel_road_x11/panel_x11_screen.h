#pragma once
// What the panel's X roads share: a virtual X server per test with the
// test's own connection, a row's files named for the process, and the
// screen compared with a headless road's picture.
#include "tests/platform/ui/window/x11_pointer.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include <unistd.h>

#include "tests/fakes/golden_image.h"

namespace x11_test {

// A row's files under the tests' temporary folder, named for the process
// too: two checkouts' runs of one row on one machine keep out of each
// other's scripts and panel states.
inline std::filesystem::path ProcessPath(const std::string& name) {
    return std::filesystem::path(::testing::TempDir()) / (name + "_" + std::to_string(::getpid()));
}
// Every so many pixels across and down the window is compared.
constexpr int kPointStep = 7;

// The mapped top-level window of that size: the presenter's picture of the
// main window (no window manager moves it).
inline std::optional<std::pair<int, int>> FindWindowOfSize(Display* display, int width, int height) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return std::nullopt;
    std::optional<std::pair<int, int>> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            attributes.width == width && attributes.height == height)
            found = std::pair{attributes.x, attributes.y};
    }
    if (children != nullptr) XFree(children);
    return found;
}

// The number of viewable top-level windows taller than `height` pixels.
inline int ViewableWindowsTallerThan(Display* display, int height) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    int viewable = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return -1;
    for (unsigned i = 0; i < count; ++i) {
        const XWindowState state = StateOf(display, children[i]);
        viewable += state.viewable && state.height > height ? 1 : 0;
    }
    if (children != nullptr) XFree(children);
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
