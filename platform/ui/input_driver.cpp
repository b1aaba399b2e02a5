#include "platform/ui/input_driver.h"

#include <cstdlib>

#include "platform/ui/ime_api.h"
#include "platform/ui/window_system.h"

namespace ui {

namespace {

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

WPARAM MouseKeyFlags(const InputState& input) {
    WPARAM flags = 0;
    if (input.keys[VK_LBUTTON] & 0x80) flags |= MK_LBUTTON;
    if (input.keys[VK_RBUTTON] & 0x80) flags |= MK_RBUTTON;
    if (input.keys[VK_MBUTTON] & 0x80) flags |= MK_MBUTTON;
    if (input.keys[VK_SHIFT] & 0x80) flags |= MK_SHIFT;
    if (input.keys[VK_CONTROL] & 0x80) flags |= MK_CONTROL;
    return flags;
}

void SetAsyncKey(InputState& input, int virtualKey, bool down) {
    BYTE& state = input.keys[virtualKey & 0xFF];
    if (down && (state & 0x80) == 0) state ^= 0x01;
    state = static_cast<BYTE>(down ? (state | 0x80) : (state & ~0x80));
}

// Posts one mouse message where the window system would send it. Lock held.
void RouteMouse(WindowSystem& system, UINT message, POINT screen) {
    InputState& input = system.input;
    input.cursor = screen;
    const HWND under = system.HitTest(screen);
    if (input.mouseLeaveTracked != nullptr && under != input.mouseLeaveTracked) {
        PostInputMessage(input.mouseLeaveTracked, WM_MOUSELEAVE, 0, 0, screen);
        input.mouseLeaveTracked = nullptr;
    }
    const HWND target = input.capture != nullptr ? input.capture : under;
    Window* window = system.Find(target);
    if (window == nullptr) return;
    const POINT origin = ClientOriginOnScreen(system, *window);
    const POINT client{screen.x - origin.x, screen.y - origin.y};
    if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN) {
        const DWORD now = GetTickCountValue();
        const bool dblclk = (window->windowClass->style & CS_DBLCLKS) != 0 && input.lastDownMessage == message &&
                            input.lastDownWindow == target && now - input.lastDownTime <= system.doubleClickMs &&
                            std::abs(screen.x - input.lastDownPoint.x) <= 2 &&
                            std::abs(screen.y - input.lastDownPoint.y) <= 2;
        input.lastDownMessage = dblclk ? 0 : message;
        input.lastDownWindow = target;
        input.lastDownTime = now;
        input.lastDownPoint = screen;
        if (dblclk) message += 2;  // WM_xBUTTONDBLCLK follows WM_xBUTTONDOWN by two
    }
    PostInputMessage(target, message, MouseKeyFlags(input), MAKELPARAM(client.x, client.y), screen);
}

}  // namespace

void InputDriver::MoveTo(POINT screen) {
    kernel::MachineScope scope(machine_);
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    RouteMouse(system, WM_MOUSEMOVE, screen);
}

void InputDriver::Button(MouseButton button, bool down, POINT screen) {
    kernel::MachineScope scope(machine_);
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    if (screen.x != system.input.cursor.x || screen.y != system.input.cursor.y) {
        RouteMouse(system, WM_MOUSEMOVE, screen);
    }
    const ButtonRow& row = RowOf(button);
    SetAsyncKey(system.input, row.virtualKey, down);
    RouteMouse(system, down ? row.down : row.up, screen);
}

void InputDriver::Press(MouseButton button, POINT screen) { Button(button, true, screen); }
void InputDriver::Release(MouseButton button, POINT screen) { Button(button, false, screen); }

void InputDriver::Click(MouseButton button, POINT screen) {
    Press(button, screen);
    Release(button, screen);
}

void InputDriver::Wheel(int delta, POINT screen) {
    kernel::MachineScope scope(machine_);
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    system.input.cursor = screen;
    HWND target = system.input.focus != nullptr ? system.input.focus : system.HitTest(screen);
    if (target == nullptr) return;
    const WPARAM wParam = MAKEWPARAM(MouseKeyFlags(system.input), static_cast<WORD>(static_cast<SHORT>(delta)));
    PostInputMessage(target, WM_MOUSEWHEEL, wParam, MAKELPARAM(screen.x, screen.y), screen);
}

void InputDriver::KeyDown(int virtualKey) {
    kernel::MachineScope scope(machine_);
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    const bool wasDown = (system.input.keys[virtualKey & 0xFF] & 0x80) != 0;
    SetAsyncKey(system.input, virtualKey, true);
    const bool alt = (system.input.keys[VK_MENU] & 0x80) != 0 && (system.input.keys[VK_CONTROL] & 0x80) == 0;
    HWND target = system.input.focus != nullptr ? system.input.focus : system.input.active;
    if (target == nullptr) return;
    const LPARAM lParam = 1 | (wasDown ? (1 << 30) : 0) | (alt ? (1 << 29) : 0);
    PostInputMessage(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<WPARAM>(virtualKey), lParam,
                     system.input.cursor);
}

void InputDriver::KeyUp(int virtualKey) {
    kernel::MachineScope scope(machine_);
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    SetAsyncKey(system.input, virtualKey, false);
    const bool alt = (system.input.keys[VK_MENU] & 0x80) != 0 && (system.input.keys[VK_CONTROL] & 0x80) == 0;
    HWND target = system.input.focus != nullptr ? system.input.focus : system.input.active;
    if (target == nullptr) return;
    const LPARAM lParam = static_cast<LPARAM>(1 | (1u << 30) | (1u << 31) | (alt ? (1u << 29) : 0));
    PostInputMessage(target, alt || virtualKey == VK_MENU ? WM_SYSKEYUP : WM_KEYUP, static_cast<WPARAM>(virtualKey),
                     lParam, system.input.cursor);
}

void InputDriver::PressKey(int virtualKey) {
    KeyDown(virtualKey);
    KeyUp(virtualKey);
}

void InputDriver::TypeCharacter(WCHAR character) {
    kernel::MachineScope scope(machine_);
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    HWND target = system.input.focus != nullptr ? system.input.focus : system.input.active;
    if (target == nullptr) return;
    PostInputMessage(target, WM_CHAR, character, 1, system.input.cursor);
}

void InputDriver::ComposeIme(const std::u16string& text) {
    kernel::MachineScope scope(machine_);
    WindowSystem& system = Windows();
    HWND target = nullptr;
    {
        std::lock_guard guard(system.lock());
        target = system.input.focus != nullptr ? system.input.focus : system.input.active;
    }
    if (target == nullptr) return;
    SetImeResultString(machine_, target, text);
    std::lock_guard guard(system.lock());
    PostInputMessage(target, WM_IME_STARTCOMPOSITION, 0, 0, system.input.cursor);
    PostInputMessage(target, WM_IME_COMPOSITION, text.empty() ? 0 : text[0], GCS_RESULTSTR, system.input.cursor);
    PostInputMessage(target, WM_IME_ENDCOMPOSITION, 0, 0, system.input.cursor);
}

void InputDriver::MoveForeground(HWND topLevel) {
    kernel::MachineScope scope(machine_);
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    const HWND active = system.input.active;
    if (topLevel != nullptr ? active != nullptr : active == nullptr) return;
    PostInputMessage(topLevel != nullptr ? topLevel : active, WM_ACTIVATEAPP, topLevel != nullptr ? TRUE : FALSE, 0,
                     system.input.cursor);
}

}  // namespace ui
