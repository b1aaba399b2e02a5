// Multimedia timers: the clock marks a timer due and the machine's timer
// thread (a kernel thread, so virtual time waits for its callbacks) runs it.
#include <deque>
#include <map>
#include <mutex>

#include "platform/kernel/clock.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/object_manager.h"
#include "platform/kernel/system_thread.h"
#include "platform/kernel/system_time.h"
#include "platform/ui/sync_api.h"
#include "platform/ui/timer_api.h"
#include "platform/ui/timer_faults.h"

namespace ui {

namespace {

struct MultimediaTimer {
    LPTIMECALLBACK callback;
    DWORD_PTR user;
    kernel::Ticks period;  // 0 for a one-shot timer
    // Absolute clock time of the next call, not a remaining delay.
    kernel::Ticks due;
    kernel::Clock::EventId event;
};

// The map owns the timers, and ready_ holds only ids. A clock event calls Fire, which queues the
// id and signals work_; Run, on the one worker thread, takes ids in order and makes the calls.
class MultimediaTimers {
public:
    explicit MultimediaTimers(kernel::Machine& machine) : machine_(machine), clock_(machine.Get<kernel::Clock>()) {
        // One wake can stand for several queued ids, so Run empties ready_ before it waits again.
        // The event is set up before the thread starts because Run waits on it at once.
        KeInitializeEvent(&work_, SynchronizationEvent, FALSE);
        PsCreateSystemThread(&thread_, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, &ThreadMain, this);
    }

    ~MultimediaTimers() {
        kernel::MachineScope scope(machine_);
        std::vector<kernel::Clock::EventId> stale;
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
            // Collected under the lock but cancelled after it, because Fire, which the clock
            // calls, takes the same lock.
            for (auto& [id, timer] : timers_) stale.push_back(timer.event);
            timers_.clear();
        }
        for (auto event : stale) clock_.Cancel(event);
        KeSetEvent(&work_, 0, FALSE);
        // The thread uses this object's members, so it must have left Run before they are
        // destroyed.
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }

    UINT Set(UINT delay, LPTIMECALLBACK callback, DWORD_PTR user, bool periodic) {
        std::lock_guard guard(lock_);
        if (failing_) return 0;
        const UINT id = nextId_++;
        const kernel::Ticks period = static_cast<kernel::Ticks>(delay) * kernel::kTicksPerMillisecond;
        MultimediaTimer timer{callback, user, periodic ? period : 0, clock_.Now() + period, 0};
        // Scheduled with the lock held: if the event comes due on another thread at once, Fire
        // waits until the timer is in the map.
        timer.event = Schedule(id, timer.due);
        timers_.emplace(id, timer);
        return id;
    }

    int Count() {
        std::lock_guard guard(lock_);
        return static_cast<int>(timers_.size());
    }

    void SetFailing(bool failing) {
        std::lock_guard guard(lock_);
        failing_ = failing;
    }

    // False for an unknown id and for a one-shot timer whose call has begun, since Run has already
    // erased it. A callback can kill its own timer because Run calls it without the lock.
    bool Kill(UINT id) {
        kernel::Clock::EventId event = 0;
        {
            std::lock_guard guard(lock_);
            auto found = timers_.find(id);
            if (found == timers_.end()) return false;
            event = found->second.event;
            timers_.erase(found);
            // A periodic timer may be queued several times when its callbacks lag; all its waiting
            // entries go.
            std::erase(ready_, id);
        }
        clock_.Cancel(event);
        return true;
    }

private:
    kernel::Clock::EventId Schedule(UINT id, kernel::Ticks due) {
        return clock_.Schedule(due, [this, id] { Fire(id); });
    }

    // On the clock's thread: queue the callback and plan the next period.
    void Fire(UINT id) {
        {
            std::lock_guard guard(lock_);
            auto found = timers_.find(id);
            // The timer was killed after its event had started but before the lock was taken.
            if (found == timers_.end()) return;
            MultimediaTimer& timer = found->second;
            ready_.push_back(id);
            if (timer.period != 0) {
                // Counted from the last due time, not from now, so lateness does not add up: a 5
                // ms timer set at 100 ms is due at 105, 110 and 115.
                timer.due += timer.period;
                timer.event = Schedule(id, timer.due);
            }
        }
        KeSetEvent(&work_, 0, FALSE);
    }

    static VOID ThreadMain(PVOID context) { static_cast<MultimediaTimers*>(context)->Run(); }

    void Run() {
        for (;;) {
            KeWaitForSingleObject(&work_, UserRequest, UserMode, FALSE, nullptr);
            for (;;) {
                MultimediaTimer timer{};
                UINT id = 0;
                {
                    std::lock_guard guard(lock_);
                    // Checked before the queue, so calls still waiting at shutdown are dropped.
                    if (stopping_) return;
                    if (ready_.empty()) break;
                    id = ready_.front();
                    ready_.pop_front();
                    auto found = timers_.find(id);
                    if (found == timers_.end()) continue;
                    // A copy, since the callback may kill the timer and erase the map entry while
                    // it runs.
                    timer = found->second;
                    if (timer.period == 0) timers_.erase(found);  // a one-shot timer ends with its call
                }
                timer.callback(id, 0, timer.user, 0, 0);
            }
        }
    }

    kernel::Machine& machine_;
    kernel::Clock& clock_;
    std::mutex lock_;  // held only to copy state in or out, never across a wait
    std::map<UINT, MultimediaTimer> timers_;
    std::deque<UINT> ready_;
    UINT nextId_ = 1;
    bool stopping_ = false;
    bool failing_ = false;  // a test's fault: no timer can be made
    KEVENT work_{};
    HANDLE thread_ = nullptr;
};

}  // namespace

void FailMultimediaTimers(bool fail) { kernel::CurrentMachine().Get<MultimediaTimers>().SetFailing(fail); }

int LiveMultimediaTimers() { return kernel::CurrentMachine().Get<MultimediaTimers>().Count(); }

}  // namespace ui

MMRESULT timeSetEvent(UINT delay, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
    // The flag is masked out before the kinds are compared, so 0x0101 counts as periodic.
    const UINT kind = flags & ~TIME_KILL_SYNCHRONOUS;
    // Only function callbacks are served; the delay must lie in the device's range.
    if (callback == nullptr || delay < 1 || delay > 1'000'000 || (kind != TIME_ONESHOT && kind != TIME_PERIODIC)) {
        return 0;
    }
    return kernel::CurrentMachine().Get<ui::MultimediaTimers>().Set(delay, callback, user, kind == TIME_PERIODIC);
}

MMRESULT timeKillEvent(UINT timerId) {
    auto* timers = kernel::CurrentMachine().Find<ui::MultimediaTimers>();
    return timers != nullptr && timers->Kill(timerId) ? MMSYSERR_NOERROR : MMSYSERR_INVALPARAM;
}

MMRESULT timeBeginPeriod(UINT period) { return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }
MMRESULT timeEndPeriod(UINT period) { return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }
// Interrupt time is in units of 100 ns, so 25,000,000 gives 2,500 ms. The cast wraps to 0 after
// 2^32 ms, about 49.7 days.
DWORD timeGetTime() { return static_cast<DWORD>(KeQueryInterruptTime() / 10'000); }
