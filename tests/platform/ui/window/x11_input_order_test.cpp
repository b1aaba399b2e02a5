// X input meets the machine's windows as the window's thread has left them,
// however far behind that thread is. The machine and its X presenter run in
// this process on a virtual X server; this test's thread owns the windows
// and is held (it takes nothing from its queue) while the X server delivers
// a window manager's restore, clicks, keys and the wheel; only once all of
// it has reached the machine (a close sent last has been posted) does the
// thread go on, and its windows must then hear everything in the server's
// order, routed as their own handling of what came before left them.
// Skips where Xvfb or the X test extension is missing.
// The machine's headers before Xlib's, whose macros (Status, None) would
// trip them.
#include "platform/ui/window_system.h"
#include "tests/platform/ui/window/layered_picture.h"
#include "tests/platform/ui/window/x11_machine_test.h"

#include <X11/keysym.h>
#include <stdlib.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace x11_test;

// The two windows side by side: A is a program's window (the window
// manager's to minimise and restore), B a popup the machine places itself.
enum class Which { A, B };
constexpr RECT kRectA{100, 100, 400, 300}, kRectB{450, 100, 750, 300};

// What a window heard, of the messages these rows follow.
struct Heard {
    Which window;
    UINT message;
    WPARAM wParam;  // the system command, the key; 0 for the mouse's messages
    bool operator==(const Heard&) const = default;
};

void PrintTo(const Heard& heard, std::ostream* out) {
    *out << (heard.window == Which::A ? "A " : "B ") << "0x" << std::hex << heard.message << " " << heard.wParam
         << std::dec;
}

// Publishes an opaque picture of one colour (0xAARRGGBB) over the whole window.
void Publish(HWND hwnd, std::uint32_t pixel) {
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    ui::testing::Picture picture(rect.right - rect.left, rect.bottom - rect.top, pixel);
    picture.Publish(hwnd, POINT{rect.left, rect.top});
}

class X11InputOrder : public X11MachineTest {
public:
    void SetUp() override {
        StartScreen();
        if (!ScreenStarted()) return;
        a_ = Popup(kRectA, WS_EX_LAYERED, nullptr, WS_POPUP | WS_VISIBLE | WS_SYSMENU | WS_MINIMIZEBOX);
        b_ = Popup(kRectB, WS_EX_LAYERED);
        Publish(a_, 0xFFC82828u);
        Publish(b_, 0xFF2828C8u);
        for (HWND hwnd : {a_, b_}) {
            Log().SetHandler(hwnd, [](HWND, UINT message, WPARAM wParam, LPARAM) { return KeptAtClose(message, wParam); });
        }
        SetActiveWindow(a_);
        Pump();
        ASSERT_NE(xA_ = AwaitXWindow(kRectA), 0u) << "A never showed on the X screen";
        ASSERT_NE(xB_ = AwaitXWindow(kRectB), 0u) << "B never showed on the X screen";
    }

    // The close sent last is noted, and the window stays.
    static std::optional<LRESULT> KeptAtClose(UINT message, WPARAM wParam) {
        if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) return 0;
        return std::nullopt;
    }

    HWND Of(Which which) const { return which == Which::A ? a_ : b_; }
    static POINT Centre(const RECT& rect) { return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}; }

    // The viewable X window that stands where the machine put that window.
    Window AwaitXWindow(const RECT& rect) {
        Window found = 0;
        Eventually([&] {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            XQueryTree(display(), DefaultRootWindow(display()), &root, &parent, &children, &count);
            for (unsigned i = 0; i < count && found == 0; ++i) {
                const XWindowState state = StateOf(display(), children[i]);
                if (state.viewable && state.x == rect.left && state.y == rect.top &&
                    state.width == rect.right - rect.left)
                    found = children[i];
            }
            if (children != nullptr) XFree(children);
            return found != 0;
        });
        return found;
    }

    // Whether this thread's queue holds that message, looked at without
    // taking anything from it.
    bool Queued(UINT message, std::optional<WPARAM> wParam = std::nullopt) {
        ui::WindowSystem& system = ui::Windows();
        std::lock_guard guard(system.lock());
        for (const ui::QueuedMessage& entry : system.QueueOf(ui::testing::CurrentThreadIdForTest()).posted)
            if (entry.msg.message == message && (!wParam || entry.msg.wParam == *wParam)) return true;
        return false;
    }

    // The window manager's close, sent to A after everything else: once the
    // presenter has posted it, it has handed the machine all before it.
    bool AwaitEverythingQueued() {
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = xA_;
        close.xclient.message_type = XInternAtom(display(), "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = static_cast<long>(XInternAtom(display(), "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(display(), xA_, False, NoEventMask, &close);
        XSync(display(), False);
        return Eventually([&] { return Queued(WM_SYSCOMMAND, SC_CLOSE); });
    }

    // What the windows heard of the system commands, the buttons, the keys
    // and the wheel, in order.
    std::vector<Heard> HeardInOrder() {
        std::vector<Heard> heard;
        for (const ui::testing::Delivered& entry : Log().Entries()) {
            const Which which = entry.hwnd == a_ ? Which::A : Which::B;
            switch (entry.message) {
                case WM_SYSCOMMAND: heard.push_back({which, entry.message, entry.wParam & 0xFFF0}); break;
                case WM_KEYDOWN: heard.push_back({which, entry.message, entry.wParam}); break;
                case WM_LBUTTONDOWN:
                case WM_LBUTTONUP:
                case WM_MOUSEWHEEL: heard.push_back({which, entry.message, 0}); break;
                default: break;
            }
        }
        return heard;
    }

    // The window's own answer to a press (a skinned control's): it takes
    // the capture, and lets it go at the release.
    void CaptureOnPress(Which which) {
        Log().SetHandler(Of(which), [](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_LBUTTONDOWN) SetCapture(hwnd);
            if (message == WM_LBUTTONUP) ReleaseCapture();
            return KeptAtClose(message, wParam);
        });
    }

    // A's answer to a press is slow: while it runs, the person drags over
    // B and lets go there, and the release reaches the machine; only then
    // does A take the capture, as a skinned control does.
    void SlowPressInA() {
        Log().SetHandler(a_, [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_LBUTTONDOWN) {
                const POINT to = Centre(kRectB);
                MovePointer(display(), to.x, to.y);
                PressButton(display(), Button1, false);
                EXPECT_TRUE(Eventually([&] { return Queued(WM_LBUTTONUP); })) << "the release never reached the machine";
                SetCapture(hwnd);
            }
            if (message == WM_LBUTTONUP) ReleaseCapture();
            return KeptAtClose(message, wParam);
        });
    }

    HWND a_ = nullptr, b_ = nullptr;
    Window xA_ = 0, xB_ = 0;
};

// One way for the thread to fall behind the screen: what its windows are
// made to do first (the thread still taking its messages), what the X
// server then delivers while the thread is held, and what the windows must
// hear once it goes on, the close sent last among it.
struct HeldThreadRow {
    const char* name;
    std::function<void(X11InputOrder&)> before;
    std::function<void(X11InputOrder&, Display*)> screen;
    std::vector<Heard> heard;
};

void PrintTo(const HeldThreadRow& row, std::ostream* out) { *out << row.name; }

class HeldThread : public X11InputOrder, public ::testing::WithParamInterface<HeldThreadRow> {};

// The machine minimises A; the screen shows it no more.
void MinimiseA(X11InputOrder& test) {
    ShowWindow(test.Of(Which::A), SW_MINIMIZE);
    EXPECT_TRUE(Eventually([&] { return !StateOf(test.display(), test.xA_).viewable; })) << "A stayed on the screen";
}

// The window manager maps A again (its restore), and a person clicks it as
// soon as it shows.
void RestoreAndClickA(X11InputOrder& test, Display* display) {
    XMapWindow(display, test.xA_);
    XSync(display, False);
    ASSERT_TRUE(Eventually([&] { return StateOf(display, test.xA_).viewable; })) << "A was not mapped again";
    const POINT at = X11InputOrder::Centre(kRectA);
    ClickAt(display, at.x, at.y);
}

// Pressed on A, dragged over B and let go there.
void DragFromAToB(X11InputOrder&, Display* display) {
    const POINT from = X11InputOrder::Centre(kRectA), to = X11InputOrder::Centre(kRectB);
    MovePointer(display, from.x, from.y);
    PressButton(display, Button1, true);
    MovePointer(display, to.x, to.y);
    PressButton(display, Button1, false);
}

void PressA(X11InputOrder&, Display* display) {
    const POINT at = X11InputOrder::Centre(kRectA);
    MovePointer(display, at.x, at.y);
    PressButton(display, Button1, true);
}

void ClickB(Display* display) {
    const POINT at = X11InputOrder::Centre(kRectB);
    ClickAt(display, at.x, at.y);
}

void ClickBThenTypeK(X11InputOrder&, Display* display) {
    ClickB(display);
    const KeyCode code = XKeysymToKeycode(display, XK_k);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
}

void ClickBThenTurnTheWheel(X11InputOrder&, Display* display) {
    ClickB(display);
    PressButton(display, Button5, true);
    PressButton(display, Button5, false);
}

constexpr Heard kClose{Which::A, WM_SYSCOMMAND, SC_CLOSE};

const HeldThreadRow kHeldThreadRows[] = {
    // The restore is posted to the thread as the window manager's command;
    // a click routed before the thread had handled it met A minimised.
    {"AClickRightAfterTheWindowManagersRestore", &MinimiseA, &RestoreAndClickA,
     {{Which::A, WM_SYSCOMMAND, SC_RESTORE}, {Which::A, WM_LBUTTONDOWN, 0}, {Which::A, WM_LBUTTONUP, 0}, kClose}},
    // A takes the capture as it handles the press: the release belongs to
    // it, wherever the pointer went meanwhile.
    {"AReleaseAfterAPressWhoseHandlerTakesTheCapture", [](X11InputOrder& test) { test.CaptureOnPress(Which::A); },
     &DragFromAToB, {{Which::A, WM_LBUTTONDOWN, 0}, {Which::A, WM_LBUTTONUP, 0}, kClose}},
    // The same with the thread inside the press's handler as the release
    // comes (the close, sent before the handler ran, comes first).
    {"AReleaseWhileThePressIsStillBeingHandled", [](X11InputOrder& test) { test.SlowPressInA(); }, &PressA,
     {{Which::A, WM_LBUTTONDOWN, 0}, kClose, {Which::A, WM_LBUTTONUP, 0}}},
    // The click activates B and gives it the keyboard as the thread takes
    // it: the key and the wheel after it are B's.
    {"AKeyAfterAClickThatMovesTheFocus", nullptr, &ClickBThenTypeK,
     {{Which::B, WM_LBUTTONDOWN, 0}, {Which::B, WM_LBUTTONUP, 0}, {Which::B, WM_KEYDOWN, 'K'}, kClose}},
    {"AWheelAfterAClickThatMovesTheFocus", nullptr, &ClickBThenTurnTheWheel,
     {{Which::B, WM_LBUTTONDOWN, 0}, {Which::B, WM_LBUTTONUP, 0}, {Which::B, WM_MOUSEWHEEL, 0}, kClose}},
};

TEST_P(HeldThread, TheWindowsHearTheScreensInputAsTheirThreadLeftThem) {
    const HeldThreadRow& row = GetParam();
    if (row.before) row.before(*this);
    Pump();
    Log().Clear();
    // Held from here: nothing is taken from the queue until all is there.
    row.screen(*this, display());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(AwaitEverythingQueued()) << "the window manager's close never reached the machine";
    Pump();
    EXPECT_EQ(HeardInOrder(), row.heard);
}

INSTANTIATE_TEST_SUITE_P(X11, HeldThread, ::testing::ValuesIn(kHeldThreadRows),
                         [](const auto& row) { return std::string(row.param.name); });

// Whoever acted on the screen and then waits for the screen's input finds
// it in the machine at once, with the window manager's commands sent
// before it: a test that tells the program to go on after its clicks can
// rely on the program taking them first.
TEST_F(X11InputOrder, AwaitingTheScreensInputFindsItQueued) {
    const POINT at = Centre(kRectB);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ClickAt(display(), at.x, at.y);
        ui::AwaitScreenInput(machine_);
        EXPECT_TRUE(Queued(WM_LBUTTONDOWN) && Queued(WM_LBUTTONUP)) << "the click is not in the machine yet";
        Pump();
    }
}

}  // namespace
