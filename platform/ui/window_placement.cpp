// Showing, ordering, moving and sizing windows, and their coordinates.
#include <algorithm>
#include <cassert>
#include <vector>

#include "platform/ui/layered_window.h"
#include "platform/ui/window_system.h"

using ui::Window;
using ui::Windows;
using ui::WindowSystem;

namespace {

// The window to activate when `leaving` stops being active: its owner when
// that is visible, else the frontmost other visible enabled top-level window.
HWND NextToActivate(WindowSystem& system, HWND leaving) {
    Window* window = system.Find(leaving);
    if (window != nullptr && window->owner != nullptr && system.IsVisibleDeep(window->owner) &&
        system.IsEnabledDeep(window->owner)) {
        return window->owner;
    }
    for (HWND candidate : system.TopLevelOrder()) {
        Window* other = system.Find(candidate);
        if (candidate == leaving || other == nullptr || other->destroying) continue;
        if ((other->style & (WS_VISIBLE | WS_DISABLED | WS_MINIMIZE)) != WS_VISIBLE) continue;
        if ((other->exStyle & WS_EX_NOACTIVATE) != 0) continue;
        return candidate;
    }
    return nullptr;
}

void HandOnActivation(HWND hwnd) {
    WindowSystem& system = Windows();
    HWND next = nullptr;
    {
        std::lock_guard guard(system.lock());
        if (system.input.active != hwnd) return;
        next = NextToActivate(system, hwnd);
    }
    ui::ActivateTopLevel(next, WA_ACTIVE, false);
}

// The windows `owner` owns that its minimising hides (the visible ones) or
// its restoring shows again (those it hid), front to back.
std::vector<HWND> OwnedFollowers(HWND owner, bool opening) {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    std::vector<HWND> followers;
    for (HWND top : system.TopLevelOrder()) {
        const Window* window = system.Find(top);
        if (window == nullptr || window->destroying || window->owner != owner) continue;
        if (opening ? window->hiddenWithOwner : (window->style & WS_VISIBLE) != 0) followers.push_back(top);
    }
    return followers;
}

// Windows hides the windows a window owns while it is minimised, and the
// windows those own, and shows again at its restore the ones it hid: each
// hears WM_SHOWWINDOW with SW_PARENTCLOSING or SW_PARENTOPENING, and the
// default window procedure hides or shows it. Ownership has no cycles
// that SetWindowLongPtr could not make: the depth is bounded all the same.
void OwnedWindowsFollow(HWND owner, bool opening, int depth = 0) {
    if (depth > ui::kDeepestOwnership) return;
    for (HWND follower : OwnedFollowers(owner, opening)) {
        SendMessageW(follower, WM_SHOWWINDOW, opening ? TRUE : FALSE, opening ? SW_PARENTOPENING : SW_PARENTCLOSING);
        OwnedWindowsFollow(follower, opening, depth + 1);
    }
}

}  // namespace

namespace ui {

void ForgetInputState(HWND hwnd) {
    WindowSystem& system = Windows();
    bool releaseCapture = false;
    bool dropFocus = false;
    {
        std::lock_guard guard(system.lock());
        auto within = [&](HWND other) {
            for (Window* up = system.Find(other); up != nullptr; up = system.Find(up->parent)) {
                if (up->handle == hwnd) return true;
            }
            return false;
        };
        releaseCapture = system.input.capture != nullptr && within(system.input.capture);
        dropFocus = system.input.focus != nullptr && within(system.input.focus);
        if (system.input.mouseLeaveTracked != nullptr && within(system.input.mouseLeaveTracked)) {
            system.input.mouseLeaveTracked = nullptr;
        }
        if (system.input.drag.hwnd == hwnd) system.input.drag = SystemDrag{};
        if (system.input.lastDownWindow == hwnd) system.input.lastDownWindow = nullptr;
    }
    if (releaseCapture) ReleaseCapture();
    HandOnActivation(hwnd);
    if (dropFocus) {
        std::lock_guard guard(system.lock());
        system.input.focus = nullptr;
    }
}

void MoveAsDragged(HWND hwnd, POINT to) {
    RECT rect{};
    if (!GetWindowRect(hwnd, &rect)) return;
    RECT moving{to.x, to.y, to.x + (rect.right - rect.left), to.y + (rect.bottom - rect.top)};
    SendMessageW(hwnd, WM_MOVING, 0, reinterpret_cast<LPARAM>(&moving));
    SetWindowPos(hwnd, nullptr, moving.left, moving.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace ui

BOOL ShowWindow(HWND hwnd, int command) {
    WindowSystem& system = Windows();
    bool wasVisible = false;
    bool topLevel = false;
    bool minimized = false;
    {
        std::lock_guard guard(system.lock());
        Window* window = system.Find(hwnd);
        if (window == nullptr || window->handle == system.desktop()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasVisible = (window->style & WS_VISIBLE) != 0;
        topLevel = system.IsTopLevel(*window);
        minimized = (window->style & WS_MINIMIZE) != 0;
    }
    switch (command) {
        case SW_HIDE:
            if (wasVisible) {
                SendMessageW(hwnd, WM_SHOWWINDOW, FALSE, 0);
                SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
                if (topLevel) HandOnActivation(hwnd);
            }
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMINNOACTIVE: {
            if (!wasVisible) SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
            if (!minimized && topLevel) OwnedWindowsFollow(hwnd, false);
            if (!minimized) {
                std::lock_guard guard(system.lock());
                Window* window = system.Find(hwnd);
                window->restoreRect = window->rect;
                window->style |= WS_MINIMIZE;
            }
            // A minimised window is parked far off the screen.
            SetWindowPos(hwnd, nullptr, -32000, -32000, 0, 0,
                         SWP_SHOWWINDOW | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            if (topLevel) HandOnActivation(hwnd);
            break;
        }
        case SW_SHOWNORMAL:
        case SW_SHOW:
        case SW_SHOWNA:
        case SW_SHOWNOACTIVATE:
        case SW_RESTORE:
        case SW_SHOWDEFAULT: {
            if (!wasVisible) SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
            UINT flags = SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE;
            const bool activate = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE && topLevel;
            if (!activate) flags |= SWP_NOACTIVATE | SWP_NOZORDER;
            RECT restore{};
            const bool restoring = minimized && command != SW_SHOW && command != SW_SHOWNA;
            if (restoring) {
                std::lock_guard guard(system.lock());
                Window* window = system.Find(hwnd);
                window->style &= ~WS_MINIMIZE;
                restore = window->restoreRect;
                flags &= ~(SWP_NOMOVE | SWP_NOSIZE);
            }
            SetWindowPos(hwnd, HWND_TOP, restore.left, restore.top, restore.right - restore.left,
                         restore.bottom - restore.top, flags);
            if (restoring && topLevel) OwnedWindowsFollow(hwnd, true);
            break;
        }
        default:
            // Maximising has no meaning for the borderless windows served here.
            SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
            assert(false && "ShowWindow: command not supported");
            return FALSE;
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    WindowSystem& system = Windows();
    WINDOWPOS position{hwnd, insertAfter, x, y, width, height, flags};
    bool activate = false;
    bool changed = false;
    bool repaint = false;
    {
        std::lock_guard guard(system.lock());
        Window* window = system.Find(hwnd);
        if (window == nullptr || window->handle == system.desktop()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        RECT rect = window->rect;
        if ((flags & SWP_NOMOVE) == 0) {
            rect = RECT{x, y, x + (rect.right - rect.left), y + (rect.bottom - rect.top)};
        }
        if ((flags & SWP_NOSIZE) == 0) {
            rect.right = rect.left + std::max(width, 0);
            rect.bottom = rect.top + std::max(height, 0);
        }
        position.x = rect.left;
        position.y = rect.top;
        position.cx = rect.right - rect.left;
        position.cy = rect.bottom - rect.top;
        const bool moved = rect.left != window->rect.left || rect.top != window->rect.top;
        const bool sized = rect.right - rect.left != window->rect.right - window->rect.left ||
                           rect.bottom - rect.top != window->rect.bottom - window->rect.top;
        if (!moved) position.flags |= SWP_NOMOVE;
        if (!sized) position.flags |= SWP_NOSIZE;
        window->rect = rect;
        const bool appears = (flags & SWP_SHOWWINDOW) != 0 && (window->style & WS_VISIBLE) == 0;
        if ((flags & SWP_SHOWWINDOW) != 0) window->style |= WS_VISIBLE;
        if ((flags & SWP_HIDEWINDOW) != 0) window->style &= ~WS_VISIBLE;
        if ((flags & SWP_NOZORDER) == 0) {
            if (system.IsTopLevel(*window) && insertAfter == HWND_TOPMOST) window->exStyle |= WS_EX_TOPMOST;
            if (system.IsTopLevel(*window) && insertAfter == HWND_NOTOPMOST) window->exStyle &= ~WS_EX_TOPMOST;
            system.RaiseInZOrder(hwnd, insertAfter);
        }
        activate = (flags & SWP_NOACTIVATE) == 0 && system.IsTopLevel(*window) &&
                   (window->style & WS_VISIBLE) != 0 && (window->exStyle & WS_EX_NOACTIVATE) == 0 &&
                   system.input.active != hwnd;
        changed = moved || sized || (flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW)) != 0 || (flags & SWP_NOZORDER) == 0;
        // A window that appears, or that changes size while it shows, is
        // painted anew, all of it: its picture is not kept across a change
        // of size.
        repaint = (appears || sized) && (window->style & WS_VISIBLE) != 0 && (flags & SWP_NOREDRAW) == 0 &&
                  !ui::IsPublishedLayered(*window);
        system.NotifyChanged(hwnd);
    }
    // Invalidated whole, its background erased before the call returns (a
    // window that draws itself in WM_ERASEBKGND and only validates in
    // WM_PAINT relies on it); its WM_PAINT follows through the queue.
    if (repaint) RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ERASENOW);
    if (changed) SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&position));
    if (activate) ui::ActivateTopLevel(hwnd, WA_ACTIVE, false);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : SWP_NOREDRAW));
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    if (rect == nullptr) return FALSE;
    return ui::ReadWindow<BOOL>(hwnd, FALSE, [&](WindowSystem& system, Window& window) {
        *rect = system.ScreenRect(window);
        return TRUE;
    });
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    if (rect == nullptr) return FALSE;
    return ui::ReadWindow<BOOL>(hwnd, FALSE, [&](WindowSystem&, Window& window) {
        *rect = RECT{0, 0, window.rect.right - window.rect.left, window.rect.bottom - window.rect.top};
        return TRUE;
    });
}

namespace {

BOOL ShiftByClientOrigin(HWND hwnd, LPPOINT point, LONG sign) {
    if (point == nullptr) return FALSE;
    return ui::ReadWindow<BOOL>(hwnd, FALSE, [&](WindowSystem& system, Window& window) {
        const POINT origin = ui::ClientOriginOnScreen(system, window);
        point->x += sign * origin.x;
        point->y += sign * origin.y;
        return TRUE;
    });
}

}  // namespace

BOOL ClientToScreen(HWND hwnd, LPPOINT point) { return ShiftByClientOrigin(hwnd, point, 1); }
BOOL ScreenToClient(HWND hwnd, LPPOINT point) { return ShiftByClientOrigin(hwnd, point, -1); }
