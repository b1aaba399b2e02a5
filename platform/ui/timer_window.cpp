// Window timers: the clock marks a timer due, the owner's queue hands out WM_TIMER.
#include <algorithm>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/system_time.h"
#include "platform/ui/timer_api.h"
#include "platform/ui/window_system.h"

namespace ui {

namespace {

struct WindowTimer {
    HWND hwnd;
    UINT_PTR id;
    DWORD threadId;
    kernel::Ticks period;
    TIMERPROC proc;
    kernel::Ticks due;
    kernel::Clock::EventId event;
    // A flag, not a count: if three periods pass before TakeDue clears it, one message comes out.
    bool ready;
    uint64_t serial;  // tells a replaced timer from its successor
};

// The machine's window timers; guarded by the window system's lock.
class WindowTimers {
public:
    explicit WindowTimers(kernel::Machine& machine)
        : clock_(machine.Get<kernel::Clock>()), system_(machine.Get<WindowSystem>()) {}

    // Hooks the timers into the queues. Not in the constructor: that runs
    // under the machine's service lock, which must never be taken while the
    // window lock is held and so must not wait for the window lock either.
    void EnsureInstalled() {
        WindowSystem& system = system_;
        std::lock_guard guard(system.lock());
        if (system.takeDueTimer) return;
        // TakeDue takes no lock itself; whoever calls the hook must hold the window system's lock.
        system.takeDueTimer = [this, &system](ThreadQueue& queue, HWND filter, UINT low, UINT high, bool remove,
                                              MSG& out) { return TakeDue(system, queue, filter, low, high, remove, out); };
    }

    ~WindowTimers() {
        std::vector<kernel::Clock::EventId> stale;
        {
            std::lock_guard guard(system_.lock());
            // Unhooked under the lock, so no queue can reach this object once its timers are gone.
            system_.takeDueTimer = nullptr;
            for (const WindowTimer& timer : timers_) stale.push_back(timer.event);
            timers_.clear();
        }
        for (auto event : stale) clock_.Cancel(event);
    }

    UINT_PTR Set(WindowSystem& system, HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
        // An elapse of 0 becomes 10 ms.
        elapse = std::clamp(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
        std::vector<kernel::Clock::EventId> stale;
        UINT_PTR result = 0;
        {
            std::lock_guard guard(system.lock());
            if (hwnd == nullptr) id = nextThreadTimerId_++;  // a thread timer gets a fresh id
            // Setting a timer again with the same window and id replaces it. The old clock event
            // is cancelled only after the lock is released, because Fire takes that lock too.
            RemoveLocked(hwnd, id, stale);
            WindowTimer timer{hwnd, id, CurrentThreadId(), static_cast<kernel::Ticks>(elapse) * kernel::kTicksPerMillisecond,
                              proc, 0, 0, false, ++serial_};
            timer.due = clock_.Now() + timer.period;
            timer.event = Schedule(system, timer);
            timers_.push_back(timer);
            // A window timer may have id 0, but a result of 0 would read as failure, so 1 is
            // returned. The stored id stays 0, and KillTimer must be given 0.
            result = hwnd == nullptr ? id : (id == 0 ? 1 : id);
        }
        for (auto event : stale) clock_.Cancel(event);
        return result;
    }

    bool Kill(WindowSystem& system, HWND hwnd, UINT_PTR id) {
        std::vector<kernel::Clock::EventId> stale;
        {
            std::lock_guard guard(system.lock());
            RemoveLocked(hwnd, id, stale);
        }
        for (auto event : stale) clock_.Cancel(event);
        // The list is empty exactly when no timer of this thread matched.
        return !stale.empty();
    }

    // Timers of a window that goes away; lock held. Returns their clock events.
    void RemoveWindowLocked(HWND hwnd, std::vector<kernel::Clock::EventId>& stale) {
        // Unlike RemoveLocked, this ignores the id and the calling thread.
        std::erase_if(timers_, [&](const WindowTimer& timer) {
            if (timer.hwnd != hwnd) return false;
            stale.push_back(timer.event);
            return true;
        });
    }
    kernel::Clock& clock() { return clock_; }

private:
    // The event captures values instead of a reference to the timer, since timers_ moves its
    // elements when it grows or shrinks.
    kernel::Clock::EventId Schedule(WindowSystem& system, const WindowTimer& timer) {
        const HWND hwnd = timer.hwnd;
        const UINT_PTR id = timer.id;
        const uint64_t serial = timer.serial;
        return clock_.Schedule(timer.due, [this, &system, hwnd, id, serial] { Fire(system, hwnd, id, serial); });
    }

    // Looks the timer up again, since it may be gone or replaced by now. If serial 5 was replaced
    // by serial 6 under the same window and id, a late event with 5 matches nothing and leaves the
    // new timer alone.
    void Fire(WindowSystem& system, HWND hwnd, UINT_PTR id, uint64_t serial) {
        std::lock_guard guard(system.lock());
        for (WindowTimer& timer : timers_) {
            if (timer.hwnd != hwnd || timer.id != id || timer.serial != serial) continue;
            timer.ready = true;
            // The next period starts at the old due time, so the beat holds whether or not the
            // message has been taken: 10 ms set at 100 gives 110, 120, 130.
            timer.due += timer.period;
            timer.event = Schedule(system, timer);
            system.WakeQueue(timer.threadId);
            return;
        }
    }

    // Call with the lock held, then cancel the events in stale once it is released. A timer set by
    // another thread does not match.
    void RemoveLocked(HWND hwnd, UINT_PTR id, std::vector<kernel::Clock::EventId>& stale) {
        std::erase_if(timers_, [&](const WindowTimer& timer) {
            if (timer.hwnd != hwnd || timer.id != id || timer.threadId != CurrentThreadId()) return false;
            stale.push_back(timer.event);
            return true;
        });
    }

    // Hands out the first ready timer, in the order they were set, that belongs to the queue's
    // thread and passes the filters. A window filter leaves out thread timers, whose window is
    // null. With remove false the timer stays ready, so a peeked message can be fetched again.
    bool TakeDue(WindowSystem& system, ThreadQueue& queue, HWND filter, UINT low, UINT high, bool remove, MSG& out) {
        if (!InMessageFilter(WM_TIMER, low, high)) return false;
        for (WindowTimer& timer : timers_) {
            if (!timer.ready || timer.threadId != queue.threadId) continue;
            if (filter != nullptr && filter != timer.hwnd) continue;
            out = MSG{timer.hwnd, WM_TIMER, timer.id, reinterpret_cast<LPARAM>(timer.proc), GetTickCountValue(),
                      system.input.cursor};
            if (remove) timer.ready = false;
            return true;
        }
        return false;
    }

    kernel::Clock& clock_;
    WindowSystem& system_;
    std::vector<WindowTimer> timers_;
    UINT_PTR nextThreadTimerId_ = 0x7FF0;
    uint64_t serial_ = 0;
};

}  // namespace

void KillWindowTimers(HWND hwnd) {
    // Find can give null, which means there are no timers to remove.
    auto* timers = kernel::CurrentMachine().Find<WindowTimers>();
    if (timers == nullptr) return;
    WindowSystem& system = Windows();
    std::vector<kernel::Clock::EventId> stale;
    {
        std::lock_guard guard(system.lock());
        timers->RemoveWindowLocked(hwnd, stale);
    }
    for (auto event : stale) timers->clock().Cancel(event);
}

}  // namespace ui

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC timerProc) {
    ui::WindowSystem& system = ui::Windows();
    if (hwnd != nullptr) {
        // The fallback 0 stands for a window that could not be read, and no timer is made for it.
        const DWORD owner = ui::ReadWindow<DWORD>(hwnd, 0, [](ui::WindowSystem&, ui::Window& w) { return w.threadId; });
        if (owner == 0) return 0;
        if (owner != ui::CurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    }
    auto& timers = kernel::CurrentMachine().Get<ui::WindowTimers>();
    // Must come before Set and outside the window lock, which it takes itself; without the hook no
    // WM_TIMER would reach the queue.
    timers.EnsureInstalled();
    return timers.Set(system, hwnd, id, elapse, timerProc);
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    auto* timers = kernel::CurrentMachine().Find<ui::WindowTimers>();
    if (timers == nullptr || !timers->Kill(ui::Windows(), hwnd, id)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

DWORD GetTickCount() { return ui::GetTickCountValue(); }
// Keeps all 64 bits: at 2^32 ms this gives 4,294,967,296, where GetTickCount without an offset
// gives 0.
ULONGLONG GetTickCount64() { return KeQueryInterruptTime() / 10'000; }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (count == nullptr) return FALSE;
    *count = KeQueryPerformanceCounter(nullptr);
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (frequency == nullptr) return FALSE;
    // Only the frequency is wanted; the counter it returns is dropped.
    KeQueryPerformanceCounter(frequency);
    return TRUE;
}
