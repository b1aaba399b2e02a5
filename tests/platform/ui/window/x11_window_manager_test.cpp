// What a window manager does to the program's windows, and what the program
// asks of it. The machine and its X presenter run in this process on a
// virtual X server, and this test's thread owns a program's window:
// - a window the screen moves (a window manager at a client's request, as
//   `xdotool windowmove` asks it, or another client where no manager runs)
//   stands there in the machine too: it hears the move as the system's own
//   move with the mouse, a click at its new place reaches it there, a
//   redraw that comes before the machine has followed does not put it back,
//   and the machine's own later move still reaches the screen;
// - an activation the screen meets after a person brought another program
//   forward (a late first show, on a busy machine) asks the manager for
//   nothing: the other program stays in front with the keyboard; one that
//   follows a second start of the program (a person's launch) brings the
//   window to the front with the keyboard, unless another program came to
//   the front since (the keyboard never having come to the program: a
//   press on its tray icon, or a start).
// Skips where Xvfb or the X test extension is missing. Real time: every
// wait polls for its state.
// The machine's headers before Xlib's, whose macros (Status, None) would
// trip them.
#include "platform/kernel/clock.h"
#include "platform/ui/notify_icon_api.h"
#include "platform/ui/presenter.h"
#include "platform/ui/process.h"
#include "platform/ui/window_system.h"
#include "tests/platform/ui/window/layered_picture.h"
#include "tests/platform/ui/window/window_test_support.h"
#include "tests/platform/ui/window/x11_desktop_stand_ins.h"
#include "tests/platform/ui/window/x11_machine_test.h"
#include "tests/platform/ui/window/x11_pointer.h"

#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>

namespace {

using namespace x11_test;

constexpr RECT kRect{100, 100, 300, 250};
// Where the screen moves it: its centre there lies outside where it was.
constexpr POINT kMovedTo{400, 300};
constexpr std::uint32_t kFirstPicture = 0xFFC82828u, kRedrawn = 0xFF28C828u;
constexpr unsigned long kRedrawnOnScreen = 0x28C828ul;

void Publish(HWND hwnd, std::uint32_t pixel) {
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    ui::testing::Picture picture(rect.right - rect.left, rect.bottom - rect.top, pixel);
    picture.Publish(hwnd, POINT{rect.left, rect.top});
}

// Who moves the window on the screen.
struct MoverRow {
    const char* name;
    bool windowManager;  // the stand-in manager runs and frames the window
};

void PrintTo(const MoverRow& row, std::ostream* out) { *out << row.name; }

class X11WindowManager : public X11MachineTest {
public:
    // The server, the manager when asked for, the presenter and the
    // program's window shown on the screen.
    void Start(bool windowManager) {
        // Before any connection opens: the manager's runs on a thread of its own.
        ASSERT_NE(XInitThreads(), 0);
        StartServer();
        if (!ScreenStarted()) return;
        if (windowManager) {
            manager_.emplace(serverName_);
            ASSERT_TRUE(manager_->Ready());
        }
        StartPresenterOn(serverName_);
        window_ = Popup(kRect, WS_EX_LAYERED, nullptr, WS_POPUP | WS_VISIBLE | WS_SYSMENU | WS_MINIMIZEBOX);
        Publish(window_, kFirstPicture);
        SetActiveWindow(window_);
        Pump();
        ASSERT_TRUE(Eventually([&] { return (xwindow_ = XWindowAt(kRect.left, kRect.top)) != 0; }))
            << "the window never showed on the X screen";
    }

    // The program's viewable X window (in a frame or not) whose top-left
    // stands there; 0 when none.
    Window XWindowAt(int x, int y) {
        const auto at = [&](Window window) {
            const XWindowState state = StateOf(display(), window);
            return state.viewable && state.x == x && state.y == y && state.width == kRect.right - kRect.left;
        };
        if (manager_) {
            for (const MapRecord& record : manager_->MapRequests())
                if (at(record.window)) return record.window;
            return 0;
        }
        Window root = 0, parent = 0, *children = nullptr, found = 0;
        unsigned count = 0;
        XQueryTree(display(), DefaultRootWindow(display()), &root, &parent, &children, &count);
        for (unsigned i = 0; i < count && found == 0; ++i)
            if (at(children[i])) found = children[i];
        if (children != nullptr) XFree(children);
        return found;
    }

    // Whether this thread's queue holds that message, looked at without
    // taking anything from it.
    static bool Queued(UINT message, WPARAM wParam) {
        ui::WindowSystem& system = ui::Windows();
        std::lock_guard guard(system.lock());
        for (const ui::QueuedMessage& entry : system.QueueOf(ui::testing::CurrentThreadIdForTest()).posted)
            if (entry.msg.message == message && (entry.msg.wParam & 0xFFF0) == wParam) return true;
        return false;
    }

    RECT MachineRect() const {
        RECT rect{};
        GetWindowRect(window_, &rect);
        return rect;
    }

    // Where a managed window's frame (or the window) stands in the
    // screen's stack, bottom first; -1 when it is not in it.
    int StackPlace(Window window) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display(), window, &root, &parent, &children, &count)) return -1;
        if (children != nullptr) XFree(children);
        const Window top = parent == root ? window : parent;
        XQueryTree(display(), root, &root, &parent, &children, &count);
        int place = -1;
        for (unsigned i = 0; i < count; ++i)
            if (children[i] == top) place = static_cast<int>(i);
        if (children != nullptr) XFree(children);
        return place;
    }

    bool HasTheKeyboard(Window window) {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display(), &focus, &revert);
        return focus == window;
    }

    // A person clicks another program's window, which the manager brings to
    // the front over `over` with the keyboard; the window takes its clicks
    // (they go no further up, where the manager would take them for the
    // desktop's). Returns once the presenter has read the keyboard's
    // leaving and the machine has heard it.
    void ClickAnotherProgramToTheFront(Window over, Window& other) {
        other = XCreateSimpleWindow(display(), DefaultRootWindow(display()), 500, 350, 200, 150, 0, 0, 0);
        XSelectInput(display(), other, ButtonPressMask);
        XMapWindow(display(), other);
        XSync(display(), False);
        ASSERT_TRUE(Eventually([&] { return StateOf(display(), other).viewable; }));
        ClickAt(display(), 600, 420);
        ASSERT_TRUE(Eventually([&] { return HasTheKeyboard(other) && StackPlace(other) > StackPlace(over); }))
            << "the other program did not come to the front";
        ui::AwaitScreenInput(machine_);
        Pump();
    }

    // The window's dialog shows; a person clicks another program, which the
    // manager brings to the front; only then does the machine activate the
    // dialog (its first show met late).
    void ActivateADialogLateBehindAnotherProgram(HWND& dialog, Window& xdialog, Window& other) {
        dialog = Popup({320, 120, 480, 220}, WS_EX_LAYERED, window_, WS_POPUP | WS_VISIBLE);
        Publish(dialog, kFirstPicture);
        Pump();
        ASSERT_TRUE(Eventually([&] {
            for (const MapRecord& record : manager_->MapRequests())
                if (record.transientFor == xwindow_ && StateOf(display(), record.window).viewable)
                    xdialog = record.window;
            return xdialog != 0;
        })) << "the dialog never showed";
        ClickAnotherProgramToTheFront(xdialog, other);
        if (HasFatalFailure()) return;
        SetActiveWindow(dialog);
        AwaitTheManagerAfterThePresenter();
    }

    // A click on the screen at the middle of the window standing at
    // `topLeft` reaches it (the log is cleared first).
    bool AClickReachesTheWindowAtItsMiddle(POINT topLeft) {
        Log().Clear();
        ClickAt(display(), topLeft.x + (kRect.right - kRect.left) / 2, topLeft.y + (kRect.bottom - kRect.top) / 2);
        return Eventually([&] {
            Pump();
            return !Log().Of(WM_LBUTTONUP).empty();
        });
    }

    // One more look of the presenter's, whose requests the server has then
    // all taken, and the manager after them: a window mapped now is met by
    // the manager after every request before it.
    void AwaitTheManagerAfterThePresenter() {
        ui::AwaitScreenInput(machine_);
        ui::AwaitScreenInput(machine_);
        const Window ping = XCreateSimpleWindow(display(), DefaultRootWindow(display()), 0, 0, 1, 1, 0, 0, 0);
        XMapWindow(display(), ping);
        XSync(display(), False);
        ASSERT_TRUE(Eventually([&] { return StateOf(display(), ping).viewable; }));
    }

    std::optional<StandInWindowManager> manager_;
    HWND window_ = nullptr;
    Window xwindow_ = 0;
};

class X11ScreenPlacement : public X11WindowManager, public ::testing::WithParamInterface<MoverRow> {
public:
    void SetUp() override { Start(GetParam().windowManager); }
};

TEST_P(X11ScreenPlacement, TheMachineFollowsAMoveOnTheScreen) {
    const int width = kRect.right - kRect.left, height = kRect.bottom - kRect.top;
    Log().Clear();
    // Held from here: nothing is taken from the queue until the move is there.
    XMoveWindow(display(), xwindow_, kMovedTo.x, kMovedTo.y);
    XSync(display(), False);
    ASSERT_TRUE(Eventually([&] { return Queued(WM_SYSCOMMAND, SC_MOVE); })) << "the move never reached the machine";

    // Drawn again before the machine has followed: the picture shows where
    // the screen put the window, which stays there.
    Publish(window_, kRedrawn);
    EXPECT_TRUE(Eventually([&] {
        return ScreenPixel(display(), kMovedTo.x + width / 2, kMovedTo.y + height / 2) == kRedrawnOnScreen;
    })) << "the redrawn picture does not show at the new place";
    const XWindowState shown = StateOf(display(), xwindow_);
    EXPECT_EQ(shown.x, kMovedTo.x) << "the window was put back";
    EXPECT_EQ(shown.y, kMovedTo.y) << "the window was put back";

    Pump();
    const RECT moved = MachineRect();
    EXPECT_EQ(moved.left, kMovedTo.x);
    EXPECT_EQ(moved.top, kMovedTo.y);
    EXPECT_EQ(moved.right - moved.left, width);
    const HWND self = window_;
    EXPECT_EQ(Log().Sequence({WM_ENTERSIZEMOVE, WM_MOVING, WM_WINDOWPOSCHANGED, WM_MOVE, WM_EXITSIZEMOVE}),
              (std::vector<std::pair<HWND, UINT>>{{self, WM_ENTERSIZEMOVE},
                                                  {self, WM_MOVING},
                                                  {self, WM_WINDOWPOSCHANGED},
                                                  {self, WM_MOVE},
                                                  {self, WM_EXITSIZEMOVE}}));
    const std::vector<ui::testing::Delivered> moves = Log().Of(WM_MOVE);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].lParam, MAKELPARAM(kMovedTo.x, kMovedTo.y));

    // A click at its new place reaches it there, in its own coordinates.
    EXPECT_TRUE(AClickReachesTheWindowAtItsMiddle(kMovedTo)) << "the click at the new place did not reach the window";
    const std::vector<ui::testing::Delivered> presses = Log().Of(WM_LBUTTONDOWN);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].lParam, MAKELPARAM(width / 2, height / 2));

    // The machine's own move after it reaches the screen.
    SetWindowPos(window_, nullptr, 50, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(Eventually([&] {
        const XWindowState now = StateOf(display(), xwindow_);
        return now.x == 50 && now.y == 60;
    })) << "the machine's own move did not reach the screen";
}

// The window manager refuses the machine's own move (a tiling manager
// does, or most with the window maximised) and tells the window the place
// it keeps, the one it told last: the machine goes back there, where the
// window stands, and a click there reaches it.
TEST_F(X11WindowManager, AMoveTheManagerRefusesLeavesTheMachineWhereTheWindowStands) {
    Start(true);
    if (IsSkipped() || HasFatalFailure()) return;
    XMoveWindow(display(), xwindow_, kMovedTo.x, kMovedTo.y);
    XSync(display(), False);
    ASSERT_TRUE(Eventually([&] {
        Pump();
        return MachineRect().left == kMovedTo.x && MachineRect().top == kMovedTo.y;
    })) << "the machine never followed the manager's placement";

    manager_->RefuseMoves(true);
    SetWindowPos(window_, nullptr, 50, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(Eventually([&] {
        Pump();
        return MachineRect().left == kMovedTo.x && MachineRect().top == kMovedTo.y;
    })) << "the machine kept the place the manager refused";
    const XWindowState shown = StateOf(display(), xwindow_);
    EXPECT_EQ(shown.x, kMovedTo.x);
    EXPECT_EQ(shown.y, kMovedTo.y);
    EXPECT_TRUE(AClickReachesTheWindowAtItsMiddle(kMovedTo)) << "a click where the window stands did not reach it";
}

INSTANTIATE_TEST_SUITE_P(X11, X11ScreenPlacement,
                         ::testing::Values(MoverRow{"AWindowManagerAtAClientsRequest", true},
                                           MoverRow{"AnotherClientWithNoWindowManager", false}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace

namespace {

// The program's window has the keyboard; a person clicks another program,
// which the manager brings to the front; only then does the machine
// activate its window's dialog (its first show met late). The manager is
// asked for nothing: the other program stays in front with the keyboard.
TEST_F(X11WindowManager, AnActivationMetAfterAPersonWentToAnotherProgramRaisesNothing) {
    Start(true);
    if (IsSkipped() || HasFatalFailure()) return;
    HWND dialog = nullptr;
    Window xdialog = 0, other = 0;
    ActivateADialogLateBehindAnotherProgram(dialog, xdialog, other);
    if (HasFatalFailure()) return;
    EXPECT_GT(StackPlace(other), StackPlace(xdialog)) << "the dialog rose over the other program";
    EXPECT_GT(StackPlace(other), StackPlace(xwindow_)) << "the window rose over the other program";
}

// The window goes off the screen and comes back while its dialog stays
// there (the screen met the hide and the show apart, and made the window
// again): the dialog names the new window to the manager, which keeps it
// over that one; a dialog that still named the old one would stand
// anywhere, and go nowhere with its owner.
TEST_F(X11WindowManager, ADialogWhoseWindowCameBackNamesItsNewOne) {
    Start(true);
    if (IsSkipped() || HasFatalFailure()) return;
    const HWND dialog = Popup({320, 120, 480, 220}, WS_EX_LAYERED, window_, WS_POPUP | WS_VISIBLE);
    Publish(dialog, kFirstPicture);
    Pump();
    Window xdialog = 0;
    ASSERT_TRUE(Eventually([&] {
        for (const MapRecord& record : manager_->MapRequests())
            if (record.transientFor == xwindow_ && StateOf(display(), record.window).viewable) xdialog = record.window;
        return xdialog != 0;
    })) << "the dialog never showed";
    const Window before = xwindow_;
    ShowWindow(window_, SW_HIDE);
    Pump();
    ASSERT_TRUE(Eventually([&] { return XWindowAt(kRect.left, kRect.top) == 0; })) << "the window stayed on the screen";
    ShowWindow(window_, SW_SHOWNA);
    Pump();
    Window after = 0;
    ASSERT_TRUE(Eventually([&] { return (after = XWindowAt(kRect.left, kRect.top)) != 0; }))
        << "the window never came back";
    ASSERT_NE(after, before) << "the screen kept the window: nothing to tell";
    EXPECT_TRUE(Eventually([&] {
        Window owner = 0;
        return XGetTransientForHint(display(), xdialog, &owner) && owner == after;
    })) << "the dialog still names the window that is gone";
    EXPECT_TRUE(Eventually([&] { return StackPlace(xdialog) > StackPlace(after); }))
        << "the dialog stayed under its window";
}

// A person starts the program again while another program has the
// keyboard: the start is theirs, and the first program's window, which the
// second start activates, comes to the front with the keyboard.
TEST_F(X11WindowManager, ASecondStartBringsTheWindowOverAnotherProgram) {
    Start(true);
    if (IsSkipped() || HasFatalFailure()) return;
    Window other = 0;
    ClickAnotherProgramToTheFront(xwindow_, other);
    if (HasFatalFailure()) return;
    ASSERT_NE(GetActiveWindow(), window_) << "the machine never heard the keyboard leave";
    ui::Process second(machine_);
    ASSERT_TRUE(second.StartProgram());
    SetForegroundWindow(window_);
    EXPECT_TRUE(Eventually([&] { return HasTheKeyboard(xwindow_) && StackPlace(xwindow_) > StackPlace(other); }))
        << "the second start did not bring the window over the other program";
}

// The machine activates its window's dialog late, after a person went to
// another program, and the screen keeps the other program in front; then
// the person starts the program again, which asks for the same dialog: it
// comes to the front with the keyboard, though the machine had activated
// it already.
TEST_F(X11WindowManager, ASecondStartAfterARefusedActivationBringsTheWindowForward) {
    Start(true);
    if (IsSkipped() || HasFatalFailure()) return;
    HWND dialog = nullptr;
    Window xdialog = 0, other = 0;
    ActivateADialogLateBehindAnotherProgram(dialog, xdialog, other);
    if (HasFatalFailure()) return;
    ASSERT_GT(StackPlace(other), StackPlace(xdialog)) << "the late activation raised the dialog";
    Pump();
    ui::Process second(machine_);
    ASSERT_TRUE(second.StartProgram());
    SetForegroundWindow(dialog);
    EXPECT_TRUE(Eventually([&] { return HasTheKeyboard(xdialog) && StackPlace(xdialog) > StackPlace(other); }))
        << "the second start did not bring the dialog over the other program";
}

// How a person acts in the program while another program keeps the keyboard.
struct ActRow {
    const char* name;
    bool trayPress;  // else a start of the program in the machine
};

void PrintTo(const ActRow& row, std::ostream* out) { *out << row.name; }

class X11ActedThenAnotherProgramInFront : public X11WindowManager, public ::testing::WithParamInterface<ActRow> {};

// Another program has the keyboard; a person acts in the program without
// it coming here; then a person brings a third program to the front; only
// then does the machine activate its window. The act is over: the third
// program stays in front with the keyboard.
TEST_P(X11ActedThenAnotherProgramInFront, AnActivationAfterwardsRaisesNothing) {
    Start(true);
    if (IsSkipped() || HasFatalFailure()) return;
    const int screenHeight = DisplayHeight(display(), DefaultScreen(display()));
    std::optional<StandInSystemTray> tray;
    Window icon = 0;
    if (GetParam().trayPress) {
        tray.emplace(serverName_, screenHeight);
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        data.hWnd = window_;
        data.uID = 1;
        data.uFlags = NIF_MESSAGE;
        data.uCallbackMessage = WM_APP + 1;
        ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
        ASSERT_TRUE(Eventually([&] { return (icon = tray->DockedIcon()) != 0 && StateOf(display(), icon).viewable; }))
            << "the tray icon never docked";
    }
    Window first = 0;
    ClickAnotherProgramToTheFront(xwindow_, first);
    if (HasFatalFailure()) return;
    if (GetParam().trayPress) {
        ClickAt(display(), StandInSystemTray::kHeight / 2, screenHeight - StandInSystemTray::kHeight / 2);
    } else {
        ui::Process second(machine_);
        ASSERT_TRUE(second.StartProgram());
    }
    // The presenter has read the act, the keyboard still with the first program.
    ui::AwaitScreenInput(machine_);
    ASSERT_TRUE(HasTheKeyboard(first));
    Window third = 0;
    ClickAnotherProgramToTheFront(first, third);
    if (HasFatalFailure()) return;
    SetActiveWindow(window_);
    AwaitTheManagerAfterThePresenter();
    if (HasFatalFailure()) return;
    EXPECT_GT(StackPlace(third), StackPlace(xwindow_)) << "the window rose over the program in front";
    EXPECT_FALSE(HasTheKeyboard(xwindow_)) << "the window took the keyboard from the program in front";
}

INSTANTIATE_TEST_SUITE_P(X11, X11ActedThenAnotherProgramInFront,
                         ::testing::Values(ActRow{"APressOnTheTrayIcon", true},
                                           ActRow{"AStartOfTheProgram", false}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
