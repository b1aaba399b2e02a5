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
#include <memory>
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
constexpr int kTooltipHeight = 40;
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

// The number of viewable top-level windows taller than a line of text: a
// jack menu adds one, an entry's tooltip none.
int ViewableWindows(Display* display) { return ViewableWindowsTallerThan(display, kTooltipHeight); }

// The panel on its start page, that page's entry highlighted in the list.
class DeviceListX11 : public PanelRoadX11 {
protected:
    void SetUp() override {
        PanelRoadX11::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Display* display = ScreenDisplay();
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &event, &error, &major, &minor)) GTEST_SKIP() << "no XTEST extension";
        XSetErrorHandler(&IgnoreXErrors);
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& each : name) each = each == '/' ? '_' : each;
        folder_ = ProcessPath("device_list_x11_" + name).string();
        std::filesystem::remove_all(folder_);
        const std::filesystem::path appData =
            std::filesystem::path(folder_) / "state" / "panel-machine" / "C" / "ProgramData" / "Orvanta RGB 7.1";
        std::filesystem::create_directories(appData);
        std::ofstream(appData / "setting.ini", std::ios::binary) << "[Setting]\r\nWelcomeMsg=0\r\nSystemTray=0\r\n";
        panel_ = std::make_unique<Child>(
            std::vector<std::string>{ORVHOST_PROGRAM, "--state", folder_ + "/state", "panel"},
            std::vector<std::string>{"DISPLAY=" + name_}, 1);
        ASSERT_TRUE(panel_->Started());
        ASSERT_NE(panel_->WaitForLine("panel: started"), "");
        std::optional<std::pair<int, int>> place;
        ASSERT_TRUE(Eventually([&] { return (place = FindWindowOfSize(display, kWindowWidth, kWindowHeight)).has_value(); }))
            << "the main window never showed";
        left_ = place->first;
        top_ = place->second;
        // The start page's entry, highlighted, and the page, once both settle.
        std::vector<unsigned long> before;
        int steady = 0;
        ASSERT_TRUE(Eventually([&] {
            std::vector<int> rows = Rows(kHighlightedFace);
            std::vector<unsigned long> now = Page();
            steady = !rows.empty() && rows == highlighted_ && now == before ? steady + 1 : 0;
            highlighted_ = std::move(rows);
            before = std::move(now);
            return steady >= 5;
        })) << "no entry stayed highlighted";
        page_ = std::move(before);
        entryX_ = left_ + kEntriesLeft + kEntryWidth / 2;
        entryY_ = top_ + kEntriesTop + (highlighted_.front() + highlighted_.back()) / 2;
        windows_ = ViewableWindows(display);
    }
    void TearDown() override {
        if (panel_ != nullptr) {
            panel_->Signal(SIGTERM);
            EXPECT_EQ(panel_->Wait(), 143);
            panel_.reset();
        }
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    std::vector<int> Rows(unsigned long face) const { return RowsShowing(ScreenDisplay(), left_, top_, face); }
    // The page above the highlighted entry's row: the entry's tooltip, which
    // shows under the pointer resting on it, may reach into the page below.
    std::vector<unsigned long> Page() const {
        return Pixels(ScreenDisplay(), left_ + kPageLeft, top_ + kPageTop, kWindowWidth - kPageLeft,
                      kEntriesTop + (highlighted_.empty() ? 0 : highlighted_.front()) - kPageTop);
    }
    // The entry stays highlighted, its page stays, and no other window shows.
    void ExpectKept() const {
        EXPECT_EQ(Rows(kHighlightedFace), highlighted_) << "the entry is not highlighted";
        EXPECT_TRUE(Page() == page_) << "the page changed";
        EXPECT_EQ(ViewableWindows(ScreenDisplay()), windows_) << "a window stayed open";
    }

    std::string folder_;
    std::unique_ptr<Child> panel_;
    int left_ = 0, top_ = 0, entryX_ = 0, entryY_ = 0, windows_ = 0;
    std::vector<int> highlighted_;
    std::vector<unsigned long> page_;
};

struct ClickRow {
    const char* name;
    int clicks;
};

void PrintTo(const ClickRow& row, std::ostream* out) { *out << row.name; }

class DeviceListPaceX11 : public DeviceListX11, public ::testing::WithParamInterface<ClickRow> {};

TEST_P(DeviceListPaceX11, AClickOnTheHighlightedEntryKeepsItAndItsPage) {
    Display* display = ScreenDisplay();
    // Another entry, at rest: the pointer visits it after each click, left
    // of where it clicked, away from the tooltip that may show under it.
    const std::vector<int> atRest = Rows(kEntryFace);
    ASSERT_FALSE(atRest.empty()) << "no other entry shows";
    const int otherX = left_ + kEntriesLeft + 10, otherY = top_ + kEntriesTop + atRest.front() + 8;
    const auto pointedOther = [&] {
        for (int each : Rows(kPointedFace))
            if (each >= atRest.front() - 1 && each <= atRest.front() + 9) return true;
        return false;
    };
    for (int click = 0; click < GetParam().clicks; ++click) {
        SCOPED_TRACE(click);
        MovePointer(display, entryX_, entryY_);
        XTestFakeButtonEvent(display, Button1, True, click == 0 ? CurrentTime : kPersonsPaceMs);
        XTestFakeButtonEvent(display, Button1, False, CurrentTime);
        XSync(display, False);
        // The pointer visits the other entry and comes back to rest on the
        // clicked one: once the other shows the pointer and then no longer
        // does, the panel has taken the click and drawn what followed it.
        MovePointer(display, otherX, otherY);
        ASSERT_TRUE(Eventually(pointedOther)) << "the other entry never showed the pointer";
        MovePointer(display, entryX_, entryY_);
        ASSERT_TRUE(Eventually([&] { return !pointedOther(); })) << "the other entry kept the pointer's face";
        ExpectKept();
    }
}

// A double click opens the entry's jack menu; a click beside it closes the
// menu with nothing chosen, the entry still highlighted and its page shown.
TEST_F(DeviceListX11, ADoubleClickOpensTheJackMenuAndLeavesTheEntryHighlighted) {
    Display* display = ScreenDisplay();
    ClickAt(display, entryX_, entryY_, Button1, 2);
    ASSERT_TRUE(Eventually([&] { return ViewableWindows(display) > windows_; })) << "no jack menu opened";
    ClickAt(display, left_ + 60, top_ + 50);
    ASSERT_TRUE(Eventually([&] { return ViewableWindows(display) == windows_; })) << "the jack menu stayed open";
    EXPECT_TRUE(Eventually([&] { return Rows(kHighlightedFace) == highlighted_; }));
    ExpectKept();
}

INSTANTIATE_TEST_SUITE_P(Clicks, DeviceListPaceX11,
                         ::testing::Values(ClickRow{"Once", 1}, ClickRow{"TwiceAtAPersonsPace", 2},
                                           ClickRow{"ThriceAtAPersonsPace", 3}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace device_list_x11
