/*
 * Gives window tests a machine of their own and a window class whose procedure records what it
 * receives. A message goes through RecorderProc into the MessageLog of the current machine, then
 * to the window's handler if one is set, and to default handling if that gives no answer. Tests
 * create windows with Popup and Child, run the queue with Pump and read the log afterwards.
 */
#pragma once
// A machine with a recording window class, for the window-system tests.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/kernel/machine.h"
#include "platform/ui/window_api.h"

namespace ui::testing {

// The thread id is that of the thread that ran the window procedure, not of the sender.
struct Delivered {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD threadId;
};

// Every message a recorder window receives, in order, across threads.
class MessageLog {
public:
    using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

    void Add(const Delivered& entry) {
        std::lock_guard guard(lock_);
        entries_.push_back(entry);
    }
    // Returns a copy, so callers can walk it without the lock while other threads go on adding.
    std::vector<Delivered> Entries() const {
        std::lock_guard guard(lock_);
        return entries_;
    }
    // The messages of the given numbers, in order, as (window, message) pairs.
    std::vector<std::pair<HWND, UINT>> Sequence(std::initializer_list<UINT> wanted) const {
        std::vector<std::pair<HWND, UINT>> out;
        for (const Delivered& entry : Entries()) {
            for (UINT message : wanted) {
                if (entry.message == message) out.emplace_back(entry.hwnd, entry.message);
            }
        }
        return out;
    }
    std::vector<Delivered> Of(UINT message) const {
        std::vector<Delivered> out;
        for (const Delivered& entry : Entries()) {
            if (entry.message == message) out.push_back(entry);
        }
        return out;
    }
    void Clear() {
        std::lock_guard guard(lock_);
        entries_.clear();
    }
    // Replaces any earlier handler of the window; an empty one restores default handling.
    void SetHandler(HWND hwnd, Handler handler) {
        std::lock_guard guard(lock_);
        handlers_[hwnd] = std::move(handler);
    }
    // Hands out a copy so that the handler runs without the lock and may itself use the log.
    Handler HandlerOf(HWND hwnd) const {
        std::lock_guard guard(lock_);
        auto found = handlers_.find(hwnd);
        return found == handlers_.end() ? Handler{} : found->second;
    }

private:
    mutable std::mutex lock_;
    std::vector<Delivered> entries_;
    std::map<HWND, Handler> handlers_;
};

DWORD CurrentThreadIdForTest();

inline LRESULT RecorderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MessageLog& log = kernel::CurrentMachine().Get<MessageLog>();
    // Logged before the handler runs, so messages that the handler causes come later in the log.
    log.Add(Delivered{hwnd, message, wParam, lParam, CurrentThreadIdForTest()});
    if (auto handler = log.HandlerOf(hwnd)) {
        if (auto answer = handler(hwnd, message, wParam, lParam)) return *answer;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class WindowTest : public ::testing::Test {
protected:
    WindowTest() : scope_(machine_) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.style = CS_DBLCLKS;
        windowClass.lpfnWndProc = RecorderProc;
        windowClass.cbWndExtra = 16;
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = u"Recorder";
        // EXPECT, because the ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_NE(RegisterClassExW(&windowClass), 0);
    }

    // Takes edges, not a size: {50, 60, 350, 260} gives a window 300 wide and 200 high.
    HWND Popup(RECT rect, DWORD exStyle = 0, HWND owner = nullptr, DWORD style = WS_POPUP | WS_VISIBLE) {
        return CreateWindowExW(exStyle, u"Recorder", u"", style, rect.left, rect.top, rect.right - rect.left,
                               rect.bottom - rect.top, owner, nullptr, nullptr, nullptr);
    }

    // The rectangle is in the parent's client coordinates; for a child window the menu argument
    // carries its id.
    HWND Child(HWND parent, RECT rect, int id = 0) {
        return CreateWindowExW(0, u"Recorder", u"", WS_CHILD | WS_VISIBLE, rect.left, rect.top,
                               rect.right - rect.left, rect.bottom - rect.top, parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    }

    // Handles everything queued for this thread; returns how many messages.
    int Pump() {
        int count = 0;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // A quit message ends the loop uncounted and leaves later messages in the queue.
            if (msg.message == WM_QUIT) break;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            ++count;
        }
        return count;
    }

    MessageLog& Log() { return machine_.Get<MessageLog>(); }

    // Declared before the scope, so it is built first and outlives it; the scope refers to it.
    kernel::Machine machine_;
    kernel::MachineScope scope_;
};

}  // namespace ui::testing
