#pragma once
// The machine's clock: one per machine, behind every timed thing (timed waits,
// KeDelayExecutionThread, kernel timers and DPCs, the performance counter, and
// for other layers USB frames, window and multimedia timers).
//
// Time is interrupt time: 100-ns ticks since the machine started. System time
// is a fixed start instant plus interrupt time.
//
// Virtual mode (the default): time moves only in Advance. Advance(d), from a
// thread the kernel did not start (the test):
//   1. settles the machine: waits until every thread the kernel started
//      (system threads, the DPC thread, work-queue threads) is blocked in a
//      kernel wait or has ended, which also means the DPC queue is empty and
//      no work item is pending;
//   2. takes the earliest scheduled event due at or before now + d, sets the
//      time to its due time and runs it (events due at the same instant run in
//      the order they were scheduled), then settles again before the next
//      instant, so a thread woken at t has reacted (and, say, scheduled its
//      next timed wait) before anything due after t runs;
//   3. sets the time to now + d and returns, settled.
// So when Advance returns, every timer, DPC, work item and timed wait due by
// the new time has run, and every kernel-started thread it woke has run
// until its next wait. The DPCs queued while a thread moves time (Advance,
// or a waiting test thread, below) run on that thread, at DISPATCH_LEVEL,
// one at a time in queue order, as a processor runs them on its way out of
// the clock interrupt; a DPC queued while nobody moves time runs on the DPC
// thread. A thread the kernel did not start (a test's own
// std::thread) that was woken is only released: Advance does not wait for it.
// A kernel-started thread that blocks outside kernel waits (a host mutex held
// for long, a host condition variable) keeps the machine from settling; after
// a minute of real time Advance fails loudly naming how many threads run.
//
// A thread the kernel did not start (the test thread, calling into the driver
// as the outside world would) that waits in the kernel on a virtual clock
// moves time itself, unless another thread is in Advance: it settles the
// machine and then runs the scheduled events instant by instant until its
// wait is satisfied, so a time-out or a delay ends exactly at its deadline
// and a wait for a thread that first sleeps returns when that thread is done.
// When nothing is left to happen in time, it waits for another thread; a wait
// that would move time by over five minutes fails loudly. Threads of other
// layers should be system threads (PsCreateSystemThread) so that they count
// as kernel-started; a test that runs its own threads that wait in the kernel
// turns this off with SetTestThreadWaits(WaitForAdvance).
//
// Real mode (the host tool): time is the host's monotonic clock and events
// run on the clock's own thread when due; Advance is refused.
//
// Race-hunting mode (UseContendedTime(seed, processors)): virtual time still,
// Mode() stays Virtual, but the machine is as hard on its code as a real
// multi-core Windows:
//   - The machine has `processors` processors (default 4), each with its
//     own DPC queue and thread at DISPATCH_LEVEL, concurrent with each
//     other and with every other thread. A DPC runs on the processor that
//     queued it (a thread below DISPATCH_LEVEL is on a drawn one each time
//     it asks) unless it is sent to another; one queued again while it runs
//     and sent elsewhere may run at once beside itself (timer.h). Work items
//     run on a pool of `processors` worker threads per queue, in no order.
//     KeFlushQueuedDpcs returns once every DPC queued before it has run.
//   - Advance(d) runs the events due by now + d without waiting for the
//     machine to settle, and returns at once: test threads race DPCs, work
//     items and system threads. Settle() keeps its meaning (time held while
//     every kernel-started thread runs to its next wait): the one point where
//     a test may look at state without a lock.
//   - A background ticker moves time too: every kTickerPeriod of real time
//     it moves virtual time by as much, and when every kernel-started thread
//     waits and a thread the kernel did not start waits in the kernel (and
//     no other such thread, woken from a kernel wait, runs towards its
//     next), it jumps to the next event (so long time-outs end without real
//     waiting).
//     A thread the kernel did not start never moves time by waiting.
//   - Kernel timers and timed waits fire late, never early: most within the
//     timer resolution (ExSetTimerResolution), a tail up to
//     kContendedLateTail beyond it. A periodic timer keeps its period from
//     its nominal due times. DPCs start after a seeded real-time jitter, but
//     within kContendedDpcStartBound of virtual time after their queueing,
//     and while one runs time moves by kContendedDpcRunBound, or by as much
//     as the processor time it spent stands for, whichever is more: Advance
//     and the ticker hold time for a DPC past either bound (a test thread
//     advancing in a tight loop would otherwise make a DPC as late and as
//     long as the host's scheduler likes, far beyond the tail), but a DPC
//     that works long makes time run on, and the bus's frames with it, as
//     on a machine.
//   - Any other thread that runs at DISPATCH_LEVEL or above (holds a spin
//     lock) sees time move by kContendedRaisedRunBound, or by what its
//     processor time there stands for, until it lowers its IRQL again: a
//     processor at that level is not preempted, so code that reads the time
//     (a bus frame) and acts on it under a spin lock may count on a short
//     lead, however long the host keeps the thread from a processor (up to
//     kContendedRaisedHoldLimit of real time).
//   - A thread spinning for a spin lock holds time for no one: its
//     processor waits for another, while time runs on; it has its bound
//     again from when it gets the lock.
//   - What processor time stands for: the time the code would take
//     natively (the sanitizers' slowdown taken out, dispatch_watchdog.h),
//     at a pace drawn from the seed for each DPC and raised section, from
//     half to one and a half times that.
// The seed fixes every draw in the order the machine asks for them; thread
// timing still varies, so a seed makes a failure likely, not certain, to
// recur. Tests that use this mode name their seed in every failure.
// It guarantees: no timer or wait ends before its deadline; each DPC runs at
// DISPATCH_LEVEL and returns there; KeFlushQueuedDpcs and Settle as above;
// a thread woken from a kernel wait stops counting as waiting at once, and
// counts as running until it waits in the kernel again, so the ticker's
// jumps never outrun a woken thread the host has not yet run, or one that
// works before its next wait (up to kContendedWokenHoldLimit).
// It does not guarantee: an order between DPCs, work items or threads; that
// Advance's events have run their DPCs when it returns; exact positions or
// times. Choose it before the machine's first timer, DPC or work item.
//
// Scheduled callbacks run on the clock's thread (in virtual mode the thread
// that called Advance), outside every kernel lock, one at a time. They must not
// wait on virtual time themselves; they may set events, queue DPCs, schedule
// further callbacks (also at the current time: they run in the same Advance).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/base/windows_types.h"
#include "platform/kernel/clock_events.h"
#include "platform/kernel/processor_occupancy.h"
#include "platform/kernel/thread_state.h"

namespace kernel {

class Machine;
class DpcQueue;
class QueueThread;

enum class ClockMode { Virtual, Real };
enum class TestThreadWaits { MoveTime, WaitForAdvance };

constexpr Ticks kTicksPerMicrosecond = 10;
constexpr Ticks kTicksPerMillisecond = 10'000;
constexpr Ticks kTicksPerSecond = 10'000'000;
// System time (100 ns since 1601) of a virtual machine's start: 2026-01-01 00:00 UTC.
constexpr LONGLONG kVirtualStartSystemTime = 134'116'992'000'000'000;

constexpr Ticks ToTicks(std::chrono::nanoseconds duration) { return duration.count() / 100; }

// Race-hunting mode (see above).
constexpr unsigned kContendedDefaultProcessors = 4;
constexpr std::chrono::microseconds kTickerPeriod{250};
constexpr Ticks kContendedLateTail = 20 * 10'000;  // 20 ms past the resolution
constexpr Ticks kContendedDpcStartBound = 10'000;   // 1 ms from queueing to start
constexpr Ticks kContendedDpcRunBound = 20'000;     // 2 ms from start to return
constexpr Ticks kContendedRaisedRunBound = 2'500;   // 0.25 ms at DISPATCH_LEVEL outside DPCs
// How long in real time time is held for a DPC that does not start (all
// processors busy with routines that spin): then time moves on regardless.
constexpr std::chrono::milliseconds kContendedDpcHoldLimit{200};
// The same for a thread at DISPATCH_LEVEL: longer, as nothing such a thread
// may do waits for time, but a loaded host may keep it from a processor for
// long (beside threads that spin for a lock it holds).
constexpr std::chrono::seconds kContendedRaisedHoldLimit{2};
// How long (real time) the ticker's jumps wait for a thread the kernel did
// not start, woken from a kernel wait, to wait in the kernel again.
constexpr std::chrono::milliseconds kContendedWokenHoldLimit{200};
// The paces drawn for what processor time stands for (percent of native).
constexpr unsigned kContendedSlowestPacePercent = 50;
constexpr unsigned kContendedFastestPacePercent = 150;

class Clock {
public:
    using EventId = ClockEvents::EventId;

    explicit Clock(Machine& machine);
    ~Clock();
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

    // Switches to real time; only before anything is scheduled.
    void UseRealTime();
    ClockMode Mode() const { return mode_; }
    // Switches a virtual clock to race-hunting; only before anything is
    // scheduled and before the machine's DPC and work queues exist.
    void UseContendedTime(uint64_t seed, unsigned processors = kContendedDefaultProcessors);
    bool Contended() const { return contended_; }
    uint64_t Seed() const { return seed_; }
    // Emulated processors, each with its own DPC queue and thread, and the
    // threads that drain each work queue: 1 unless contended.
    unsigned Processors() const { return processors_; }
    // Which threads hold each processor at DISPATCH_LEVEL.
    ProcessorOccupancy& Occupancy() { return occupancy_; }

    Ticks Now() const;
    LONGLONG SystemTimeAtStart() const { return startSystemTime_; }

    // Virtual mode only; see the contract above. Durations are cut to 100 ns.
    void Advance(std::chrono::nanoseconds duration);
    // Advance(0): lets every kernel-started thread run to its next wait.
    void Settle();
    // From a thread the kernel did not start: lets `duration` of virtual
    // time pass. Deterministic time: Advance. Race-hunting time: the thread
    // waits as in a kernel wait while the ticker moves time, at the host's
    // pace while kernel-started threads run and from event to event while
    // they all wait; nothing is held for it, so no quiet point comes of it.
    void PassTime(std::chrono::nanoseconds duration);
    void SetTestThreadWaits(TestThreadWaits policy);

    // Runs `callback` once the time reaches `due` (interrupt time); a due time
    // already past runs at the next instant the clock handles.
    EventId Schedule(Ticks due, std::function<void()> callback);
    // True when the event was removed before it ran. When it is running on
    // another thread, waits until it has returned and answers false.
    bool Cancel(EventId id);

    // ExSetTimerResolution: each set request is kept until cleared; the
    // resolution is the finest one requested, else the default 15.625 ms.
    ULONG SetTimerResolution(ULONG desiredTime, bool set);
    ULONG TimerResolution() const;

    // ---- The kernel's dispatcher, which shares this lock and this queue ----
    std::mutex& DispatcherLock() { return lock_; }
    // `callback` runs with the dispatcher lock held; it must only change
    // dispatcher state (signal objects, wake waiters, queue DPCs).
    EventId ScheduleLocked(Ticks due, std::function<void()> callback);
    bool CancelLocked(EventId id);
    Ticks NowLocked() const;
    // Blocks the calling thread until `done`; a tracked thread stops counting
    // as running until a waker calls WakeLocked for it.
    void BlockLocked(std::unique_lock<std::mutex>& lock, ThreadState& self, const bool& done);
    void WakeLocked(ThreadState& thread);
    // For a thread the kernel did not start, about to block until `done`:
    // moves virtual time as the contract above says. No effect in real time,
    // or while another thread advances.
    void RunUntilLocked(std::unique_lock<std::mutex>& lock, const bool& done);
    // Race-hunting draws (0 when not contended): a uniform number below
    // `bound` (at least 1), a timer's lateness, a DPC's start jitter in
    // real microseconds.
    uint64_t DrawLocked(uint64_t bound);
    Ticks TimerLatenessLocked();
    unsigned DpcJitterMicrosecondsLocked();
    // Race-hunting: a DPC queued now waits to start (returns its queueing
    // time); one queued at `queuedAt` left the queue unrun, or starts
    // (returns its start time); one started at `startedAt` returned.
    // A DPC's start bound holds time only while its processor is free: one
    // kept busy by a running DPC or a raised thread holds it as they do.
    Ticks DpcWaitsLocked(unsigned processor);
    void DpcLeavesQueueLocked(Ticks queuedAt, unsigned processor);
    Ticks DpcStartsLocked(Ticks queuedAt, unsigned processor);
    void DpcEndsLocked(Ticks startedAt);
    // The processor the calling thread runs on: a DPC processor's own, the
    // one a thread at DISPATCH_LEVEL is bound to; any other thread may run on
    // any (race-hunting draws one each time it is asked).
    unsigned CurrentProcessorLocked();
    // The calling thread (not a DPC thread) rose to DISPATCH_LEVEL, or left
    // it: it holds a processor meanwhile (drawn in race-hunting time, which
    // also holds time for it, see RaisedSectionBegins below).
    void RaisedSectionBegins(ThreadState& self);
    void RaisedSectionEnds(ThreadState& self);
    // Race-hunting: the calling thread at DISPATCH_LEVEL (a DPC's or any
    // other) got the spin lock it spun for: its run bound starts again now.
    void SpinEnds(ThreadState& self);
    // Race-hunting: where a thread other than a DPC thread lowers its IRQL
    // below DISPATCH_LEVEL a processor delivers its pending dispatch
    // interrupt and may switch to another thread. `point` (when set) runs
    // there, on that thread, at its new IRQL, outside every kernel lock: a
    // test holds one thread at one such point (a spin lock just released)
    // to open, every run, a window that another thread must reach. A held
    // kernel-started thread keeps the machine from settling. Null removes it.
    void SetPreemptionPoint(std::function<void()> point);
    void ReachPreemptionPoint();
    // A queue thread of the machine exists (race-hunting must come first).
    void NoteQueueThreadLocked() { queueThreadsMade_ = true; }
    // The machine's DPC queue while it exists, so that an expiring timer never
    // reaches a queue already gone at the machine's end.
    DpcQueue* DpcQueueLocked() const { return dpcQueue_; }
    // With the thread that drains it, which lends its DPCs to the mover.
    void SetDpcQueueLocked(DpcQueue* queue, QueueThread* dpcThread);
    // A DPC went into the queue while the thread moving time runs DPCs.
    void InPlaceWorkQueuedLocked() { settled_.notify_all(); }
    // Counts a kernel thread as running from now (call before starting it).
    void AddRunningThreadLocked() { ++running_; }
    // The calling kernel-started thread ends.
    void ThreadEndsLocked(ThreadState& self);

private:
    void SetNowLocked(Ticks now);
    EventId InsertLocked(Ticks due, std::function<void()> callback, bool locked);
    void RunFirstEventLocked(std::unique_lock<std::mutex>& lock);
    // Also returns once `done` is set, when given.
    void WaitSettledLocked(std::unique_lock<std::mutex>& lock, const bool* done = nullptr);
    // Runs every event of the earliest instant.
    void RunNextInstantLocked(std::unique_lock<std::mutex>& lock);
    void RealTimeLoop();
    void TickerLoop();
    // The ticker's step: the next event when the machine idles while an
    // outside thread waits, else one period of time.
    Ticks TickerTargetLocked();
    void NotifyTickerLocked();
    void StopsWaitingOutsideLocked(ThreadState& thread);
    // Race-hunting: waits (bounded in real time) until no DPC that has waited
    // over kContendedDpcStartBound by `instant` is still waiting to start,
    // none runs past kContendedDpcRunBound by then, and no other thread has
    // been at DISPATCH_LEVEL over kContendedRaisedRunBound by then.
    void HoldForLateDpcsLocked(std::unique_lock<std::mutex>& lock, Ticks instant);
    bool DpcTooLateLocked(Ticks instant) const;
    bool RaisedTooLongLocked(Ticks instant) const;
    // Deterministic time: the thread moving time (Advance, a test thread's
    // wait) runs the DPCs due meanwhile itself, as a processor runs them on
    // its way out of the clock interrupt, instead of handing each one to the
    // DPC thread and waiting for it to block again. Only from an IRQL below
    // DISPATCH_LEVEL; the DPC thread runs what is left after.
    void BeginDpcsInPlaceLocked();
    void EndDpcsInPlaceLocked();
    // Runs the instants due by `target` and moves time there, holding for
    // late DPCs before each step; `settle` waits for the machine after each.
    void MoveTimeLocked(std::unique_lock<std::mutex>& lock, Ticks target, bool settle);

    Machine& machine_;
    // Before anything that queues to a processor, so that it outlives them.
    ProcessorOccupancy occupancy_;
    ClockMode mode_ = ClockMode::Virtual;
    TestThreadWaits testThreadWaits_ = TestThreadWaits::MoveTime;
    LONGLONG startSystemTime_ = kVirtualStartSystemTime;
    std::chrono::steady_clock::time_point realStart_;

    mutable std::mutex lock_;
    std::mutex advanceLock_;
    std::thread::id advancingThread_;  // guarded by lock_
    Ticks now_ = 0;  // virtual mode
    std::atomic<Ticks> publishedNow_ = 0;  // now_, for Now() without the lock
    ClockEvents events_;
    EventId runningId_ = 0;
    std::thread::id runningOn_;
    std::condition_variable eventDone_;
    int running_ = 0;  // kernel-started threads not blocked in a kernel wait
    std::condition_variable settled_;
    int settleWaitsOnDone_ = 0;  // WaitSettledLocked calls that also end on their `done`
    std::multiset<ULONG> resolutionRequests_;
    DpcQueue* dpcQueue_ = nullptr;
    QueueThread* dpcThread_ = nullptr;
    QueueThread* dpcsInPlace_ = nullptr;  // while it lends its DPCs to the mover

    bool stopping_ = false;
    std::condition_variable realTimeWake_;
    std::thread realTimeThread_;

    // Race-hunting mode; contended_, seed_ and processors_ are set before any
    // other thread of the machine exists and read-only after.
    bool contended_ = false;
    uint64_t seed_ = 0;
    unsigned processors_ = 1;
    bool queueThreadsMade_ = false;
    std::mt19937_64 draws_;
    int outsideWaiters_ = 0;  // threads the kernel did not start, in a kernel wait and not yet woken
    // Threads the kernel did not start, woken from a kernel wait and not yet
    // in one again, with when the ticker stops waiting for them.
    struct RunningOutside {
        const ThreadState* thread;
        std::chrono::steady_clock::time_point giveUp;
    };
    std::vector<RunningOutside> runningOutside_;
    // Every kernel-started thread waits, some other thread waits in the
    // kernel, and every other one woken from such a wait waits again (or
    // was given up on): time may jump to the next event.
    bool IdleLocked();
    std::condition_variable tickerWake_;
    std::thread tickerThread_;
    std::multiset<std::pair<Ticks, unsigned>> dpcsWaiting_;  // queueing times and processors of DPCs not yet started
    bool ProcessorFreeLocked(unsigned processor) const;
    // DPCs running: since when, on which thread, the processor time that
    // thread had spent then, and the seeded pace at which time follows it.
    struct RunningDpc {
        Ticks startedAt;
        const ThreadState* thread;
        int64_t processorAtStart;
        unsigned pacePercent;
    };
    std::vector<RunningDpc> dpcsRunning_;
    // How long `thread` may keep time from moving past `since`: its bound, or
    // as long as the processor time it spent since `processorAtStart` stands
    // for (race-hunting: time runs on while code spends processor time).
    static Ticks RunAllowanceOf(const ThreadState& thread, Ticks bound, int64_t processorAtStart,
                                unsigned pacePercent);
    unsigned DrawPacePercentLocked();
    std::vector<ThreadState*> raised_;   // threads other than DPC threads at DISPATCH_LEVEL
    std::condition_variable dpcStarted_;
    std::atomic<bool> hasPreemptionPoint_{false};  // spares every release the lock
    std::mutex preemptionLock_;
    std::shared_ptr<const std::function<void()>> preemptionPoint_;
};

}  // namespace kernel
