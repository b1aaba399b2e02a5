// The race-hunting mode of the machine's clock: what it promises (no timer
// early, flushes and Settle as points of quiet) and how hard it is (DPCs on
// several processors at once, late timers, work items in no order, time
// moving while code runs, Advance not waiting).
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/dispatch_watchdog.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel_failure.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/processor_occupancy.h"
#include "platform/kernel/spin_lock.h"
#include "platform/kernel/system_time.h"
#include "platform/kernel/timer.h"
#include "platform/kernel/work_item.h"
#include "tests/fakes/first_call_gate.h"
#include "tests/fakes/machine_modes.h"
#include "tests/fakes/routine_pattern.h"
#include "tests/fakes/system_thread_bodies.h"

namespace kernel {
namespace {

using namespace std::chrono_literals;

// Spins until `done` (true) or a real-time limit (false): for conditions
// that only concurrency can satisfy.
template <typename Condition>
bool SpinUntil(Condition done, std::chrono::milliseconds limit = 5000ms) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::yield();
    }
    return true;
}

class ContendedTime : public ::testing::TestWithParam<fakes::MachineMode> {
protected:
    ContendedTime() { GetParam().Apply(machine); }
    ~ContendedTime() override { EXPECT_EQ(machine.Get<PoolLedger>().LeakReport(), ""); }

    Machine machine;
    MachineScope scope{machine};
    Clock& clock = machine.Get<Clock>();
};

// As many DPCs as processors, one sent to each, each held until all are
// inside at once.
struct Rendezvous {
    std::atomic<unsigned> inside{0};
    std::atomic<unsigned> maxInside{0};
    unsigned expected = 0;
    std::atomic<bool> allAtDispatch{true};
    std::atomic<bool> eachOnItsTarget{true};
    static VOID Routine(KDPC*, PVOID context, PVOID target, PVOID) {
        auto* self = static_cast<Rendezvous*>(context);
        self->allAtDispatch = self->allAtDispatch && KeGetCurrentIrql() == DISPATCH_LEVEL;
        self->eachOnItsTarget =
            self->eachOnItsTarget && KeGetCurrentProcessorNumber() == reinterpret_cast<ULONG_PTR>(target);
        const unsigned now = ++self->inside;
        unsigned seen = self->maxInside;
        while (now > seen && !self->maxInside.compare_exchange_weak(seen, now)) {}
        SpinUntil([&] { return self->maxInside >= self->expected; }, 2000ms);
    }
};

TEST_P(ContendedTime, DpcsRunOnEveryProcessorAtOnce) {
    Rendezvous rendezvous;
    rendezvous.expected = clock.Processors();
    ASSERT_EQ(clock.Processors(), kContendedDefaultProcessors);
    EXPECT_EQ(KeQueryActiveProcessorCount(nullptr), clock.Processors());
    std::vector<KDPC> dpcs(clock.Processors());
    for (CCHAR processor = 0; processor < static_cast<CCHAR>(dpcs.size()); ++processor) {
        KDPC& dpc = dpcs[static_cast<size_t>(processor)];
        KeInitializeDpc(&dpc, &Rendezvous::Routine, &rendezvous);
        KeSetTargetProcessorDpc(&dpc, processor);
        EXPECT_TRUE(KeInsertQueueDpc(&dpc, reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(processor)), nullptr));
    }
    KeFlushQueuedDpcs();
    EXPECT_EQ(rendezvous.maxInside, clock.Processors());
    EXPECT_TRUE(rendezvous.allAtDispatch);
    EXPECT_TRUE(rendezvous.eachOnItsTarget);
}

// Queued again from inside itself and sent to another processor, a DPC runs
// again there while the first run still goes on, as on Windows.
struct Reentrant {
    KDPC dpc;
    std::atomic<unsigned> runs{0};
    std::atomic<bool> overlapped{false};
    std::atomic<unsigned> inside{0};
    static VOID Routine(KDPC* dpc, PVOID context, PVOID, PVOID) {
        auto* self = static_cast<Reentrant*>(context);
        ++self->inside;
        if (++self->runs == 1) {
            const ULONG next = (KeGetCurrentProcessorNumber() + 1) % KeQueryActiveProcessorCount(nullptr);
            KeSetTargetProcessorDpc(dpc, static_cast<CCHAR>(next));
            EXPECT_TRUE(KeInsertQueueDpc(dpc, nullptr, nullptr));
            self->overlapped = SpinUntil([&] { return self->inside == 2; }, 2000ms);
        } else {
            // Stay until the first run has seen this one beside it.
            SpinUntil([&] { return self->overlapped.load(); }, 2000ms);
        }
        --self->inside;
    }
};

TEST_P(ContendedTime, ADpcQueuedWhileItRunsRunsAgainBesideItself) {
    Reentrant reentrant;
    KeInitializeDpc(&reentrant.dpc, &Reentrant::Routine, &reentrant);
    KeInsertQueueDpc(&reentrant.dpc, nullptr, nullptr);
    KeFlushQueuedDpcs();  // the first run, which queued the second
    KeFlushQueuedDpcs();  // the second run
    EXPECT_EQ(reentrant.runs, 2u);
    EXPECT_TRUE(reentrant.overlapped);
}

// Queued again from inside itself without a target, a DPC goes to its own
// processor, which runs it only once the first run has returned.
struct RequeuedOnItsProcessor {
    KDPC dpc;
    std::atomic<unsigned> runs{0};
    std::atomic<unsigned> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<ULONG> processors[2] = {99, 99};
    static VOID Routine(KDPC* dpc, PVOID context, PVOID, PVOID) {
        auto* self = static_cast<RequeuedOnItsProcessor*>(context);
        if (++self->inside > 1) self->overlapped = true;
        const unsigned run = self->runs++;
        self->processors[std::min(run, 1u)] = KeGetCurrentProcessorNumber();
        if (run == 0) KeInsertQueueDpc(dpc, nullptr, nullptr);
        --self->inside;
    }
};

TEST_P(ContendedTime, ADpcQueuedFromItselfRunsAfterItselfOnItsOwnProcessor) {
    RequeuedOnItsProcessor requeued;
    KeInitializeDpc(&requeued.dpc, &RequeuedOnItsProcessor::Routine, &requeued);
    KeInsertQueueDpc(&requeued.dpc, nullptr, nullptr);
    KeFlushQueuedDpcs();
    KeFlushQueuedDpcs();
    EXPECT_EQ(requeued.runs, 2u);
    EXPECT_FALSE(requeued.overlapped);
    EXPECT_EQ(requeued.processors[0].load(), requeued.processors[1].load());
}

// A thread at DISPATCH_LEVEL keeps its processor: a DPC it queues there
// (untargeted) waits until it lowers, while one it sends to another
// processor runs meanwhile, and may be waited for at that level.
struct ProcessorWitness {
    KDPC dpc;
    std::atomic<bool> ran{false};
    std::atomic<ULONG> processor{99};
    ProcessorWitness() { KeInitializeDpc(&dpc, &Routine, this); }
    static VOID Routine(KDPC*, PVOID context, PVOID, PVOID) {
        auto* self = static_cast<ProcessorWitness*>(context);
        self->processor = KeGetCurrentProcessorNumber();
        self->ran = true;
    }
};

TEST_P(ContendedTime, ADpcOfAHeldProcessorWaitsUntilItsThreadLowers) {
    ProcessorWitness own, other;
    const KIRQL old = KeRaiseIrqlToDpcLevel();
    const ULONG mine = KeGetCurrentProcessorNumber();
    EXPECT_EQ(KeGetCurrentProcessorNumber(), mine) << "a thread at DISPATCH_LEVEL stays on its processor";
    KeInsertQueueDpc(&own.dpc, nullptr, nullptr);
    KeSetTargetProcessorDpc(&other.dpc, static_cast<CCHAR>((mine + 1) % clock.Processors()));
    KeInsertQueueDpc(&other.dpc, nullptr, nullptr);
    const bool otherRan = SpinUntil([&] { return other.ran.load(); });
    const bool ownRanMeanwhile = own.ran;
    KeLowerIrql(old);
    KeFlushQueuedDpcs();
    EXPECT_TRUE(otherRan);
    EXPECT_FALSE(ownRanMeanwhile);
    EXPECT_TRUE(own.ran);
    EXPECT_EQ(own.processor, mine);
    EXPECT_EQ(other.processor, (mine + 1) % clock.Processors());
}

// The flush waits for every DPC queued before it, on every processor, even
// those that take long; a DPC queued afterwards does not hold it back.
struct SlowDpc {
    KDPC dpc;
    std::atomic<bool> done{false};
    static VOID Routine(KDPC*, PVOID context, PVOID, PVOID) {
        std::this_thread::sleep_for(2ms);
        static_cast<SlowDpc*>(context)->done = true;
    }
};

TEST_P(ContendedTime, FlushWaitsForEveryDpcQueuedBeforeIt) {
    std::vector<SlowDpc> slow(12);
    for (SlowDpc& one : slow) {
        KeInitializeDpc(&one.dpc, &SlowDpc::Routine, &one);
        KeInsertQueueDpc(&one.dpc, nullptr, nullptr);
    }
    KeFlushQueuedDpcs();
    for (const SlowDpc& one : slow) EXPECT_TRUE(one.done);
}

// Timers and timed waits fire late, never early; most within the
// resolution, none past the tail; and a periodic timer does not drift.
struct Expiries {
    KDPC dpc;
    std::mutex lock;
    std::vector<Ticks> times;
    static VOID Routine(KDPC*, PVOID context, PVOID, PVOID) {
        auto* self = static_cast<Expiries*>(context);
        std::lock_guard guard(self->lock);
        self->times.push_back(static_cast<Ticks>(KeQueryInterruptTime()));
    }
};

TEST_P(ContendedTime, TimersFireLateNeverEarlyAndKeepTheirPeriod) {
    constexpr LONG kPeriodMilliseconds = 5;
    constexpr int kExpiries = 40;
    ASSERT_EQ(ExSetTimerResolution(10'000, TRUE), 10'000u);  // 1 ms
    Expiries expiries;
    KeInitializeDpc(&expiries.dpc, &Expiries::Routine, &expiries);
    KTIMER timer;
    KeInitializeTimerEx(&timer, NotificationTimer);
    const Ticks period = kPeriodMilliseconds * kTicksPerMillisecond;
    // Absolute and well ahead, so that the ticker cannot pass it before the
    // timer is set (a due time already past would start a new grid).
    const Ticks firstDue = clock.Now() + 200 * kTicksPerMillisecond;
    KeSetTimerEx(&timer, LARGE_INTEGER{.QuadPart = clock.SystemTimeAtStart() + firstDue}, kPeriodMilliseconds,
                 &expiries.dpc);
    ASSERT_TRUE(SpinUntil([&] {
        clock.Advance(1ms);
        std::lock_guard guard(expiries.lock);
        return expiries.times.size() >= kExpiries;
    }, 20000ms));
    KeCancelTimer(&timer);
    KeFlushQueuedDpcs();
    ExSetTimerResolution(10'000, FALSE);
    std::lock_guard guard(expiries.lock);
    std::vector<Ticks> times = expiries.times;
    // A late expiry whose next one is already due folds into the DPC still
    // queued, as on Windows: DPC run i comes at or after expiry i. DPCs of
    // several processors may log out of order, so compare sorted times.
    std::sort(times.begin(), times.end());
    int late = 0;
    for (int i = 0; i < kExpiries; ++i) {
        const Ticks due = firstDue + i * period;
        EXPECT_GE(times[i], due) << "expiry " << i << " early";
        late += times[i] > due ? 1 : 0;
    }
    EXPECT_GT(late, 0) << "nothing was late";
    // The period runs from the nominal due times: the next one stays on the grid.
    EXPECT_EQ((static_cast<Ticks>(timer.DueTime.QuadPart) - firstDue) % period, 0);
}

// Advance does not wait for the machine: a DPC still running when it
// returns is met by the test thread; Settle waits for it.
struct Held {
    KDPC dpc;
    std::atomic<bool> release{false};
    std::atomic<bool> ran{false};
    static VOID Routine(KDPC*, PVOID context, PVOID, PVOID) {
        auto* self = static_cast<Held*>(context);
        SpinUntil([&] { return self->release.load(); });
        self->ran = true;
    }
};

TEST_P(ContendedTime, AdvanceReturnsWhileDpcsStillRun) {
    // Held on purpose for as long as the clock holds time for it.
    machine.Watchdog().SetDpcLimit(std::chrono::seconds(30));
    Held held;
    KeInitializeDpc(&held.dpc, &Held::Routine, &held);
    KTIMER timer;
    KeInitializeTimer(&timer);
    KeSetTimer(&timer, LARGE_INTEGER{.QuadPart = -kTicksPerMillisecond}, &held.dpc);
    clock.Advance(100ms);
    EXPECT_FALSE(held.ran) << "Advance waited for the DPC";
    held.release = true;
    clock.Settle();
    EXPECT_TRUE(held.ran);
}

// A test thread advancing in a tight loop does not outrun the processors:
// a DPC starts within its bound of virtual time after it was queued, and
// time moves by at most the run bound while it runs (here for 30 ms of real
// time), however many Advances the test makes meanwhile.
struct Timed {
    KDPC dpc;
    Clock* clock = nullptr;
    std::atomic<Ticks> started{-1};
    std::atomic<Ticks> ended{-1};
    static VOID Routine(KDPC*, PVOID context, PVOID, PVOID) {
        auto* self = static_cast<Timed*>(context);
        self->started = self->clock->Now();
        std::this_thread::sleep_for(30ms);
        self->ended = self->clock->Now();
    }
};

TEST_P(ContendedTime, ADpcStartsAndRunsWithinItsBoundsOfVirtualTime) {
    Timed timed;
    timed.clock = &clock;
    KeInitializeDpc(&timed.dpc, &Timed::Routine, &timed);
    ASSERT_TRUE(KeInsertQueueDpc(&timed.dpc, nullptr, nullptr));
    const Ticks queued = clock.Now();  // not before the queue's own note of it
    while (timed.ended < 0) clock.Advance(1ms);
    // The routine's first look at the clock is already part of its run.
    EXPECT_LE(timed.started - queued, kContendedDpcStartBound + kContendedDpcRunBound);
    EXPECT_LE(timed.ended - queued, kContendedDpcStartBound + kContendedDpcRunBound);
    clock.Settle();
}

// Code that works long at DISPATCH_LEVEL makes time run on, as on a machine:
// a DPC, or a thread that holds a spin lock, spending processor time sees
// virtual time keep pace with it (at the seeded pace, at least half its
// native speed), far past the bounds that hold time for code kept from
// running. It works until time has moved 20 ms, or until it has spent twice
// the native processor time that needs at the slowest pace.
constexpr Ticks kWorkedLongFor = 20 * kTicksPerMillisecond;

int64_t ContendedThreadProcessorNanoseconds() {
    timespec spent{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return static_cast<int64_t>(spent.tv_sec) * 1'000'000'000 + spent.tv_nsec;
}

constexpr std::chrono::nanoseconds kWorksAtMost{4 * kWorkedLongFor * 100 * kInstrumentedSlowdown};

Ticks WorkUntilTimeMoves(const Clock& clock) {
    const Ticks start = clock.Now();
    const int64_t limit = kWorksAtMost.count();
    const int64_t spentBefore = ContendedThreadProcessorNanoseconds();
    while (clock.Now() - start < kWorkedLongFor && ContendedThreadProcessorNanoseconds() - spentBefore < limit) {
    }
    return clock.Now() - start;
}

struct WorksLong {
    KDPC dpc;
    Clock* clock = nullptr;
    std::atomic<Ticks> moved{-1};
    static VOID Routine(KDPC*, PVOID context, PVOID, PVOID) {
        auto* self = static_cast<WorksLong*>(context);
        self->moved = WorkUntilTimeMoves(*self->clock);
    }
};

TEST_P(ContendedTime, TimeRunsOnWhileCodeWorksLongAtDispatchLevel) {
    // Works long on purpose: under the sanitizers, longer than the limits.
    machine.Watchdog().SetDpcLimit(2 * kWorksAtMost);
    machine.Watchdog().SetSpinLockHoldLimit(2 * kWorksAtMost);
    {
        SCOPED_TRACE("a DPC");
        WorksLong works;
        works.clock = &clock;
        KeInitializeDpc(&works.dpc, &WorksLong::Routine, &works);
        KeInsertQueueDpc(&works.dpc, nullptr, nullptr);
        KeFlushQueuedDpcs();
        EXPECT_GE(works.moved, kWorkedLongFor);
    }
    {
        SCOPED_TRACE("a spin lock's holder");
        KSPIN_LOCK lock;
        KeInitializeSpinLock(&lock);
        KIRQL old;
        KeAcquireSpinLock(&lock, &old);
        const Ticks moved = WorkUntilTimeMoves(clock);
        KeReleaseSpinLock(&lock, old);
        EXPECT_GE(moved, kWorkedLongFor);
    }
}

// Time moves while the test thread computes, without any Advance.
TEST_P(ContendedTime, TheTickerMovesTimeWhileCodeRuns) {
    const Ticks before = clock.Now();
    EXPECT_TRUE(SpinUntil([&] {
        std::this_thread::sleep_for(1ms);
        return clock.Now() - before >= 5 * kTicksPerMillisecond;
    }));
}

// Letting time pass from a test thread holds nothing for the machine: a
// system thread that works on (held here outside every kernel wait, as a
// thread busy for long is) keeps time from passing no more than it would on
// a machine, where a settle would wait for it.
TEST_P(ContendedTime, PassingTimeWaitsForNoQuietPoint) {
    fakes::FirstCallGate busy;
    fakes::SystemThreadBodies bodies;
    PKTHREAD thread = bodies.Start([&busy] { busy.Hold(); });
    EXPECT_TRUE(busy.WaitHeld());
    const Ticks start = clock.Now();
    clock.PassTime(5ms);
    EXPECT_GE(clock.Now() - start, 5 * kTicksPerMillisecond);
    busy.Release();
    fakes::SystemThreadBodies::Join(thread);
}

// A test thread's long timed wait ends without real waiting: once the
// machine idles, the ticker jumps to the wait's deadline.
TEST_P(ContendedTime, ALongWaitOfAnIdleMachineEndsAtOnce) {
    KEVENT never;
    KeInitializeEvent(&never, NotificationEvent, FALSE);
    LARGE_INTEGER timeout{.QuadPart = -60 * kTicksPerSecond};
    const auto realStart = std::chrono::steady_clock::now();
    const Ticks start = clock.Now();
    EXPECT_EQ(KeWaitForSingleObject(&never, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
    EXPECT_GE(clock.Now() - start, 60 * kTicksPerSecond);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, 10s);
}

// A thread at DISPATCH_LEVEL is not preempted on a real processor: while
// the test thread holds a spin lock, time moves by at most the raised bound
// however long the host keeps it (here 30 ms of real time), and runs on with
// real time once the lock is released. The bound is the clock's: the raised
// bound, or what the processor time the host charged the thread meanwhile
// stands for at the fastest pace (a loaded host charges a thread that only
// sleeps too: its interrupts, a hypervisor's stolen time), and none once
// the host has kept the thread past the hold limit.
TEST_P(ContendedTime, TimeBarelyMovesWhileAThreadHoldsASpinLock) {
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    ThreadState& self = CurrentThreadState();
    KnowProcessorClock(self);
    const int64_t processorBefore = ProcessorTimeOf(self);
    const auto realBefore = std::chrono::steady_clock::now();
    KIRQL old;
    KeAcquireSpinLock(&lock, &old);
    const Ticks start = clock.Now();
    std::this_thread::sleep_for(30ms);
    const Ticks held = clock.Now() - start;
    KeReleaseSpinLock(&lock, old);
    const auto real = std::chrono::steady_clock::now() - realBefore;
    const int64_t spent = ProcessorTimeOf(self) - processorBefore;  // ns
    const Ticks paced = spent / kInstrumentedSlowdown * kContendedFastestPacePercent / 100 / 100;
    if (real < kContendedRaisedHoldLimit) {
        EXPECT_LE(held, std::max(kContendedRaisedRunBound, paced))
            << "the thread was charged " << spent << " ns of processor time";
    }
    EXPECT_TRUE(SpinUntil([&] { return clock.Now() - start >= 5 * kTicksPerMillisecond; }));
}

size_t HostThreadCount() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                             std::filesystem::directory_iterator()));
}

// What a raised section's processor time stands for paces the clock, so the
// machine's own set-up must not fall in one: a thread start there (the DPC
// watch's, once started lazily) let time run on by half a millisecond under
// a spin lock whose holder only slept, on a loaded host.
TEST_P(ContendedTime, AFirstSpinLockStartsNoHostThread) {
    const size_t before = HostThreadCount();
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    KIRQL old;
    KeAcquireSpinLock(&lock, &old);
    const size_t raised = HostThreadCount();
    KeReleaseSpinLock(&lock, old);
    EXPECT_EQ(raised, before);
}

// A thread that leaves DISPATCH_LEVEL meets the preemption point there, on
// itself, at its new level; a DPC's own lock releases (still at DISPATCH)
// and the nested release of an inner lock do not, and once the point is
// removed nothing does.
struct PreemptedLocks {
    KSPIN_LOCK outer = 0;
    KSPIN_LOCK inner = 0;
    static VOID Routine(KDPC*, PVOID context, PVOID, PVOID) {
        auto* self = static_cast<PreemptedLocks*>(context);
        KeAcquireSpinLockAtDpcLevel(&self->outer);
        KeReleaseSpinLockFromDpcLevel(&self->outer);
    }
};

TEST_P(ContendedTime, ALoweringThreadMeetsThePreemptionPoint) {
    PreemptedLocks locks;
    KeInitializeSpinLock(&locks.outer);
    KeInitializeSpinLock(&locks.inner);
    const std::thread::id self = std::this_thread::get_id();
    std::atomic<int> here{0};
    std::atomic<int> elsewhere{0};
    std::atomic<bool> passive{true};
    clock.SetPreemptionPoint([&] {
        if (std::this_thread::get_id() != self) {
            ++elsewhere;
            return;
        }
        passive = passive && KeGetCurrentIrql() == PASSIVE_LEVEL;
        ++here;
    });
    KDPC dpc;
    KeInitializeDpc(&dpc, &PreemptedLocks::Routine, &locks);
    KeInsertQueueDpc(&dpc, nullptr, nullptr);
    KeFlushQueuedDpcs();
    KIRQL outerOld;
    KeAcquireSpinLock(&locks.outer, &outerOld);
    KIRQL innerOld;
    KeAcquireSpinLock(&locks.inner, &innerOld);
    KeReleaseSpinLock(&locks.inner, innerOld);
    EXPECT_EQ(here, 0);
    KeReleaseSpinLock(&locks.outer, outerOld);
    EXPECT_EQ(here, 1);
    KIRQL raised;
    KeRaiseIrql(DISPATCH_LEVEL, &raised);
    KeLowerIrql(raised);
    EXPECT_EQ(here, 2);
    EXPECT_TRUE(passive);
    clock.SetPreemptionPoint(nullptr);
    KeAcquireSpinLock(&locks.outer, &outerOld);
    KeReleaseSpinLock(&locks.outer, outerOld);
    EXPECT_EQ(here, 2);
    EXPECT_EQ(elsewhere, 0);
}

// A test thread woken from a kernel wait stops counting as waiting when it
// is woken, not when the host next runs it: the machine does not look idle
// meanwhile, so the ticker does not jump to the worker's far time-out before
// the test thread has seen its wake.
struct WakesThenIdles {
    KEVENT wake;
    KEVENT stop;
};
VOID WakeThenIdle(PDEVICE_OBJECT, PVOID context) {
    auto* self = static_cast<WakesThenIdles*>(context);
    LARGE_INTEGER soon{.QuadPart = -kTicksPerMillisecond};
    KeDelayExecutionThread(KernelMode, FALSE, &soon);
    KeSetEvent(&self->wake, IO_NO_INCREMENT, FALSE);
    LARGE_INTEGER far{.QuadPart = -60 * kTicksPerSecond};
    KeWaitForSingleObject(&self->stop, Executive, KernelMode, FALSE, &far);
}

TEST_P(ContendedTime, AWokenTestThreadIsNotOutrunByTheTicker) {
    WakesThenIdles item;
    KeInitializeEvent(&item.wake, NotificationEvent, FALSE);
    KeInitializeEvent(&item.stop, NotificationEvent, FALSE);
    PIO_WORKITEM work = IoAllocateWorkItem(nullptr);
    ASSERT_NE(work, nullptr);
    const Ticks start = clock.Now();
    IoQueueWorkItem(work, &WakeThenIdle, DelayedWorkQueue, &item);
    KeWaitForSingleObject(&item.wake, Executive, KernelMode, FALSE, nullptr);
    EXPECT_LT(clock.Now() - start, kTicksPerSecond);
    KeSetEvent(&item.stop, IO_NO_INCREMENT, FALSE);
    clock.Settle();
    IoFreeWorkItem(work);
}

// The same when the woken thread is not the only one the kernel did not
// start: the test thread waits far meanwhile, which alone would let the
// machine look idle. The woken thread counts as running until it waits in
// the kernel again, so the ticker does not jump to the far time-outs before
// it has seen its wake.
TEST_P(ContendedTime, AWokenThreadIsNotOutrunWhileTheTestThreadWaits) {
    WakesThenIdles item;
    KeInitializeEvent(&item.wake, NotificationEvent, FALSE);
    KeInitializeEvent(&item.stop, NotificationEvent, FALSE);
    KEVENT seen;
    KeInitializeEvent(&seen, NotificationEvent, FALSE);
    PIO_WORKITEM work = IoAllocateWorkItem(nullptr);
    ASSERT_NE(work, nullptr);
    Ticks wokenAt = 0;
    std::thread woken([&] {
        MachineScope wokenScope(machine);
        KeWaitForSingleObject(&item.wake, Executive, KernelMode, FALSE, nullptr);
        wokenAt = clock.Now();
        KeSetEvent(&seen, IO_NO_INCREMENT, FALSE);
    });
    // The wake must find it in its wait: one that comes first lets it
    // through without waiting, uncounted while it runs on, and the ticker
    // may then jump to the far time-outs before it sets the event.
    const auto inItsWait = [&] {
        std::lock_guard guard(clock.DispatcherLock());
        return !IsListEmpty(&item.wake.Header.WaitListHead);
    };
    while (!inItsWait()) std::this_thread::yield();
    const Ticks start = clock.Now();
    IoQueueWorkItem(work, &WakeThenIdle, DelayedWorkQueue, &item);
    LARGE_INTEGER far{.QuadPart = -60 * kTicksPerSecond};
    EXPECT_EQ(KeWaitForSingleObject(&seen, Executive, KernelMode, FALSE, &far), STATUS_SUCCESS);
    woken.join();
    EXPECT_LT(wokenAt - start, kTicksPerSecond);
    KeSetEvent(&item.stop, IO_NO_INCREMENT, FALSE);
    clock.Settle();
    IoFreeWorkItem(work);
}

// Work items run on a pool of workers in no order. Each one holds its worker
// until every item is queued, so most wait in the queue together and are
// taken from it in the seeded order.
struct Worked {
    std::mutex lock;
    std::vector<int> order;
    KEVENT allQueued;
};
struct WorkItemCall {
    Worked* worked;
    int index;
};
VOID RecordWorkItem(PDEVICE_OBJECT, PVOID context) {
    auto* call = static_cast<WorkItemCall*>(context);
    {
        std::lock_guard guard(call->worked->lock);
        call->worked->order.push_back(call->index);
    }
    KeWaitForSingleObject(&call->worked->allQueued, Executive, KernelMode, FALSE, nullptr);
}

TEST_P(ContendedTime, WorkItemsRunInNoOrder) {
    constexpr int kItems = 16;
    Worked worked;
    KeInitializeEvent(&worked.allQueued, NotificationEvent, FALSE);
    std::vector<WorkItemCall> calls(kItems);
    std::vector<PIO_WORKITEM> items(kItems);
    for (int i = 0; i < kItems; ++i) {
        calls[i] = {&worked, i};
        items[i] = IoAllocateWorkItem(nullptr);
        ASSERT_NE(items[i], nullptr);
    }
    for (int i = 0; i < kItems; ++i) IoQueueWorkItem(items[i], &RecordWorkItem, DelayedWorkQueue, &calls[i]);
    KeSetEvent(&worked.allQueued, IO_NO_INCREMENT, FALSE);
    clock.Settle();
    for (PIO_WORKITEM item : items) IoFreeWorkItem(item);
    ASSERT_EQ(worked.order.size(), static_cast<size_t>(kItems));
    EXPECT_FALSE(std::is_sorted(worked.order.begin(), worked.order.end()));
}

INSTANTIATE_TEST_SUITE_P(Contended, ContendedTime, ::testing::ValuesIn(fakes::RaceHuntingModes()),
                         [](const auto& param) { return param.param.Name(); });

// One seed draws the same numbers; the deterministic clock draws none.
TEST(ContendedDraws, ASeedReplaysItsDraws) {
    auto draws = [](uint64_t seed) {
        Machine machine;
        Clock& clock = machine.Get<Clock>();
        clock.UseContendedTime(seed);
        std::vector<Ticks> lateness;
        std::lock_guard guard(clock.DispatcherLock());
        for (int i = 0; i < 64; ++i) lateness.push_back(clock.TimerLatenessLocked());
        return lateness;
    };
    EXPECT_EQ(draws(5), draws(5));
    EXPECT_NE(draws(5), draws(6));
    const std::vector<Ticks> some = draws(7);
    EXPECT_TRUE(std::all_of(some.begin(), some.end(), [](Ticks late) {
        return late >= 0 && late < 156'250 + kContendedLateTail;
    }));

    Machine deterministic;
    std::lock_guard guard(deterministic.Get<Clock>().DispatcherLock());
    EXPECT_EQ(deterministic.Get<Clock>().TimerLatenessLocked(), 0);
    EXPECT_EQ(deterministic.Get<Clock>().Processors(), 1u);
}

// A thread at DISPATCH_LEVEL that spins for a DPC of its own processor
// would hang a real machine; this one stops, naming the processor.
TEST(ContendedDeathTest, ASpinForADpcOfTheSpinnersOwnProcessorStopsTheMachine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Machine machine;
            fakes::RaceHuntingModes().front().Apply(machine);
            MachineScope scope(machine);
            machine.Watchdog().SetDpcLimit(5ms);
            ProcessorWitness own;
            KeRaiseIrqlToDpcLevel();
            KeInsertQueueDpc(&own.dpc, nullptr, nullptr);
            while (!own.ran) {
            }
        },
        "processor [0-9]+: a thread at DISPATCH_LEVEL on it spent [0-9.]+ ms of processor time while the DPC "
        "routine " +
            fakes::RoutinePattern(reinterpret_cast<const void*>(&ProcessorWitness::Routine),
                                  "kernel::(anonymous namespace)::ProcessorWitness::Routine") +
            ", queued on that processor, waited for it to lower its IRQL");
}

TEST(ContendedDeathTest, ChosenOnlyOnAFreshVirtualClock) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Machine machine;
            MachineScope scope(machine);
            KeFlushQueuedDpcs();  // the DPC queue exists now
            machine.Get<Clock>().UseContendedTime(1);
        },
        "only before its machine queues or schedules anything");
    EXPECT_DEATH(
        {
            Machine machine;
            machine.Get<Clock>().UseRealTime();
            machine.Get<Clock>().UseContendedTime(1);
        },
        "race-hunting time on a clock in real time");
}

}  // namespace
}  // namespace kernel
