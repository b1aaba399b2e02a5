/*
 * Exercises timers, the DPC queue and the clock's scheduled callbacks, mostly on a virtual clock,
 * so that expiry times can be compared exactly. A test arms a timer or queues a DPC, moves time
 * with clock.Advance or with a kernel wait, and then reads what the DPC recorded through its
 * context pointer. Which thread runs a DPC depends on whether some thread is moving time when it
 * comes due, and several tests rely on that. The last test switches a machine of its own to real
 * time and can therefore only check a lower bound.
 */
#include "platform/kernel/timer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kernel_fixture.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/system_time.h"

namespace kernel {
namespace {

// Records every run of a DPC: when, at which IRQL, on which thread.
struct DpcLog {
    // The constructor passes the address of this object as the DPC's context, so a log must stay
    // where it was built and outlive any queued run; a copy's DPC would still write to the
    // original.
    KDPC dpc;
    std::vector<Ticks> times;
    std::vector<ULONGLONG> systemTimes;  // from the system arguments
    // Also true when nothing ran, so it means something only next to a check of the number of
    // runs.
    bool allAtDispatch = true;
    // Overwritten by each run, so it names the thread of the latest one; before the first run it
    // equals no thread's id.
    std::thread::id thread;

    DpcLog() { KeInitializeDpc(&dpc, &Record, this); }
    // Nothing here takes a lock, so a log may be read only when no run of its DPC can still be in
    // progress.
    static VOID Record(KDPC*, PVOID context, PVOID argument1, PVOID argument2) {
        auto* log = static_cast<DpcLog*>(context);
        log->times.push_back(static_cast<Ticks>(KeQueryInterruptTime()));
        // A timer hands its DPC the system time in two halves, the low 32 bits first. Halves 0x5
        // and 0x1D0 join to 0x1D000000005. The high half is widened to 64 bits before the shift,
        // which would otherwise be undefined where ULONG_PTR has 32 bits.
        log->systemTimes.push_back(reinterpret_cast<ULONG_PTR>(argument1) |
                                   static_cast<ULONGLONG>(reinterpret_cast<ULONG_PTR>(argument2)) << 32);
        log->allAtDispatch = log->allAtDispatch && KeGetCurrentIrql() == DISPATCH_LEVEL;
        log->thread = std::this_thread::get_id();
    }
};

using TimerTest = KernelTest;

// The first due time is kept apart from the period because the two may differ: the row with a 10
// ms period, first due after 3 ms, expects expiries at 3, 13, 23 and 33 ms.
struct PeriodicCase {
    LONG periodMilliseconds;
    Ticks firstDue;  // relative
    // Expiries expected in all, the first one included.
    int periods;
};

TEST_F(TimerTest, PeriodicTimerWithDpcFiresOncePerPeriod) {
    const PeriodicCase cases[] = {{1, kTicksPerMillisecond, 10}, {50, 50 * kTicksPerMillisecond, 7},
                                  {5000, 5 * kTicksPerSecond, 3}, {10, 3 * kTicksPerMillisecond, 4}};
    for (const PeriodicCase& c : cases) {
        SCOPED_TRACE(c.periodMilliseconds);
        // The clock runs on from case to case, so expiries are measured from here. The first case
        // moves time by 10 ms and then by 10 ms more, so the second starts 20 ms later.
        const Ticks start = clock.Now();
        DpcLog log;
        KTIMER timer;
        KeInitializeTimerEx(&timer, NotificationTimer);
        // A negative due time is relative, a positive one is an absolute system time. FALSE says
        // that the timer was not already set.
        EXPECT_FALSE(KeSetTimerEx(&timer, LARGE_INTEGER{.QuadPart = -c.firstDue}, c.periodMilliseconds, &log.dpc));
        const Ticks period = c.periodMilliseconds * kTicksPerMillisecond;
        // Ends exactly on the last expected expiry: 3 + 3 * 10 = 33 ms for the last row. The exact
        // count below thus also shows that a timer due at the very end of an advance still fires.
        // The factor 100 turns ticks into nanoseconds.
        clock.Advance(std::chrono::nanoseconds((c.firstDue + (c.periods - 1) * period) * 100));
        // Stops the test on a wrong count, as the loop below indexes both vectors up to it.
        ASSERT_EQ(log.times.size(), static_cast<size_t>(c.periods));
        for (int i = 0; i < c.periods; ++i) {
            EXPECT_EQ(log.times[i] - start, c.firstDue + i * period) << "expiry " << i;
            EXPECT_EQ(log.systemTimes[i], static_cast<ULONGLONG>(clock.SystemTimeAtStart() + log.times[i]));
        }
        EXPECT_TRUE(log.allAtDispatch);
        EXPECT_EQ(log.thread, std::this_thread::get_id()) << "run by the thread that moved time";
        EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
        // A periodic timer is set again at each expiry, so cancelling it answers TRUE even after
        // it fired. It must be cancelled before the end of the loop body, where the timer and its
        // DPC go out of scope.
        EXPECT_TRUE(KeCancelTimer(&timer));
        clock.Advance(std::chrono::milliseconds(10 * c.periodMilliseconds));
        EXPECT_EQ(log.times.size(), static_cast<size_t>(c.periods));
    }
}

TEST_F(TimerTest, OneShotTimerSignalsWaitersAndCanBeCancelledOrReset) {
    KTIMER timer;
    KeInitializeTimer(&timer);
    DpcLog log;
    // Due at an absolute 30 ms, but replaced on the next line before any time passes; the single
    // run at 20 ms below shows that this setting left nothing behind.
    KeSetTimer(&timer, LARGE_INTEGER{.QuadPart = clock.SystemTimeAtStart() + 30 * kTicksPerMillisecond}, &log.dpc);
    EXPECT_TRUE(KeSetTimer(&timer, Relative(20ms), &log.dpc)) << "re-arming a set timer";
    // Neither STATUS_SUCCESS nor STATUS_TIMEOUT, so that -1 means the wait has not returned yet.
    NTSTATUS status = -1;
    PKTHREAD waiter = StartThread([&] { status = KeWaitForSingleObject(&timer, Executive, KernelMode, FALSE, nullptr); });
    clock.Advance(19ms);
    EXPECT_EQ(status, -1);
    EXPECT_FALSE(KeReadStateTimer(&timer));
    clock.Advance(1ms);
    EXPECT_EQ(status, STATUS_SUCCESS);
    EXPECT_TRUE(KeReadStateTimer(&timer)) << "a notification timer stays signalled";
    EXPECT_EQ(log.times, std::vector<Ticks>{20 * kTicksPerMillisecond});
    EXPECT_FALSE(KeCancelTimer(&timer)) << "already expired";
    Join(waiter);

    // Set at 20 ms, so due at 25 ms. The advance to 30 ms passes that time, and the absolute one
    // first asked for, without a second run.
    KeSetTimer(&timer, Relative(5ms), &log.dpc);
    EXPECT_FALSE(KeReadStateTimer(&timer)) << "setting resets the state";
    EXPECT_TRUE(KeCancelTimer(&timer));
    clock.Advance(10ms);
    EXPECT_EQ(log.times.size(), 1u);
}

TEST_F(TimerTest, SynchronizationTimerReleasesOneWaiterPerExpiry) {
    KTIMER timer;
    KeInitializeTimerEx(&timer, SynchronizationTimer);
    // Expires at 1 ms and 2 ms. Satisfying a wait resets a synchronization timer, so each expiry
    // frees one of the two threads, where a notification timer would free both at 1 ms.
    KeSetTimerEx(&timer, Relative(1ms), 1, nullptr);
    std::atomic<int> woken = 0;
    PKTHREAD threads[2];
    for (PKTHREAD& t : threads) t = StartThread([&] {
        KeWaitForSingleObject(&timer, Executive, KernelMode, FALSE, nullptr);
        ++woken;
    });
    clock.Advance(1ms);
    EXPECT_EQ(woken, 1);
    clock.Advance(1ms);
    EXPECT_EQ(woken, 2);
    KeCancelTimer(&timer);
    for (PKTHREAD t : threads) Join(t);
}

TEST_F(TimerTest, QueuedDpcRunsOnceAndCanBeRemoved) {
    // The first DPC holds the DPC thread so that the second stays queued.
    std::atomic<bool> release = false;
    KDPC holder;
    KeInitializeDpc(&holder, [](KDPC*, PVOID context, PVOID, PVOID) {
        while (!static_cast<std::atomic<bool>*>(context)->load()) std::this_thread::yield();
    }, &release);
    DpcLog removed, kept;
    EXPECT_TRUE(KeInsertQueueDpc(&holder, nullptr, nullptr));
    EXPECT_TRUE(KeInsertQueueDpc(&removed.dpc, nullptr, nullptr));
    EXPECT_TRUE(KeInsertQueueDpc(&kept.dpc, nullptr, nullptr));
    EXPECT_FALSE(KeInsertQueueDpc(&kept.dpc, nullptr, nullptr)) << "already queued";
    // It cannot have started: the holder was queued ahead of it and does not return until
    // released.
    EXPECT_TRUE(KeRemoveQueueDpc(&removed.dpc));
    EXPECT_FALSE(KeRemoveQueueDpc(&removed.dpc));
    release = true;
    clock.Settle();
    EXPECT_EQ(removed.times.size(), 0u);
    EXPECT_EQ(kept.times.size(), 1u);
}

// Deterministic time runs a DPC that comes due while a thread moves time on
// that thread, interrupting it at its own IRQL and giving that back; a DPC
// queued while nobody moves time goes to the DPC thread.
TEST_F(TimerTest, DueDpcsRunOnTheThreadThatMovesTimeAtDispatchLevel) {
    const std::thread::id self = std::this_thread::get_id();
    {
        SCOPED_TRACE("a kernel wait at APC_LEVEL");
        DpcLog log;
        KTIMER timer;
        KeInitializeTimer(&timer);
        // Due at 2 ms, before the 5 ms time-out below, so STATUS_SUCCESS means that the wait
        // itself moved time to the expiry and ran the DPC on the way.
        KeSetTimer(&timer, Relative(2ms), &log.dpc);
        KIRQL passive;
        KeRaiseIrql(APC_LEVEL, &passive);
        LARGE_INTEGER timeout = Relative(5ms);
        EXPECT_EQ(KeWaitForSingleObject(&timer, Executive, KernelMode, FALSE, &timeout), STATUS_SUCCESS);
        EXPECT_EQ(KeGetCurrentIrql(), APC_LEVEL);
        KeLowerIrql(passive);
        ASSERT_EQ(log.times.size(), 1u);
        EXPECT_TRUE(log.allAtDispatch);
        EXPECT_EQ(log.thread, self);
    }
    {
        SCOPED_TRACE("queued by a system thread while the test thread waits");
        KEVENT ran;
        KeInitializeEvent(&ran, NotificationEvent, FALSE);
        struct Context {
            PKEVENT ran;
            std::thread::id thread;
            bool atDispatch = false;
        } context{&ran};
        KDPC dpc;
        KeInitializeDpc(&dpc, [](KDPC*, PVOID c, PVOID, PVOID) {
            auto* seen = static_cast<Context*>(c);
            seen->thread = std::this_thread::get_id();
            seen->atDispatch = KeGetCurrentIrql() == DISPATCH_LEVEL;
            // Set last, because the waiter may read the other fields as soon as it wakes.
            KeSetEvent(seen->ran, 0, FALSE);
        }, &context);
        PKTHREAD queuer = StartThread([&dpc] {
            LARGE_INTEGER delay = Relative(1ms);  // so that the test thread is waiting by then
            KeDelayExecutionThread(KernelMode, FALSE, &delay);
            KeInsertQueueDpc(&dpc, nullptr, nullptr);
        });
        EXPECT_EQ(KeWaitForSingleObject(&ran, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
        Join(queuer);
        EXPECT_EQ(context.thread, self);
        EXPECT_TRUE(context.atDispatch);
        EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    }
    {
        SCOPED_TRACE("queued while nobody moves time");
        DpcLog log;
        std::atomic<bool> done = false;
        KDPC marker;
        // Queued behind the log's DPC, so once the marker has run the log is complete, and the
        // atomic flag makes its plain fields visible here. The test spins instead of waiting in
        // the kernel, since a kernel wait would make this thread the one that moves time.
        KeInitializeDpc(&marker, [](KDPC*, PVOID d, PVOID, PVOID) { static_cast<std::atomic<bool>*>(d)->store(true); },
                        &done);
        KeInsertQueueDpc(&log.dpc, nullptr, nullptr);
        KeInsertQueueDpc(&marker, nullptr, nullptr);
        while (!done.load()) std::this_thread::yield();
        ASSERT_EQ(log.times.size(), 1u);
        EXPECT_NE(log.thread, self);
    }
}

TEST_F(TimerTest, FlushQueuedDpcsReturnsAfterEveryQueuedDpcRan) {
    DpcLog first, second;
    KeInsertQueueDpc(&first.dpc, nullptr, nullptr);
    KeInsertQueueDpc(&second.dpc, nullptr, nullptr);
    KeFlushQueuedDpcs();
    EXPECT_EQ(first.times.size(), 1u);
    EXPECT_EQ(second.times.size(), 1u);
    KeFlushQueuedDpcs();  // nothing queued: returns at once
    // Flushing waits for DPCs without moving virtual time.
    EXPECT_EQ(clock.Now(), 0);
}

// Deterministic time is one processor: every DPC runs on it, a thread at
// DISPATCH_LEVEL and a DPC both say so, and a DPC may be sent to it by name.
TEST_F(TimerTest, DeterministicTimeHasOneProcessorForEveryDpc) {
    KAFFINITY active = 0;
    EXPECT_EQ(KeQueryActiveProcessorCount(&active), 1u);
    EXPECT_EQ(active, KAFFINITY{1});
    EXPECT_EQ(KeGetCurrentProcessorNumber(), 0u);
    const KIRQL old = KeRaiseIrqlToDpcLevel();
    EXPECT_EQ(KeGetCurrentProcessorNumber(), 0u);
    KeLowerIrql(old);
    struct Seen {
        KDPC dpc;
        // No processor here has this number, so a DPC that never ran cannot pass for one that ran
        // on processor 0.
        ULONG processor = 99;
    } seen;
    KeInitializeDpc(&seen.dpc, [](KDPC*, PVOID context, PVOID, PVOID) {
        static_cast<Seen*>(context)->processor = KeGetCurrentProcessorNumber();
    }, &seen);
    KeSetTargetProcessorDpc(&seen.dpc, 0);
    KeInsertQueueDpc(&seen.dpc, nullptr, nullptr);
    KeFlushQueuedDpcs();
    EXPECT_EQ(seen.processor, 0u);
}

TEST(TimerDeathTest, ADpcSentToAProcessorTheMachineLacksFailsLoudly) {
    // This style starts the test program afresh for the child process instead of only forking one
    // that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Machine machine;
            MachineScope scope(machine);
            KDPC dpc;
            KeInitializeDpc(&dpc, [](KDPC*, PVOID, PVOID, PVOID) {}, nullptr);
            KeSetTargetProcessorDpc(&dpc, 1);
        },
        "KeSetTargetProcessorDpc to processor 1; the machine has 1");
}

TEST_F(TimerTest, ClockRunsScheduledCallbacksInTimeOrder) {
    std::vector<int> order;
    const Clock::EventId cancelled = clock.Schedule(5 * kTicksPerMillisecond, [&] { order.push_back(99); });
    clock.Schedule(3 * kTicksPerMillisecond, [&] {
        order.push_back(3);
        EXPECT_EQ(clock.Now(), 3 * kTicksPerMillisecond);
        // The callback for 33 is already queued for this instant, so 4 runs after it, giving 1, 3,
        // 33, 4.
        clock.Schedule(clock.Now(), [&] { order.push_back(4); });  // same instant, same Advance
    });
    clock.Schedule(1 * kTicksPerMillisecond, [&] { order.push_back(1); });
    clock.Schedule(3 * kTicksPerMillisecond, [&] { order.push_back(33); });
    EXPECT_TRUE(clock.Cancel(cancelled));
    EXPECT_FALSE(clock.Cancel(cancelled));
    clock.Advance(10ms);
    EXPECT_EQ(order, (std::vector<int>{1, 3, 33, 4}));
    EXPECT_EQ(clock.Now(), 10 * kTicksPerMillisecond);
}

TEST_F(TimerTest, KernelTimeFollowsTheClock) {
    // 1500 us are 15,000 ticks of 100 ns, the figure that each of the time sources below must
    // show.
    clock.Advance(1500us);
    LARGE_INTEGER frequency;
    EXPECT_EQ(KeQueryPerformanceCounter(&frequency).QuadPart, 15'000);
    EXPECT_EQ(frequency.QuadPart, 10'000'000);
    EXPECT_EQ(KeQueryInterruptTime(), 15'000u);
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    EXPECT_EQ(now.QuadPart, kVirtualStartSystemTime + 15'000);

    // 156,250 ticks are 15.625 ms; the request below lowers that to 10,000 ticks, or 1 ms, and
    // withdrawing it with FALSE brings the default back.
    EXPECT_EQ(clock.TimerResolution(), 156'250u);
    EXPECT_EQ(ExSetTimerResolution(10'000, TRUE), 10'000u);
    EXPECT_EQ(clock.TimerResolution(), 10'000u);
    EXPECT_EQ(ExSetTimerResolution(0, FALSE), 156'250u);
}

TEST_F(TimerTest, RealTimeClockFiresOnItsOwnThread) {
    Machine realMachine;
    MachineScope inReal(realMachine);
    Clock& real = realMachine.Get<Clock>();
    real.UseRealTime();
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    KTIMER timer;
    KeInitializeTimer(&timer);
    KeSetTimer(&timer, Relative(2ms), nullptr);
    // Nothing sets the event, so only the timer at index 0 can end this wait, which has no
    // time-out.
    PVOID objects[] = {&timer, &done};
    EXPECT_EQ(KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode, FALSE, nullptr, nullptr),
              STATUS_WAIT_0);
    // A lower bound only, as a busy host may wake the thread late.
    EXPECT_GE(real.Now(), 2 * kTicksPerMillisecond);
}

}  // namespace
}  // namespace kernel
