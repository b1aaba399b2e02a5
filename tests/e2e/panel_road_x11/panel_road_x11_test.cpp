// The panel as a person sees it: the host runs it on a virtual X server,
// where the X presenter shows its main window, and the X screen shows the
// headless road's pictures (its goldens) at the road's points: the start
// page and the gain-control page.
#include "tests/e2e/panel_road_x11/panel_x11_screen.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

#include "tests/fakes/golden_image.h"

namespace {

using namespace x11_test;

const std::filesystem::path kGoldens = ORV_PANEL_ROAD_GOLDENS;

TEST_F(PanelRoadX11, TheXScreenShowsTheHeadlessPicturesAtTheRoadsPoints) {
    const std::optional<ui::Snapshot> start = golden::LoadPng((kGoldens / "start.png").string());
    const std::optional<ui::Snapshot> agc = golden::LoadPng((kGoldens / "agc.png").string());
    ASSERT_TRUE(start.has_value() && agc.has_value()) << "the panel road's goldens are missing";
    Display* display = ScreenDisplay();
    const std::string& name = name_;

    // Each page stays until the test has compared the screen and says so
    // with a file of the page's name.
    const std::filesystem::path folder = ProcessPath("panel_road_x11");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path script = folder / "panel_road_x11.script";
    const auto doneFlag = [&](const char* page) { return folder / ("panel_road_x11_" + std::string(page) + ".done"); };
    for (const char* page : {"start", "agc"}) std::filesystem::remove(doneFlag(page));
    {
        std::ofstream file(script);
        file << "snapshot " << (folder / "panel_road_x11_start.png").string() << "\nawait "
             << doneFlag("start").string() << "\npage MicInAGC\nsnapshot "
             << (folder / "panel_road_x11_agc.png").string() << "\nawait " << doneFlag("agc").string() << "\nexit\n";
    }
    // A panel that has welcomed its user before: no welcome message stands
    // over the pages the road compares.
    const std::filesystem::path state = folder / "panel_road_x11_state";
    std::filesystem::remove_all(state);
    const std::filesystem::path appData = state / "panel-machine" / "C" / "ProgramData" / "Orvanta RGB 7.1";
    std::filesystem::create_directories(appData);
    std::ofstream(appData / "setting.ini", std::ios::binary) << "[Setting]\r\nWelcomeMsg=0\r\n";
    Child panel({ORVHOST_PROGRAM, "--state", state.string(), "panel", "--script", script.string()},
                {"DISPLAY=" + name}, 1);
    ASSERT_TRUE(panel.Started());
    ASSERT_EQ(panel.WaitForLine("panel: started"), "panel: started on the X screen (the tray menu's Exit, Ctrl-C or SIGTERM ends it)");

    const struct {
        const char* page;
        const ui::Snapshot& golden;
    } pages[] = {{"start", *start}, {"agc", *agc}};
    for (const auto& each : pages) {
        SCOPED_TRACE(each.page);
        ASSERT_NE(panel.WaitForLine("panel: snapshot"), "") << "the panel never reached the page";
        std::optional<std::pair<int, int>> place;
        ASSERT_TRUE(Eventually([&] { return (place = FindWindowOfSize(display, each.golden.width, each.golden.height)).has_value(); }))
            << "the main window never showed on the X screen";
        std::string difference;
        int compared = 0;
        EXPECT_TRUE(Eventually([&] {
            difference = FirstDifference(display, place->first, place->second, each.golden, compared);
            return difference.empty();
        })) << difference;
        // Most of the window is opaque: the comparison covers it.
        const int points = ((each.golden.width + kPointStep - 1) / kPointStep) *
                           ((each.golden.height + kPointStep - 1) / kPointStep);
        EXPECT_GT(compared, points / 2) << "of " << points;
        std::ofstream(doneFlag(each.page)) << "compared\n";
    }
    EXPECT_NE(panel.WaitForLine("panel: ended"), "");
    EXPECT_EQ(panel.Wait(), 0);
    std::filesystem::remove_all(folder);
}

// The mapped top-level window whose title (both forms) is `title` and whose
// class is `program`; 0 when none.
Window FindWindowNamed(Display* display, const std::string& title, const std::string& program) {
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    for (Window window : TopLevelWindows(display)) {
        const bool named = TitleOf(display, window) == title;
        XClassHint hint{};
        const bool classed = XGetClassHint(display, window, &hint) && hint.res_class != nullptr &&
                             program == hint.res_class;
        if (hint.res_name != nullptr) XFree(hint.res_name);
        if (hint.res_class != nullptr) XFree(hint.res_class);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* utf8 = nullptr;
        const bool netNamed = XGetWindowProperty(display, window, netName, 0, 256, False, AnyPropertyType, &type,
                                                 &format, &items, &after, &utf8) == Success &&
                              utf8 != nullptr && title == std::string(reinterpret_cast<char*>(utf8), items);
        if (utf8 != nullptr) XFree(utf8);
        if (named && classed && netNamed) return window;
    }
    return 0;
}

// A person finds the panel's window by its title and program; SIGTERM then
// ends the panel at once through its own exit, its settings written.
TEST_F(PanelRoadX11, TheWindowIsFoundByItsTitleAndClassAndSigtermEndsThePanelCleanly) {
    Display* display = ScreenDisplay();
    const std::string& name = name_;

    const std::filesystem::path state = ProcessPath("panel_road_x11_signal");
    std::filesystem::remove_all(state);
    Child panel({ORVHOST_PROGRAM, "--state", state.string(), "panel"}, {"DISPLAY=" + name}, 1);
    ASSERT_TRUE(panel.Started());
    ASSERT_NE(panel.WaitForLine("panel: started"), "");
    EXPECT_TRUE(Eventually([&] { return FindWindowNamed(display, "Orvanta RGB 7.1", "Orvanta RGB 7.1") != 0; }))
        << "no window with the panel's title and class";
    panel.Signal(SIGTERM);
    EXPECT_EQ(panel.Wait(), 143);
    EXPECT_TRUE(std::filesystem::exists(SettingsFile(state)));
    std::filesystem::remove_all(state);
}


// The folder of a panel that has welcomed its user before, with the tray
// setting given: its setting.ini written before the start.
std::filesystem::path PanelState(const std::string& name, int systemTray) {
    const std::filesystem::path state = ProcessPath(name);
    std::filesystem::remove_all(state);
    WriteWelcomedSettings(state, systemTray);
    return state;
}

// The panel started on the display with that state folder; null when it
// did not start.
std::unique_ptr<Child> StartPanel(const std::string& display, const std::filesystem::path& state) {
    auto panel = std::make_unique<Child>(std::vector<std::string>{ORVHOST_PROGRAM, "--state", state.string(), "panel"},
                                         std::vector<std::string>{"DISPLAY=" + display}, 1);
    if (!panel->Started() || panel->WaitForLine("panel: started").empty()) return nullptr;
    return panel;
}

// A panel started on the display in a fresh state folder of its own; the
// folder goes when the run does, however the test ends.
struct PanelRun {
    PanelRun(const std::string& display, const std::string& name, int systemTray)
        : state(PanelState(name, systemTray)), child(StartPanel(display, state)) {}
    ~PanelRun() {
        child.reset();
        std::filesystem::remove_all(state);
    }
    PanelRun(const PanelRun&) = delete;
    PanelRun& operator=(const PanelRun&) = delete;

    const std::filesystem::path state;
    std::unique_ptr<Child> child;
};

// The viewable top-level windows that are neither of these: the tray's menu.
Window FindOtherViewableWindow(Display* display, Window main, Window tray) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        if (children[i] == main || children[i] == tray) continue;
        if (StateOf(display, children[i]).viewable) found = children[i];
    }
    if (children != nullptr) XFree(children);
    return found;
}

constexpr const char* kPanelTitle = "Orvanta RGB 7.1";

// The panel's main window once it shows; 0 when it never does.
Window AwaitMainWindow(Display* display) {
    Window main = 0;
    const bool shown = Eventually([&] {
        main = FindWindowNamed(display, kPanelTitle, kPanelTitle);
        return main != 0 && StateOf(display, main).viewable;
    });
    return shown ? main : 0;
}
constexpr const char* kTrayTip = "Orvanta RGB 7.1 headset";
// Where the skin's minimise and close buttons lie in the main window.
constexpr int kMinimizeButtonX = 630, kCloseButtonX = 686, kTitleButtonsY = 18;

// A person minimises the panel with its own button and gets it back as a
// window manager gives it back (mapping it again); closes it to the tray,
// gets it back with a double click on the tray's icon, and ends it from the
// icon's menu. Each step waits for the X state it needs.
TEST_F(PanelRoadX11, MinimiseRestoreCloseToTheTrayAndBack) {
    Display* display = ScreenDisplay();
    if (!HasXTest(display)) GTEST_SKIP() << "the X server has no XTEST extension";
    XSetErrorHandler(&IgnoreXErrors);
    PanelRun run(name_, "panel_road_x11_tray", 1);
    ASSERT_NE(run.child, nullptr) << "the panel did not start";
    Child& panel = *run.child;
    Window main = AwaitMainWindow(display);
    ASSERT_NE(main, 0u) << "the main window never showed";
    const XWindowState shown = StateOf(display, main);

    // Minimised: the same X window, unmapped, not destroyed.
    ClickAt(display, shown.x + kMinimizeButtonX, shown.y + kTitleButtonsY);
    EXPECT_TRUE(Eventually([&] {
        const XWindowState now = StateOf(display, main);
        return now.exists && !now.viewable;
    })) << "minimising did not unmap the window, or destroyed it";
    // Mapped again, as a window manager restores it: the panel is back where
    // it was, and its own close button answers there.
    XMapWindow(display, main);
    EXPECT_TRUE(Eventually([&] {
        const XWindowState now = StateOf(display, main);
        return now.viewable && now.x == shown.x && now.y == shown.y;
    }));

    // Close with the tray on: the window goes, the tray's icon stands in a
    // small window of its own (no system tray runs here), the panel runs on.
    Window tray = 0;
    ClickAt(display, shown.x + kCloseButtonX, shown.y + kTitleButtonsY);
    ASSERT_TRUE(Eventually([&] {
        tray = FindWindowNamed(display, kTrayTip, kPanelTitle);
        return !StateOf(display, main).viewable && tray != 0 && StateOf(display, tray).viewable;
    })) << "the window did not close to the tray";

    // A double click on the icon restores the window.
    const XWindowState icon = StateOf(display, tray);
    ClickAt(display, icon.x + icon.width / 2, icon.y + icon.height / 2, Button1, 2);
    main = AwaitMainWindow(display);
    ASSERT_NE(main, 0u) << "the tray's icon did not restore the window";

    // A right click opens the icon's menu at the pointer; its last item ends
    // the panel.
    ClickAt(display, icon.x + icon.width / 2, icon.y + icon.height / 2, Button3);
    Window menu = 0;
    ASSERT_TRUE(Eventually([&] { return (menu = FindOtherViewableWindow(display, main, tray)) != 0; }))
        << "no menu opened";
    const XWindowState menuState = StateOf(display, menu);
    // The menu's frame (1) and margin (4), then half an item (22).
    ClickAt(display, menuState.x + menuState.width / 2, menuState.y + menuState.height - 1 - 4 - 11);
    EXPECT_NE(panel.WaitForLine("panel: ended"), "") << "the menu's exit did not end the panel";
    EXPECT_EQ(panel.Wait(), 0);
    EXPECT_FALSE(StateOf(display, tray).exists) << "the tray's icon outlived the panel";
}

// The window manager's close is the window's own: with the tray off it ends
// the program, its settings written.
TEST_F(PanelRoadX11, TheWindowManagersCloseEndsThePanelWhenTheTrayIsOff) {
    Display* display = ScreenDisplay();
    XSetErrorHandler(&IgnoreXErrors);
    PanelRun run(name_, "panel_road_x11_close", 0);
    ASSERT_NE(run.child, nullptr) << "the panel did not start";
    Child& panel = *run.child;
    Window main = AwaitMainWindow(display);
    ASSERT_NE(main, 0u);
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = main;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, main, False, NoEventMask, &close);
    XSync(display, False);
    EXPECT_NE(panel.WaitForLine("panel: ended"), "");
    EXPECT_EQ(panel.Wait(), 0);
    EXPECT_TRUE(std::filesystem::exists(SettingsFile(run.state)));
}

// With a system tray on the screen (this test holds its selection) the
// icon asks to be docked there, as the freedesktop protocol says, instead
// of standing alone; a tray that starts later takes the icon standing alone.
class TrayDocking : public PanelRoadX11 {
protected:
    // Takes the tray's selection; with `announce`, tells the root window's
    // listeners as a starting tray does.
    Window BecomeSystemTray(bool announce) {
        Display* display = ScreenDisplay();
        const Window tray = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
        const Atom selection = XInternAtom(display, name.c_str(), False);
        XSetSelectionOwner(display, selection, tray, CurrentTime);
        if (announce) {
            XEvent manager{};
            manager.xclient.type = ClientMessage;
            manager.xclient.window = DefaultRootWindow(display);
            manager.xclient.message_type = XInternAtom(display, "MANAGER", False);
            manager.xclient.format = 32;
            manager.xclient.data.l[0] = CurrentTime;
            manager.xclient.data.l[1] = static_cast<long>(selection);
            manager.xclient.data.l[2] = static_cast<long>(tray);
            XSendEvent(display, DefaultRootWindow(display), False, StructureNotifyMask, &manager);
        }
        XSync(display, False);
        return tray;
    }

    // The icon's window from the dock request that reaches the tray; 0 when none came.
    Window AwaitDockRequest(Window tray) {
        Display* display = ScreenDisplay();
        const Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
        XEvent request{};
        const bool came = Eventually([&] {
            while (XPending(display) > 0) {
                XNextEvent(display, &request);
                if (request.type == ClientMessage && request.xclient.message_type == opcode) return true;
            }
            return false;
        });
        if (!came) return 0;
        EXPECT_EQ(request.xclient.window, tray);
        EXPECT_EQ(request.xclient.data.l[1], 0) << "SYSTEM_TRAY_REQUEST_DOCK";
        return static_cast<Window>(request.xclient.data.l[2]);
    }

    // The icon's window as a tray finds it: named, unmapped until embedded,
    // asking to be mapped then.
    void ExpectDockable(Window icon) {
        Display* display = ScreenDisplay();
        EXPECT_TRUE(StateOf(display, icon).exists);
        EXPECT_FALSE(StateOf(display, icon).viewable) << "the tray maps it when it embeds it";
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* info = nullptr;
        const Atom xembedInfo = XInternAtom(display, "_XEMBED_INFO", False);
        ASSERT_EQ(XGetWindowProperty(display, icon, xembedInfo, 0, 2, False, xembedInfo, &type, &format, &items,
                                     &after, &info),
                  Success);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(items, 2u);
        EXPECT_EQ(reinterpret_cast<long*>(info)[1] & 1, 1) << "XEMBED_MAPPED";
        XFree(info);
        char* name = nullptr;
        EXPECT_TRUE(XFetchName(display, icon, &name) && name != nullptr && std::string(name) == kTrayTip);
        if (name != nullptr) XFree(name);
    }
};

TEST_F(TrayDocking, ARunningSystemTrayIsAskedToDockTheIcon) {
    XSetErrorHandler(&IgnoreXErrors);
    const Window tray = BecomeSystemTray(false);
    PanelRun run(name_, "panel_road_x11_dock", 1);
    ASSERT_NE(run.child, nullptr) << "the panel did not start";
    Child& panel = *run.child;
    const Window icon = AwaitDockRequest(tray);
    ASSERT_NE(icon, 0u) << "no dock request reached the system tray";
    ExpectDockable(icon);
    EXPECT_EQ(FindWindowNamed(ScreenDisplay(), kTrayTip, kPanelTitle), icon) << "one icon window, the docked one";
    panel.Signal(SIGTERM);
    EXPECT_EQ(panel.Wait(), 143);
}

TEST_F(TrayDocking, ASystemTrayThatStartsLaterTakesTheIconStandingAlone) {
    Display* display = ScreenDisplay();
    XSetErrorHandler(&IgnoreXErrors);
    PanelRun run(name_, "panel_road_x11_late_dock", 1);
    ASSERT_NE(run.child, nullptr) << "the panel did not start";
    Child& panel = *run.child;
    Window alone = 0;
    ASSERT_TRUE(Eventually([&] {
        alone = FindWindowNamed(display, kTrayTip, kPanelTitle);
        return alone != 0 && StateOf(display, alone).viewable;
    })) << "the icon never stood alone";
    const Window tray = BecomeSystemTray(true);
    const Window icon = AwaitDockRequest(tray);
    ASSERT_NE(icon, 0u) << "the starting tray got no dock request";
    ExpectDockable(icon);
    EXPECT_FALSE(StateOf(display, alone).exists) << "the window standing alone stays";
    panel.Signal(SIGTERM);
    EXPECT_EQ(panel.Wait(), 143);
}

}  // namespace
