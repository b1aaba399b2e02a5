/*
 * Binds window handles to C++ objects and turns window messages into virtual handler calls.
 * Creation leaves the object in a thread-local slot, and the shared window procedure attaches it
 * at the window's first message; windows of a foreign class are subclassed once they exist. Each
 * message is pushed on a per-thread stack, dispatched through a table to its handler, and may be
 * passed on by Default(), which reads the top of that stack. The final destroy message unbinds the
 * object. The handle maps are shared by the machine's threads under one lock.
 */
#include "platform/ui/afx_wnd.h"

#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/base/format.h"
#include "platform/kernel/machine.h"
#include "platform/ui/afx_gdi.h"
#include "platform/ui/display.h"
#include "platform/ui/layered_window.h"
#include "platform/ui/timer_api.h"

namespace {

// The machine's handle-to-object map and the framework's class names.
struct AfxWindowMap {
    ~AfxWindowMap() {
        // Clearing the handle keeps the wrapper's destructor from destroying a window it merely
        // refers to, and from calling back into this map while it is being torn down.
        for (auto& [hwnd, wnd] : temporary) wnd->m_hWnd = nullptr;  // temporaries own no window
    }
    std::mutex lock;
    // Raw pointers without ownership: an object leaves this map through Detach(), which its
    // destructor calls if it is still bound.
    std::unordered_map<HWND, CWnd*> permanent;
    std::unordered_map<HWND, std::unique_ptr<CWnd>> temporary;
    std::set<std::u16string> classNames;  // nodes never move: their text is handed out
};

AfxWindowMap& Map() { return kernel::CurrentMachine().Get<AfxWindowMap>(); }

struct CurrentMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// The object whose window is being created on this thread (bound at its
// first message), and the messages being handled, innermost last.
thread_local CWnd* tCreating = nullptr;
// A stack is needed because a handler can send further messages before its own has finished.
thread_local std::vector<CurrentMessage> tCurrent;

// The signed extraction matters: coordinates left of or above the origin are negative.
CPoint PointOf(LPARAM lParam) { return CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); }

}  // namespace

IMPLEMENT_DYNAMIC(CWnd, CObject)

CWnd::~CWnd() {
    // By now the derived part is gone, so messages sent during this destroy reach the base
    // handlers only. IsWindow guards against a handle whose window has already disappeared.
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) {
        ::DestroyWindow(m_hWnd);  // PostNcDestroy of a derived class no longer runs here
    }
    // A normal destroy has cleared m_hWnd in OnNcDestroy; this covers a handle that is still bound
    // because no such message arrived.
    if (m_hWnd != nullptr) Detach();
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    AfxWindowMap& map = Map();
    std::lock_guard guard(map.lock);
    auto found = map.permanent.find(hwnd);
    return found == map.permanent.end() ? nullptr : found->second;
}

// Gives an object for any non-null handle: the bound one if there is one, otherwise a wrapper
// owned by the map. Repeated calls reuse the same wrapper. Wrappers receive no messages, because
// AfxWndProc looks only at permanent entries.
CWnd* CWnd::FromHandle(HWND hwnd) {
    if (hwnd == nullptr) return nullptr;
    // Must come before the lock below: the lookup takes the same mutex, which is not recursive.
    if (CWnd* bound = FromHandlePermanent(hwnd)) return bound;
    AfxWindowMap& map = Map();
    std::lock_guard guard(map.lock);
    auto& slot = map.temporary[hwnd];
    if (!slot) {
        slot = std::make_unique<CWnd>();
        slot->m_hWnd = hwnd;
    }
    return slot.get();
}

BOOL CWnd::Attach(HWND hwnd) {
    // An object holds one window at a time, so a bound object must be detached before it can take
    // another handle.
    if (hwnd == nullptr || m_hWnd != nullptr) return FALSE;
    AfxWindowMap& map = Map();
    std::lock_guard guard(map.lock);
    map.permanent[hwnd] = this;
    map.temporary.erase(hwnd);
    m_hWnd = hwnd;
    return TRUE;
}

// Breaks the link but leaves the window alive; the returned handle is then the caller's concern.
HWND CWnd::Detach() {
    HWND hwnd = m_hWnd;
    if (hwnd != nullptr) {
        AfxWindowMap& map = Map();
        std::lock_guard guard(map.lock);
        map.permanent.erase(hwnd);
    }
    m_hWnd = nullptr;
    return hwnd;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU idOrMenu, LPVOID param) {
    // Saved so that creating a window inside another creation puts the outer state back at the
    // end.
    CWnd* outer = tCreating;
    tCreating = this;
    HWND hwnd = ::CreateWindowExW(exStyle, className, windowName, style, x, y, width, height, parent, idOrMenu,
                                  nullptr, param);
    // AfxWndProc empties the slot when it binds the object, so finding this object still there
    // means the window's class has a different procedure.
    if (tCreating == this && hwnd != nullptr) {
        // A class with its own procedure: subclass the window now.
        Attach(hwnd);
        // Attached first, so that the first message through AfxWndProc already finds its object.
        // The old procedure is kept for DefWindowProc to call. Creation messages have gone to that
        // procedure by now, so OnCreate does not run for such a window.
        m_pfnSuper = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    }
    tCreating = outer;
    // Success needs both a window and this object bound to it.
    return hwnd != nullptr && m_hWnd == hwnd ? TRUE : FALSE;
}

// Turns edges into position and size: (10, 20, 110, 70) creates a window 100 wide and 50 high. The
// id travels in the menu argument, which Win32 reads as the control id for child windows.
BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, LPVOID param) {
    return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent == nullptr ? nullptr : parent->m_hWnd,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), param);
}

BOOL CWnd::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // WS_CHILD is added whatever the caller passes; windows without it are made through CreateEx.
    return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id);
}

BOOL CWnd::DestroyWindow() {
    if (m_hWnd == nullptr) return FALSE;
    return ::DestroyWindow(m_hWnd);
}

LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
    // An unknown handle while a creation is pending is taken to be the window being created on
    // this thread.
    if (wnd == nullptr && tCreating != nullptr) {
        wnd = tCreating;
        // Cleared before any handler runs, so that a child created in OnCreate binds to its own
        // object, and so that CreateEx can tell the binding has happened.
        tCreating = nullptr;
        wnd->Attach(hwnd);
    }
    // Reached, for example, by a window whose object has been detached: it still gets default
    // handling.
    if (wnd == nullptr) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    // Pushed before dispatch so that a handler calling Default() finds the original parameters.
    tCurrent.push_back(CurrentMessage{message, wParam, lParam});
    const LRESULT result = wnd->WindowProc(message, wParam, lParam);  // may delete wnd at WM_NCDESTROY
    tCurrent.pop_back();
    return result;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // A message that no handler takes goes to the default procedure, whose result then becomes the
    // answer.
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A subclassed window falls back to its original procedure, which keeps the control's built-in
    // behaviour working.
    if (m_pfnSuper != nullptr) return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

// Forwards the message now being handled with its original parameters, not the arguments a handler
// was given or has changed. Calling OnSize directly from OnTimer would therefore forward WM_TIMER.
// Outside any dispatch it does nothing and returns 0.
LRESULT CWnd::Default() {
    if (tCurrent.empty()) return 0;
    // Copied by value because nested messages can grow the vector and move its elements during the
    // call.
    const CurrentMessage current = tCurrent.back();
    return DefWindowProc(current.message, current.wParam, current.lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

BOOL AfxPreTranslateMessage(MSG* msg) {
    // Offers the message to the target window first and then to each parent. The walk ends after
    // the first window without WS_CHILD, so a dialog sees keys meant for its controls but its
    // owner does not. A message with no window is not offered to anyone.
    for (HWND hwnd = msg->hwnd; hwnd != nullptr;) {
        if (CWnd* wnd = CWnd::FromHandlePermanent(hwnd); wnd != nullptr && wnd->PreTranslateMessage(msg)) return TRUE;
        if ((::GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) == 0) break;
        hwnd = ::GetParent(hwnd);
    }
    return FALSE;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // One row per message the framework hands to a handler.
    struct Row {
        UINT message;
        // The lambdas below capture nothing, so they convert to plain function pointers and the
        // table can be constexpr.
        LRESULT (*call)(CWnd&, WPARAM, LPARAM);
    };
    static constexpr Row kRows[] = {
        {WM_CREATE, [](CWnd& w, WPARAM, LPARAM l) -> LRESULT { return w.OnCreate(reinterpret_cast<LPCREATESTRUCTW>(l)); }},
        {WM_DESTROY, [](CWnd& w, WPARAM, LPARAM) -> LRESULT { w.OnDestroy(); return 0; }},
        {WM_NCDESTROY, [](CWnd& w, WPARAM, LPARAM) -> LRESULT { w.OnNcDestroy(); return 0; }},
        {WM_CLOSE, [](CWnd& w, WPARAM, LPARAM) -> LRESULT { w.OnClose(); return 0; }},
        {WM_PAINT, [](CWnd& w, WPARAM, LPARAM) -> LRESULT { w.OnPaint(); return 0; }},
        {WM_ERASEBKGND, [](CWnd& w, WPARAM wp, LPARAM) -> LRESULT {
             // Wraps the sender's context for the length of the call; it is detached afterwards so
             // that the wrapper's destructor has no handle to dispose of.
             CDC dc;
             dc.Attach(reinterpret_cast<HDC>(wp));
             const BOOL erased = w.OnEraseBkgnd(&dc);
             dc.Detach();
             return erased;
         }},
        {WM_TIMER, [](CWnd& w, WPARAM wp, LPARAM) -> LRESULT { w.OnTimer(wp); return 0; }},
        {WM_SIZE, [](CWnd& w, WPARAM wp, LPARAM l) -> LRESULT { w.OnSize(static_cast<UINT>(wp), LOWORD(l), HIWORD(l)); return 0; }},
        {WM_MOVE, [](CWnd& w, WPARAM, LPARAM l) -> LRESULT { w.OnMove(GET_X_LPARAM(l), GET_Y_LPARAM(l)); return 0; }},
        {WM_SHOWWINDOW, [](CWnd& w, WPARAM wp, LPARAM l) -> LRESULT { w.OnShowWindow(static_cast<BOOL>(wp), static_cast<UINT>(l)); return 0; }},
        {WM_ACTIVATE, [](CWnd& w, WPARAM wp, LPARAM l) -> LRESULT {
             // The low word holds the activation state and the high word the minimised flag; the
             // other window may be null, which FromHandle passes on as null.
             w.OnActivate(LOWORD(wp), FromHandle(reinterpret_cast<HWND>(l)), HIWORD(wp));
             return 0;
         }},
        {WM_SETFOCUS, [](CWnd& w, WPARAM wp, LPARAM) -> LRESULT { w.OnSetFocus(FromHandle(reinterpret_cast<HWND>(wp))); return 0; }},
        {WM_KILLFOCUS, [](CWnd& w, WPARAM wp, LPARAM) -> LRESULT { w.OnKillFocus(FromHandle(reinterpret_cast<HWND>(wp))); return 0; }},
        {WM_CAPTURECHANGED, [](CWnd& w, WPARAM, LPARAM l) -> LRESULT { w.OnCaptureChanged(FromHandle(reinterpret_cast<HWND>(l))); return 0; }},
        {WM_MOUSEACTIVATE, [](CWnd& w, WPARAM wp, LPARAM l) -> LRESULT {
             return w.OnMouseActivate(FromHandle(reinterpret_cast<HWND>(wp)), LOWORD(l), HIWORD(l));
         }},
        {WM_SETCURSOR, [](CWnd& w, WPARAM wp, LPARAM l) -> LRESULT {
             return w.OnSetCursor(FromHandle(reinterpret_cast<HWND>(wp)), LOWORD(l), HIWORD(l));
         }},
        {WM_MOUSEMOVE, [](CWnd& w, WPARAM wp, LPARAM l) -> LRESULT { w.OnMouseMove(static_cast<UINT>(wp), PointOf(l)); return 0; }},
        {WM_LBUTTONDOWN, [](CWnd& w, WPARAM wp, LPARAM l) -> LRESULT { w.OnLButtonDown(static_cast<UINT>(wp), PointOf(l)); return 0; }},
        {WM_LBUTTONUP, [](CWnd& w, WPARAM wp, LPARAM l) -> LRESULT { w.OnLButtonUp(static_cast<UINT>(wp), PointOf(l)); return 0; }},
        {WM_LBUTTONDBLCLK, [](CWnd& w, WPARAM wp, LPARAM l) -> LRESULT { w.OnLButtonDblClk(static_cast<UINT>(wp), PointOf(l)); return 0; }},
        {WM_RBUTTONDOWN, [](CWnd& w, WPARAM wp, LPARAM l) -> LRESULT { w.OnRButtonDown(static_cast<UINT>(wp), PointOf(l)); return 0; }},
        {WM_RBUTTONUP, [](CWnd& w, WPARAM wp, LPARAM l) -> LRESULT { w.OnRButtonUp(static_cast<UINT>(wp), PointOf(l)); return 0; }},
        {WM_RBUTTONDBLCLK, [](CWnd& w, WPARAM wp, LPARAM l) -> LRESULT { w.OnRButtonDblClk(static_cast<UINT>(wp), PointOf(l)); return 0; }},
        {WM_MOUSEWHEEL, [](CWnd& w, WPARAM wp, LPARAM l) -> LRESULT {
             // The delta is the signed high word: a WPARAM of 0xFF880000 gives -120, one notch
             // towards the user. The point is in screen coordinates, unlike in the other mouse
             // messages.
             return w.OnMouseWheel(LOWORD(wp), GET_WHEEL_DELTA_WPARAM(wp), PointOf(l));
         }},
        {WM_MOUSELEAVE, [](CWnd& w, WPARAM, LPARAM) -> LRESULT { w.OnMouseLeave(); return 0; }},
        {WM_KEYDOWN, [](CWnd& w, WPARAM wp, LPARAM l) -> LRESULT { w.OnKeyDown(static_cast<UINT>(wp), LOWORD(l), HIWORD(l)); return 0; }},
        {WM_KEYUP, [](CWnd& w, WPARAM wp, LPARAM l) -> LRESULT { w.OnKeyUp(static_cast<UINT>(wp), LOWORD(l), HIWORD(l)); return 0; }},
        {WM_CHAR, [](CWnd& w, WPARAM wp, LPARAM l) -> LRESULT { w.OnChar(static_cast<UINT>(wp), LOWORD(l), HIWORD(l)); return 0; }},
        {WM_GETDLGCODE, [](CWnd& w, WPARAM, LPARAM) -> LRESULT { return w.OnGetDlgCode(); }},
        {WM_SYSCOMMAND, [](CWnd& w, WPARAM wp, LPARAM l) -> LRESULT { w.OnSysCommand(static_cast<UINT>(wp), l); return 0; }},
        {WM_QUERYDRAGICON, [](CWnd& w, WPARAM, LPARAM) -> LRESULT { return reinterpret_cast<LRESULT>(w.OnQueryDragIcon()); }},
    };
    if (message == WM_COMMAND) {
        *result = 0;
        // The handler's return decides whether the message counts as handled; FALSE sends it on to
        // DefWindowProc.
        return OnCommand(wParam, lParam);
    }
    if (message == WM_NOTIFY) {
        *result = 0;
        // The handler gets the result pointer too, so it can answer a notification with a value
        // other than the 0 set above.
        return OnNotify(wParam, lParam, result);
    }
    for (const Row& row : kRows) {
        if (row.message == message) {
            *result = row.call(*this, wParam, lParam);
            return TRUE;
        }
    }
    return FALSE;
}

// The base handlers pass the message on, so an override that does not call its base suppresses the
// default behaviour. This holds for the handlers below that call Default().
int CWnd::OnCreate(LPCREATESTRUCTW) { return static_cast<int>(Default()); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnNcDestroy() {
    // The order matters: default processing still needs m_hWnd, Detach() clears it, and
    // PostNcDestroy comes last because the object may no longer exist afterwards.
    Default();
    Detach();
    PostNcDestroy();  // may delete this
}
// For a window with the system default procedure, this is what destroys it.
void CWnd::OnClose() { Default(); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnCaptureChanged(CWnd*) { Default(); }
int CWnd::OnMouseActivate(CWnd*, UINT, UINT) { return static_cast<int>(Default()); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDblClk(UINT, CPoint) { Default(); }
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
void CWnd::OnMouseLeave() { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
UINT CWnd::OnGetDlgCode() { return static_cast<UINT>(Default()); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
BOOL CWnd::OnCommand(WPARAM, LPARAM) { return FALSE; }
BOOL CWnd::OnNotify(WPARAM, LPARAM, LRESULT*) { return FALSE; }

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int width, int height, UINT flags) {
    // A null insertAfter means the top of the Z order, so pass SWP_NOZORDER to leave the order
    // alone.
    return ::SetWindowPos(m_hWnd, insertAfter == nullptr ? nullptr : insertAfter->m_hWnd, x, y, width, height, flags);
}

// Converts two corners by treating left/top and right/bottom as points, which relies on RECT
// storing each pair side by side.
void CWnd::ClientToScreen(LPRECT rect) const {
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&rect->left));
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&rect->right));
}

void CWnd::ScreenToClient(LPRECT rect) const {
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&rect->left));
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&rect->right));
}

namespace {

BOOL ModifyLong(HWND hwnd, int index, DWORD remove, DWORD add, UINT flags) {
    const DWORD before = static_cast<DWORD>(::GetWindowLongW(hwnd, index));
    // Additions are applied last, so a bit in both masks ends up set: 0x5 with remove 0x1 and add
    // 0x2 gives 0x6.
    const DWORD after = (before & ~remove) | add;
    // FALSE means that the style already had the requested bits, and no window call is made.
    if (before == after) return FALSE;
    ::SetWindowLongW(hwnd, index, static_cast<LONG>(after));
    // Position, size and order stay put; the call serves to apply extra flags such as
    // SWP_FRAMECHANGED, which makes a new border style take effect.
    if (flags != 0) ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}

}  // namespace

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) { return ModifyLong(m_hWnd, GWL_STYLE, remove, add, flags); }
BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) {
    return ModifyLong(m_hWnd, GWL_EXSTYLE, remove, add, flags);
}

CWnd* CWnd::GetTopLevelParent() const {
    HWND hwnd = m_hWnd;
    while (hwnd != nullptr && (::GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) != 0) hwnd = ::GetParent(hwnd);
    // May be a temporary wrapper when the top window has no bound object.
    return FromHandle(hwnd);
}

void CWnd::CenterWindow(CWnd* alternateOwner) {
    HWND center = alternateOwner != nullptr ? alternateOwner->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
    // A child is centred over its parent even when another window was passed in.
    if ((GetStyle() & WS_CHILD) != 0) center = ::GetParent(m_hWnd);
    // The whole display is the fallback area when no usable window is found below.
    RECT area{0, 0, ui::CurrentDisplay().Width(), ui::CurrentDisplay().Height()};
    // A hidden or minimised owner gives no place: the screen does.
    if (center != nullptr && ::IsWindowVisible(center) && !::IsIconic(center)) ::GetWindowRect(center, &area);
    CRect rect;
    GetWindowRect(&rect);
    // With an area from 100 to 500 and a width of 200, x is (600 - 200) / 2 = 200, leaving 100 on
    // each side. A window larger than the area starts before its edge.
    int x = (area.left + area.right - rect.Width()) / 2;
    int y = (area.top + area.bottom - rect.Height()) / 2;
    // Child positions are relative to the parent's client area, while the sums above are in screen
    // coordinates.
    if ((GetStyle() & WS_CHILD) != 0) {
        POINT origin{x, y};
        ::ScreenToClient(center, &origin);
        x = origin.x;
        y = origin.y;
    }
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The returned object is on the heap and must go back through ReleaseDC, which both releases the
// handle and deletes the object.
CDC* CWnd::GetDC() {
    auto* dc = new CDC;
    if (!dc->Attach(::GetDC(m_hWnd))) {
        delete dc;
        return nullptr;
    }
    return dc;
}

int CWnd::ReleaseDC(CDC* dc) {
    if (dc == nullptr) return 0;
    // Detached first, so that the handle is released here and the destructor finds nothing left.
    const int released = ::ReleaseDC(m_hWnd, dc->Detach());
    delete dc;
    return released;
}

void CWnd::SetFont(CFont* font, BOOL redraw) {
    // Only the handle is sent, so the font object must outlive its use by the window; a null font
    // selects the system default.
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font == nullptr ? nullptr : font->m_hObject), redraw);
}

HICON CWnd::SetIcon(HICON icon, BOOL big) {
    // Returns the icon that was set before, as WM_SETICON reports it.
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, big ? 1 : 0, reinterpret_cast<LPARAM>(icon)));
}

// Builds the class name from the arguments, so equal arguments lead to the same class and
// different ones do not collide. The returned pointer belongs to the machine's map and stays valid
// as long as the map does.
LPCWSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
    WCHAR name[96];
    base::FormatBounded(name, ARRAYSIZE(name), u"Afx:%x:%p:%p:%p", classStyle, cursor, background, icon);
    AfxWindowMap& map = Map();
    LPCWSTR stored = nullptr;
    {
        std::lock_guard guard(map.lock);
        // If the name is already present, insert yields the existing node, so repeated calls
        // return the same pointer.
        stored = map.classNames.insert(std::u16string(name)).first->c_str();
    }
    WNDCLASSEXW existing{};
    // Registers only on first use, with AfxWndProc as procedure, so windows of this class bind at
    // their first message and need no subclassing.
    if (!::GetClassInfoExW(nullptr, stored, &existing)) {
        WNDCLASSEXW windowClass{sizeof(WNDCLASSEXW), classStyle, &AfxWndProc, 0, 0, nullptr, icon, cursor,
                                background, nullptr, stored, icon};
        ::RegisterClassExW(&windowClass);
    }
    return stored;
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, void (*timerProc)(HWND, UINT, UINT_PTR, DWORD)) {
    // Without a callback the timer arrives as WM_TIMER and ends up in OnTimer with this id.
    return ::SetTimer(m_hWnd, id, elapse, timerProc);
}

BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
