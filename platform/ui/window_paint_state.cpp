// Which windows need painting. WM_PAINT is made by the queue when one does.
#include <algorithm>
#include <cassert>

#include "platform/ui/layered_window.h"
#include "platform/ui/window_system.h"

using ui::Window;
using ui::Windows;
using ui::WindowSystem;

namespace {

RECT Union(const RECT& a, const RECT& b) {
    if (a.right <= a.left || a.bottom <= a.top) return b;
    if (b.right <= b.left || b.bottom <= b.top) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

void MarkInvalid(WindowSystem& system, Window& window, const RECT* rect, bool erase, bool withChildren) {
    const RECT client{0, 0, window.rect.right - window.rect.left, window.rect.bottom - window.rect.top};
    RECT area = client;
    if (rect != nullptr) {
        area = RECT{std::max<LONG>(rect->left, 0), std::max<LONG>(rect->top, 0), std::min(rect->right, client.right),
                    std::min(rect->bottom, client.bottom)};
    }
    if (area.right > area.left && area.bottom > area.top) {
        window.updateRect = window.needsPaint ? Union(window.updateRect, area) : area;
        window.needsPaint = true;
        window.eraseBackground = window.eraseBackground || erase;
        system.WakeQueue(window.threadId);
    }
    if (!withChildren) return;
    for (HWND childHandle : window.children) {
        if (Window* child = system.Find(childHandle)) MarkInvalid(system, *child, nullptr, erase, true);
    }
}

}  // namespace

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    Window* window = system.Find(hwnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    MarkInvalid(system, *window, rect, erase != FALSE, false);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    Window* window = system.Find(hwnd);
    if (window == nullptr) return FALSE;
    // The update area is kept as one rectangle; validating a part of it
    // validates all of it only when it covers the whole.
    if (rect == nullptr || (rect->left <= window->updateRect.left && rect->top <= window->updateRect.top &&
                            rect->right >= window->updateRect.right && rect->bottom >= window->updateRect.bottom)) {
        window->needsPaint = false;
        window->eraseBackground = false;
        window->updateRect = RECT{};
    }
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    Window* window = system.Find(hwnd);
    if (window == nullptr) return FALSE;
    if (rect != nullptr) *rect = window->needsPaint ? window->updateRect : RECT{};
    return window->needsPaint ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
    bool paint = false;
    {
        WindowSystem& system = Windows();
        std::lock_guard guard(system.lock());
        Window* window = system.Find(hwnd);
        if (window == nullptr) return FALSE;
        paint = window->needsPaint;
    }
    if (paint) SendMessageW(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, void* region, UINT flags) {
    assert(region == nullptr && "RedrawWindow: regions are not served");
    if (region != nullptr) return FALSE;
    WindowSystem& system = Windows();
    bool eraseNow = false;
    {
        std::lock_guard guard(system.lock());
        Window* window = system.Find(hwnd == nullptr ? system.desktop() : hwnd);
        if (window == nullptr) return FALSE;
        if ((flags & RDW_INVALIDATE) != 0) {
            MarkInvalid(system, *window, rect, (flags & RDW_ERASE) != 0, (flags & RDW_ALLCHILDREN) != 0);
        }
        if ((flags & RDW_VALIDATE) != 0) {
            window->needsPaint = false;
            window->updateRect = RECT{};
        }
        // The erase is sent here only to a window of the caller's thread
        // (another thread's erases when it paints). A layered window is
        // erased only when it paints: before it has a picture, a window DC
        // would make it one.
        eraseNow = (flags & RDW_ERASENOW) != 0 && hwnd != nullptr && window->eraseBackground &&
                   window->threadId == ui::CurrentThreadId() && (window->exStyle & WS_EX_LAYERED) == 0;
    }
    if (eraseNow) {
        HDC dc = GetDC(hwnd);
        const bool erased = dc != nullptr && SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) != 0;
        if (dc != nullptr) ReleaseDC(hwnd, dc);
        std::lock_guard guard(system.lock());
        if (Window* window = system.Find(hwnd); window != nullptr && erased) window->eraseBackground = false;
    }
    if ((flags & RDW_UPDATENOW) != 0 && hwnd != nullptr) UpdateWindow(hwnd);
    return TRUE;
}
