// The device list on a virtual X server as a person's mouse meets it: a
// click on the highlighted entry, once or more at a person's pace (each
// click after the double-click time), leaves the entry highlighted under the
// pointer resting on it, its page shown, and opens nothing. Every step waits
// for the X state it needs; the pace is the X server's own delay of each
// later press.
#include "tests/e2e/panel_road_x11/panel_x11_screen.h"

#include <X11/extensions/XTest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace device_list_x11 {

using namespace x11_test;

// The main window's size (its background), where the list's entries and
// the page lie in it, and the colours of the entries' faces.
constexpr int kWindowWidth = 720, kWindowHeight = 480;
constexpr int kEntriesLeft = 4, kEntriesTop = 82, kEntriesHeight = 328, kEntryWidth = 108;
constexpr int kPageLeft = 140, kPageTop = 40;
constexpr unsigned long kHighlightedFace = 0x2F6FA8;
constexpr unsigned long kPointedFace = 0x4A5868;
constexpr unsigned long kEntryFace = 0x3A4450;
// Longer than the panel machine's double-click time (500 ms): the X server
// holds each later press that long after the event before it, as a person's
// pace gives it.
constexpr unsigned long kPersonsPaceMs = 700;

// The pixels of that rectangle of the screen, 0xRRGGBB; empty when unreadable.
std::vector<unsigned long> Pixels(Display* display, int x, int y, int width, int height) {
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) pixels.push_back(XGetPixel(image, column, row) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
}

// The rows of the entries' column, down from the list's top, whose left
// part shows that face.
std::vector<int> RowsShowing(Display* display, int windowLeft, int windowTop, unsigned long face) {
    constexpr int kProbeLeft = 6, kProbeWidth = 12;
    const std::vector<unsigned long> column =
        Pixels(display, windowLeft + kEntriesLeft + kProbeLeft, windowTop + kEntriesTop, kProbeWidth, kEntriesHeight);
    std::vector<int> rows;
    for (int row = 0; row * kProbeWidth < static_cast<int>(column.size()); ++row)
        for (int x = 0; x < kProbeWidth; ++x)
            if (column[static_cast<size_t>(row * kProbeWidth + x)] == face) {
                rows.push_back(row);
                break;
            }
    return rows;
}

// The number of viewable top-level windows: a jack menu adds one.
int ViewableWindows(Display* display) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    int viewable = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return -1;
    for (unsigned i = 0; i < count; ++i) viewable += StateOf(display, children[i]).viewable ? 1 : 0;
    if (children != nullptr) XFree(children);
    return viewable;
}

struct ClickRow {
    const char* name;
    int clicks;
};

void PrintTo(const ClickRow& row, std::ostream* out) { *out << row.name; }

class DeviceListX11 : public PanelRoadX11, public ::testing::WithParamInterface<ClickRow> {};

TEST_P(DeviceListX11, AClickOnTheHighlightedEntryKeepsItAndItsPage) {
    const ClickRow& row = GetParam();
    Display* display = ScreenDisplay();
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) GTEST_SKIP() << "no XTEST extension";
    XSetErrorHandler(&IgnoreXErrors);
    const std::filesystem::path folder = ProcessPath(std::string("device_list_x11_") + row.name);
    std::filesystem::remove_all(folder);
    const std::filesystem::path appData = folder / "state" / "panel-machine" / "C" / "ProgramData" / "Orvanta RGB 7.1";
    std::filesystem::create_directories(appData);
    std::ofstream(appData / "setting.ini", std::ios::binary) << "[Setting]\r\nWelcomeMsg=0\r\nSystemTray=0\r\n";
    Child panel({ORVHOST_PROGRAM, "--state", (folder / "state").string(), "panel"}, {"DISPLAY=" + name_}, 1);
    ASSERT_TRUE(panel.Started());
    ASSERT_NE(panel.WaitForLine("panel: started"), "");
    std::optional<std::pair<int, int>> place;
    ASSERT_TRUE(Eventually([&] { return (place = FindWindowOfSize(display, kWindowWidth, kWindowHeight)).has_value(); }))
        << "the main window never showed";
    const int left = place->first, top = place->second;
    // The start page's entry, highlighted, and the page, once both settle.
    std::vector<int> highlighted;
    std::vector<unsigned long> page, before;
    int steady = 0;
    ASSERT_TRUE(Eventually([&] {
        std::vector<int> rows = RowsShowing(display, left, top, kHighlightedFace);
        std::vector<unsigned long> now = Pixels(display, left + kPageLeft, top + kPageTop, kWindowWidth - kPageLeft,
                                                kWindowHeight - kPageTop);
        steady = !rows.empty() && rows == highlighted && now == before ? steady + 1 : 0;
        highlighted = std::move(rows);
        before = std::move(now);
        return steady >= 5;
    })) << "no entry stayed highlighted";
    page = before;
    const int entryY = top + kEntriesTop + (highlighted.front() + highlighted.back()) / 2;
    const int entryX = left + kEntriesLeft + kEntryWidth / 2;
    const int windows = ViewableWindows(display);

    // Another entry, at rest: the pointer visits it after each click.
    const std::vector<int> atRest = RowsShowing(display, left, top, kEntryFace);
    ASSERT_FALSE(atRest.empty()) << "no other entry shows";
    const int otherY = top + kEntriesTop + atRest.front() + 8;
    const auto pointedOther = [&] {
        for (int each : RowsShowing(display, left, top, kPointedFace))
            if (each >= atRest.front() - 1 && each <= atRest.front() + 9) return true;
        return false;
    };

    for (int click = 0; click < row.clicks; ++click) {
        SCOPED_TRACE(click);
        MovePointer(display, entryX, entryY);
        XTestFakeButtonEvent(display, Button1, True, click == 0 ? CurrentTime : kPersonsPaceMs);
        XTestFakeButtonEvent(display, Button1, False, CurrentTime);
        XSync(display, False);
        // The pointer visits the other entry and comes back to rest on the
        // clicked one: once the other shows the pointer and then no longer
        // does, the panel has taken the click and drawn what followed it.
        MovePointer(display, entryX, otherY);
        ASSERT_TRUE(Eventually(pointedOther)) << "the other entry never showed the pointer";
        MovePointer(display, entryX, entryY);
        ASSERT_TRUE(Eventually([&] { return !pointedOther(); })) << "the other entry kept the pointer's face";
        EXPECT_EQ(RowsShowing(display, left, top, kHighlightedFace), highlighted)
            << "the entry under the pointer is not highlighted";
        EXPECT_TRUE(Pixels(display, left + kPageLeft, top + kPageTop, kWindowWidth - kPageLeft,
                           kWindowHeight - kPageTop) == page)
            << "the page changed";
        EXPECT_EQ(ViewableWindows(display), windows) << "a window opened";
    }
    panel.Signal(SIGTERM);
    EXPECT_EQ(panel.Wait(), 143);
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Clicks, DeviceListX11,
                         ::testing::Values(ClickRow{"Once", 1}, ClickRow{"TwiceAtAPersonsPace", 2},
                                           ClickRow{"ThriceAtAPersonsPace", 3}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace device_list_x11
