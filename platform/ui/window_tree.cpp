// Window classes and the window tree: create, destroy, relations, lookup,
// text and per-window data.
#include <algorithm>
#include <cstring>

#include "platform/ui/process.h"
#include "platform/ui/window_system.h"

using ui::Window;
using ui::Windows;
using ui::WindowSystem;

namespace {

// Keeps the machine's window classes and windows, and answers the calls that create, destroy,
// relate, find and read them. A class is registered first; creating a window copies its procedure,
// links the window into the tree and z-order, then sends the creation messages. Destruction goes
// the other way: owned windows, then WM_DESTROY down the tree, then WM_NCDESTROY and removal from
// the bottom up. All state sits in the WindowSystem behind its lock, which is not recursive. Code
// that sends messages or runs callbacks therefore gathers handles in a locked block, leaves it,
// and looks windows up again by handle afterwards.
bool SameName(std::u16string_view a, std::u16string_view b) {
    return base::EqualsNoCase(a, b, base::CaseFold::Latin1);
}

// A name is either a string or an atom passed in the pointer itself, which IS_INTRESOURCE tells by
// the high bits being zero. With the first atom handed out, 0xC000, the pointer value is compared
// with the class's atom and never read as text. The caller holds the lock.
std::shared_ptr<ui::WindowClass> FindClass(WindowSystem& system, LPCWSTR name) {
    if (name == nullptr) return nullptr;
    for (auto& windowClass : system.classes) {
        if (IS_INTRESOURCE(name) ? windowClass->atom == reinterpret_cast<ULONG_PTR>(name)
                                 : SameName(windowClass->name, name)) {
            return windowClass;
        }
    }
    return nullptr;
}

bool ClassMatches(const Window& window, LPCWSTR name) {
    // A null name is a wildcard. It has to be tested first, because null would also pass
    // IS_INTRESOURCE and be compared as atom 0.
    if (name == nullptr) return true;
    if (IS_INTRESOURCE(name)) return window.windowClass->atom == reinterpret_cast<ULONG_PTR>(name);
    return SameName(window.windowClass->name, name);
}

bool TitleMatches(const Window& window, LPCWSTR title) {
    return title == nullptr || SameName(window.text, title);
}

// Finds a window that may be destroyed: the desktop is refused like an unknown handle. It does not
// look at which thread owns the window, which DestroyWindow checks itself. The pointer is good
// only while the caller keeps the lock.
Window* FindOwned(WindowSystem& system, HWND hwnd, DWORD& error) {
    Window* window = system.Find(hwnd);
    if (window == nullptr || window->handle == system.desktop()) {
        error = ERROR_INVALID_WINDOW_HANDLE;
        return nullptr;
    }
    return window;
}

// Parents hear WM_DESTROY before their children, so a procedure can still reach its child windows
// while handling it. The children are read only after the message returns, which takes in whatever
// the handler added or removed.
void SendDestroyTree(HWND hwnd) {
    SendMessageW(hwnd, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        WindowSystem& system = Windows();
        std::lock_guard guard(system.lock());
        if (Window* window = system.Find(hwnd)) children = window->children;
    }
    for (HWND child : children) SendDestroyTree(child);
}

// Works from the bottom up: each child is gone before its parent gets WM_NCDESTROY, the last
// message a window receives here. The handle still resolves during that message and stops
// resolving at the erase.
void NcDestroyTree(HWND hwnd) {
    std::vector<HWND> children;
    {
        WindowSystem& system = Windows();
        std::lock_guard guard(system.lock());
        if (Window* window = system.Find(hwnd)) children = window->children;
    }
    for (HWND child : children) NcDestroyTree(child);
    // Must come before the lock is taken below, since KillWindowTimers is called without it.
    ui::KillWindowTimers(hwnd);
    SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    // Purging comes after WM_NCDESTROY, so messages the handler itself posted to the window are
    // dropped too. Purge, unlinking and erase share one hold of the lock, so no other thread sees
    // the window half removed.
    ui::PurgeMessagesFor(system, hwnd);
    system.RemoveFromZOrder(hwnd);
    system.windows.erase(reinterpret_cast<ULONG_PTR>(hwnd));
    system.NotifyChanged(hwnd);
}

}  // namespace

ATOM RegisterClassExW(const WNDCLASSEXW* windowClass) {
    // An exact cbSize is required, and the name must be a string: an atom cannot name a new class.
    // Negative extra sizes are refused here because CreateWindowExW casts windowExtra to size_t,
    // where -1 would become a huge allocation.
    if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXW) || windowClass->lpszClassName == nullptr ||
        IS_INTRESOURCE(windowClass->lpszClassName) || windowClass->cbWndExtra < 0 || windowClass->cbClsExtra < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    // Names are unique over the whole machine, whatever the instance, and compared without case:
    // "Button" is refused once "BUTTON" exists.
    if (FindClass(system, windowClass->lpszClassName) != nullptr) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto made = std::make_shared<ui::WindowClass>();
    made->name = windowClass->lpszClassName;
    made->atom = system.NextAtom();
    made->style = windowClass->style;
    made->proc = windowClass->lpfnWndProc;
    made->classExtra = windowClass->cbClsExtra;
    made->windowExtra = windowClass->cbWndExtra;
    made->instance = windowClass->hInstance;
    made->icon = windowClass->hIcon;
    made->iconSmall = windowClass->hIconSm;
    made->cursor = windowClass->hCursor;
    made->background = windowClass->hbrBackground;
    system.classes.push_back(made);
    return made->atom;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    auto windowClass = FindClass(system, className);
    if (windowClass == nullptr) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // Compares the shared class object rather than its name. A class stays registered as long as
    // one window still refers to it, including a window in the middle of being destroyed.
    for (auto& [value, window] : system.windows) {
        if (window->windowClass == windowClass) {
            SetLastError(ERROR_ACCESS_DENIED);  // windows of the class still exist
            return FALSE;
        }
    }
    std::erase(system.classes, windowClass);
    return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* out) {
    if (out == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    auto windowClass = FindClass(system, className);
    if (windowClass == nullptr) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *out = WNDCLASSEXW{sizeof(WNDCLASSEXW), windowClass->style, windowClass->proc, windowClass->classExtra,
                       windowClass->windowExtra, instance, windowClass->icon, windowClass->cursor,
                       windowClass->background, nullptr, className, windowClass->iconSmall};
    // The atom doubles as the success value. The instance and class name in the structure are the
    // caller's own arguments handed back, so the name pointer lives only as long as the caller's
    // string.
    return windowClass->atom;
}

// Builds the window under the lock, then runs the creation messages without it. Returns null if
// the class or parent is unknown, if a procedure refuses the creation, or if the window was
// destroyed by its own handlers before the end.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    WindowSystem& system = Windows();
    const DWORD processId = GetCurrentProcessId();  // asks the machine: not under the lock
    HWND hwnd = nullptr;
    {
        std::lock_guard guard(system.lock());
        auto windowClass = FindClass(system, className);
        if (windowClass == nullptr) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        Window* parentWindow = parent == nullptr ? nullptr : system.Find(parent);
        if (parent != nullptr && parentWindow == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        const bool child = (style & WS_CHILD) != 0;
        if (child && parentWindow == nullptr) {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        auto window = std::make_unique<Window>();
        hwnd = window->handle = system.NewHandle();
        window->windowClass = windowClass;
        window->threadId = ui::CurrentThreadId();
        window->processId = processId;
        // The desktop counts as no parent: a WS_CHILD window made on it becomes top-level. For a
        // real child the menu argument carries its id. Without WS_CHILD the parent becomes the
        // owner, raised to its top-level window, so naming a button as parent makes the dialog
        // around it the owner.
        if (child && parentWindow->handle != system.desktop()) {
            window->parent = parent;
            window->id = reinterpret_cast<LONG_PTR>(menu);
        } else if (parentWindow != nullptr && parentWindow->handle != system.desktop()) {
            window->owner = system.TopLevelOf(parent);
        }
        // The window starts hidden even when WS_VISIBLE was asked for, so it cannot appear before
        // WM_CREATE has set it up. The ShowWindow at the end makes it visible, and the create
        // structure still carries the style as asked.
        window->style = style & ~WS_VISIBLE;
        window->exStyle = exStyle;
        // CW_USEDEFAULT in x or width settles its partner as well: y or height is then ignored and
        // becomes 0.
        if (x == CW_USEDEFAULT) x = y = 0;
        if (width == CW_USEDEFAULT) width = height = 0;
        window->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
        window->proc = windowClass->proc;
        window->extra.assign(static_cast<size_t>(windowClass->windowExtra), 0);
        // The map takes ownership here, so the local pointer is empty afterwards and only the
        // handle is used. The window must be in the map before it is raised, as the z-order works
        // by handle.
        system.windows.emplace(reinterpret_cast<ULONG_PTR>(hwnd), std::move(window));
        system.RaiseInZOrder(hwnd, HWND_TOP);
        system.QueueOf(ui::CurrentThreadId());
    }
    // Lives on the stack, so procedures may use it only during the two messages. The title travels
    // only in here; the window's own text is not set by this function.
    CREATESTRUCTW create{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style), windowName,
                         className, exStyle};
    // The two refusals differ: 0 from WM_NCCREATE, but -1 from WM_CREATE, where 0 means go on. A
    // refused WM_NCCREATE skips WM_CREATE, yet the window still goes through DestroyWindow and so
    // hears the destruction messages.
    if (SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == FALSE ||
        SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // A procedure may have destroyed the window while handling its creation, even though it
    // reported success. The last line checks again for the same reason, after the size, move and
    // show messages.
    if (!IsWindow(hwnd)) return nullptr;
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
    SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(x, y));
    if ((style & WS_VISIBLE) != 0) ShowWindow(hwnd, SW_SHOW);
    return IsWindow(hwnd) ? hwnd : nullptr;
}

// Only the thread that created a window may destroy it. The order matters: owned windows go first,
// the window is hidden while it is still whole, input state is taken away, and only then does the
// tree hear WM_DESTROY and WM_NCDESTROY.
BOOL DestroyWindow(HWND hwnd) {
    WindowSystem& system = Windows();
    std::vector<HWND> owned;
    bool wasVisible = false;
    {
        std::lock_guard guard(system.lock());
        DWORD error = 0;
        Window* window = FindOwned(system, hwnd, error);
        if (window == nullptr) {
            SetLastError(error);
            return FALSE;
        }
        if (window->threadId != ui::CurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // A handler of the destruction messages may call DestroyWindow on the same window again.
        // The flag turns that call into a success that does nothing, instead of an endless
        // recursion.
        if (window->destroying) return TRUE;
        window->destroying = true;
        wasVisible = (window->style & WS_VISIBLE) != 0;
        // Handles are collected rather than destroyed on the spot, because destroying sends
        // messages, which needs the lock released, and erases from the very map being walked.
        for (auto& [value, other] : system.windows) {
            if (other->owner == hwnd && !other->destroying) owned.push_back(other->handle);
        }
    }
    for (HWND each : owned) DestroyWindow(each);
    // SWP_NOZORDER, SWP_NOMOVE and SWP_NOSIZE make the null and the zeros ignored, so this only
    // hides the window.
    if (wasVisible) SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    ui::ForgetInputState(hwnd);
    SendDestroyTree(hwnd);
    // Repeated because WM_DESTROY handlers run program code that can set the focus or capture to
    // the window again.
    ui::ForgetInputState(hwnd);
    NcDestroyTree(hwnd);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    return system.Find(hwnd) != nullptr ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    return system.IsVisibleDeep(hwnd) ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    Window* window = system.Find(hwnd);
    // Looks at the window's own bit only: a child of a disabled parent still counts as enabled
    // here, whereas IsWindowVisible takes the ancestors into account.
    return window != nullptr && (window->style & WS_DISABLED) == 0 ? TRUE : FALSE;
}

// Returns whether the window was disabled before, not whether the call worked, so FALSE is also
// the normal answer when disabling an enabled window.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    WindowSystem& system = Windows();
    bool wasDisabled = false;
    {
        std::lock_guard guard(system.lock());
        Window* window = system.Find(hwnd);
        if (window == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasDisabled = (window->style & WS_DISABLED) != 0;
        // Nothing changes when the window is already in the wanted state, and then no WM_ENABLE is
        // sent. With enable TRUE on an enabled window both sides are false and the call ends here.
        if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
        window->style = enable ? (window->style & ~WS_DISABLED) : (window->style | WS_DISABLED);
    }
    if (!enable) {
        // A disabled window must not keep receiving input. Capture is released only if this very
        // window holds it, while focus is also taken from any descendant. This happens before
        // WM_ENABLE, so the procedure already sees the new state.
        if (GetCapture() == hwnd) ReleaseCapture();
        HWND focus = GetFocus();
        if (focus == hwnd || IsChild(hwnd, focus)) SetFocus(nullptr);
    }
    SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    Window* window = system.Find(hwnd);
    return window != nullptr && (window->style & WS_MINIMIZE) != 0 ? TRUE : FALSE;
}

// Follows parent links only, so it is true at any depth below the parent, but false for owned
// windows and for a window compared with itself.
BOOL IsChild(HWND parent, HWND hwnd) {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    for (Window* up = system.Find(hwnd); up != nullptr && up->parent != nullptr; up = system.Find(up->parent)) {
        if (up->parent == parent) return TRUE;
    }
    return FALSE;
}

HWND GetParent(HWND hwnd) {
    return ui::ReadWindow<HWND>(hwnd, nullptr, [&](WindowSystem&, Window& window) -> HWND {
        if (window.parent != nullptr) return window.parent;
        // An owner is reported only for WS_POPUP windows. For another owned top-level window the
        // result is null, and GetWindow with GW_OWNER is the way to its owner.
        return (window.style & WS_POPUP) != 0 ? window.owner : nullptr;
    });
}

HWND GetWindow(HWND hwnd, UINT command) {
    return ui::ReadWindow<HWND>(hwnd, nullptr, [&](WindowSystem& system, Window& window) -> HWND {
        if (command == GW_OWNER) return window.owner;
        if (command == GW_CHILD) return window.children.empty() ? nullptr : window.children.front();
        if (command == GW_ENABLEDPOPUP) return nullptr;
        if (window.handle == system.desktop()) return nullptr;
        // Siblings run front to back, so "next" is the window behind. With siblings A, B, C, the
        // next of B is C, its previous is A, and the next of C is null.
        const auto& siblings = system.SiblingsOf(window);
        auto at = std::find(siblings.begin(), siblings.end(), hwnd);
        switch (command) {
            case GW_HWNDFIRST: return siblings.front();
            case GW_HWNDLAST: return siblings.back();
            case GW_HWNDNEXT: return at == siblings.end() || at + 1 == siblings.end() ? nullptr : *(at + 1);
            case GW_HWNDPREV: return at == siblings.begin() || at == siblings.end() ? nullptr : *(at - 1);
            default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
        }
    });
}

HWND GetDesktopWindow() {
    WindowSystem& system = Windows();
    return system.desktop();
}

// Walks a copy of the z-order so that the callback runs without the lock and may create, destroy
// or reorder windows. Windows destroyed meanwhile are skipped and new ones are not visited. FALSE
// means the callback stopped the walk.
BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam) {
    std::vector<HWND> order;
    {
        WindowSystem& system = Windows();
        std::lock_guard guard(system.lock());
        order = system.TopLevelOrder();
    }
    for (HWND hwnd : order) {
        if (IsWindow(hwnd) && !callback(hwnd, lParam)) return FALSE;
    }
    return TRUE;
}

HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName) {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    std::vector<HWND> candidates;
    // Searches one level only: the top-level windows for null or the desktop, otherwise the direct
    // children, both in z-order, so the frontmost match wins.
    if (parent == nullptr || parent == system.desktop()) {
        candidates = system.TopLevelOrder();
    } else if (Window* window = system.Find(parent)) {
        candidates = window->children;
    } else {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    auto from = candidates.begin();
    if (childAfter != nullptr) {
        // The search starts behind childAfter: with A, B, C and A given, B is the first looked at.
        // If childAfter is not in the list, the search starts at the end and finds nothing.
        from = std::find(candidates.begin(), candidates.end(), childAfter);
        if (from != candidates.end()) ++from;
    }
    for (auto it = from; it != candidates.end(); ++it) {
        Window* window = system.Find(*it);
        if (window != nullptr && ClassMatches(*window, className) && TitleMatches(*window, windowName)) return *it;
    }
    return nullptr;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    return FindWindowExW(nullptr, nullptr, className, windowName);
}

HWND WindowFromPoint(POINT point) {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    return system.HitTest(point);
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    return ui::ReadWindow<DWORD>(hwnd, 0, [&](WindowSystem&, Window& window) -> DWORD {
        if (processId != nullptr) *processId = window.processId;
        return window.threadId;
    });
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The text goes through the window's procedure as WM_SETTEXT, so a control can react to it or
    // refuse; the result is the procedure's answer.
    return static_cast<BOOL>(SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

// Reads the stored text directly, without sending a message to the window. The buffer is emptied
// before the lookup, so the caller finds an empty string after a bad handle.
int GetWindowTextW(HWND hwnd, LPWSTR buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) return 0;
    buffer[0] = 0;
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    Window* window = system.Find(hwnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    base::CopyBounded(buffer, static_cast<size_t>(capacity), window->text);
    // Counts what landed in the buffer, so cut text gives the shortened length, while
    // GetWindowTextLengthW gives the full one.
    return static_cast<int>(base::WideLength(buffer));
}

int GetWindowTextLengthW(HWND hwnd) {
    return ui::ReadWindow<int>(hwnd, 0, [&](WindowSystem&, Window& window) -> int {
        return static_cast<int>(window.text.size());
    });
}

namespace {

// Reads (and with `write`, replaces) one per-window value.
bool AccessLong(Window& window, int index, LONG_PTR*& slot) {
    // Only locates the value; the callers do the reading and writing. True with a slot means a
    // field of the window, true with a null slot means the extra bytes at that index, and false
    // means a bad index. The styles, owner and instance are handled by the callers before they
    // come here.
    switch (index) {
        case GWLP_WNDPROC: slot = reinterpret_cast<LONG_PTR*>(&window.proc); return true;
        case GWLP_USERDATA: slot = &window.userData; return true;
        case GWLP_ID: slot = &window.id; return true;
        default: break;
    }
    // The whole value must fit. With 16 extra bytes and an 8-byte LONG_PTR, index 8 passes (8 + 8
    // = 16) and index 9 fails. The test for negative values comes first, since the cast would turn
    // them into huge sizes.
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > window.extra.size()) return false;
    slot = nullptr;
    return true;
}

}  // namespace

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    WindowSystem& system = Windows();
    std::unique_lock held(system.lock());
    Window* window = system.Find(hwnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR previous = 0;
    if (index == GWL_STYLE) {
        // The cast to LONG makes the result sign-extended on 64-bit: a style of 0x80000000 comes
        // back as 0xFFFFFFFF80000000. GetWindowLongPtrW does the same, so both give equal values.
        previous = static_cast<LONG>(window->style);
        window->style = static_cast<DWORD>(value);
    } else if (index == GWL_EXSTYLE) {
        previous = static_cast<LONG>(window->exStyle);
        // The topmost bit changes only through SetWindowPos.
        window->exStyle = (static_cast<DWORD>(value) & ~WS_EX_TOPMOST) | (window->exStyle & WS_EX_TOPMOST);
        // Without WS_EX_LAYERED the image goes back to its defaults, so IsPublishedLayered no
        // longer holds. Setting the bit again does not bring the old picture back; the program has
        // to publish a new one.
        if ((window->exStyle & WS_EX_LAYERED) == 0) window->image = ui::WindowImage{};
    } else if (index == GWLP_HWNDPARENT) {
        previous = reinterpret_cast<LONG_PTR>(window->owner);
        // Only a window without a parent takes a new owner; a child's place in the tree stays as
        // it is.
        if (window->parent == nullptr) window->owner = reinterpret_cast<HWND>(value);
    } else if (index == GWLP_HINSTANCE) {
        previous = reinterpret_cast<LONG_PTR>(window->windowClass->instance);
    } else {
        LONG_PTR* slot = nullptr;
        if (!AccessLong(*window, index, slot)) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        if (slot != nullptr) {
            previous = *slot;
            *slot = value;
        } else {
            // The extra bytes are copied with memcpy because the index is a byte offset and need
            // not be aligned for a LONG_PTR.
            std::memcpy(&previous, window->extra.data() + index, sizeof(LONG_PTR));
            std::memcpy(window->extra.data() + index, &value, sizeof(LONG_PTR));
        }
    }
    if (index == GWL_STYLE || index == GWL_EXSTYLE) system.NotifyChanged(hwnd);
    return previous;
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    return ui::ReadWindow<LONG_PTR>(hwnd, 0, [&](WindowSystem&, Window& window) -> LONG_PTR {
        if (index == GWL_STYLE) return static_cast<LONG>(window.style);
        if (index == GWL_EXSTYLE) return static_cast<LONG>(window.exStyle);
        // Gives the parent of a child window and the owner of a top-level one, whatever its style,
        // unlike GetParent.
        if (index == GWLP_HWNDPARENT) return reinterpret_cast<LONG_PTR>(window.parent ? window.parent : window.owner);
        if (index == GWLP_HINSTANCE) return reinterpret_cast<LONG_PTR>(window.windowClass->instance);
        LONG_PTR* slot = nullptr;
        if (!AccessLong(window, index, slot)) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        if (slot != nullptr) return *slot;
        LONG_PTR value = 0;
        std::memcpy(&value, window.extra.data() + index, sizeof(LONG_PTR));
        return value;
    });
}

LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
    return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, value));
}

LONG GetWindowLongW(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtrW(hwnd, index)); }
