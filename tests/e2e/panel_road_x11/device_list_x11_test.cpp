// The device list on a virtual X server as a person's mouse meets it: a
// click on the highlighted entry, once or more at a person's pace (each
// click after the double-click time), leaves the entry highlighted under the
// pointer resting on it, its page shown, and opens nothing; an entry's tip
// shows its frame, colour and text in its X window, and a click on the
// entry below, under the shown tip, chooses that entry. Every step waits
// for the X state it needs; the pace is the X server's own delay of each
// later press.
#include "tests/e2e/panel_road_x11/panel_x11_screen.h"

#include <X11/extensions/XTest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace device_list_x11 {

using namespace x11_test;

// Where the page lies in the main window, and the colours of the entries'
// faces other than the highlighted one.
constexpr int kPageLeft = 140, kPageTop = 40;
constexpr unsigned long kPointedFace = 0x4A5868;
constexpr unsigned long kEntryFace = 0x3A4450;
constexpr int kTooltipHeight = 40;
// Longer than the panel machine's double-click time (500 ms): the X server
// holds each later press that long after the event before it, as a person's
// pace gives it.
constexpr unsigned long kPersonsPaceMs = 700;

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
        WriteWelcomedSettings(std::filesystem::path(folder_) / "state", 0);
        // The panel's own picture of its start: the screen shows it once
        // the start page and its entry's highlight are drawn.
        const std::string picture = folder_ + "/start.png";
        std::ofstream(folder_ + "/steps.txt") << "snapshot " << picture << "\n";
        panel_ = std::make_unique<Child>(std::vector<std::string>{ORVHOST_PROGRAM, "--state", folder_ + "/state",
                                                                  "panel", "--script", folder_ + "/steps.txt"},
                                         std::vector<std::string>{"DISPLAY=" + name_}, 1);
        ASSERT_TRUE(panel_->Started());
        ASSERT_NE(panel_->WaitForLine("panel: started"), "");
        ASSERT_NE(panel_->WaitForLine("panel: snapshot"), "") << "the panel took no picture of its start";
        const std::optional<ui::Snapshot> start = golden::LoadPng(picture);
        ASSERT_TRUE(start.has_value()) << "the start's picture cannot be read";
        std::optional<std::pair<int, int>> place;
        ASSERT_TRUE(Eventually([&] { return (place = FindWindowOfSize(display, kWindowWidth, kWindowHeight)).has_value(); }))
            << "the main window never showed";
        left_ = place->first;
        top_ = place->second;
        std::string difference;
        int compared = 0;
        ASSERT_TRUE(Eventually([&] {
            return (difference = FirstDifference(display, left_, top_, *start, compared)).empty();
        })) << "the screen never showed the start's picture: " << difference;
        highlighted_ = Rows(kHighlightedFace);
        ASSERT_FALSE(highlighted_.empty()) << "no entry is highlighted";
        page_ = Page();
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
        return ScreenPixels(ScreenDisplay(), left_ + kPageLeft, top_ + kPageTop, kWindowWidth - kPageLeft,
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

// A tip maps this far below the pointer that rests on its control.
constexpr int kTipBelowPointer = 20;
constexpr unsigned long kTipFrame = 0x000000, kTipBackground = 0xFFFFE1;  // black, the system tooltip colour

// The viewable top-level window no taller than a line of text whose top
// lies that far below the pointer at (x, y): a control's tip; 0 when none.
Window TipBelow(Display* display, int x, int y) {
    for (Window window : TopLevelWindows(display)) {
        const XWindowState state = StateOf(display, window);
        if (state.viewable && state.height <= kTooltipHeight && state.x == x && state.y == y + kTipBelowPointer)
            return window;
    }
    return 0;
}

// What the X server holds in the tip's window, read from that window (not
// from the screen, so that a picture of no alpha shows as one): empty when
// it shows a frame around the tooltip colour with text inside, else what
// it lacks.
std::string TipPictureFault(Display* display, Window tip) {
    const XWindowState state = StateOf(display, tip);
    if (!state.viewable || state.width < 8 || state.height < 8) return "the tip is not shown";
    XImage* image = XGetImage(display, tip, 0, 0, static_cast<unsigned>(state.width),
                              static_cast<unsigned>(state.height), AllPlanes, ZPixmap);
    if (image == nullptr) return "the tip cannot be read";
    const unsigned long alpha = image->depth == 32 ? 0xFF000000ul : 0;
    std::string fault;
    int textPixels = 0;
    for (int y = 0; y < state.height; ++y)
        for (int x = 0; x < state.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const bool edge = x == 0 || y == 0 || x == state.width - 1 || y == state.height - 1;
            if ((pixel & alpha) != alpha && fault.empty()) fault = "see-through pixels";
            if (edge && (pixel & 0xFFFFFF) != kTipFrame && fault.empty()) fault = "no frame";
            if (!edge && (x < 2 || y < 2) && (pixel & 0xFFFFFF) != kTipBackground && fault.empty()) fault = "no background";
            textPixels += !edge && (pixel & 0xFFFFFF) != kTipBackground ? 1 : 0;
        }
    XDestroyImage(image);
    if (fault.empty() && textPixels < 20) fault = "no text";
    return fault;
}

// The entries of the list, top to bottom: the runs of rows (from the list's
// top) whose left part shows an entry's face, whichever it shows.
std::vector<std::pair<int, int>> EntryRuns(Display* display, int windowLeft, int windowTop) {
    std::vector<int> rows;
    for (unsigned long face : {kHighlightedFace, kPointedFace, kEntryFace})
        for (int row : RowsShowing(display, windowLeft, windowTop, face)) rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    std::vector<std::pair<int, int>> runs;
    for (int row : rows) {
        if (!runs.empty() && row <= runs.back().second + 1) runs.back().second = std::max(runs.back().second, row);
        else runs.emplace_back(row, row);
    }
    return runs;
}

// The highlighted entry's tip, hovered: the X server holds its frame, its
// background and its text.
TEST_F(DeviceListX11, AnEntrysTipShowsItsTextOnTheScreen) {
    Display* display = ScreenDisplay();
    MovePointer(display, entryX_, entryY_);
    Window tip = 0;
    ASSERT_TRUE(Eventually([&] { return (tip = TipBelow(display, entryX_, entryY_)) != 0; })) << "no tip showed";
    std::string fault;
    EXPECT_TRUE(Eventually([&] { return (fault = TipPictureFault(display, tip)).empty(); })) << fault;
}

// A person rests on an entry until its tip shows, moves down onto the
// entry below, which the tip covers, and clicks it: that entry is chosen
// and its page shown, every time. Between the rounds a plain click goes
// back to the first entry.
TEST_F(DeviceListX11, AClickOnTheEntryUnderAShownTipChoosesIt) {
    Display* display = ScreenDisplay();
    const std::vector<std::pair<int, int>> entries = EntryRuns(display, left_, top_);
    ASSERT_GE(entries.size(), 3u) << "the list shows fewer entries than the skin's three";
    const auto centreY = [&](size_t entry) { return top_ + kEntriesTop + (entries[entry].first + entries[entry].second) / 2; };
    const auto chosen = [&](size_t entry) {
        const std::vector<int> rows = Rows(kHighlightedFace);
        return !rows.empty() && rows.front() >= entries[entry].first && rows.back() <= entries[entry].second;
    };
    // The page's title, above the list: no tip reaches it.
    const auto title = [&] {
        return ScreenPixels(display, left_ + kPageLeft, top_ + kPageTop, kWindowWidth - kPageLeft, kEntriesTop - kPageTop);
    };
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        XTestFakeMotionEvent(display, -1, entryX_, centreY(0), kPersonsPaceMs);
        XTestFakeButtonEvent(display, Button1, True, CurrentTime);
        XTestFakeButtonEvent(display, Button1, False, CurrentTime);
        XSync(display, False);
        ASSERT_TRUE(Eventually([&] { return chosen(0); })) << "the first entry was not chosen again";
        for (size_t from = 0; from + 1 < entries.size(); ++from) {
            SCOPED_TRACE(from);
            const std::vector<unsigned long> before = title();
            // A clicked control shows its tip again only once the pointer
            // has left it: the pointer comes from the list's heading.
            MovePointer(display, left_ + 60, top_ + 55);
            MovePointer(display, entryX_, centreY(from));
            Window tip = 0;
            ASSERT_TRUE(Eventually([&] { return (tip = TipBelow(display, entryX_, centreY(from))) != 0; }))
                << "the entry's tip never showed";
            // A point of the next entry that the shown tip covers.
            const XWindowState shown = StateOf(display, tip);
            const int nextTop = top_ + kEntriesTop + entries[from + 1].first;
            const int nextBottom = top_ + kEntriesTop + entries[from + 1].second;
            const int x = entryX_ + 10, y = std::max(shown.y + 3, nextTop + 2);
            ASSERT_LT(y, std::min(shown.y + shown.height, nextBottom)) << "the tip does not cover the next entry";
            // Down and a click, as a hand moves: the click follows the move
            // while the tip still shows.
            XTestFakeMotionEvent(display, -1, x, y - 6, CurrentTime);
            XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
            XTestFakeButtonEvent(display, Button1, True, CurrentTime);
            XTestFakeButtonEvent(display, Button1, False, CurrentTime);
            XSync(display, False);
            EXPECT_TRUE(Eventually([&] { return chosen(from + 1) && title() != before; }))
                << "the entry under the tip was not chosen";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Clicks, DeviceListPaceX11,
                         ::testing::Values(ClickRow{"Once", 1}, ClickRow{"TwiceAtAPersonsPace", 2},
                                           ClickRow{"ThriceAtAPersonsPace", 3}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace device_list_x11
