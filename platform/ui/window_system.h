#pragma once
// The window system of one machine: classes, the window tree and z-order,
// one message queue per thread, registered messages and the input state.
// Internal to platform/ui; programs use the calls of window_api.h.
//
// One lock guards it all. Window procedures and hooks are never called with
// the lock held, so a procedure may call back into any window call.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/machine.h"
#include "platform/base/wide_string.h"
#include "platform/ui/input_driver.h"
#include "platform/ui/window_api.h"

namespace ui {

struct WindowClass {
    std::u16string name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int classExtra = 0;
    int windowExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HICON iconSmall = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
};

class Surface;
class Display;

// What a window shows. A layered window's image is the last one it published
// with UpdateLayeredWindow; another window's is what was drawn through its
// window DC. A window that never drew shows nothing.
struct WindowImage {
    std::shared_ptr<Surface> pixels;  // window-sized, premultiplied
    bool published = false;           // through UpdateLayeredWindow
    bool perPixelAlpha = false;
    BYTE constantAlpha = 255;
    bool useColorKey = false;
    COLORREF colorKey = 0;
    uint64_t version = 0;  // bumped at every change of the picture
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<const WindowClass> windowClass;
    DWORD threadId = 0;
    DWORD processId = 0;
    HWND parent = nullptr;           // child windows only
    HWND owner = nullptr;            // top-level windows only
    std::vector<HWND> children;      // front to back
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{};                     // screen for top-level, parent client for child
    RECT restoreRect{};              // before minimising
    WNDPROC proc = nullptr;
    std::u16string text;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    std::vector<BYTE> extra;
    bool destroying = false;
    bool hiddenWithOwner = false;    // hidden as its owner was minimised; shown again at its restore
    bool needsPaint = false;
    bool eraseBackground = false;
    RECT updateRect{};
    WindowImage image;
    // Where its input method's composition is asked drawn (client
    // coordinates); none: where the method likes.
    std::optional<POINT> compositionSpot;
};

// The picture of such a window comes from UpdateLayeredWindow alone: it is
// never painted through messages, and what its window DC draws goes nowhere.
inline bool IsPublishedLayered(const Window& window) {
    return (window.exStyle & WS_EX_LAYERED) != 0 && window.image.published;
}

struct QueuedMessage {
    MSG msg{};
    bool input = false;  // from the input driver: activation and cursor run at removal
    // A screen's input not routed yet (InputDriver::Deliver): msg.hwnd is
    // the window it came to and msg.message what it becomes, for filters.
    std::optional<ScreenInput> unrouted;
    char16_t typed[2] = {};  // a key-down's characters as the screen's layout gave them (ScreenInput::typed)
    bool layoutTyped = false;  // ScreenInput::layoutTyped
};

struct SentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool done = false;
    DWORD senderThread = 0;
};

struct ThreadQueue {
    DWORD threadId = 0;
    std::deque<QueuedMessage> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    bool quitPosted = false;
    int quitCode = 0;
    int sendDepth = 0;  // >0 while a sent message from another thread is handled
    MSG last{};         // for GetMessageTime / GetMessagePos
    // The last key-down removed that came with the characters its layout
    // types, for TranslateMessage.
    MSG typedKey{};
    char16_t typed[2] = {};
    bool layoutTyped = false;
    BYTE keys[256] = {};  // key state as of the last input message removed (GetKeyState)
    uint64_t changes = 0; // bumped whenever something arrives; waits compare it
    KEVENT arrived{};     // set with every change; the owner waits on it in the kernel
    // While the owner routes one of its queue's unrouted inputs: what the
    // routing posts to this queue, which then takes that input's place.
    std::deque<QueuedMessage>* routed = nullptr;
};

// Window dragging started by a caption press (WM_NCLBUTTONDOWN, HTCAPTION).
struct SystemDrag {
    HWND hwnd = nullptr;
    POINT grabOffset{};  // cursor minus window origin at the press
};

struct InputState {
    HWND capture = nullptr;
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND foreground = nullptr;
    // Bumped at every change of the active window, and as a press on a
    // disabled owner asks for its active dialog again.
    uint64_t activations = 0;
    // Bumped as a program starts in a process of the machine: a person
    // launched it, and a program a person just started may take the
    // foreground (a second start brings the first forward).
    uint64_t programStarts = 0;
    HWND mouseLeaveTracked = nullptr;
    POINT cursor{};
    HCURSOR currentCursor = nullptr;
    BYTE keys[256] = {};  // bit 0x80 down, bit 0x01 toggled
    SystemDrag drag;
    // Last button press, for double clicks.
    UINT lastDownMessage = 0;
    HWND lastDownWindow = nullptr;
    DWORD lastDownTime = 0;
    POINT lastDownPoint{};
};

// A GetMessage/PeekMessage filter: 0 and 0 take every message.
inline bool InMessageFilter(UINT message, UINT filterMin, UINT filterMax) {
    return (filterMin == 0 && filterMax == 0) || (message >= filterMin && message <= filterMax);
}

// The longest chain of owners a walk up a window's owners follows.
// Ownership has no cycles; a walk driven by it is bounded all the same.
constexpr int kDeepestOwnership = 32;

class WindowSystem {
public:
    explicit WindowSystem(kernel::Machine& machine);
    ~WindowSystem();

    kernel::Machine& machine() { return machine_; }
    // The machine's display, fixed at construction: code under the lock must
    // not ask the machine for services (its service lock may be held by a
    // thread that waits for this lock).
    Display& display() { return display_; }
    std::mutex& lock() { return lock_; }

    // All below: the caller holds lock().
    Window* Find(HWND hwnd);
    ThreadQueue& QueueOf(DWORD threadId);
    ThreadQueue* FindQueue(DWORD threadId);
    HWND NewHandle();
    HWND desktop() const { return desktop_; }
    bool IsTopLevel(const Window& window) const { return window.parent == nullptr && window.handle != desktop_; }
    HWND TopLevelOf(HWND hwnd);
    RECT ScreenRect(const Window& window);  // window rectangle in screen coordinates
    bool IsVisibleDeep(HWND hwnd);          // visible with every ancestor
    bool IsEnabledDeep(HWND hwnd);
    HWND HitTest(POINT screen);             // deepest visible enabled window under a point
    void RaiseInZOrder(HWND hwnd, HWND insertAfter);  // top-level or child among siblings
    void RemoveFromZOrder(HWND hwnd);
    const std::vector<HWND>& TopLevelOrder() const { return zOrder_; }
    // The top-level windows of that thread, in z-order (lock held).
    std::vector<HWND> TopLevelsOfThread(DWORD thread);
    std::vector<HWND>& SiblingsOf(const Window& window);
    void WakeQueue(DWORD threadId);
    // Waits (releasing the lock meanwhile) until the queue changed since `seen`.
    void WaitForChange(ThreadQueue& queue, std::unique_lock<std::mutex>& held, uint64_t seen);
    // A window's look or place changed: the screen where it was and where
    // it is is composed again before anyone next reads the screen; the
    // presenter is told at once.
    void NotifyChanged(HWND hwnd);
    // Composes the areas changed since the screen was last read: whoever
    // reads or draws on the screen asks first. Publishing a window thus
    // costs no composition while nobody looks (a headless run's skinned
    // windows publish at every redraw).
    void ComposeChangedScreen();
    void WakeAll();

    std::unordered_map<ULONG_PTR, std::unique_ptr<Window>> windows;
    std::vector<std::shared_ptr<WindowClass>> classes;
    std::map<std::u16string, UINT> registeredMessages;  // upper-cased names
    InputState input;
    // Window timers, when that service runs: hands out a due WM_TIMER for the
    // queue matching the filter (called with the lock held).
    std::function<bool(ThreadQueue&, HWND filter, UINT filterMin, UINT filterMax, bool remove, MSG& out)> takeDueTimer;
    // Called with the lock held whenever a window appears, moves, changes
    // visibility, order or published image, or goes away (presenters).
    std::function<void(HWND)> windowChanged;
    // User settings with Windows' defaults.
    UINT caretBlinkMs = 530;
    UINT doubleClickMs = 500;
    UINT keyboardDelay = 1;   // 0..3: 250 ms steps from 250 ms
    UINT keyboardSpeed = 31;  // 0..31

private:
    kernel::Machine& machine_;
    Display& display_;
    std::mutex lock_;
    std::unordered_map<DWORD, std::unique_ptr<ThreadQueue>> queues_;
    std::vector<HWND> zOrder_;  // top-level windows, front (topmost) first
    std::unordered_map<HWND, RECT> composedAreas_;  // where each window was last composed
    std::vector<RECT> changedAreas_;                 // screen areas not composed since they changed
    HWND desktop_ = nullptr;
    ULONG_PTR nextHandle_ = 0x10010;
    ATOM nextAtom_ = 0xC000;

public:
    ATOM NextAtom() { return nextAtom_++; }
};

WindowSystem& Windows();
// The current machine's screen surface with every changed area composed:
// what a screen DC reads and draws on. Not with the window system's lock held.
std::shared_ptr<Surface> ComposedScreen();
DWORD CurrentThreadId();
// Thread ids are handed out before a thread runs and taken by it at its start.
DWORD NewThreadId();
void AdoptThreadId(DWORD id);
// Stops every timer of a window that goes away. Called without the lock.
void KillWindowTimers(HWND hwnd);
// Destroys the windows a thread leaves behind when it ends.
void DestroyWindowsOfThread(DWORD threadId);
// Drops what CreateThread keeps for a thread handle once it is closed.
void ForgetThreadHandle(HANDLE handle);

// Runs `read` (system, window) under the lock. A missing window sets
// ERROR_INVALID_WINDOW_HANDLE and gives `missing`.
template <typename Result, typename Read>
Result ReadWindow(HWND hwnd, Result missing, Read read) {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    Window* window = system.Find(hwnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return missing;
    }
    return read(system, *window);
}

// Converts a point between a window's client area and the screen.
POINT ClientOriginOnScreen(WindowSystem& system, const Window& window);

// Delivers one message to a window procedure on the calling thread (the
// owner's), without the lock. Returns 0 for a window that is gone.
LRESULT CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Posts an input message, decided by the input driver, to the owner of hwnd,
// stamped with the time its input came (now, without one). The caller holds
// the lock.
// A key-down comes with the characters the screen's layout types with it.
void PostInputMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, POINT screen, DWORD time,
                      const char16_t (&typed)[2] = {}, bool layoutTyped = false);
void PostInputMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, POINT screen);

// Queues a screen's input for the thread of `received`, to be routed when
// that thread comes to it (InputDriver::Deliver); with `received` gone it
// goes nowhere, but for keys (the keyboard's window's thread takes them)
// and the foreground leaving (the active window's thread hears it). The
// caller holds the lock.
void PostScreenInput(WindowSystem& system, HWND received, const ScreenInput& input);
// Routes one input now, against the windows, capture and focus as they
// stand: posts what it becomes where it goes. The caller holds the lock.
void RouteScreenInput(WindowSystem& system, const ScreenInput& input);
// A screen's input that goes nowhere (its window went first): the keys and
// buttons it pressed or let go are so all the same. The caller holds the lock.
void DropScreenInput(WindowSystem& system, const ScreenInput& input);
// Marks a key down (toggling it as it goes down) or up in a key state table,
// the machine's or a thread's.
void SetKeyState(BYTE (&keys)[256], int virtualKey, bool down);
// The window that keys go to: the focus, or with none the active window.
inline HWND KeyboardWindow(const InputState& input) { return input.focus != nullptr ? input.focus : input.active; }
// A key pressed or let go. Keys are routed to the keyboard's window as its
// thread comes to them, whichever window the screen heard them through, so
// they outlive that window (type-ahead reaches the window focused since).
inline bool IsKeyInput(const ScreenInput& input) {
    return input.kind == ScreenInput::Kind::KeyDown || input.kind == ScreenInput::Kind::KeyUp;
}
// The foreground leaving the machine for another program: news for the
// machine, not input for the window it came through.
inline bool IsForegroundLeaving(const ScreenInput& input) {
    return input.kind == ScreenInput::Kind::Foreground && input.topLevel == nullptr;
}
// The message an input becomes when routed (its queue's filters match that).
UINT ScreenInputMessage(const ScreenInput& input);

// Posts a translated character ahead of the input still queued.
void PostCharacterMessage(HWND hwnd, UINT message, WCHAR character, LPARAM lParam);
// The characters the screen's layout typed with that key-down (empty: it
// types none), when it is the last one the calling thread took from its
// queue and the layout said; nothing otherwise (TranslateMessage then goes
// by the virtual key).
std::optional<std::u16string> TypedWithKey(const MSG& msg);

// Drops every queued message for a window that goes away. The caller holds the lock.
void PurgeMessagesFor(WindowSystem& system, HWND hwnd);

// Runs as the owner thread removes an input message from its queue:
// activation on click, the cursor shape, the synchronous key state and window
// dragging. Returns false when the message is eaten. Called without the lock.
bool PreprocessInput(const MSG& msg);

// One step of moving a window with the mouse, as the system's own move does
// it: the window hears WM_MOVING with the rectangle it is going to, which it
// may change, and goes there (WM_WINDOWPOSCHANGED, WM_MOVE), without
// activation or a change of order. Called without the lock.
void MoveAsDragged(HWND hwnd, POINT to);

// Takes capture, focus, activation, mouse tracking and dragging away from a
// window (and its children) that is going away. Called without the lock.
void ForgetInputState(HWND hwnd);

// Activates a top-level window (null deactivates) with the WM_ACTIVATE code
// `how`; with `raise`, it comes to the top of its band. Called without the lock.
HWND ActivateTopLevel(HWND hwnd, WORD how, bool raise);

// Milliseconds of machine time, as GetTickCount reports them: the machine's
// clock plus its offset, wrapping at 32 bits.
DWORD GetTickCountValue();

}  // namespace ui
