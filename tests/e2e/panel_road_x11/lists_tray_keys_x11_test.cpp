// The panel on a virtual X server as a person meets it with the mouse and
// the keyboard: drop lists open with their items drawn and take a click;
// the tray icon's menu opens wholly on the screen from an icon in its
// corner; a system tray docks the icon square at its own height and shows
// the picture; Escape in the main window acts as its close box. Under a
// window manager the main window carries its names when it asks to be
// mapped, the tray's popup closes on a click elsewhere, Escape closes the
// dialog shown, and a dialog is the manager's dialog of the main window
// (above it only, hidden with it); a window the manager moves takes clicks,
// and opens its menus and lists, where it stands; the main window's opacity
// follows the transparency setting. A profile name and a negative level
// typed on the X keyboard (signs, an accent, the keypad) are taken as typed.
// Every step waits for the X state it needs, never for a fixed time.
#include "tests/e2e/panel_road_x11/panel_x11_screen.h"
#include "tests/platform/ui/window/x11_clipboard_peer.h"
#include "tests/platform/ui/window/x11_desktop_stand_ins.h"
#include "tests/platform/ui/window/x11_keyboard.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace lists_tray_keys_x11 {

using namespace x11_test;

constexpr const char* kPanelTitle = "Orvanta RGB 7.1";
constexpr const char* kTrayTip = "Orvanta RGB 7.1 headset";
// The screen of the first finding: the tray menu opened 20 pixels on it.
constexpr int kScreenWidth = 1600, kScreenHeight = 1200;
// Where the main window shows a page, and the background the lists and the
// tray icon are drawn over (the skin's and the icon's).
constexpr int kContentLeft = 140, kContentTop = 40;
constexpr unsigned long kListBackground = 0x2A3038;
constexpr unsigned long kTrayIconBackground = 0x2A3038;

// The viewable top-level window whose top-left corner is there and which is
// more than a pixel high; 0 when none.
Window ViewableWindowAt(Display* display, int x, int y) {
    for (Window window : TopLevelWindows(display)) {
        const XWindowState geometry = StateOf(display, window);
        if (geometry.viewable && geometry.x == x && geometry.y == y && geometry.height > 1) return window;
    }
    return 0;
}

// Every viewable top-level window's place and size, for a failure's message.
std::string ViewableWindows(Display* display) {
    std::string text;
    for (Window window : TopLevelWindows(display)) {
        const XWindowState geometry = StateOf(display, window);
        if (!geometry.viewable) continue;
        text += " \"" + TitleOf(display, window) + "\" " + std::to_string(geometry.width) + "x" +
                std::to_string(geometry.height) + "+" + std::to_string(geometry.x) + "+" + std::to_string(geometry.y);
    }
    return text;
}

// How many pixels of the rectangle are not the background: a drawn text
// or picture has some.
int DrawnPixels(Display* display, Window window, int x, int y, int width, int height, unsigned long background) {
    int drawn = 0;
    for (unsigned long pixel : ScreenPixels(display, x, y, width, height, window)) drawn += pixel != background ? 1 : 0;
    return drawn;
}

// Clicks there and waits until the screen's rectangle changes.
bool ClickAndAwait(Display* display, int x, int y, int left, int top, int width, int height) {
    const std::vector<unsigned long> was = ScreenPixels(display, left, top, width, height);
    ClickAt(display, x, y);
    return Eventually([&] { return ScreenPixels(display, left, top, width, height) != was; });
}

// A panel that has welcomed its user before, with the tray setting given,
// started on the display in a state folder of its own (gone with the run),
// with a script when one is given.
class PanelRun {
public:
    PanelRun(const std::string& display, const std::string& name, int systemTray, const std::string& script = {})
        : folder_(ProcessPath(name)) {
        std::filesystem::remove_all(folder_);
        WriteWelcomedSettings(folder_ / "state", systemTray);
        std::vector<std::string> args{ORVHOST_PROGRAM, "--state", (folder_ / "state").string(), "panel"};
        if (!script.empty()) {
            std::ofstream(folder_ / "steps.txt") << script;
            args.insert(args.end(), {"--script", (folder_ / "steps.txt").string()});
        }
        child_ = std::make_unique<Child>(args, std::vector<std::string>{"DISPLAY=" + display}, 1);
        if (!child_->Started() || child_->WaitForLine("panel: started").empty()) child_.reset();
    }
    ~PanelRun() {
        child_.reset();
        std::filesystem::remove_all(folder_);
    }
    PanelRun(const PanelRun&) = delete;
    PanelRun& operator=(const PanelRun&) = delete;

    Child* child() const { return child_.get(); }

private:
    std::filesystem::path folder_;
    std::unique_ptr<Child> child_;
};

class PanelX11 : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string xvfb = FindProgram("Xvfb");
        if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
        const std::string size = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
        XServer server = StartXServer(xvfb, size.c_str());
        ASSERT_FALSE(server.name.empty()) << "Xvfb gave no display";
        server_ = std::move(server.process);
        name_ = server.name;
        connection_.reset(XOpenDisplay(name_.c_str()));
        ASSERT_NE(connection_, nullptr);
        if (!HasXTest(connection_.get())) GTEST_SKIP() << "the X server has no XTEST extension";
        XSetErrorHandler(&IgnoreXErrors);
    }
    Display* display() const { return connection_.get(); }

    // The panel's main window once it shows; 0 when it never does.
    Window AwaitMainWindow() {
        Window main = 0;
        return Eventually([&] { return (main = ViewableWindowTitled(display(), kPanelTitle)) != 0; }) ? main : 0;
    }

    // The window takes the keyboard (a person acts only once what they
    // opened shows, by which time it has).
    bool AwaitFocusOn(Window window) {
        return Eventually([&] {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(display(), &focus, &revert);
            return focus == window;
        });
    }

    // The top-left on the screen of the page a run's script showed (and
    // took `picture` of, so that the run says when); none when it never did.
    std::optional<std::pair<int, int>> AwaitPage(PanelRun& run, const std::string& picture) {
        if (run.child() == nullptr || run.child()->WaitForLine("panel: snapshot").empty()) return std::nullopt;
        std::filesystem::remove(picture);
        const Window main = AwaitMainWindow();
        if (main == 0) return std::nullopt;
        const XWindowState window = StateOf(display(), main);
        return std::pair{window.x + kContentLeft, window.y + kContentTop};
    }

    // A run's script that shows the page, takes `picture` of it (so that
    // the run says when), then, each time the test says go, takes the next
    // of `settled` of the main window as the test's clicks and keys left it.
    static std::string PageScript(const std::string& page, const std::string& picture,
                                  const std::vector<std::string>& settled) {
        std::string script = "page " + page + "\nsnapshot " + picture + "\n";
        for (const std::string& each : settled) script += "await " + each + ".go\nsnapshot " + each + "\n";
        return script;
    }

    // Says go to a run of PageScript and waits until the screen shows the
    // picture it then takes: the panel takes that picture once it has
    // handled everything the test did on the screen before, so whatever
    // that changed is drawn. Empty once it does, else what differs.
    std::string AwaitSettled(PanelRun& run, const std::string& settled) {
        const std::string go = settled + ".go";
        std::ofstream{go};
        const bool taken = !run.child()->WaitForLine("panel: snapshot").empty();
        std::filesystem::remove(go);
        const std::optional<ui::Snapshot> picture = taken ? golden::LoadPng(settled) : std::nullopt;
        std::filesystem::remove(settled);
        if (!picture) return "the panel took no picture";
        const XWindowState window = StateOf(display(), AwaitMainWindow());
        std::string difference;
        int compared = 0;
        Eventually([&] {
            return (difference = FirstDifference(display(), window.x, window.y, *picture, compared)).empty();
        });
        return difference;
    }

    std::unique_ptr<Child> server_;
    std::string name_;
    std::unique_ptr<Display, int (*)(Display*)> connection_{nullptr, &XCloseDisplay};
};

// A combo box on a page: its switch (clicked first when the page shows its
// controls disabled), whether a setting of the user's is saved first (the
// equaliser's list holds only those), where it lies in the page, and the
// item a click picks.
struct ListRow {
    const char* name;
    const char* page;
    bool switchFirst;
    bool saveSetting;
    int left, top, width, height;
    int pick;
    // The label changes to the pick. The equaliser's list holds only the
    // setting just saved, which its label already shows: the list opens,
    // shows it and closes on the click, the label as it was.
    bool labelShowsPick;
};

void PrintTo(const ListRow& row, std::ostream* out) { *out << row.name; }

class DropListX11 : public PanelX11, public ::testing::WithParamInterface<ListRow> {};

// The list opens under its combo box as high as whole items, shows their
// texts, and a click on an item closes it with that item in the combo's
// label.
TEST_P(DropListX11, TheListOpensWithItsItemsDrawnAndTakesAClick) {
    const ListRow& row = GetParam();
    const std::string picture = ProcessPath(std::string("lists_x11_page_") + row.name).string() + ".png";
    const std::string settled = ProcessPath(std::string("lists_x11_settled_") + row.name).string() + ".png";
    const std::string typed = ProcessPath(std::string("lists_x11_typed_") + row.name).string() + ".png";
    const std::vector<std::string> checkpoints =
        row.saveSetting ? std::vector<std::string>{typed, settled} : std::vector<std::string>{settled};
    PanelRun run(name_, std::string("lists_x11_") + row.name, 0, PageScript(row.page, picture, checkpoints));
    const std::optional<std::pair<int, int>> page = AwaitPage(run, picture);
    ASSERT_TRUE(page.has_value()) << "the panel never showed the page";
    const int pageX = page->first, pageY = page->second;
    // The page's switch (its top-left button) turns its controls on.
    // Each click waits for what it changes on the screen before the next.
    if (row.switchFirst) {
        ASSERT_TRUE(ClickAndAwait(display(), pageX + 12 + 30, pageY + 36 + 11, pageX + 12, pageY + 36, 60, 22))
            << "the switch did not turn on";
    }
    if (row.saveSetting) {
        // The first band moved off the presets (a click on its track above
        // its knob), a name typed into the box above the list, then the
        // save button; the box empties once the setting is saved. The
        // whole name shows before the save: the screen shows the panel's
        // own picture of it (a box that merely changed may show a caret or
        // a first letter).
        ASSERT_TRUE(ClickAndAwait(display(), pageX + 50, pageY + 90, pageX + 40, pageY + 60, 20, 150)) << "the band did not move";
        ClickAt(display(), pageX + 12 + 90, pageY + 330 + 11);
        const auto box = [&] { return ScreenPixels(display(), pageX + 12, pageY + 330, 180, 22); };
        for (KeySym key : {XK_m, XK_i, XK_n, XK_e}) PressKey(display(), key);
        ASSERT_EQ(AwaitSettled(run, typed), "") << "the name never showed in its box as the panel drew it";
        const std::vector<unsigned long> named = box();
        ClickAt(display(), pageX + 200 + 36, pageY + 330 + 11);
        ASSERT_TRUE(Eventually([&] { return box() != named; })) << "the setting was not saved";
    }
    const int comboX = pageX + row.left, comboY = pageY + row.top;
    // The label once the clicks before are drawn: it shows a text (none for
    // a setting just saved: the list holds it, the label shows none yet).
    const auto label = [&] { return ScreenPixels(display(), comboX, comboY, row.width - 22, row.height); };
    const std::string unsettled = AwaitSettled(run, settled);
    ASSERT_EQ(unsettled, "") << "the screen never showed the page as the panel drew it";
    const std::vector<unsigned long> before = label();
    if (!row.saveSetting) {
        EXPECT_GT(std::set<unsigned long>(before.begin(), before.end()).size(), 2u) << "the combo box shows no text";
    }

    ClickAt(display(), comboX + 20, comboY + row.height / 2);
    Window list = 0;
    ASSERT_TRUE(Eventually([&] { return (list = ViewableWindowAt(display(), comboX, comboY + row.height)) != 0; }))
        << "no list opened under the combo box with a height of its own; windows:" << ViewableWindows(display());
    const XWindowState opened = StateOf(display(), list);
    constexpr int kItemHeight = 22, kListMarginTop = 2;
    EXPECT_GE(opened.height, kItemHeight * (row.pick + 1));
    EXPECT_GE(opened.width, row.width);
    // The items' texts are drawn over the list's background (read from the
    // list's own window, whose depth may differ from the screen's).
    for (int item = 0; item <= row.pick; ++item) {
        SCOPED_TRACE(item);
        EXPECT_TRUE(Eventually([&] {
            return DrawnPixels(display(), list, 0, kListMarginTop + item * kItemHeight, opened.width, kItemHeight,
                               kListBackground) > 10;
        })) << "the item shows no text";
    }

    ClickAt(display(), opened.x + opened.width / 2, opened.y + kListMarginTop + row.pick * kItemHeight + kItemHeight / 2);
    EXPECT_TRUE(Eventually([&] { return !StateOf(display(), list).viewable; })) << "the click left the list open";
    if (row.labelShowsPick) {
        EXPECT_TRUE(Eventually([&] { return label() != before; })) << "the label kept its text";
    }
    run.child()->Signal(SIGTERM);
    EXPECT_EQ(run.child()->Wait(), 143);
}

INSTANTIATE_TEST_SUITE_P(Lists, DropListX11,
                         ::testing::Values(ListRow{"Environment", "HeadPhoneEM", true, false, 112, 110, 200, 22, 2, true},
                                           ListRow{"Amplifier", "HeadPhoneSetting", false, false, 112, 130, 108, 22, 2, true},
                                           ListRow{"Equaliser", "HeadPhoneEQ", true, true, 12, 360, 180, 22, 0, false}),
                         [](const auto& row) { return std::string(row.param.name); });

// The Environment list holds 26 rooms, eight in view: a press on the drop
// arrow at the combo's right end opens it with its scroll bar drawn, the
// wheel (X buttons 5 and 4) scrolls it a room at a time to its end, and a
// click on the last room chooses it: the label changes and the room's
// shortcut is checked.
TEST_F(PanelX11, TheWheelScrollsTheEnvironmentListAndAClickPicksTheLastRoom) {
    const std::string picture = ProcessPath("lists_x11_wheel_page").string() + ".png";
    const std::string settled = ProcessPath("lists_x11_wheel_settled").string() + ".png";
    PanelRun run(name_, "lists_x11_wheel", 0, PageScript("HeadPhoneEM", picture, {settled}));
    const std::optional<std::pair<int, int>> page = AwaitPage(run, picture);
    ASSERT_TRUE(page.has_value()) << "the panel never showed the page";
    const int pageX = page->first, pageY = page->second;
    ASSERT_TRUE(ClickAndAwait(display(), pageX + 12 + 30, pageY + 36 + 11, pageX + 12, pageY + 36, 60, 22))
        << "the switch did not turn on";
    constexpr int kComboLeft = 112, kComboTop = 110, kComboWidth = 200, kComboHeight = 22;
    constexpr int kRooms = 26, kItemHeight = 22, kListHeight = 180, kMargin = 2, kScrollBarWidth = 12;
    const int comboX = pageX + kComboLeft, comboY = pageY + kComboTop;
    const auto label = [&] { return ScreenPixels(display(), comboX, comboY, kComboWidth - 15, kComboHeight); };
    const auto shortcut = [&] { return ScreenPixels(display(), pageX + 312, pageY + 156, 16, 20); };
    // The label and the shortcut once the switch's turning on is drawn.
    const std::string unsettled = AwaitSettled(run, settled);
    ASSERT_EQ(unsettled, "") << "the screen never showed the page as the panel drew it";
    const std::vector<unsigned long> labelBefore = label(), shortcutBefore = shortcut();

    ClickAt(display(), comboX + kComboWidth - 7, comboY + kComboHeight / 2);
    Window list = 0;
    ASSERT_TRUE(Eventually([&] { return (list = ViewableWindowAt(display(), comboX, comboY + kComboHeight)) != 0; }))
        << "the drop arrow opened no list; windows:" << ViewableWindows(display());
    const XWindowState opened = StateOf(display(), list);
    ASSERT_EQ(opened.height, kListHeight) << "the list takes the height it has, not all 26 rooms";
    const int barLeft = opened.width - kMargin - kScrollBarWidth;
    const auto bar = [&] {
        return ScreenPixels(display(), barLeft, kMargin, kScrollBarWidth, kListHeight - 2 * kMargin, list);
    };
    ASSERT_TRUE(Eventually([&] {
        return DrawnPixels(display(), list, barLeft, kMargin, kScrollBarWidth, kListHeight - 2 * kMargin,
                           kListBackground) > 100;
    })) << "no scroll bar is drawn";

    // A room a turn of the wheel towards the user, each turn waited for on
    // the screen, until the last room is the bottom one.
    const std::vector<unsigned long> barAtTop = bar();
    MovePointer(display(), opened.x + opened.width / 3, opened.y + kListHeight / 2);
    // Away from the user (button 4) once on the way, and back.
    const int turns = (kRooms * kItemHeight - (kListHeight - 2 * kMargin)) / kItemHeight;
    std::vector<unsigned> buttons(static_cast<size_t>(turns), Button5);
    buttons.insert(buttons.begin() + 3, {Button4, Button5});
    for (size_t turn = 0; turn < buttons.size(); ++turn) {
        SCOPED_TRACE(turn);
        const std::vector<unsigned long> was = ScreenPixels(display(), 0, 0, opened.width, kListHeight, list);
        PressButton(display(), buttons[turn], true);
        PressButton(display(), buttons[turn], false);
        ASSERT_TRUE(Eventually([&] { return ScreenPixels(display(), 0, 0, opened.width, kListHeight, list) != was; }))
            << "the wheel did not scroll the list";
    }
    EXPECT_NE(bar(), barAtTop) << "the scroll bar's thumb did not follow the list";

    ClickAt(display(), opened.x + opened.width / 3, opened.y + kListHeight - kMargin - kItemHeight / 2);
    EXPECT_TRUE(Eventually([&] { return !StateOf(display(), list).viewable; })) << "the click left the list open";
    EXPECT_TRUE(Eventually([&] { return label() != labelBefore; })) << "the label kept its text";
    EXPECT_TRUE(Eventually([&] { return shortcut() != shortcutBefore; })) << "the last room's shortcut is not checked";
    run.child()->Signal(SIGTERM);
    EXPECT_EQ(run.child()->Wait(), 143);
}

// With no system tray the icon stands in the screen's bottom-right corner;
// its menu, opened there by a right click, lies wholly on the screen, and
// its settings item opens the settings dialog under its title.
TEST_F(PanelX11, TheTrayMenuFromTheIconInTheCornerLiesWhollyOnTheScreen) {
    PanelRun run(name_, "tray_menu_x11", 1);
    ASSERT_NE(run.child(), nullptr) << "the panel did not start";
    const Window main = AwaitMainWindow();
    ASSERT_NE(main, 0u);
    Window icon = 0;
    ASSERT_TRUE(Eventually([&] { return (icon = ViewableWindowTitled(display(), kTrayTip)) != 0; }));
    const XWindowState corner = StateOf(display(), icon);
    EXPECT_GT(corner.x + corner.width, kScreenWidth - 40);
    EXPECT_GT(corner.y + corner.height, kScreenHeight - 40);

    ClickAt(display(), corner.x + corner.width - 2, corner.y + corner.height - 2, Button3);
    Window menu = 0;
    ASSERT_TRUE(Eventually([&] {
        for (Window window : TopLevelWindows(display()))
            if (window != main && window != icon && StateOf(display(), window).viewable) menu = window;
        return menu != 0;
    })) << "no menu opened";
    const XWindowState shown = StateOf(display(), menu);
    EXPECT_GE(shown.x, 0);
    EXPECT_GE(shown.y, 0);
    EXPECT_LE(shown.x + shown.width, kScreenWidth);
    EXPECT_LE(shown.y + shown.height, kScreenHeight);
    // Its items' texts start by its left edge: the left quarter is drawn.
    EXPECT_TRUE(Eventually([&] {
        return DrawnPixels(display(), menu, 6, 6, shown.width / 4, shown.height - 12, kListBackground) > 50;
    })) << "the menu's left part is blank";

    // The settings item, above the exit (the menu's frame and margin, then
    // an item and a half).
    ClickAt(display(), shown.x + shown.width / 2, shown.y + shown.height - 1 - 4 - 22 - 11);
    EXPECT_TRUE(Eventually([&] { return ViewableWindowTitled(display(), "Settings") != 0; }))
        << "no window titled as the settings dialog";
    run.child()->Signal(SIGTERM);
    EXPECT_EQ(run.child()->Wait(), 143);
}

// A system tray as a panel runs one docks the icon at the tray's height
// and the icon's minimum width; the icon asks again, and ends square at the
// tray's height with its picture drawn at that size.
TEST_F(PanelX11, ASystemTrayDocksTheIconSquareAtItsHeightWithThePictureDrawn) {
    StandInSystemTray tray(name_, kScreenHeight);
    ASSERT_TRUE(tray.Ready());
    PanelRun run(name_, "tray_dock_x11", 1);
    ASSERT_NE(run.child(), nullptr) << "the panel did not start";
    Window icon = 0;
    ASSERT_TRUE(Eventually([&] { return (icon = tray.DockedIcon()) != 0; })) << "no dock request reached the tray";
    XWindowState docked;
    EXPECT_TRUE(Eventually([&] {
        docked = StateOf(display(), icon);
        return docked.viewable && docked.width == docked.height;
    })) << "docked as " << docked.width << "x" << docked.height;
    EXPECT_EQ(docked.height, StandInSystemTray::kHeight);
    EXPECT_TRUE(Eventually([&] {
        return DrawnPixels(display(), icon, 0, 0, docked.width, docked.height, kTrayIconBackground) > 20;
    })) << "the icon's picture is not drawn";
    run.child()->Signal(SIGTERM);
    EXPECT_EQ(run.child()->Wait(), 143);
}

// Escape pressed in the main window: with the tray on it hides the window
// to the tray and the panel runs on; with the tray off the panel ends.
TEST_F(PanelX11, EscapeHidesToTheTrayOrEndsThePanel) {
    for (const int systemTray : {1, 0}) {
        SCOPED_TRACE(systemTray);
        PanelRun run(name_, "escape_x11_" + std::to_string(systemTray), systemTray);
        ASSERT_NE(run.child(), nullptr) << "the panel did not start";
        const Window main = AwaitMainWindow();
        ASSERT_NE(main, 0u);
        const XWindowState window = StateOf(display(), main);
        // The keyboard goes where the pointer is (no window manager here)
        // and to the window given the focus.
        MovePointer(display(), window.x + window.width / 2, window.y + window.height - 20);
        XSetInputFocus(display(), main, RevertToPointerRoot, CurrentTime);
        PressKey(display(), XK_Escape);
        if (systemTray == 1) {
            EXPECT_TRUE(Eventually([&] { return !StateOf(display(), main).viewable; })) << "the window stayed";
            EXPECT_NE(ViewableWindowTitled(display(), kTrayTip), 0u) << "the tray's icon went";
            run.child()->Signal(SIGTERM);
            EXPECT_EQ(run.child()->Wait(), 143);
        } else {
            EXPECT_NE(run.child()->WaitForLine("panel: ended"), "") << "Escape did not end the panel";
            EXPECT_EQ(run.child()->Wait(), 0);
        }
    }
}

// The window manager records what the main window carries when it asks to
// be mapped: a manager that matches its rules by title or class then finds
// them.
TEST_F(PanelX11, AWindowManagerFindsTheMainWindowsNamesAtItsMapRequest) {
    StandInWindowManager manager(name_);
    ASSERT_TRUE(manager.Ready());
    PanelRun run(name_, "names_x11", 0);
    ASSERT_NE(run.child(), nullptr) << "the panel did not start";
    std::vector<MapRecord> requests;
    ASSERT_TRUE(Eventually([&] { return !(requests = manager.MapRequests()).empty(); })) << "no map request";
    const MapRecord& main = requests.front();
    EXPECT_EQ(main.name, kPanelTitle);
    EXPECT_EQ(main.netName, kPanelTitle);
    EXPECT_EQ(main.instance, kPanelTitle);
    EXPECT_EQ(main.className, kPanelTitle);
    EXPECT_TRUE(main.sizeHints) << "no size hints";
    run.child()->Signal(SIGTERM);
    EXPECT_EQ(run.child()->Wait(), 143);
}

// Under a window manager and a tray: the main window shown, the desktop
// screen's viewable top-level windows (frames, the tray, the popups).
class DesktopX11 : public PanelX11 {
protected:
    void SetUp() override {
        PanelX11::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        manager_.emplace(name_);
        tray_.emplace(name_, kScreenHeight);
        ASSERT_TRUE(manager_->Ready() && tray_->Ready());
    }
    void TearDown() override {
        tray_.reset();
        manager_.reset();
    }

    // The window the manager last mapped whose map request `fits`, once
    // it shows; 0 when none does.
    template <typename Fits>
    Window AwaitManaged(Fits fits) {
        Window shown = 0;
        Eventually([&] {
            for (const MapRecord& record : manager_->MapRequests())
                if (fits(record) && StateOf(display(), record.window).viewable) shown = record.window;
            return shown != 0;
        });
        return shown;
    }
    Window AwaitManagedWindow(const std::string& title) {
        return AwaitManaged([&](const MapRecord& record) { return record.name == title; });
    }
    Window AwaitManagedMainWindow() { return AwaitManagedWindow(kPanelTitle); }
    // A dialog of `owner`.
    Window AwaitManagedDialogOf(Window owner) {
        return AwaitManaged([&](const MapRecord& record) { return record.transientFor == owner; });
    }

    // What the window carried at the manager's last map request for it.
    MapRecord MapRecordOf(Window window) {
        MapRecord last;
        for (const MapRecord& record : manager_->MapRequests())
            if (record.window == window) last = record;
        return last;
    }

    // The titles of every window the manager was asked to map, in order,
    // and whether each shows now: where a dialog that never showed was
    // lost, the program or the manager.
    std::string MapRequestsAsked() {
        std::string text;
        for (const MapRecord& record : manager_->MapRequests())
            text += " \"" + record.name + "\"" + (StateOf(display(), record.window).viewable ? " shown" : " not shown");
        return text;
    }

    // A top-level window shown that none of `before` is; 0 when none shows.
    Window AwaitNewWindow(const std::vector<Window>& before) {
        Window found = 0;
        Eventually([&] {
            for (Window window : TopLevelWindows(display()))
                if (std::find(before.begin(), before.end(), window) == before.end() &&
                    StateOf(display(), window).viewable)
                    found = window;
            return found != 0;
        });
        return found;
    }

    // The dialog has the keyboard and Escape closes it, as its cancel
    // does: empty when so, else what went wrong.
    std::string EscapeCloses(Window dialog) {
        const auto where = [&] {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(display(), &focus, &revert);
            std::ostringstream told;
            told << " (the keyboard is on 0x" << std::hex << focus << ", the dialog 0x" << dialog
                 << "; the manager focused:" << manager_->FocusLog() << ")";
            return told.str();
        };
        if (!AwaitFocusOn(dialog)) return "the dialog did not take the keyboard" + where();
        PressKey(display(), XK_Escape);
        if (!Eventually([&] { return !StateOf(display(), dialog).viewable; }))
            return "Escape left the dialog open" + where();
        return {};
    }

    // The manager has iconified the window: its frame went first, which
    // leaves the window unviewable while it is still mapped (a map asked
    // then does nothing, and the restore is lost); its state comes last.
    bool Iconified(Window window) {
        return !StateOf(display(), window).viewable && WmStateOf(display(), window) == IconicState;
    }

    // The docked tray icon once it shows; 0 when it never does.
    Window AwaitDockedIcon() {
        Window icon = 0;
        return Eventually([&] { return (icon = tray_->DockedIcon()) != 0 && StateOf(display(), icon).viewable; })
                   ? icon
                   : 0;
    }

    // Right-clicks the docked icon: its menu once it shows with the
    // keyboard; empty when it does not, with what went wrong in `failure`.
    Window OpenTrayMenu(std::string& failure) {
        const Window icon = AwaitDockedIcon();
        if (icon == 0) return failure = "the tray icon never docked", 0;
        const std::vector<Window> before = TopLevelWindows(display());
        const XWindowState docked = StateOf(display(), icon);
        ClickAt(display(), docked.x + docked.width / 2, docked.y + docked.height / 2, Button3);
        const Window menu = AwaitNewWindow(before);
        if (menu == 0) return failure = "no menu opened; windows:" + ViewableWindows(display()), 0;
        if (!AwaitFocusOn(menu)) return failure = "the menu did not take the keyboard", 0;
        return menu;
    }

    std::optional<StandInWindowManager> manager_;
    std::optional<StandInSystemTray> tray_;
};

// Where the click that should close the tray's popup lands.
struct ElsewhereRow {
    const char* name;
    bool anotherProgram;  // else the desktop
};

void PrintTo(const ElsewhereRow& row, std::ostream* out) { *out << row.name; }

class TrayPopupX11 : public DesktopX11, public ::testing::WithParamInterface<ElsewhereRow> {};

// The icon's volume popup, opened by a left click, hides when another
// program's window or the desktop is clicked, as it does when the panel
// loses the foreground on Windows.
TEST_P(TrayPopupX11, TheVolumePopupClosesOnAClickElsewhere) {
    const Window other = XCreateSimpleWindow(display(), DefaultRootWindow(display()), 40, 200, 240, 160, 0, 0, 0x808080);
    XStoreName(display(), other, "Another program");
    XMapWindow(display(), other);
    XSync(display(), False);
    PanelRun run(name_, std::string("tray_popup_x11_") + GetParam().name, 1);
    ASSERT_NE(run.child(), nullptr) << "the panel did not start";
    ASSERT_NE(AwaitManagedMainWindow(), 0u) << "the main window never showed";
    Window icon = 0;
    ASSERT_TRUE(Eventually([&] { return (icon = tray_->DockedIcon()) != 0 && StateOf(display(), icon).viewable; }));
    const std::vector<Window> before = TopLevelWindows(display());
    const XWindowState docked = StateOf(display(), icon);
    ClickAt(display(), docked.x + docked.width / 2, docked.y + docked.height / 2);
    const Window popup = AwaitNewWindow(before);
    ASSERT_NE(popup, 0u) << "no popup opened; windows:" << ViewableWindows(display());
    ASSERT_TRUE(AwaitFocusOn(popup)) << "the popup did not take the keyboard";
    // It stands clear of the icon it opened from, not over it where the
    // click was.
    const XWindowState shown = StateOf(display(), popup);
    const bool above = shown.y + shown.height <= docked.y, below = shown.y >= docked.y + docked.height;
    EXPECT_TRUE(above || below) << "the popup (" << shown.y << " to " << shown.y + shown.height
                                << ") overlaps the icon (" << docked.y << " to " << docked.y + docked.height << ")";

    if (GetParam().anotherProgram) ClickAt(display(), 40 + 120, 200 + 80);
    else ClickAt(display(), kScreenWidth - 40, 40);
    EXPECT_TRUE(Eventually([&] { return !StateOf(display(), popup).viewable; })) << "the popup stayed open";
    run.child()->Signal(SIGTERM);
    EXPECT_EQ(run.child()->Wait(), 143);
}

INSTANTIATE_TEST_SUITE_P(Clicks, TrayPopupX11,
                         ::testing::Values(ElsewhereRow{"AnotherProgram", true}, ElsewhereRow{"Desktop", false}),
                         [](const auto& row) { return std::string(row.param.name); });

// The tray icon's menu, opened by a right click, takes the keyboard, and
// Escape closes it without a choice, as it closes a drop list; the main
// window stays.
TEST_F(DesktopX11, EscapeClosesTheTrayMenu) {
    PanelRun run(name_, "tray_menu_escape_x11", 1);
    ASSERT_NE(run.child(), nullptr) << "the panel did not start";
    const Window main = AwaitManagedMainWindow();
    ASSERT_NE(main, 0u) << "the main window never showed";
    std::string failure;
    const Window menu = OpenTrayMenu(failure);
    ASSERT_NE(menu, 0u) << failure;
    PressKey(display(), XK_Escape);
    EXPECT_TRUE(Eventually([&] { return !StateOf(display(), menu).viewable; })) << "Escape left the menu open";
    EXPECT_TRUE(StateOf(display(), main).viewable) << "Escape reached the main window";
    run.child()->Signal(SIGTERM);
    EXPECT_EQ(run.child()->Wait(), 143);
}

// Where a top-level window stands in the screen's stack, bottom first: a
// managed window's frame's place; -1 when it is not in the stack.
int StackPlace(Display* display, Window window) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return -1;
    if (children != nullptr) XFree(children);
    const std::vector<Window> stack = TopLevelWindows(display);
    const Window top = parent == root ? window : parent;
    const auto at = std::find(stack.begin(), stack.end(), top);
    return at == stack.end() ? -1 : static_cast<int>(at - stack.begin());
}

// How a person asks for the panel while another program stands over it.
enum class AskForPanel { MenuItem, DoubleClick, SecondStartFromHost, SecondStartInMachine };

struct ForwardRow {
    const char* name;
    AskForPanel ask;
    bool menuClosedWithEscape;  // first, and the other program brought forward again
};

void PrintTo(const ForwardRow& row, std::ostream* out) { *out << row.name; }

class TrayForwardX11 : public DesktopX11, public ::testing::WithParamInterface<ForwardRow> {
protected:
    // Brings the other program to the front as a person does, by a click on
    // the part of it that the panel never covers: it has the keyboard and
    // stands over the main window.
    ::testing::AssertionResult BringForward(Window other, Window main, int x, int y) {
        const bool front = Eventually([&] {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(display(), &focus, &revert);
            if (focus != other) ClickAt(display(), x, y);
            return focus == other && StackPlace(display(), other) > StackPlace(display(), main);
        });
        if (front) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the other program did not come to the front";
    }
};

// The tray menu's "Open the panel", the icon's double click and a second
// start (from the host, or a program started in the machine) bring the
// main window over the program in front, with the keyboard, every time:
// also once the tray menu was closed with Escape before, which hands the
// keyboard back.
TEST_P(TrayForwardX11, ThePanelComesOverTheProgramInFront) {
    const ForwardRow& row = GetParam();
    const std::string name = std::string("tray_forward_x11_") + row.name;
    const std::filesystem::path state = ProcessPath(name) / "state", go = ProcessPath(name + "_go");
    std::filesystem::remove(go);
    const bool inMachine = row.ask == AskForPanel::SecondStartInMachine;
    PanelRun run(name_, name, 1, inMachine ? "await " + go.string() + "\nsecond\n" : "");
    ASSERT_NE(run.child(), nullptr) << "the panel did not start";
    const Window main = AwaitManagedMainWindow();
    ASSERT_NE(main, 0u) << "the main window never showed";
    ASSERT_NE(AwaitDockedIcon(), 0u) << "the tray icon never docked";
    // Another program over the whole main window and 60 pixels past its
    // right edge, where a person clicks it.
    const XWindowState panel = StateOf(display(), main);
    const int otherWidth = panel.width + 60;
    const Window other = XCreateSimpleWindow(display(), DefaultRootWindow(display()), panel.x, panel.y,
                                             static_cast<unsigned>(otherWidth), static_cast<unsigned>(panel.height), 0,
                                             0, 0x808080);
    XStoreName(display(), other, "Another program");
    XMapWindow(display(), other);
    XSync(display(), False);
    const int clickX = panel.x + otherWidth - 30, clickY = panel.y + panel.height / 2;
    ASSERT_TRUE(BringForward(other, main, clickX, clickY));

    std::string failure;
    if (row.menuClosedWithEscape) {
        const Window menu = OpenTrayMenu(failure);
        ASSERT_NE(menu, 0u) << failure;
        PressKey(display(), XK_Escape);
        ASSERT_TRUE(Eventually([&] { return !StateOf(display(), menu).viewable; })) << "Escape left the menu open";
        ASSERT_TRUE(BringForward(other, main, clickX, clickY));
    }

    const XWindowState docked = StateOf(display(), AwaitDockedIcon());
    std::unique_ptr<Child> second;
    switch (row.ask) {
        case AskForPanel::MenuItem: {
            const Window menu = OpenTrayMenu(failure);
            ASSERT_NE(menu, 0u) << failure;
            // "Open the panel", the first item (under the menu's frame and
            // margin).
            const XWindowState shown = StateOf(display(), menu);
            ClickAt(display(), shown.x + shown.width / 2, shown.y + 1 + 4 + 11);
            break;
        }
        case AskForPanel::DoubleClick:
            ClickAt(display(), docked.x + docked.width / 2, docked.y + docked.height / 2, Button1, 2);
            break;
        case AskForPanel::SecondStartFromHost:
            second = std::make_unique<Child>(
                std::vector<std::string>{ORVHOST_PROGRAM, "--state", state.string(), "panel"},
                std::vector<std::string>{"DISPLAY=" + name_}, 1);
            ASSERT_TRUE(second->Started());
            EXPECT_NE(second->WaitForLine("panel: started a second time").find(": it comes forward ("),
                      std::string::npos);
            EXPECT_EQ(second->Wait(), 0);
            break;
        case AskForPanel::SecondStartInMachine:
            std::ofstream{go};
            EXPECT_NE(run.child()->WaitForLine("panel: second: ended with 0"), "");
            break;
    }
    EXPECT_TRUE(AwaitFocusOn(main)) << "the main window did not take the keyboard";
    EXPECT_TRUE(Eventually([&] { return StackPlace(display(), main) > StackPlace(display(), other); }))
        << "the main window stayed under the other program";
    std::filesystem::remove(go);
    run.child()->Signal(SIGTERM);
    EXPECT_EQ(run.child()->Wait(), 143);
}

INSTANTIATE_TEST_SUITE_P(
    Asks, TrayForwardX11,
    ::testing::Values(ForwardRow{"MenuItem", AskForPanel::MenuItem, false},
                      ForwardRow{"DoubleClick", AskForPanel::DoubleClick, false},
                      ForwardRow{"SecondStartFromHost", AskForPanel::SecondStartFromHost, false},
                      ForwardRow{"SecondStartInMachine", AskForPanel::SecondStartInMachine, false},
                      ForwardRow{"MenuItemAfterEscape", AskForPanel::MenuItem, true},
                      ForwardRow{"DoubleClickAfterEscape", AskForPanel::DoubleClick, true},
                      ForwardRow{"SecondStartFromHostAfterEscape", AskForPanel::SecondStartFromHost, true},
                      ForwardRow{"SecondStartInMachineAfterEscape", AskForPanel::SecondStartInMachine, true}),
    [](const auto& row) { return std::string(row.param.name); });

// A dialog the panel opens over its main window: its title, the steps that
// open it (once the test says go), and a button a person then clicks in
// the dialog those steps opened, when the dialog is opened from there.
struct DialogRow {
    const char* name;
    const char* title;
    const char* steps;
    const char* openerTitle = nullptr;
    int buttonX = 0, buttonY = 0;  // in the opener
};

void PrintTo(const DialogRow& row, std::ostream* out) { *out << row.name; }

class DialogEscapeX11 : public DesktopX11, public ::testing::WithParamInterface<DialogRow> {};

// The dialog shown takes the keyboard, wherever the window manager had put
// it (here another program's window, clicked before the dialog opens):
// Escape then closes it, as its cancel does.
TEST_P(DialogEscapeX11, EscapeClosesTheDialogShown) {
    const DialogRow& row = GetParam();
    const std::filesystem::path go = ProcessPath(std::string("dialog_escape_x11_go_") + row.name);
    std::filesystem::remove(go);
    const Window other = XCreateSimpleWindow(display(), DefaultRootWindow(display()), 40, 200, 240, 160, 0, 0, 0x808080);
    XMapWindow(display(), other);
    XSync(display(), False);
    PanelRun run(name_, std::string("dialog_escape_x11_") + row.name, 0, "await " + go.string() + "\n" + row.steps);
    ASSERT_NE(run.child(), nullptr) << "the panel did not start";
    ASSERT_NE(AwaitManagedMainWindow(), 0u) << "the main window never showed";
    // Clicked until the manager focuses it: a request of the panel's for
    // the keyboard, made as its window showed, may reach the manager after
    // a click this quick.
    ASSERT_TRUE(Eventually([&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display(), &focus, &revert);
        if (focus != other) ClickAt(display(), 40 + 120, 200 + 80);
        return focus == other;
    })) << "the window manager did not focus the other program";
    std::ofstream{go};
    if (row.openerTitle != nullptr) {
        const Window opener = AwaitManagedWindow(row.openerTitle);
        ASSERT_NE(opener, 0u) << "the opener never showed";
        const XWindowState at = StateOf(display(), opener);
        ClickAt(display(), at.x + row.buttonX, at.y + row.buttonY);
    }
    const Window dialog = AwaitManagedWindow(row.title);
    ASSERT_NE(dialog, 0u) << "the dialog never showed; windows:" << ViewableWindows(display());
    EXPECT_EQ(EscapeCloses(dialog), "");
    std::filesystem::remove(go);
    run.child()->Signal(SIGTERM);
    EXPECT_EQ(run.child()->Wait(), 143);
}

// The legal button's centre in the information dialog.
constexpr int kLegalButtonX = 208 + 44, kLegalButtonY = 284 + 12;

INSTANTIATE_TEST_SUITE_P(
    Dialogs, DialogEscapeX11,
    ::testing::Values(DialogRow{"Information", "Information", "click BtnInfo\n"},
                      DialogRow{"LegalNotices", "Legal notices", "click BtnInfo\n", "Information", kLegalButtonX,
                                kLegalButtonY},
                      DialogRow{"SaveTheseSettings", "Save these settings", "click PanelSwitchButton\nclick AddProfile\n"}),
    [](const auto& row) { return std::string(row.param.name); });

// A message box over Save these settings (its OK with no name typed): the
// manager's modal dialog of that dialog, named by its caption ("Error"),
// above it; both go while the main window
// is iconified and come back with it, the box on top with the keyboard,
// and Escape closes each in turn.
TEST_F(DesktopX11, AMessageBoxOverADialogHidesAndComesBackWithTheMainWindow) {
    const std::filesystem::path go = ProcessPath("message_box_x11_go");
    std::filesystem::remove(go);
    PanelRun run(name_, "message_box_x11", 0,
                 "await " + go.string() + "\nclick PanelSwitchButton\nclick AddProfile\nclick AddProFileBtnYes\n");
    ASSERT_NE(run.child(), nullptr) << "the panel did not start";
    const Window main = AwaitManagedMainWindow();
    ASSERT_NE(main, 0u) << "the main window never showed";
    std::ofstream{go};
    const Window save = AwaitManagedWindow("Save these settings");
    ASSERT_NE(save, 0u) << "Save these settings never showed; windows:" << ViewableWindows(display());
    EXPECT_EQ(MapRecordOf(save).transientFor, main);
    const Window box = AwaitManagedDialogOf(save);
    ASSERT_NE(box, 0u) << "no message box showed over Save these settings; windows:" << ViewableWindows(display());
    const MapRecord asked = MapRecordOf(box);
    EXPECT_EQ(asked.name, "Error") << "not named by its caption";
    EXPECT_EQ(asked.netName, "Error") << "not named by its caption";
    EXPECT_TRUE(asked.modal) << "not marked modal for the window manager";
    EXPECT_EQ(asked.type, "_NET_WM_WINDOW_TYPE_DIALOG");
    EXPECT_EQ(asked.decorations, 0) << "decorations asked of the window manager";
    EXPECT_GT(StackPlace(display(), box), StackPlace(display(), save));
    EXPECT_GT(StackPlace(display(), save), StackPlace(display(), main));

    // Iconified as the managers that hide transients with their owner do
    // it: the dialogs, then the main window.
    for (Window window : {box, save, main}) XIconifyWindow(display(), window, DefaultScreen(display()));
    XFlush(display());
    EXPECT_TRUE(Eventually([&] {
        return Iconified(main) && !StateOf(display(), save).viewable && !StateOf(display(), box).viewable;
    })) << "a dialog stayed on the screen without the main window";

    XMapWindow(display(), main);
    XFlush(display());
    const Window saveBack = AwaitManagedWindow("Save these settings");
    ASSERT_NE(saveBack, 0u) << "Save these settings did not come back";
    const Window boxBack = AwaitManagedDialogOf(saveBack);
    ASSERT_NE(boxBack, 0u) << "the message box did not come back over Save these settings";
    EXPECT_GT(StackPlace(display(), boxBack), StackPlace(display(), saveBack));
    EXPECT_EQ(EscapeCloses(boxBack), "") << "the message box";
    EXPECT_EQ(EscapeCloses(saveBack), "") << "Save these settings";
    std::filesystem::remove(go);
    run.child()->Signal(SIGTERM);
    EXPECT_EQ(run.child()->Wait(), 143);
}

// Settings runs modally: the window manager is told so, and the main
// window under it takes no input. A click on the main window, which the
// manager (one that does not keep a modal dialog's owner from the
// keyboard) takes as the main window's activation, brings Settings
// forward with the keyboard, as a click on a disabled owner does on the
// panel's own system; Escape then closes Settings.
TEST_F(DesktopX11, AClickOnTheMainWindowUnderSettingsBringsSettingsBack) {
    const std::filesystem::path go = ProcessPath("modal_x11_go");
    std::filesystem::remove(go);
    PanelRun run(name_, "modal_x11", 0, "await " + go.string() + "\nclick BtnSetting\n");
    ASSERT_NE(run.child(), nullptr) << "the panel did not start";
    const Window main = AwaitManagedMainWindow();
    ASSERT_NE(main, 0u) << "the main window never showed";
    std::ofstream{go};
    const Window settings = AwaitManagedWindow("Settings");
    ASSERT_NE(settings, 0u) << "Settings never showed; windows:" << ViewableWindows(display());
    EXPECT_TRUE(MapRecordOf(settings).modal) << "Settings is not marked modal for the window manager";
    EXPECT_FALSE(MapRecordOf(main).modal);
    ASSERT_TRUE(AwaitFocusOn(settings)) << "Settings did not take the keyboard";

    // Left of Settings, between the title bar and the device list.
    const XWindowState mainAt = StateOf(display(), main);
    const int presses = manager_->Presses();
    ClickAt(display(), mainAt.x + 60, mainAt.y + 35);
    ASSERT_TRUE(Eventually([&] { return manager_->Presses() > presses; })) << "the manager never had the click";
    EXPECT_TRUE(AwaitFocusOn(settings)) << "the keyboard stayed with the main window";
    EXPECT_TRUE(Eventually([&] { return StackPlace(display(), settings) > StackPlace(display(), main); }))
        << "Settings stayed under the main window";
    EXPECT_EQ(EscapeCloses(settings), "") << "Settings, after the click on the main window";
    std::filesystem::remove(go);
    run.child()->Signal(SIGTERM);
    EXPECT_EQ(run.child()->Wait(), 143);
}

// The opacity a compositing window manager reads; 0 when it carries none.
unsigned long OpacityOf(Display* display, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long opacity = 0;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_OPACITY", False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
        data != nullptr && format == 32 && items == 1)
        opacity = reinterpret_cast<unsigned long*>(data)[0] & 0xFFFFFFFFul;
    if (data != nullptr) XFree(data);
    return opacity;
}

// Settings, as a person meets it on a desktop: the window manager's dialog
// of the main window, placed where the panel centres it, under another
// program brought to the front (also once it has drawn again: the pointer
// over its OK), gone while the main window is iconified and back with it;
// Escape still closes it.
TEST_F(DesktopX11, SettingsIsTheMainWindowsDialogOnTheDesktop) {
    const std::filesystem::path go = ProcessPath("settings_x11_go");
    std::filesystem::remove(go);
    const Window other = XCreateSimpleWindow(display(), DefaultRootWindow(display()), 40, 200, 240, 160, 0, 0, 0x808080);
    XStoreName(display(), other, "Another program");
    XMapWindow(display(), other);
    XSync(display(), False);
    PanelRun run(name_, "settings_x11", 0, "await " + go.string() + "\nclick BtnSetting\n");
    ASSERT_NE(run.child(), nullptr) << "the panel did not start";
    const Window main = AwaitManagedMainWindow();
    ASSERT_NE(main, 0u) << "the main window never showed";
    const XWindowState mainAt = StateOf(display(), main);
    std::ofstream{go};

    const Window settings = AwaitManagedWindow("Settings");
    // Failing, the row says where the dialog was lost: the panel's word on
    // the click (clicked, a dialog opened, or why it could not click), what
    // the manager was asked to map, and what shows.
    ASSERT_NE(settings, 0u) << "Settings never asked the window manager to map it; the panel said \""
                            << run.child()->WaitForLine("panel: click BtnSetting") << "\"; asked to map:"
                            << MapRequestsAsked() << "; windows:" << ViewableWindows(display());
    const MapRecord asked = MapRecordOf(settings);
    EXPECT_EQ(asked.transientFor, main) << "not the main window's";
    EXPECT_EQ(asked.type, "_NET_WM_WINDOW_TYPE_DIALOG");
    EXPECT_EQ(asked.decorations, 0) << "decorations asked of the window manager";
    EXPECT_TRUE(asked.placedByProgram) << "no place of its own in its size hints";
    const XWindowState at = StateOf(display(), settings);
    EXPECT_NEAR(at.x, mainAt.x + (mainAt.width - at.width) / 2, 1) << "not centred on the main window";
    EXPECT_NEAR(at.y, mainAt.y + (mainAt.height - at.height) / 2, 1) << "not centred on the main window";
    EXPECT_GT(StackPlace(display(), settings), StackPlace(display(), main)) << "under the main window";
    ASSERT_TRUE(AwaitFocusOn(settings)) << "Settings did not take the keyboard";

    ClickAt(display(), 40 + 120, 200 + 80);
    EXPECT_TRUE(Eventually([&] { return StackPlace(display(), other) > StackPlace(display(), settings); }))
        << "another program brought to the front stays under Settings";
    // The pointer over its OK: it draws the button lit. A window mapped
    // then is met by the manager after every request made before it.
    constexpr int kOkLeft = 284, kOkTop = 262, kOkWidth = 72, kOkHeight = 24;
    const auto ok = [&] { return ScreenPixels(display(), kOkLeft, kOkTop, kOkWidth, kOkHeight, settings); };
    const std::vector<unsigned long> unlit = ok();
    MovePointer(display(), at.x + kOkLeft + kOkWidth / 2, at.y + kOkTop + kOkHeight / 2);
    EXPECT_TRUE(Eventually([&] { return ok() != unlit; })) << "the pointer over OK did not light it";
    const Window ping = XCreateSimpleWindow(display(), DefaultRootWindow(display()), 0, 0, 1, 1, 0, 0, 0);
    XMapWindow(display(), ping);
    XFlush(display());
    EXPECT_TRUE(Eventually([&] { return StateOf(display(), ping).viewable; }));
    EXPECT_GT(StackPlace(display(), other), StackPlace(display(), settings)) << "Settings rose over the other program";
    EXPECT_GT(StackPlace(display(), other), StackPlace(display(), main)) << "the main window rose over the other program";

    // The stand-in manager iconifies the main window alone: the panel
    // hides its dialog.
    XIconifyWindow(display(), main, DefaultScreen(display()));
    XFlush(display());
    EXPECT_TRUE(Eventually([&] { return Iconified(main) && !StateOf(display(), settings).viewable; }))
        << "Settings stayed on the screen without its main window";

    XMapWindow(display(), main);
    XFlush(display());
    const Window back = AwaitManagedWindow("Settings");
    ASSERT_NE(back, 0u) << "Settings did not come back with its main window";
    EXPECT_TRUE(Eventually([&] {
        const XWindowState now = StateOf(display(), main);
        return now.viewable && now.x == mainAt.x && now.y == mainAt.y;
    })) << "the main window did not come back where it was";
    EXPECT_EQ(MapRecordOf(back).transientFor, main);
    EXPECT_EQ(EscapeCloses(back), "") << "Settings, back with the main window";
    std::filesystem::remove(go);
    run.child()->Signal(SIGTERM);
    EXPECT_EQ(run.child()->Wait(), 143);
}

// The main window's settings and information buttons, and the jack menu's
// entry beside the highlighted device.
constexpr int kSettingsButtonX = 544 + 28, kInfoButtonX = 484 + 28, kTopButtonsY = 6 + 12;

// Where a window shows relative to another.
std::pair<int, int> OffsetOf(const XWindowState& window, const XWindowState& from) {
    return {window.x - from.x, window.y - from.y};
}

// The main window, moved by the window manager (at a client's request, as
// `xdotool windowmove` asks), takes clicks where it stands: the jack menu
// opens from the highlighted entry at the new place, a click where Settings
// was lands on Information, which stands there now, and Settings, clicked
// where it stands, opens centred on the main window there.
TEST_F(DesktopX11, TheMainWindowTakesClicksWhereTheWindowManagerMovedIt) {
    PanelRun run(name_, "moved_main_x11", 0);
    ASSERT_NE(run.child(), nullptr) << "the panel did not start";
    const Window main = AwaitManagedMainWindow();
    ASSERT_NE(main, 0u) << "the main window never showed";
    const XWindowState was = StateOf(display(), main);
    std::vector<int> rows;
    ASSERT_TRUE(Eventually([&] { return !(rows = RowsShowing(display(), was.x, was.y, kHighlightedFace)).empty(); }))
        << "no device entry is highlighted";
    const int entryX = kEntriesLeft + kEntryWidth / 2, entryY = kEntriesTop + (rows.front() + rows.back()) / 2;
    // The jack menu (a right click on the entry) opens, and a click beside
    // it closes it: where it opens from the window at `at`.
    const auto jackMenuAt = [&](const XWindowState& at) -> std::optional<std::pair<int, int>> {
        const std::vector<Window> before = TopLevelWindows(display());
        ClickAt(display(), at.x + entryX, at.y + entryY, Button3);
        const Window menu = AwaitNewWindow(before);
        if (menu == 0) return std::nullopt;
        const std::pair<int, int> offset = OffsetOf(StateOf(display(), menu), at);
        ClickAt(display(), at.x + 60, at.y + 50);
        if (!Eventually([&] { return !StateOf(display(), menu).viewable; })) return std::nullopt;
        return offset;
    };
    const std::optional<std::pair<int, int>> menuBefore = jackMenuAt(was);
    ASSERT_TRUE(menuBefore.has_value()) << "the jack menu did not open and close; windows:" << ViewableWindows(display());

    // Moved as far right as the buttons lie apart: Information now stands
    // where Settings stood.
    constexpr int kRight = kSettingsButtonX - kInfoButtonX, kDown = 5;
    XMoveWindow(display(), main, was.x + kRight, was.y + kDown);
    XFlush(display());
    XWindowState moved;
    ASSERT_TRUE(Eventually([&] {
        moved = StateOf(display(), main);
        return moved.x == was.x + kRight && moved.y == was.y + kDown;
    })) << "the window manager did not move the main window";
    const std::optional<std::pair<int, int>> menuAfter = jackMenuAt(moved);
    ASSERT_TRUE(menuAfter.has_value()) << "the jack menu did not open and close at the new place";
    EXPECT_EQ(*menuAfter, *menuBefore) << "the jack menu did not open where the entry stands now";

    ClickAt(display(), was.x + kSettingsButtonX, was.y + kTopButtonsY);
    const Window information = AwaitManagedWindow("Information");
    ASSERT_NE(information, 0u) << "the click did not reach what stands there; windows:" << ViewableWindows(display());
    EXPECT_EQ(ViewableWindowTitled(display(), "Settings"), 0u) << "the click reached where Settings stood";
    EXPECT_EQ(EscapeCloses(information), "") << "Information";

    ClickAt(display(), moved.x + kSettingsButtonX, moved.y + kTopButtonsY);
    const Window settings = AwaitManagedWindow("Settings");
    ASSERT_NE(settings, 0u) << "Settings, clicked where it stands, did not open; windows:" << ViewableWindows(display());
    const XWindowState at = StateOf(display(), settings);
    EXPECT_NEAR(at.x, moved.x + (moved.width - at.width) / 2, 1) << "not centred on the main window where it stands";
    EXPECT_NEAR(at.y, moved.y + (moved.height - at.height) / 2, 1) << "not centred on the main window where it stands";
    EXPECT_EQ(EscapeCloses(settings), "") << "Settings";
    run.child()->Signal(SIGTERM);
    EXPECT_EQ(run.child()->Wait(), 143);
}

// Settings, moved by the window manager, takes clicks where it stands: its
// Language list opens under the combo box there, and its Cancel closes it.
TEST_F(DesktopX11, SettingsTakesClicksWhereTheWindowManagerMovedIt) {
    PanelRun run(name_, "moved_settings_x11", 0, "click BtnSetting\n");
    ASSERT_NE(run.child(), nullptr) << "the panel did not start";
    const Window main = AwaitManagedMainWindow();
    ASSERT_NE(main, 0u) << "the main window never showed";
    const Window settings = AwaitManagedWindow("Settings");
    ASSERT_NE(settings, 0u) << "Settings never showed; windows:" << ViewableWindows(display());
    ASSERT_TRUE(AwaitFocusOn(settings)) << "Settings did not take the keyboard";
    const XWindowState was = StateOf(display(), settings);
    constexpr int kLeft = 150, kUp = 120;
    XMoveWindow(display(), settings, was.x - kLeft, was.y - kUp);
    XFlush(display());
    XWindowState moved;
    ASSERT_TRUE(Eventually([&] {
        moved = StateOf(display(), settings);
        return moved.x == was.x - kLeft && moved.y == was.y - kUp;
    })) << "the window manager did not move Settings";

    constexpr int kComboLeft = 116, kComboTop = 48, kComboHeight = 22;
    ClickAt(display(), moved.x + kComboLeft + 20, moved.y + kComboTop + kComboHeight / 2);
    Window list = 0;
    ASSERT_TRUE(Eventually([&] {
        return (list = ViewableWindowAt(display(), moved.x + kComboLeft, moved.y + kComboTop + kComboHeight)) != 0;
    })) << "no list opened under the Language combo box where it stands; windows:" << ViewableWindows(display());
    PressKey(display(), XK_Escape);
    ASSERT_TRUE(Eventually([&] { return !StateOf(display(), list).viewable; })) << "Escape left the list open";

    constexpr int kCancelLeft = 364, kCancelTop = 262;
    ClickAt(display(), moved.x + kCancelLeft + 36, moved.y + kCancelTop + 12);
    EXPECT_TRUE(Eventually([&] { return !StateOf(display(), settings).viewable; }))
        << "Cancel, clicked where it stands, left Settings open";
    run.child()->Signal(SIGTERM);
    EXPECT_EQ(run.child()->Wait(), 143);
}

// Settings' transparency slider previews on the main window's X window as
// it does on the machine's, and its Cancel takes it back: the setting's 1 %
// (its default) is alpha 252, the slider's 5 is 38 %, alpha 158.
TEST_F(PanelX11, TheMainWindowsOpacityFollowsTheTransparencySetting) {
    const std::filesystem::path go = ProcessPath("transparency_x11_go");
    std::filesystem::remove(go);
    PanelRun run(name_, "transparency_x11", 0,
                 "click BtnSetting\nslide UITransparent 5\nawait " + go.string() + "\nclick Cancel\n");
    ASSERT_NE(run.child(), nullptr) << "the panel did not start";
    const Window main = AwaitMainWindow();
    ASSERT_NE(main, 0u);
    unsigned long opacity = 0;
    EXPECT_TRUE(Eventually([&] { return (opacity = OpacityOf(display(), main)) == 0x9E9E9E9Eul; }))
        << "the slider at 5 left the opacity at " << std::hex << opacity;
    std::ofstream{go};
    EXPECT_TRUE(Eventually([&] { return (opacity = OpacityOf(display(), main)) == 0xFCFCFCFCul; }))
        << "Cancel left the opacity at " << std::hex << opacity;
    std::filesystem::remove(go);
    run.child()->Signal(SIGTERM);
    EXPECT_EQ(run.child()->Wait(), 143);
}

// The profile files under a panel's state folder, by name.
std::set<std::string> ProfilesUnder(const std::filesystem::path& state) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(state, ignored))
        if (entry.path().extension() == ".profile") names.insert(entry.path().filename().string());
    return names;
}

// Where Save these settings has its OK button.
constexpr int kSaveOkX = 188 + 36, kSaveOkY = 160 + 12;

// Rows that type a profile's name into Save these settings: a panel run
// whose script opens the dialog once its main window shows, and what OK
// then saves.
class SaveDialogX11 : public PanelX11 {
protected:
    ~SaveDialogX11() override {
        if (!go_.empty()) std::filesystem::remove(go_);
    }

    // Starts a run named `runName`, waits for its main window, does `ready`
    // (empty, or what went wrong), then lets the script open the dialog:
    // the dialog once it has the keyboard; 0 with what went wrong in
    // failure_.
    Window OpenSaveDialog(const std::string& runName, const std::function<std::string()>& ready = {}) {
        runName_ = runName;
        go_ = ProcessPath(runName + "_go");
        std::filesystem::remove(go_);
        run_.emplace(name_, runName, 0, "await " + go_.string() + "\nclick PanelSwitchButton\nclick AddProfile\n");
        if (run_->child() == nullptr) return failure_ = "the panel did not start", 0;
        if (AwaitMainWindow() == 0) return failure_ = "the main window never showed", 0;
        if (ready && !(failure_ = ready()).empty()) return 0;
        std::ofstream{go_};
        Window dialog = 0;
        if (!Eventually([&] { return (dialog = ViewableWindowTitled(display(), "Save these settings")) != 0; }))
            return failure_ = "Save these settings never showed", 0;
        if (!AwaitFocusOn(dialog)) return failure_ = "the dialog did not take the keyboard", 0;
        return dialog;
    }

    // Clicks the dialog's OK: whether a profile was saved as `file`, with
    // the files there are in `saved`.
    bool SavedAs(Window dialog, const std::string& file, std::set<std::string>& saved) {
        const XWindowState at = StateOf(display(), dialog);
        ClickAt(display(), at.x + kSaveOkX, at.y + kSaveOkY);
        const std::filesystem::path state = ProcessPath(runName_) / "state";
        return Eventually([&] { return (saved = ProfilesUnder(state)).count(file) == 1; });
    }

    // SIGTERM to the run: its exit status.
    int EndRun() {
        run_->child()->Signal(SIGTERM);
        return run_->child()->Wait();
    }

    std::string failure_;

private:
    std::string runName_;
    std::filesystem::path go_;
    std::optional<PanelRun> run_;
};

// A name typed on the X keyboard into Save these settings, with signs and
// an accent (none of the characters a name may not hold), is saved as
// typed. The accent is on a key of its own, as a layout with it has it.
TEST_F(SaveDialogX11, AProfileNameTypedWithSignsAndAnAccentIsSavedAsTyped) {
    const char32_t* typed = U"Night-2.x \u00E9;_+=[a]{b}'~`,!(1)";
    const std::string saveAs = "Night-2.x \u00E9;_+=[a]{b}'~`,!(1).profile";
    ASSERT_NE(BindSpareKey(display(), XK_eacute), 0) << "no spare key for the accent";
    // The name box has the keyboard once the dialog has it.
    const Window dialog = OpenSaveDialog("typed_name_x11");
    ASSERT_NE(dialog, 0u) << failure_;
    const KeySym missing = TypeKeysyms(display(), KeysOf(typed));
    ASSERT_EQ(missing, NoSymbol) << "no key for 0x" << std::hex << missing;
    std::set<std::string> saved;
    EXPECT_TRUE(SavedAs(dialog, saveAs, saved)) << "saved: " << ::testing::PrintToString(saved);
    EXPECT_EQ(EndRun(), 143);
}

// The keyboard goes to another program while Save these settings has it,
// and comes back to the dialog with no window manager and no click in it
// (the other program's window closes, the focus falls back to the root and
// the pointer is over the dialog): the name box has it again.
// Alt with a letter types nothing into the box.
TEST_F(SaveDialogX11, TheNameBoxGetsTheKeyboardBackWithItsDialog) {
    const Window dialog = OpenSaveDialog("keyboard_back_x11");
    ASSERT_NE(dialog, 0u) << failure_;
    ASSERT_EQ(TypeKeysyms(display(), KeysOf(U"ab")), NoSymbol);
    const Window other = XCreateSimpleWindow(display(), DefaultRootWindow(display()), 700, 500, 80, 60, 0, 0, 0);
    XMapWindow(display(), other);
    XSync(display(), False);
    ASSERT_TRUE(Eventually([&] { return StateOf(display(), other).viewable; }));
    XSetInputFocus(display(), other, RevertToParent, CurrentTime);
    ASSERT_EQ(TypeKeysyms(display(), KeysOf(U"zz")), NoSymbol);  // the other program's
    // It closes: the focus falls back to the root, and keys go to the
    // window under the pointer, the dialog.
    XDestroyWindow(display(), other);
    const XWindowState over = StateOf(display(), dialog);
    XTestFakeMotionEvent(display(), -1, over.x + 20, over.y + 20, CurrentTime);
    XSync(display(), False);
    // The box put its caret at the start as it lost the keyboard.
    ASSERT_EQ(TypeKeysyms(display(), {XK_End}), NoSymbol);
    ASSERT_EQ(TypeKeysyms(display(), KeysOf(U"cd")), NoSymbol);
    const KeyCode alt = XKeysymToKeycode(display(), XK_Alt_L);
    XTestFakeKeyEvent(display(), alt, True, CurrentTime);
    ASSERT_EQ(TypeKeysyms(display(), KeysOf(U"x")), NoSymbol);
    XTestFakeKeyEvent(display(), alt, False, CurrentTime);
    XSync(display(), False);
    std::set<std::string> saved;
    EXPECT_TRUE(SavedAs(dialog, "abcd.profile", saved)) << "saved: " << ::testing::PrintToString(saved);
    EXPECT_EQ(EndRun(), 143);
}

// A typing tool that binds a spare key to each character (xdotool, as
// on-screen keyboards and password managers do) types a name right after
// Save these settings takes the keyboard, while the panel is still busy
// with the dialog: in fresh runs, every character arrives. Nothing here
// waits for the panel's watch of the keyboard's map: xdotool puts each
// binding back about ten milliseconds after it pressed the key, and the
// watch must have read the map by then, however loaded the machine.
class RebindingTyperX11 : public SaveDialogX11, public ::testing::WithParamInterface<int> {};

TEST_P(RebindingTyperX11, ANameTypedRightAfterTheDialogOpensArrivesWhole) {
    const std::string xdotool = FindProgram("xdotool");
    if (xdotool.empty()) GTEST_SKIP() << "xdotool is not installed";
    const Window dialog = OpenSaveDialog("rebinding_typer_x11_" + std::to_string(GetParam()));
    ASSERT_NE(dialog, 0u) << failure_;
    const std::string name = "Clef \U0001D11E \u0142\u0436\u03BB\u20AC";
    // A little slower than its own pace (12 ms), at which a ThreadSanitizer
    // build on a loaded machine lost a character now and then: the map's
    // watch must run once between a key's binding and the next.
    Child typer({xdotool, "type", "--delay", "40", name}, {"DISPLAY=" + name_}, 1);
    ASSERT_TRUE(typer.Started());
    ASSERT_EQ(typer.Wait(), 0) << "xdotool failed";
    std::set<std::string> saved;
    EXPECT_TRUE(SavedAs(dialog, name + ".profile", saved)) << "saved: " << ::testing::PrintToString(saved);
    EXPECT_EQ(EndRun(), 143);
}

INSTANTIATE_TEST_SUITE_P(FreshRuns, RebindingTyperX11, ::testing::Range(0, 4));

// A profile name typed into Save these settings on a layout set with
// setxkbmap as the panel runs: each key as a person presses it (its level's
// Shift or AltGr, with Control held where asked), and the file it is saved
// as.
struct LayoutNameRow {
    const char* name;
    const char* layout;
    std::vector<std::pair<KeySym, KeySym>> strokes;  // the keysym, and a key held around it (or NoSymbol)
    const char* saveAs;
};

void PrintTo(const LayoutNameRow& row, std::ostream* out) { *out << row.name; }

class LayoutNameX11 : public SaveDialogX11, public ::testing::WithParamInterface<LayoutNameRow> {};

TEST_P(LayoutNameX11, AProfileNameTypedOnTheLayoutIsSavedAsTyped) {
    const LayoutNameRow& row = GetParam();
    if (FindProgram("setxkbmap").empty()) GTEST_SKIP() << "setxkbmap is not installed";
    const Window dialog = OpenSaveDialog(std::string("layout_name_x11_") + row.name, [&] {
        return SetLayout(name_, row.layout) ? std::string() : std::string("setxkbmap ") + row.layout + " failed";
    });
    ASSERT_NE(dialog, 0u) << failure_;
    for (const auto& [keysym, held] : row.strokes)
        ASSERT_TRUE(TypeOnLayout(display(), keysym, held)) << "no key for 0x" << std::hex << keysym;
    std::set<std::string> saved;
    EXPECT_TRUE(SavedAs(dialog, row.saveAs, saved)) << "saved: " << ::testing::PrintToString(saved);
    EXPECT_EQ(EndRun(), 143);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutNameX11,
    ::testing::Values(
        // Dead keys compose; AltGr types the layout's signs.
        LayoutNameRow{"German",
                      "de",
                      {{XK_N, NoSymbol},
                       {XK_dead_circumflex, NoSymbol},
                       {XK_a, NoSymbol},
                       {XK_dead_acute, NoSymbol},
                       {XK_e, NoSymbol},
                       {XK_EuroSign, NoSymbol},
                       {XK_z, NoSymbol}},
                      "N\u00E2\u00E9\u20ACz.profile"},
        // The layout's letters; Control with the keys of A, C and V selects
        // all, copies and pastes, as on a US layout.
        LayoutNameRow{"Russian",
                      "ru",
                      {{XK_Cyrillic_en, NoSymbol},
                       {XK_Cyrillic_o, NoSymbol},
                       {XK_Cyrillic_che, NoSymbol},
                       {XK_Cyrillic_ef, XK_Control_L},
                       {XK_Cyrillic_es, XK_Control_L},
                       {XK_End, NoSymbol},
                       {XK_Cyrillic_em, XK_Control_L}},
                      "\u043D\u043E\u0447\u043D\u043E\u0447.profile"}),
    [](const auto& row) { return std::string(row.param.name); });

// What the headset keeps of a panel's state folder (the render
// library's kept values), by key; empty when it keeps nothing.
std::map<std::string, std::string> KeptValuesUnder(const std::filesystem::path& state) {
    std::ifstream file(state / "panel-machine" / "C" / "Program Files" / "Orvanta RGB 7.1" / "Driver" / "x64" /
                           "vista" / "Headset.values",
                       std::ios::binary);
    std::map<std::string, std::string> values;
    std::string line;
    std::getline(file, line);  // the file's kind and model
    while (std::getline(file, line)) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) values[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return values;
}

// A level typed on the X keyboard into a dB box of the headphones' volume
// page, and the key that enters it: the main block's signs, or the keypad's
// with NumLock on.
struct TypedLevelRow {
    const char* name;
    std::vector<KeySym> keys;
    KeySym enter;
    bool lockNumbers;
};

void PrintTo(const TypedLevelRow& row, std::ostream* out) { *out << row.name; }

class TypedLevelX11 : public PanelX11, public ::testing::WithParamInterface<TypedLevelRow> {};

// The left channel's dB box, in the page.
constexpr int kLeftdBLeft = 110 + 40, kLeftdBTop = 40 + 251, kdBWidth = 52, kdBHeight = 22;

// -5.5 typed over the box's text and entered is the left channel's level
// (kept by the headset as written), with no message that the level is out
// of range: a sign or a point lost on the way makes 55, 5.5 or -55, each
// refused.
TEST_P(TypedLevelX11, ANegativeLevelTypedInADecibelBoxIsTaken) {
    const TypedLevelRow& row = GetParam();
    const std::string picture = ProcessPath(std::string("typed_level_x11_page_") + row.name).string() + ".png";
    const std::string runName = std::string("typed_level_x11_") + row.name;
    PanelRun run(name_, runName, 0, PageScript("HeadPhoneVol", picture, {}));
    const std::optional<std::pair<int, int>> page = AwaitPage(run, picture);
    ASSERT_TRUE(page.has_value()) << "the panel never showed the page";
    const Window main = AwaitMainWindow();
    // A message box is taller than a tooltip.
    constexpr int kTallerThanATip = 40;
    const int windowsBefore = ViewableWindowsTallerThan(display(), kTallerThanATip);
    // The keyboard goes where the pointer is (no window manager here) and
    // to the window given the focus; the click gives the box the panel's.
    const int boxX = page->first + kLeftdBLeft + kdBWidth / 2, boxY = page->second + kLeftdBTop + kdBHeight / 2;
    MovePointer(display(), boxX, boxY);
    XSetInputFocus(display(), main, RevertToPointerRoot, CurrentTime);
    ASSERT_TRUE(AwaitFocusOn(main)) << "the main window did not take the keyboard";
    ClickAt(display(), boxX, boxY);
    if (row.lockNumbers) LockNumbers(display());
    // Over the box's text: from its end, as many backspaces as it holds.
    constexpr int kBoxLength = 8;
    PressKey(display(), XK_End);
    for (int i = 0; i < kBoxLength; ++i) PressKey(display(), XK_BackSpace);
    std::vector<KeySym> keys = row.keys;
    keys.push_back(row.enter);
    const KeySym missing = TypeKeysyms(display(), keys);
    ASSERT_EQ(missing, NoSymbol) << "no key for 0x" << std::hex << missing;

    const std::filesystem::path state = ProcessPath(runName) / "state";
    const std::string leftLevel = "1 VolumeControl 00000000";
    std::map<std::string, std::string> kept;
    EXPECT_TRUE(Eventually([&] {
        kept = KeptValuesUnder(state);
        return kept.count(leftLevel) == 1 && kept[leftLevel] == "-5.5";
    })) << "kept: " << ::testing::PrintToString(kept);
    EXPECT_EQ(ViewableWindowsTallerThan(display(), kTallerThanATip), windowsBefore)
        << "a message box showed; windows:" << ViewableWindows(display());
    run.child()->Signal(SIGTERM);
    EXPECT_EQ(run.child()->Wait(), 143);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TypedLevelX11,
    ::testing::Values(TypedLevelRow{"MainBlock", KeysOf(U"-5.5"), XK_Return, false},
                      TypedLevelRow{"Keypad", {XK_KP_Subtract, XK_KP_5, XK_KP_Decimal, XK_KP_5}, XK_KP_Enter, true}),
    [](const auto& row) { return std::string(row.param.name); });

// Presses the key with Control held.
void PressWithControl(Display* display, KeySym key) {
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    PressKey(display, key);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XSync(display, False);
}

// Another program's text on the X clipboard is pasted with Ctrl+V into a
// dB box, through the box's own filter (a letter refuses the whole paste),
// and taken as the level; the box's Ctrl+C puts its text on the X
// clipboard, where another program reads it.
TEST_F(PanelX11, ALevelPastesFromAnotherProgramAndCopiesBackToIt) {
    const std::string picture = ProcessPath("clipboard_x11_page").string() + ".png";
    PanelRun run(name_, "clipboard_x11", 0, PageScript("HeadPhoneVol", picture, {}));
    const std::optional<std::pair<int, int>> page = AwaitPage(run, picture);
    ASSERT_TRUE(page.has_value()) << "the panel never showed the page";
    const Window main = AwaitMainWindow();
    const int boxX = page->first + kLeftdBLeft + kdBWidth / 2, boxY = page->second + kLeftdBTop + kdBHeight / 2;
    MovePointer(display(), boxX, boxY);
    XSetInputFocus(display(), main, RevertToPointerRoot, CurrentTime);
    ASSERT_TRUE(AwaitFocusOn(main)) << "the main window did not take the keyboard";
    ClickAt(display(), boxX, boxY);
    constexpr int kBoxLength = 8;
    PressKey(display(), XK_End);
    for (int i = 0; i < kBoxLength; ++i) PressKey(display(), XK_BackSpace);
    {
        ClipboardOwner letters(name_, {{"UTF8_STRING", "UTF8_STRING", "-3x5"}});
        ASSERT_TRUE(letters.Owns());
        PressWithControl(display(), XK_v);
        ASSERT_TRUE(Eventually([&] { return letters.Answered() > 0; })) << "the panel never asked for the text";
    }
    {
        ClipboardOwner level(name_, {{"UTF8_STRING", "UTF8_STRING", "-3.5"}});
        ASSERT_TRUE(level.Owns());
        PressWithControl(display(), XK_v);
        PressKey(display(), XK_Return);
        const std::filesystem::path state = ProcessPath("clipboard_x11") / "state";
        const std::string leftLevel = "1 VolumeControl 00000000";
        std::map<std::string, std::string> kept;
        EXPECT_TRUE(Eventually([&] {
            kept = KeptValuesUnder(state);
            return kept.count(leftLevel) == 1 && kept[leftLevel] == "-3.5";
        })) << "kept: " << ::testing::PrintToString(kept);
    }
    // The owner is gone: only the panel's Copy puts the level back, as the
    // box shows it once entered.
    PressWithControl(display(), XK_a);
    PressWithControl(display(), XK_c);
    Converted copied;
    EXPECT_TRUE(Eventually([&] { return (copied = ConvertClipboard(display(), "UTF8_STRING")).bytes == "-3.50"; }))
        << "read: " << copied.bytes;
    run.child()->Signal(SIGTERM);
    EXPECT_EQ(run.child()->Wait(), 143);
}

}  // namespace lists_tray_keys_x11
