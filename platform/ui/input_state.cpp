// The input state: capture, focus, activation, the cursor, key states and
// mouse-leave tracking, and the work done as a thread takes input from its queue.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/ui/display.h"
#include "platform/ui/window_system.h"

using ui::Window;
using ui::Windows;
using ui::WindowSystem;

namespace {

bool IsButtonDown(UINT message) {
    return message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN ||
           message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDBLCLK;
}

bool IsMouse(UINT message) { return message >= WM_MOUSEFIRST && message <= WM_MOUSELAST; }
bool IsKey(UINT message) { return message >= WM_KEYDOWN && message <= WM_SYSKEYUP && message != WM_CHAR &&
                                  message != WM_DEADCHAR && message != WM_SYSCHAR; }

// The thread's own key state follows the input it has taken.
void TrackSynchronousKeys(ui::ThreadQueue& queue, const MSG& msg) {
    if (IsKey(msg.message)) {
        const bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
        ui::SetKeyState(queue.keys, static_cast<int>(msg.wParam & 0xFF), down);
    } else if (IsMouse(msg.message) && msg.message != WM_MOUSEWHEEL && msg.message != WM_MOUSEHWHEEL) {
        const WPARAM flags = msg.wParam;
        ui::SetKeyState(queue.keys, VK_LBUTTON, (flags & MK_LBUTTON) != 0);
        ui::SetKeyState(queue.keys, VK_RBUTTON, (flags & MK_RBUTTON) != 0);
        ui::SetKeyState(queue.keys, VK_MBUTTON, (flags & MK_MBUTTON) != 0);
    }
}

// The frontmost visible, enabled window that `owner` owns, itself or
// through the windows it owns: the dialog that holds it disabled. Lock held.
HWND EnabledPopupOf(WindowSystem& system, HWND owner) {
    for (HWND top : system.TopLevelOrder()) {
        const Window* window = system.Find(top);
        if (window == nullptr || window->destroying ||
            (window->style & (WS_VISIBLE | WS_DISABLED | WS_MINIMIZE)) != WS_VISIBLE)
            continue;
        const Window* up = window;
        for (int depth = 0; up != nullptr && up->owner != nullptr && depth < ui::kDeepestOwnership; ++depth) {
            if (up->owner == owner) return top;
            up = system.Find(up->owner);
        }
    }
    return nullptr;
}

// The foreground moved between the machine and another program (the input
// driver's WM_ACTIVATEAPP, taken by the thread of the window it names): the
// machine's windows are activated or deactivated as Windows does it, unless
// activation changed since the move was seen, and every top-level window of
// the thread hears WM_ACTIVATEAPP. A window that comes back disabled under
// a modal dialog (the screen gave the keyboard to the owner, as a window
// manager restoring it does) hands the activation to that dialog, as
// Windows does: active itself, it would drop every key.
void MoveForeground(const MSG& msg) {
    WindowSystem& system = Windows();
    const bool gained = msg.wParam != FALSE;
    std::vector<HWND> topLevels;
    HWND coming = msg.hwnd;
    {
        std::lock_guard guard(system.lock());
        if (gained ? system.input.active != nullptr : system.input.active != msg.hwnd) return;
        topLevels = system.TopLevelsOfThread(ui::CurrentThreadId());
        if (gained && !system.IsEnabledDeep(coming))
            if (const HWND popup = EnabledPopupOf(system, system.TopLevelOf(coming))) coming = popup;
    }
    if (!gained) ui::ActivateTopLevel(nullptr, WA_INACTIVE, false);
    for (HWND top : topLevels) SendMessageW(top, WM_ACTIVATEAPP, msg.wParam, 0);
    if (gained) ui::ActivateTopLevel(coming, WA_ACTIVE, false);
}

// Activates the top-level window, raised; active already, it is asked for
// again all the same: the screen may have given the keyboard to another
// program, or to the window's owner, while the machine's active window
// stayed, and the new request brings it back.
void ActivateAskingTheScreen(HWND topLevel, WORD how) {
    if (ui::ActivateTopLevel(topLevel, how, true) != topLevel) return;
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    if (system.input.active != topLevel) return;
    ++system.input.activations;
    system.RaiseInZOrder(topLevel, HWND_TOP);
    system.NotifyChanged(topLevel);
}

// A press on a window disabled under a modal dialog brings the dialog
// forward, active, as Windows does (active already, as it mostly is, the
// screen is asked again).
void BringForward(HWND popup) { ActivateAskingTheScreen(popup, WA_CLICKACTIVE); }

}  // namespace

namespace ui {

HWND ActivateTopLevel(HWND hwnd, WORD how, bool raise) {
    WindowSystem& system = Windows();
    HWND old = nullptr;
    {
        std::lock_guard guard(system.lock());
        if (hwnd != nullptr) hwnd = system.TopLevelOf(hwnd);
        old = system.input.active;
        if (hwnd == old) return old;
        system.input.active = hwnd;
        system.input.foreground = hwnd;
        ++system.input.activations;
        if (raise && hwnd != nullptr) system.RaiseInZOrder(hwnd, HWND_TOP);
        if (hwnd != nullptr) system.NotifyChanged(hwnd);
    }
    if (old != nullptr && IsWindow(old)) {
        SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
        SendMessageW(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old)), reinterpret_cast<LPARAM>(hwnd));
    }
    if (hwnd != nullptr) {
        SendMessageW(hwnd, WM_NCACTIVATE, TRUE, 0);
        SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(how, IsIconic(hwnd)), reinterpret_cast<LPARAM>(old));
    }
    // The focus never stays in a window that is no longer active.
    HWND focus = GetFocus();
    if (focus != nullptr && old != nullptr) {
        bool inOld = false;
        {
            std::lock_guard guard(system.lock());
            inOld = system.TopLevelOf(focus) == old && system.input.active != old;
        }
        if (inOld) SetFocus(nullptr);
    }
    return old;
}

bool PreprocessInput(const MSG& msg) {
    if (msg.message == WM_ACTIVATEAPP) {
        MoveForeground(msg);
        return false;
    }
    WindowSystem& system = Windows();
    HWND topLevel = nullptr;
    bool needActivation = false;
    {
        std::unique_lock held(system.lock());
        TrackSynchronousKeys(system.QueueOf(CurrentThreadId()), msg);
        Window* window = system.Find(msg.hwnd);
        if (window == nullptr) return false;
        SystemDrag& drag = system.input.drag;
        if (drag.hwnd != nullptr && drag.hwnd == msg.hwnd && IsMouse(msg.message)) {
            const HWND dragged = drag.hwnd;
            const POINT to{msg.pt.x - drag.grabOffset.x, msg.pt.y - drag.grabOffset.y};
            if (msg.message == WM_MOUSEMOVE) {
                held.unlock();
                MoveAsDragged(dragged, to);
            } else if (msg.message == WM_LBUTTONUP) {
                drag = SystemDrag{};
                held.unlock();
                ReleaseCapture();
                SendMessageW(dragged, WM_EXITSIZEMOVE, 0, 0);
            }
            return false;
        }
        // Input to a disabled window (an owner under a modal dialog) is
        // dropped; a press on it brings its dialog forward.
        topLevel = system.TopLevelOf(msg.hwnd);
        if ((IsMouse(msg.message) || IsKey(msg.message)) && !system.IsEnabledDeep(msg.hwnd)) {
            const Window* top = system.Find(topLevel);
            const bool ownerPressed = IsButtonDown(msg.message) && top != nullptr && (top->style & WS_DISABLED) != 0;
            const HWND popup = ownerPressed ? EnabledPopupOf(system, topLevel) : nullptr;
            held.unlock();
            if (popup != nullptr) BringForward(popup);
            return false;
        }
        Window* top = system.Find(topLevel);
        needActivation = IsButtonDown(msg.message) && topLevel != system.input.active && top != nullptr &&
                         (top->exStyle & WS_EX_NOACTIVATE) == 0;
    }
    if (needActivation) {
        const LRESULT answer = SendMessageW(msg.hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(topLevel),
                                            MAKELPARAM(HTCLIENT, msg.message));
        if (answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT) ActivateTopLevel(topLevel, WA_CLICKACTIVE, true);
        if (answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT) return false;
    }
    if (IsMouse(msg.message) && msg.message != WM_MOUSEWHEEL && msg.message != WM_MOUSEHWHEEL &&
        GetCapture() == nullptr) {
        SendMessageW(msg.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(msg.hwnd), MAKELPARAM(HTCLIENT, msg.message));
    }
    return IsWindow(msg.hwnd) != FALSE;
}

}  // namespace ui

HWND SetCapture(HWND hwnd) {
    WindowSystem& system = Windows();
    HWND old = nullptr;
    {
        std::lock_guard guard(system.lock());
        if (system.Find(hwnd) == nullptr) return nullptr;
        old = system.input.capture;
        system.input.capture = hwnd;
    }
    if (old != nullptr && old != hwnd) SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

BOOL ReleaseCapture() {
    WindowSystem& system = Windows();
    HWND old = nullptr;
    {
        std::lock_guard guard(system.lock());
        old = system.input.capture;
        system.input.capture = nullptr;
    }
    if (old != nullptr) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    return system.input.capture;
}

HWND SetFocus(HWND hwnd) {
    WindowSystem& system = Windows();
    HWND topLevel = nullptr;
    HWND active = nullptr;
    {
        std::lock_guard guard(system.lock());
        if (hwnd != nullptr) {
            Window* window = system.Find(hwnd);
            if (window == nullptr) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            if (!system.IsEnabledDeep(hwnd)) return nullptr;
            topLevel = system.TopLevelOf(hwnd);
        }
        active = system.input.active;
        if (hwnd == system.input.focus) return hwnd;
    }
    // Focusing a window in an inactive top-level window activates that one first.
    if (hwnd != nullptr && topLevel != active) ui::ActivateTopLevel(topLevel, WA_ACTIVE, true);
    HWND old = nullptr;
    {
        std::lock_guard guard(system.lock());
        old = system.input.focus;
        if (old == hwnd) return old;
        system.input.focus = hwnd;
    }
    if (old != nullptr && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd != nullptr && IsWindow(hwnd)) SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus() {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    return system.input.focus;
}

HWND SetActiveWindow(HWND hwnd) {
    if (hwnd != nullptr && !IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return ui::ActivateTopLevel(hwnd, WA_ACTIVE, true);
}

HWND GetActiveWindow() {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    return system.input.active;
}

HWND GetForegroundWindow() {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    return system.input.foreground;
}

BOOL SetForegroundWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) return FALSE;
    HWND topLevel = nullptr;
    {
        WindowSystem& system = Windows();
        std::lock_guard guard(system.lock());
        topLevel = system.TopLevelOf(hwnd);
    }
    // The foreground is the whole screen's: a window active in the machine
    // may stand behind another program there.
    ActivateAskingTheScreen(topLevel, WA_ACTIVE);
    return TRUE;
}

BOOL GetCursorPos(LPPOINT point) {
    if (point == nullptr) return FALSE;
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    *point = system.input.cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    const ui::Display& display = ui::CurrentDisplay();
    const POINT clamped{std::clamp<LONG>(x, 0, display.Width() - 1), std::clamp<LONG>(y, 0, display.Height() - 1)};
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    system.input.cursor = clamped;
    return TRUE;
}

SHORT GetKeyState(int virtualKey) {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    const BYTE state = system.QueueOf(ui::CurrentThreadId()).keys[virtualKey & 0xFF];
    return static_cast<SHORT>(((state & 0x80) != 0 ? 0x8000 : 0) | (state & 0x01));
}

SHORT GetAsyncKeyState(int virtualKey) {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    return (system.input.keys[virtualKey & 0xFF] & 0x80) != 0 ? static_cast<SHORT>(0x8000) : 0;
}

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track) {
    if (track == nullptr || track->cbSize != sizeof(TRACKMOUSEEVENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if ((track->dwFlags & (TME_HOVER | TME_NONCLIENT)) != 0) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);  // only leave tracking is served
        return FALSE;
    }
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    if ((track->dwFlags & TME_QUERY) != 0) {
        const bool tracking = system.input.mouseLeaveTracked != nullptr;
        track->dwFlags = tracking ? TME_LEAVE : 0;
        track->hwndTrack = system.input.mouseLeaveTracked;
        return TRUE;
    }
    Window* window = system.Find(track->hwndTrack);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if ((track->dwFlags & TME_CANCEL) != 0) {
        if (system.input.mouseLeaveTracked == track->hwndTrack) system.input.mouseLeaveTracked = nullptr;
        return TRUE;
    }
    if ((track->dwFlags & TME_LEAVE) == 0) return TRUE;
    // Asked while the pointer is already elsewhere: the leave comes at once.
    if (system.HitTest(system.input.cursor) != track->hwndTrack) {
        ui::PostInputMessage(track->hwndTrack, WM_MOUSELEAVE, 0, 0, system.input.cursor);
        return TRUE;
    }
    system.input.mouseLeaveTracked = track->hwndTrack;
    return TRUE;
}

UINT GetCaretBlinkTime() {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    return system.caretBlinkMs;
}

UINT GetDoubleClickTime() {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    return system.doubleClickMs;
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    const ULONG_PTR id = reinterpret_cast<ULONG_PTR>(name);
    // Only the system's standard cursors exist; programs ship no cursor resources here.
    if (instance != nullptr || !IS_INTRESOURCE(name) || id < 32512 || id > 32651) {
        SetLastError(1814);  // ERROR_RESOURCE_NAME_NOT_FOUND
        return nullptr;
    }
    return reinterpret_cast<HCURSOR>(id);
}

HCURSOR SetCursor(HCURSOR cursor) {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    HCURSOR old = system.input.currentCursor;
    system.input.currentCursor = cursor;
    return old;
}

HCURSOR GetCursor() {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    return system.input.currentCursor;
}

BOOL DestroyCursor(HCURSOR) { return TRUE; }
