// DefWindowProcW: what the system does with a message a window leaves to it.
#include "platform/ui/window_system.h"

using ui::Window;
using ui::Windows;
using ui::WindowSystem;

namespace {

HWND ParentOf(HWND hwnd) {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    Window* window = system.Find(hwnd);
    return window == nullptr ? nullptr : window->parent;
}

LRESULT SetText(HWND hwnd, LPCWSTR text) {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    Window* window = system.Find(hwnd);
    if (window == nullptr) return FALSE;
    window->text = text == nullptr ? std::u16string() : std::u16string(text);
    system.NotifyChanged(hwnd);
    return TRUE;
}

LRESULT GetText(HWND hwnd, WPARAM capacity, LPWSTR buffer) {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    Window* window = system.Find(hwnd);
    if (window == nullptr || buffer == nullptr || capacity == 0) return 0;
    base::CopyBounded(buffer, capacity, window->text);
    return static_cast<LRESULT>(base::WideLength(buffer));
}

// A caption press starts moving the window with the mouse; the moves and
// the release arrive through the queue (see PreprocessInput).
void StartDrag(HWND hwnd, LPARAM screenPoint) {
    WindowSystem& system = Windows();
    HWND topLevel = nullptr;
    {
        std::lock_guard guard(system.lock());
        topLevel = system.TopLevelOf(hwnd);
        Window* window = system.Find(topLevel);
        if (window == nullptr || (system.input.keys[VK_LBUTTON] & 0x80) == 0) return;
        const POINT cursor{GET_X_LPARAM(screenPoint), GET_Y_LPARAM(screenPoint)};
        system.input.drag = ui::SystemDrag{topLevel, POINT{cursor.x - window->rect.left, cursor.y - window->rect.top}};
    }
    SendMessageW(topLevel, WM_ENTERSIZEMOVE, 0, 0);
    SetCapture(topLevel);
}

// The machine runs no move loop of its own: a move chosen on the screen (a
// window manager's, or a person's drag there) has already put the window
// where the command's point says, its top-left. The window hears it as the
// system's own move with the mouse: one step between WM_ENTERSIZEMOVE and
// WM_EXITSIZEMOVE.
void MoveWhereTheScreenPlacedIt(HWND hwnd, LPARAM topLeft) {
    SendMessageW(hwnd, WM_ENTERSIZEMOVE, 0, 0);
    ui::MoveAsDragged(hwnd, POINT{GET_X_LPARAM(topLeft), GET_Y_LPARAM(topLeft)});
    SendMessageW(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

// An owned window follows its owner's minimising and restoring (the
// SW_PARENTCLOSING and SW_PARENTOPENING of WM_SHOWWINDOW): hidden while the
// owner is minimised, shown again, without activation, only when that hid
// it. ShowWindow's own WM_SHOWWINDOW (LPARAM 0) only tells.
LRESULT FollowOwner(HWND hwnd, BOOL show, LPARAM status) {
    if (status != SW_PARENTCLOSING && status != SW_PARENTOPENING) return 0;
    {
        WindowSystem& system = Windows();
        std::lock_guard guard(system.lock());
        Window* window = system.Find(hwnd);
        if (window == nullptr || window->owner == nullptr) return 0;
        const bool visible = (window->style & WS_VISIBLE) != 0;
        const bool hidBefore = window->hiddenWithOwner;
        window->hiddenWithOwner = show == FALSE && (visible || hidBefore);
        if (show != FALSE ? !hidBefore || visible : !visible) return 0;
    }
    ShowWindow(hwnd, show != FALSE ? SW_SHOWNOACTIVATE : SW_HIDE);
    return 0;
}

}  // namespace

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCCREATE: {
            auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            if (create != nullptr && create->lpszName != nullptr && !IS_INTRESOURCE(create->lpszName)) {
                SetText(hwnd, create->lpszName);
            }
            return TRUE;
        }
        case WM_CLOSE: DestroyWindow(hwnd); return 0;
        case WM_PAINT: ValidateRect(hwnd, nullptr); return 0;
        case WM_ERASEBKGND: return 0;
        case WM_SETTEXT: return SetText(hwnd, reinterpret_cast<LPCWSTR>(lParam));
        case WM_GETTEXT: return GetText(hwnd, wParam, reinterpret_cast<LPWSTR>(lParam));
        case WM_GETTEXTLENGTH: return GetWindowTextLengthW(hwnd);
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0) SetFocus(hwnd);
            return 0;
        case WM_NCACTIVATE: return TRUE;
        case WM_NCHITTEST: return HTCLIENT;
        case WM_MOUSEACTIVATE: {
            if (HWND parent = ParentOf(hwnd)) {
                const LRESULT answer = SendMessageW(parent, message, wParam, lParam);
                if (answer != 0) return answer;
            }
            return MA_ACTIVATE;
        }
        case WM_SETCURSOR: {
            if (HWND parent = ParentOf(hwnd)) {
                if (SendMessageW(parent, message, wParam, lParam) != 0) return TRUE;
            }
            if (LOWORD(lParam) == HTCLIENT) {
                WindowSystem& system = Windows();
                HCURSOR cursor = nullptr;
                {
                    std::lock_guard guard(system.lock());
                    if (Window* window = system.Find(hwnd)) cursor = window->windowClass->cursor;
                }
                if (cursor != nullptr) SetCursor(cursor);
            }
            return FALSE;
        }
        case WM_MOUSEWHEEL:
        case WM_MOUSEHWHEEL:
            if (HWND parent = ParentOf(hwnd)) return SendMessageW(parent, message, wParam, lParam);
            return 0;
        case WM_NCLBUTTONDOWN:
            if (wParam == static_cast<WPARAM>(HTCAPTION)) {
                SetActiveWindow(hwnd);
                StartDrag(hwnd, lParam);
            }
            return 0;
        case WM_SYSCOMMAND:
            switch (wParam & 0xFFF0) {
                case SC_CLOSE: SendMessageW(hwnd, WM_CLOSE, 0, 0); break;
                case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
                case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
                case SC_MOVE: MoveWhereTheScreenPlacedIt(hwnd, lParam); break;
                default: break;
            }
            return 0;
        case WM_WINDOWPOSCHANGED: {
            auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
            if (position == nullptr) return 0;
            if ((position->flags & SWP_NOMOVE) == 0) {
                SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(position->x, position->y));
            }
            if ((position->flags & SWP_NOSIZE) == 0) {
                SendMessageW(hwnd, WM_SIZE, IsIconic(hwnd) ? SIZE_MINIMIZED : SIZE_RESTORED,
                             MAKELPARAM(position->cx, position->cy));
            }
            return 0;
        }
        case WM_SHOWWINDOW: return FollowOwner(hwnd, static_cast<BOOL>(wParam), lParam);
        case WM_INPUTLANGCHANGEREQUEST: return 0;
        default: return 0;
    }
}
