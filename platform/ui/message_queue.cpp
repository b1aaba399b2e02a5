// Per-thread message queues: post, send, peek, get, dispatch and translate.
#include <algorithm>
#include <iterator>
#include <string>

#include "platform/ui/window_system.h"

namespace ui {

namespace {

bool MatchesWindow(WindowSystem& system, HWND filter, HWND target) {
    if (filter == nullptr) return true;
    if (filter == reinterpret_cast<HWND>(-1)) return target == nullptr;
    if (target == filter) return true;
    for (Window* up = system.Find(target); up != nullptr && up->parent != nullptr; up = system.Find(up->parent)) {
        if (up->parent == filter) return true;
    }
    return false;
}

MSG MakeMessage(WindowSystem& system, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{};
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = GetTickCountValue();
    msg.pt = system.input.cursor;
    return msg;
}

// Handles every message other threads sent to this one. Called and returns
// with the lock held; releases it around each procedure call.
void HandleSentMessages(WindowSystem& system, ThreadQueue& queue, std::unique_lock<std::mutex>& held) {
    while (!queue.sent.empty()) {
        std::shared_ptr<SentMessage> sent = queue.sent.front();
        queue.sent.pop_front();
        ++queue.sendDepth;
        held.unlock();
        const LRESULT result = CallProcedure(sent->hwnd, sent->message, sent->wParam, sent->lParam);
        held.lock();
        --queue.sendDepth;
        sent->result = result;
        sent->done = true;
        system.WakeQueue(sent->senderThread);
    }
}

// Finds a WM_PAINT for a window of this thread that needs painting.
bool TakePaint(WindowSystem& system, ThreadQueue& queue, HWND filter, UINT filterMin, UINT filterMax, MSG& out) {
    if (!InMessageFilter(WM_PAINT, filterMin, filterMax)) return false;
    for (auto& [value, window] : system.windows) {
        if (window->threadId != queue.threadId || !window->needsPaint || window->destroying) continue;
        if (!MatchesWindow(system, filter, window->handle)) continue;
        out = MakeMessage(system, window->handle, WM_PAINT, 0, 0);
        return true;
    }
    return false;
}

// The owner came to a screen's input in its queue: everything queued before
// it has been taken, so it is routed now, against the state the owner's
// handling left, and what it becomes for this thread takes its place (in
// order, ahead of what came after it); what it becomes for another thread
// joins that thread's queue. Lock held.
void RouteInPlace(WindowSystem& system, ThreadQueue& queue, size_t at) {
    const ScreenInput input = *queue.posted[at].unrouted;
    queue.posted.erase(queue.posted.begin() + static_cast<std::ptrdiff_t>(at));
    std::deque<QueuedMessage> routed;
    queue.routed = &routed;
    RouteScreenInput(system, input);
    queue.routed = nullptr;
    // A key with no window to go to is still taken from the queue here:
    // the thread's own key state moves with it, in the queue's order.
    if (IsKeyInput(input) && KeyboardWindow(system.input) == nullptr)
        SetKeyState(queue.keys, input.value, input.kind == ScreenInput::Kind::KeyDown);
    queue.posted.insert(queue.posted.begin() + static_cast<std::ptrdiff_t>(at), routed.begin(), routed.end());
}

enum class Found { Nothing, Message, InputToCheck };

// One look through the queue in Windows' order: sent, posted and input, quit,
// paint, timers.
Found LookOnce(WindowSystem& system, ThreadQueue& queue, std::unique_lock<std::mutex>& held, HWND filter,
               UINT filterMin, UINT filterMax, UINT removeFlags, MSG& out) {
    HandleSentMessages(system, queue, held);
    const bool remove = (removeFlags & PM_REMOVE) != 0;
    for (size_t at = 0; at < queue.posted.size(); ++at) {
        const QueuedMessage& entry = queue.posted[at];
        if (!InMessageFilter(entry.msg.message, filterMin, filterMax) || !MatchesWindow(system, filter, entry.msg.hwnd))
            continue;
        if (entry.unrouted) {
            RouteInPlace(system, queue, at);
            --at;  // what took its place is looked at next (unsigned: wraps to the same place)
            continue;
        }
        out = entry.msg;
        const bool input = entry.input;
        if (remove && (entry.typed[0] != 0 || entry.layoutTyped)) {
            queue.typedKey = entry.msg;
            std::copy(std::begin(entry.typed), std::end(entry.typed), std::begin(queue.typed));
            queue.layoutTyped = entry.layoutTyped;
        }
        if (remove) queue.posted.erase(queue.posted.begin() + static_cast<std::ptrdiff_t>(at));
        return input && remove ? Found::InputToCheck : Found::Message;
    }
    if (queue.quitPosted) {
        out = MakeMessage(system, nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0);
        if (remove) queue.quitPosted = false;
        return Found::Message;
    }
    if (TakePaint(system, queue, filter, filterMin, filterMax, out)) return Found::Message;
    if (system.takeDueTimer && system.takeDueTimer(queue, filter, filterMin, filterMax, remove, out)) {
        return Found::Message;
    }
    return Found::Nothing;
}

bool Peek(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    WindowSystem& system = Windows();
    const DWORD self = CurrentThreadId();
    for (;;) {
        std::unique_lock held(system.lock());
        ThreadQueue& queue = system.QueueOf(self);
        MSG found{};
        const Found result = LookOnce(system, queue, held, hwnd, filterMin, filterMax, removeFlags, found);
        if (result == Found::Nothing) return false;
        if (result == Found::InputToCheck) {
            held.unlock();
            // Activation, cursor shape and window dragging happen as the
            // owner takes the message; some input is eaten there.
            if (!PreprocessInput(found)) continue;
            held.lock();
        }
        queue.last = found;
        *msg = found;
        return true;
    }
}

void PostToQueue(WindowSystem& system, DWORD threadId, QueuedMessage entry) {
    ThreadQueue& queue = system.QueueOf(threadId);
    (queue.routed != nullptr ? *queue.routed : queue.posted).push_back(std::move(entry));
    system.WakeQueue(threadId);
}

void PostToQueue(WindowSystem& system, DWORD threadId, const MSG& msg, bool input) {
    PostToQueue(system, threadId, QueuedMessage{msg, input, std::nullopt});
}

}  // namespace

LRESULT CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowSystem& system = Windows();
    WNDPROC proc = nullptr;
    {
        std::lock_guard guard(system.lock());
        Window* window = system.Find(hwnd);
        if (window == nullptr) return 0;
        proc = window->proc;
    }
    return proc == nullptr ? 0 : proc(hwnd, message, wParam, lParam);
}

void PostInputMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, POINT screen, DWORD time,
                      const char16_t (&typed)[2], bool layoutTyped) {
    WindowSystem& system = Windows();
    Window* window = system.Find(hwnd);
    if (window == nullptr) return;
    QueuedMessage entry{MakeMessage(system, hwnd, message, wParam, lParam), true, std::nullopt};
    entry.msg.pt = screen;
    entry.msg.time = time;
    std::copy(std::begin(typed), std::end(typed), std::begin(entry.typed));
    entry.layoutTyped = layoutTyped;
    PostToQueue(system, window->threadId, std::move(entry));
}

void PostInputMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, POINT screen) {
    PostInputMessage(hwnd, message, wParam, lParam, screen, GetTickCountValue());
}

void PostScreenInput(WindowSystem& system, HWND received, const ScreenInput& input) {
    // The foreground leaving for another program, heard through a window
    // that is gone, is still the machine's news: the active window's
    // thread hears it in its turn. A key goes to the keyboard's window
    // whichever window heard it: its thread takes it, behind the keys
    // before it, so that a key let go there is let go after its press.
    if (system.Find(received) == nullptr) {
        if (IsForegroundLeaving(input)) received = system.input.active;
        else if (IsKeyInput(input)) received = KeyboardWindow(system.input);
    }
    Window* window = system.Find(received);
    if (window == nullptr) {
        DropScreenInput(system, input);  // it came to a window already gone: it goes nowhere
        return;
    }
    MSG msg = MakeMessage(system, received, ScreenInputMessage(input), 0, 0);
    msg.pt = input.screen;
    msg.time = input.time;
    QueuedMessage entry{msg, true, input};
    // What a window's input method composed stays that window's.
    if (input.kind == ScreenInput::Kind::ImeResult && input.topLevel == nullptr)
        entry.unrouted->topLevel = system.TopLevelOf(received);
    PostToQueue(system, window->threadId, std::move(entry));
}

void PostCharacterMessage(HWND hwnd, UINT message, WCHAR character, LPARAM lParam) {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    Window* window = system.Find(hwnd);
    if (window == nullptr) return;
    // Posted messages come before input still waiting in the queue.
    ThreadQueue& queue = system.QueueOf(window->threadId);
    auto at = std::find_if(queue.posted.begin(), queue.posted.end(), [](const QueuedMessage& m) { return m.input; });
    queue.posted.insert(at, QueuedMessage{MakeMessage(system, hwnd, message, character, lParam), false, std::nullopt});
    system.WakeQueue(window->threadId);
}

std::optional<std::u16string> TypedWithKey(const MSG& msg) {
    WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    const ThreadQueue& queue = system.QueueOf(CurrentThreadId());
    const MSG& key = queue.typedKey;
    if ((queue.typed[0] == 0 && !queue.layoutTyped) || msg.hwnd != key.hwnd || msg.message != key.message ||
        msg.wParam != key.wParam || msg.lParam != key.lParam || msg.time != key.time)
        return std::nullopt;
    if (queue.typed[0] == 0) return std::u16string();
    return queue.typed[1] != 0 ? std::u16string{queue.typed[0], queue.typed[1]} : std::u16string(1, queue.typed[0]);
}

void PurgeMessagesFor(WindowSystem& system, HWND hwnd) {
    Window* window = system.Find(hwnd);
    if (window == nullptr) return;
    if (ThreadQueue* queue = system.FindQueue(window->threadId)) {
        // Its input goes with it, routed or not: a click the screen gave it
        // never lands on what lay beneath. The foreground leaving for
        // another program is no input of the window's: its thread still
        // hears it. Nor are keys not routed yet, which go to whichever
        // window has the keyboard as the thread comes to them (a dialog a
        // key-down closed leaves the key's release, and the releases
        // queued behind it, to the window focused next).
        for (QueuedMessage& m : queue->posted)
            if (m.msg.hwnd == hwnd && m.unrouted && IsKeyInput(*m.unrouted)) m.msg.hwnd = nullptr;
        std::erase_if(queue->posted, [&system, hwnd](const QueuedMessage& m) {
            if (m.msg.hwnd != hwnd || (m.unrouted && IsForegroundLeaving(*m.unrouted))) return false;
            if (m.unrouted) DropScreenInput(system, *m.unrouted);
            return true;
        });
    }
}

}  // namespace ui

using ui::Windows;

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd == nullptr) return PostThreadMessageW(ui::CurrentThreadId(), message, wParam, lParam);
    ui::WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    if (hwnd == HWND_BROADCAST) {
        for (HWND top : system.TopLevelOrder()) {
            if (ui::Window* window = system.Find(top)) {
                ui::PostToQueue(system, window->threadId, ui::MakeMessage(system, top, message, wParam, lParam), false);
            }
        }
        return TRUE;
    }
    ui::Window* window = system.Find(hwnd);
    if (window == nullptr || window->handle == system.desktop()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    ui::PostToQueue(system, window->threadId, ui::MakeMessage(system, hwnd, message, wParam, lParam), false);
    return TRUE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    ui::WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    if (threadId != ui::CurrentThreadId() && system.FindQueue(threadId) == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ui::PostToQueue(system, threadId, ui::MakeMessage(system, nullptr, message, wParam, lParam), false);
    return TRUE;
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ui::WindowSystem& system = Windows();
    if (hwnd == HWND_BROADCAST) {
        std::vector<HWND> targets;
        {
            std::lock_guard guard(system.lock());
            targets = system.TopLevelOrder();
        }
        for (HWND target : targets) SendMessageW(target, message, wParam, lParam);
        return 0;
    }
    const DWORD self = ui::CurrentThreadId();
    std::unique_lock held(system.lock());
    ui::Window* window = system.Find(hwnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (window->threadId == self || window->handle == system.desktop()) {
        held.unlock();
        return ui::CallProcedure(hwnd, message, wParam, lParam);
    }
    // Another thread's window: its owner handles the message in its pump
    // while this thread waits, still answering what others send to it.
    auto sent = std::make_shared<ui::SentMessage>();
    *sent = ui::SentMessage{hwnd, message, wParam, lParam, 0, false, self};
    const DWORD target = window->threadId;
    system.QueueOf(target).sent.push_back(sent);
    system.WakeQueue(target);
    ui::ThreadQueue& own = system.QueueOf(self);
    while (!sent->done) {
        if (!own.sent.empty()) {
            ui::HandleSentMessages(system, own, held);
            continue;
        }
        system.WaitForChange(own, held, own.changes);
    }
    return sent->result;
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    return ui::Peek(msg, hwnd, filterMin, filterMax, removeFlags) ? TRUE : FALSE;
}

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    ui::WindowSystem& system = Windows();
    if (hwnd != nullptr && !IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    for (;;) {
        uint64_t seen = 0;
        {
            std::lock_guard guard(system.lock());
            seen = system.QueueOf(ui::CurrentThreadId()).changes;
        }
        if (ui::Peek(msg, hwnd, filterMin, filterMax, PM_REMOVE)) return msg->message == WM_QUIT ? FALSE : TRUE;
        std::unique_lock held(system.lock());
        system.WaitForChange(system.QueueOf(ui::CurrentThreadId()), held, seen);
    }
}

BOOL WaitMessage() {
    ui::WindowSystem& system = Windows();
    std::unique_lock held(system.lock());
    ui::ThreadQueue& queue = system.QueueOf(ui::CurrentThreadId());
    if (!queue.posted.empty() || !queue.sent.empty() || queue.quitPosted) return TRUE;
    system.WaitForChange(queue, held, queue.changes);
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (msg == nullptr) return 0;
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        // A timer with its own procedure calls it instead of the window; a
        // thread timer (no window) has nothing else to call.
        auto proc = reinterpret_cast<void (*)(HWND, UINT, UINT_PTR, DWORD)>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    if (msg->hwnd == nullptr) return 0;
    {
        ui::WindowSystem& system = Windows();
        std::lock_guard guard(system.lock());
        ui::Window* window = system.Find(msg->hwnd);
        if (window == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (window->threadId != ui::CurrentThreadId()) {
            SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
            return 0;
        }
    }
    return ui::CallProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode) {
    ui::WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    ui::ThreadQueue& queue = system.QueueOf(ui::CurrentThreadId());
    queue.quitPosted = true;
    queue.quitCode = exitCode;
    system.WakeQueue(queue.threadId);
}

UINT RegisterWindowMessageW(LPCWSTR name) {
    if (name == nullptr || name[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string key(name);
    for (WCHAR& c : key) c = base::ToUpper(c, base::CaseFold::Latin1);
    ui::WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    auto [it, added] = system.registeredMessages.emplace(key, 0);
    if (added) it->second = system.NextAtom();
    return it->second;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc == nullptr ? 0 : proc(hwnd, message, wParam, lParam);
}

LONG GetMessageTime() {
    ui::WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    return static_cast<LONG>(system.QueueOf(ui::CurrentThreadId()).last.time);
}

DWORD GetMessagePos() {
    ui::WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    const POINT pt = system.QueueOf(ui::CurrentThreadId()).last.pt;
    return static_cast<DWORD>(MAKELONG(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
}

BOOL InSendMessage() {
    ui::WindowSystem& system = Windows();
    std::lock_guard guard(system.lock());
    return system.QueueOf(ui::CurrentThreadId()).sendDepth > 0 ? TRUE : FALSE;
}
