/*
 * Turns screen events into window messages and keeps the machine's shared InputState in step.
 * RouteScreenInput looks the event's kind up in kRoutes; the function found there updates keys or
 * cursor, picks the target window and posts to it. InputDriver's gestures build an event and route
 * it at once through Route, while Deliver queues it for the receiving window's thread. The routing
 * functions need the window system's lock, which Route, Deliver and TypeCharacter take after
 * entering the machine's scope.
 */
#include "platform/ui/input_driver.h"

#include <cstdlib>

#include "platform/ui/ime_api.h"
#include "platform/ui/window_system.h"

namespace ui {

namespace {

// Ties a button to its slot in the key state and to its pair of messages; the double-click message
// is derived from the down message in RouteMouse.
struct ButtonRow {
    MouseButton button;
    int virtualKey;
    UINT down;
    UINT up;
};

constexpr ButtonRow kButtons[] = {
    {MouseButton::Left, VK_LBUTTON, WM_LBUTTONDOWN, WM_LBUTTONUP},
    {MouseButton::Right, VK_RBUTTON, WM_RBUTTONDOWN, WM_RBUTTONUP},
    {MouseButton::Middle, VK_MBUTTON, WM_MBUTTONDOWN, WM_MBUTTONUP},
};

const ButtonRow& RowOf(MouseButton button) {
    for (const ButtonRow& row : kButtons) {
        if (row.button == button) return row;
    }
    std::abort();
}

// Tests only the 0x80 bit, which means held; the 0x01 toggle bit plays no part. Left button with
// Shift gives 0x0001 | 0x0004 = 0x0005.
WPARAM MouseKeyFlags(const InputState& input) {
    WPARAM flags = 0;
    if (input.keys[VK_LBUTTON] & 0x80) flags |= MK_LBUTTON;
    if (input.keys[VK_RBUTTON] & 0x80) flags |= MK_RBUTTON;
    if (input.keys[VK_MBUTTON] & 0x80) flags |= MK_MBUTTON;
    if (input.keys[VK_SHIFT] & 0x80) flags |= MK_SHIFT;
    if (input.keys[VK_CONTROL] & 0x80) flags |= MK_CONTROL;
    return flags;
}

void SetAsyncKey(InputState& input, int virtualKey, bool down) { SetKeyState(input.keys, virtualKey, down); }

// Posts one mouse message where the window system would send it. Lock held.
void RouteMouse(WindowSystem& system, UINT message, POINT screen, DWORD time) {
    InputState& input = system.input;
    input.cursor = screen;
    const HWND under = system.HitTest(screen);
    // The test uses the window under the pointer even while another has the capture. Tracking ends
    // with the one message, so a window that wants the next leave must call TrackMouseEvent again.
    if (input.mouseLeaveTracked != nullptr && under != input.mouseLeaveTracked) {
        PostInputMessage(input.mouseLeaveTracked, WM_MOUSELEAVE, 0, 0, screen, time);
        input.mouseLeaveTracked = nullptr;
    }
    const HWND target = input.capture != nullptr ? input.capture : under;
    Window* window = system.Find(target);
    // With no target nothing is posted, but the cursor and the leave tracking have already been
    // brought up to date.
    if (window == nullptr) return;
    const POINT origin = ClientOriginOnScreen(system, *window);
    // With the capture held the point may lie outside the window: screen (90, 50) against an
    // origin of (100, 40) gives (-10, 10).
    const POINT client{screen.x - origin.x, screen.y - origin.y};
    if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN) {
        // A double click needs the same button and window, the time limit, and at most 2 pixels of
        // movement on each axis. The unsigned subtraction survives the tick count's wrap: from
        // 0xFFFFFFF0 to 0x10 is 32 ms.
        const bool dblclk = (window->windowClass->style & CS_DBLCLKS) != 0 && input.lastDownMessage == message &&
                            input.lastDownWindow == target && time - input.lastDownTime <= system.doubleClickMs &&
                            std::abs(screen.x - input.lastDownPoint.x) <= 2 &&
                            std::abs(screen.y - input.lastDownPoint.y) <= 2;
        // Cleared after a double click so that a third quick press starts over: down, double
        // click, down. Otherwise every further press would count as another double click.
        input.lastDownMessage = dblclk ? 0 : message;
        input.lastDownWindow = target;
        input.lastDownTime = time;
        input.lastDownPoint = screen;
        if (dblclk) message += 2;  // WM_xBUTTONDBLCLK follows WM_xBUTTONDOWN by two
    }
    PostInputMessage(target, message, MouseKeyFlags(input), MAKELPARAM(client.x, client.y), screen, time);
}

void RouteButton(WindowSystem& system, const ScreenInput& event) {
    // A button event at a new point is preceded by a move there. It is posted before the key state
    // changes, so the move still carries the old button flags.
    if (event.screen.x != system.input.cursor.x || event.screen.y != system.input.cursor.y) {
        RouteMouse(system, WM_MOUSEMOVE, event.screen, event.time);
    }
    const ButtonRow& row = RowOf(event.button);
    const bool down = event.kind == ScreenInput::Kind::ButtonDown;
    // Set before routing because MouseKeyFlags reads it: a press includes its own button in
    // wParam, a release no longer does.
    SetAsyncKey(system.input, row.virtualKey, down);
    RouteMouse(system, down ? row.down : row.up, event.screen, event.time);
}

void RouteWheel(WindowSystem& system, const ScreenInput& event) {
    // Sets the cursor directly, so the wheel posts no WM_MOUSEMOVE and triggers no leave message.
    system.input.cursor = event.screen;
    // The capture is not consulted. The message keeps screen coordinates, unlike the button and
    // move messages, which carry client ones.
    HWND target = system.input.focus != nullptr ? system.input.focus : system.HitTest(event.screen);
    if (target == nullptr) return;
    // The delta goes in the high word as a signed 16-bit value, so -120 is stored as 0xFF88.
    const WPARAM wParam =
        MAKEWPARAM(MouseKeyFlags(system.input), static_cast<WORD>(static_cast<SHORT>(event.value)));
    PostInputMessage(target, WM_MOUSEWHEEL, wParam, MAKELPARAM(event.screen.x, event.screen.y), event.screen,
                     event.time);
}

void RouteKey(WindowSystem& system, const ScreenInput& event) {
    InputState& input = system.input;
    const int virtualKey = event.value;
    const bool down = event.kind == ScreenInput::Kind::KeyDown;
    // Must be read before SetAsyncKey overwrites it; it is how a repeat is told from a first
    // press.
    const bool wasDown = (input.keys[virtualKey & 0xFF] & 0x80) != 0;
    SetAsyncKey(input, virtualKey, down);
    // Read after the update, so pressing Alt itself already counts. Control held with Alt turns
    // this off, and such keys stay ordinary WM_KEYDOWN and WM_KEYUP.
    const bool alt = (input.keys[VK_MENU] & 0x80) != 0 && (input.keys[VK_CONTROL] & 0x80) == 0;
    const HWND target = KeyboardWindow(input);
    // The key state has changed by now even if no window has the keyboard.
    if (target == nullptr) return;
    if (down) {
        // Bit 0 is a repeat count of one, bit 30 says the key was already down and bit 29 that Alt
        // is held: a repeated key under Alt gives 0x60000001.
        const LPARAM lParam = 1 | (wasDown ? (1 << 30) : 0) | (alt ? (1 << 29) : 0);
        PostInputMessage(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<WPARAM>(virtualKey), lParam,
                         input.cursor, event.time, event.typed, event.layoutTyped);
    } else {
        // A release always sets bits 30 and 31, so without Alt it is 0xC0000001. The shifts are
        // unsigned because bit 31 is the sign bit of an int.
        const LPARAM lParam = static_cast<LPARAM>(1 | (1u << 30) | (1u << 31) | (alt ? (1u << 29) : 0));
        // When Alt itself is let go its state is already up and alt is false, so it needs its own
        // test to end as WM_SYSKEYUP.
        PostInputMessage(target, alt || virtualKey == VK_MENU ? WM_SYSKEYUP : WM_KEYUP,
                         static_cast<WPARAM>(virtualKey), lParam, input.cursor, event.time);
    }
}

// The focus window's context holds the result as its thread reads these:
// the result of the next is routed only once the thread comes to it. A
// result is the window's whose context composed it: one a server commits
// after the keyboard went on to another top-level window (a click there
// went ahead of a server slow to commit what it completed) goes to the
// window that composed it, whose focused box takes it; nowhere once that
// window is gone.
void RouteImeResult(WindowSystem& system, const ScreenInput& event) {
    HWND target = KeyboardWindow(system.input);
    if (event.topLevel != nullptr && (target == nullptr || system.TopLevelOf(target) != event.topLevel))
        target = system.Find(event.topLevel) != nullptr ? event.topLevel : nullptr;
    if (target == nullptr) return;
    // Stored before the messages are posted, so the text is there when the window handles them.
    KeepImeResult(system, target, event.text);
    const POINT cursor = system.input.cursor;
    PostInputMessage(target, WM_IME_STARTCOMPOSITION, 0, 0, cursor, event.time);
    // wParam carries only the first UTF-16 unit, or 0 for an empty result; the whole text is read
    // with ImmGetCompositionStringW.
    PostInputMessage(target, WM_IME_COMPOSITION, event.text.empty() ? 0 : event.text[0], GCS_RESULTSTR, cursor,
                     event.time);
    PostInputMessage(target, WM_IME_ENDCOMPOSITION, 0, 0, cursor, event.time);
}

void RouteForeground(WindowSystem& system, const ScreenInput& event) {
    const HWND active = system.input.active;
    const HWND topLevel = event.topLevel;
    // A gain matters only while no window is active, a loss only while one is. The active window
    // is not changed here: MoveForeground in input_state.cpp does that when the thread takes the
    // message.
    if (topLevel != nullptr ? active != nullptr : active == nullptr) return;
    PostInputMessage(topLevel != nullptr ? topLevel : active, WM_ACTIVATEAPP, topLevel != nullptr ? TRUE : FALSE, 0,
                     system.input.cursor, event.time);
}

void RouteMove(WindowSystem& system, const ScreenInput& event) {
    RouteMouse(system, WM_MOUSEMOVE, event.screen, event.time);
}

struct RouteRow {
    ScreenInput::Kind kind;
    // What the input becomes, as far as a queue's filter is concerned (the
    // buttons: the left one's; ScreenInputMessage gives each its own).
    UINT message;
    void (*route)(WindowSystem&, const ScreenInput&);
};

// A new ScreenInput::Kind needs a row here, or RouteOf aborts. Both button kinds share a function,
// as do both key kinds, and those functions look at the kind again.
constexpr RouteRow kRoutes[] = {
    {ScreenInput::Kind::Move, WM_MOUSEMOVE, &RouteMove},
    {ScreenInput::Kind::ButtonDown, WM_LBUTTONDOWN, &RouteButton},
    {ScreenInput::Kind::ButtonUp, WM_LBUTTONUP, &RouteButton},
    {ScreenInput::Kind::Wheel, WM_MOUSEWHEEL, &RouteWheel},
    {ScreenInput::Kind::KeyDown, WM_KEYDOWN, &RouteKey},
    {ScreenInput::Kind::KeyUp, WM_KEYUP, &RouteKey},
    {ScreenInput::Kind::Foreground, WM_ACTIVATEAPP, &RouteForeground},
    {ScreenInput::Kind::ImeResult, WM_IME_STARTCOMPOSITION, &RouteImeResult},
};

const RouteRow& RouteOf(ScreenInput::Kind kind) {
    for (const RouteRow& row : kRoutes) {
        if (row.kind == kind) return row;
    }
    std::abort();
}

}  // namespace

// Bit 0x80 means held and bit 0x01 is the toggle, which flips only when the key goes from up to
// down, so repeats leave it alone. From 0x00, two full presses run 0x81, 0x01, 0x80, 0x00. The
// mask keeps the index inside the 256 entries.
void SetKeyState(BYTE (&keys)[256], int virtualKey, bool down) {
    BYTE& state = keys[virtualKey & 0xFF];
    if (down && (state & 0x80) == 0) state ^= 0x01;
    state = static_cast<BYTE>(down ? (state | 0x80) : (state & ~0x80));
}

void RouteScreenInput(WindowSystem& system, const ScreenInput& input) { RouteOf(input.kind).route(system, input); }

// Records keys and buttons for input that gets no message. Without it, a button let go over a
// vanished window would still show as held in later mouse flags. The cursor is left where it was.
void DropScreenInput(WindowSystem& system, const ScreenInput& input) {
    using Kind = ScreenInput::Kind;
    const bool down = input.kind == Kind::ButtonDown || input.kind == Kind::KeyDown;
    if (input.kind == Kind::ButtonDown || input.kind == Kind::ButtonUp)
        SetAsyncKey(system.input, RowOf(input.button).virtualKey, down);
    if (IsKeyInput(input)) SetAsyncKey(system.input, input.value, down);
}

// Works before the event is routed, so the second press of a double click is still reported as the
// plain down message.
UINT ScreenInputMessage(const ScreenInput& input) {
    if (input.kind == ScreenInput::Kind::ButtonDown || input.kind == ScreenInput::Kind::ButtonUp) {
        const ButtonRow& row = RowOf(input.button);
        return input.kind == ScreenInput::Kind::ButtonDown ? row.down : row.up;
    }
    return RouteOf(input.kind).message;
}

void InputDriver::Route(const ScreenInput& input) {
    kernel::MachineScope scope(machine_);
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    ScreenInput stamped = input;
    // Replaces whatever time the caller set.
    stamped.time = GetTickCountValue();
    RouteScreenInput(system, stamped);
}

void InputDriver::Deliver(HWND received, const ScreenInput& input) {
    kernel::MachineScope scope(machine_);
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    ScreenInput stamped = input;
    // Stamped on arrival, not when the event is routed; RouteMouse measures double clicks by the
    // event's own time.
    stamped.time = GetTickCountValue();
    PostScreenInput(system, received, stamped);
}

void InputDriver::MoveTo(POINT screen) { Route({.kind = ScreenInput::Kind::Move, .screen = screen}); }

void InputDriver::Press(MouseButton button, POINT screen) {
    Route({.kind = ScreenInput::Kind::ButtonDown, .screen = screen, .button = button});
}

void InputDriver::Release(MouseButton button, POINT screen) {
    Route({.kind = ScreenInput::Kind::ButtonUp, .screen = screen, .button = button});
}

// The lock is let go between the two halves, so another thread may act in between. Two quick
// clicks at one point make a double click where the window's class asks for them.
void InputDriver::Click(MouseButton button, POINT screen) {
    Press(button, screen);
    Release(button, screen);
}

void InputDriver::Wheel(int delta, POINT screen) {
    Route({.kind = ScreenInput::Kind::Wheel, .screen = screen, .value = delta});
}

void InputDriver::KeyDown(int virtualKey) { Route({.kind = ScreenInput::Kind::KeyDown, .value = virtualKey}); }

void InputDriver::KeyUp(int virtualKey) { Route({.kind = ScreenInput::Kind::KeyUp, .value = virtualKey}); }

void InputDriver::PressKey(int virtualKey) {
    KeyDown(virtualKey);
    KeyUp(virtualKey);
}

// Bypasses Route: no key goes down or up and the key state stays as it is. It posts one UTF-16
// unit with a repeat count of 1, so a surrogate pair takes two calls.
void InputDriver::TypeCharacter(WCHAR character) {
    kernel::MachineScope scope(machine_);
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    const HWND target = KeyboardWindow(system.input);
    if (target == nullptr) return;
    PostInputMessage(target, WM_CHAR, character, 1, system.input.cursor);
}

// topLevel stays null, so the result goes to whichever window has the keyboard.
void InputDriver::ComposeIme(const std::u16string& text) { Route({.kind = ScreenInput::Kind::ImeResult, .text = text}); }

void InputDriver::MoveForeground(HWND topLevel) {
    Route({.kind = ScreenInput::Kind::Foreground, .topLevel = topLevel});
}

}  // namespace ui
