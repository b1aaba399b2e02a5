/*
 * Checks how threads wait on kernel objects: time-outs, the release rules of events and mutexes,
 * waits on several objects, and the misuse that must stop the machine. Most tests start a helper
 * thread that blocks, let it get there with clock.Settle or clock.Advance, change an object from
 * the test thread, and settle again before reading the outcome. Waits of the test thread normally
 * move virtual time themselves, while helper threads leave that to it. The two hand-off tests
 * instead run a pair of threads against each other to exercise races between setting an object and
 * waiting on it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "kernel_fixture.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/system_time.h"
#include "platform/kernel/timer.h"

namespace kernel {
namespace {

struct TimeoutCase {
    const char* name;
    // A function rather than a value, because an absolute time-out needs the system time at which
    // the machine started, and no machine exists when the table is built.
    LARGE_INTEGER (*timeout)(const Clock& clock);
    Ticks deadline;           // interrupt time at which the wait must end
    bool delay;               // KeDelayExecutionThread instead of an event wait
};

// A relative 100 ns is one tick, the shortest wait there is. Absolute rows are written from the
// machine's start and shifted by the test to the start of their case.
const TimeoutCase kTimeoutCases[] = {
    {"relative 10 ms", [](const Clock&) { return Relative(10ms); }, 10 * kTicksPerMillisecond, false},
    {"relative 100 ns", [](const Clock&) { return Relative(100ns); }, 1, false},
    {"absolute start + 25 ms",
     [](const Clock& c) { return LARGE_INTEGER{.QuadPart = c.SystemTimeAtStart() + 25 * kTicksPerMillisecond}; },
     25 * kTicksPerMillisecond, false},
    {"delay 7 ms", [](const Clock&) { return Relative(7ms); }, 7 * kTicksPerMillisecond, true},
    {"delay until start + 3 ms",
     [](const Clock& c) { return LARGE_INTEGER{.QuadPart = c.SystemTimeAtStart() + 3 * kTicksPerMillisecond}; },
     3 * kTicksPerMillisecond, true},
};

using WaitTest = KernelTest;

TEST_F(WaitTest, WaitsTimeOutExactlyAtTheirDeadline) {
    for (const TimeoutCase& c : kTimeoutCases) {
        SCOPED_TRACE(c.name);
        const Ticks start = clock.Now();
        KEVENT never;
        KeInitializeEvent(&never, NotificationEvent, FALSE);
        std::atomic<bool> returned = false;
        // Neither of the two expected results, so a wait that never returned cannot look like one
        // that did.
        NTSTATUS status = -1;
        Ticks endedAt = 0;
        PKTHREAD thread = StartThread([&] {
            LARGE_INTEGER timeout = c.timeout(clock);
            // Moves an absolute time-out on by the time earlier cases used up. The third case
            // starts at 10 ms and one tick, so its 25 ms becomes 35 ms and one tick. A relative
            // time-out is negative and already counts from now.
            timeout.QuadPart += timeout.QuadPart < 0 ? 0 : start;
            status = c.delay ? KeDelayExecutionThread(KernelMode, FALSE, &timeout)
                             : KeWaitForSingleObject(&never, Executive, KernelMode, FALSE, &timeout);
            endedAt = static_cast<Ticks>(KeQueryInterruptTime());
            returned = true;
        });
        // One tick short of the deadline. For the 100 ns case that is an advance of zero, which
        // must not end the wait either.
        clock.Advance(std::chrono::nanoseconds((c.deadline - 1) * 100));
        EXPECT_FALSE(returned) << "one tick early";
        clock.Advance(100ns);
        EXPECT_TRUE(returned);
        // A delay that runs its full length has succeeded, while an event wait ending at the same
        // moment has timed out.
        EXPECT_EQ(status, c.delay ? STATUS_SUCCESS : STATUS_TIMEOUT);
        EXPECT_EQ(endedAt - start, c.deadline);
        Join(thread);
    }
}

TEST_F(WaitTest, ZeroTimeoutOnlyTests) {
    KEVENT event;
    KeInitializeEvent(&event, SynchronizationEvent, FALSE);
    LARGE_INTEGER zero{.QuadPart = 0};
    // A zero time-out tests the object and returns at once, whether or not it is signalled.
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT);
    KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateEvent(&event), 0) << "a synchronization event resets on a satisfied wait";
    // At DISPATCH_LEVEL a zero time-out is allowed.
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    // The wait before the raise consumed the signal, so this one finds the event reset and times
    // out without blocking.
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT);
    KeLowerIrql(old);
}

// Shared by three tests that use the fields differently: the first uses them all, the hand-off
// test only the name and type, and SetsWithNoWaitAnswerThePreviousStateAndLeaveItForTheNextWait
// reads stateAfter as the state after a satisfied wait. The unused counts are 0 there.
struct EventCase {
    const char* name;
    EVENT_TYPE type;
    int releasedBySet;  // of three waiters
    LONG stateAfter;
};

TEST_F(WaitTest, EventsReleaseWaitersByTheirType) {
    const EventCase cases[] = {{"notification", NotificationEvent, 3, 1}, {"synchronization", SynchronizationEvent, 1, 0}};
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        KEVENT event;
        KeInitializeEvent(&event, c.type, FALSE);
        std::atomic<int> released = 0;
        PKTHREAD threads[3];
        for (PKTHREAD& thread : threads) thread = StartThread([&] {
            EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
            ++released;
        });
        // All three threads must be waiting before the set. A synchronization event set with
        // nobody waiting would stay signalled, and its state afterwards would depend on timing.
        clock.Settle();
        // The answer is the state before the call, here not signalled.
        EXPECT_EQ(KeSetEvent(&event, IO_NO_INCREMENT, FALSE), 0);
        clock.Settle();
        EXPECT_EQ(released, c.releasedBySet);
        EXPECT_EQ(KeReadStateEvent(&event), c.stateAfter);
        // Frees whoever is left, so that the joins below can finish: two more sets for the
        // synchronization event, none for the notification event. Settling after each set lets the
        // freed thread consume it, since two sets in a row on a signalled event would count as
        // one.
        while (released < 3) {
            KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
            clock.Settle();
        }
        // Resetting answers the state it replaces, still 1 for the notification event, while
        // KeClearEvent answers nothing.
        EXPECT_EQ(KeResetEvent(&event), c.stateAfter);
        KeClearEvent(&event);
        EXPECT_EQ(KeReadStateEvent(&event), 0);
        for (PKTHREAD thread : threads) Join(thread);
    }
}

TEST_F(WaitTest, WaitAnyAnswersTheLowestSignalledIndex) {
    KEVENT events[3];
    for (KEVENT& e : events) KeInitializeEvent(&e, SynchronizationEvent, FALSE);
    PVOID objects[] = {&events[0], &events[1], &events[2]};
    KWAIT_BLOCK blocks[3];
    LARGE_INTEGER zero{.QuadPart = 0};
    EXPECT_EQ(KeWaitForMultipleObjects(3, objects, WaitAny, Executive, KernelMode, FALSE, &zero, blocks),
              STATUS_TIMEOUT);
    // Set in descending order on purpose: the index decides which object ends the wait, not the
    // order of the sets.
    KeSetEvent(&events[2], IO_NO_INCREMENT, FALSE);
    KeSetEvent(&events[1], IO_NO_INCREMENT, FALSE);
    EXPECT_EQ(KeWaitForMultipleObjects(3, objects, WaitAny, Executive, KernelMode, FALSE, nullptr, blocks),
              STATUS_WAIT_1);
    // The wait before took only event 1, so event 2 is still signalled and ends this one at once.
    EXPECT_EQ(KeWaitForMultipleObjects(3, objects, WaitAny, Executive, KernelMode, FALSE, nullptr, blocks),
              STATUS_WAIT_0 + 2);

    NTSTATUS status = -1;
    PKTHREAD thread = StartThread([&] {
        LARGE_INTEGER timeout = Relative(50ms);
        // The set comes at 20 ms, well before the 50 ms time-out, so the status must be the
        // object's index. The wait blocks belong to this wait until it returns, and the test
        // thread does not wait with them meanwhile.
        status = KeWaitForMultipleObjects(3, objects, WaitAny, Executive, KernelMode, FALSE, &timeout, blocks);
    });
    clock.Advance(20ms);
    KeSetEvent(&events[2], IO_NO_INCREMENT, FALSE);
    clock.Settle();
    EXPECT_EQ(status, STATUS_WAIT_0 + 2);
    Join(thread);
}

TEST_F(WaitTest, WaitAllTakesNothingUntilEveryObjectIsSignalled) {
    KEVENT first, second;
    KeInitializeEvent(&first, SynchronizationEvent, FALSE);
    KeInitializeEvent(&second, SynchronizationEvent, FALSE);
    PVOID objects[] = {&first, &second};
    NTSTATUS status = -1;
    PKTHREAD thread = StartThread([&] {
        status = KeWaitForMultipleObjects(2, objects, WaitAll, Executive, KernelMode, FALSE, nullptr, nullptr);
    });
    // One of two objects is signalled, so the thread must stay blocked and leave the signal for
    // others to take.
    KeSetEvent(&first, IO_NO_INCREMENT, FALSE);
    clock.Settle();
    EXPECT_EQ(status, -1);
    EXPECT_EQ(KeReadStateEvent(&first), 1) << "a partial WaitAll consumes nothing";
    KeSetEvent(&second, IO_NO_INCREMENT, FALSE);
    clock.Settle();
    // A satisfied WaitAll answers plain success, not an index, and resets both synchronization
    // events together.
    EXPECT_EQ(status, STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateEvent(&first), 0);
    EXPECT_EQ(KeReadStateEvent(&second), 0);
    Join(thread);

    LARGE_INTEGER timeout = Relative(1ms);
    // The second event stays reset, so the wait times out at 1 ms, and the first must still hold
    // its signal afterwards.
    KeSetEvent(&first, IO_NO_INCREMENT, FALSE);
    PKTHREAD timed = StartThread([&] {
        status = KeWaitForMultipleObjects(2, objects, WaitAll, Executive, KernelMode, FALSE, &timeout, nullptr);
    });
    clock.Advance(1ms);
    EXPECT_EQ(status, STATUS_TIMEOUT);
    EXPECT_EQ(KeReadStateEvent(&first), 1);
    Join(timed);
}

TEST_F(WaitTest, MutexIsRecursiveForItsOwnerAndRefusedToOthers) {
    KMUTEX mutex;
    // A free mutex has state 1, and each acquisition takes one off it: 0 after the first, -1 after
    // the owner's second.
    KeInitializeMutex(&mutex, 0);
    LARGE_INTEGER zero{.QuadPart = 0};
    ASSERT_EQ(KeWaitForMutexObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    ASSERT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateMutex(&mutex), -1);

    NTSTATUS tried = -1, waited = -1;
    PKTHREAD other = StartThread([&] {
        // The owner has taken it twice, so another thread's zero time-out is refused, and the
        // endless wait that follows blocks until both holds are released.
        tried = KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, &zero);
        waited = KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr);
        // Released by the thread that acquired it, as a mutex demands; this brings the state back
        // to 1 for the last check.
        KeReleaseMutex(&mutex, FALSE);
    });
    clock.Settle();
    EXPECT_EQ(tried, STATUS_TIMEOUT);
    // Answers the state before the release, -1. The state is now 0, so the test thread still owns
    // the mutex and the other thread stays blocked.
    EXPECT_EQ(KeReleaseMutex(&mutex, FALSE), -1);
    clock.Settle();
    EXPECT_EQ(waited, -1) << "still held once";
    // The last hold goes: the state was 0, and the waiting thread may now take the mutex.
    EXPECT_EQ(KeReleaseMutex(&mutex, FALSE), 0);
    Join(other);
    EXPECT_EQ(waited, STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateMutex(&mutex), 1);
}

TEST_F(WaitTest, TestThreadWaitsMoveVirtualTimeThemselves) {
    KTIMER timer;
    KeInitializeTimerEx(&timer, SynchronizationTimer);
    // Expires at 10, 20, 30, 40 and 50 ms, which are the five ticks the counter waits for.
    KeSetTimerEx(&timer, Relative(10ms), 10, nullptr);
    int ticks = 0;
    PKTHREAD counter = StartThread([&] {
        while (ticks < 5) {
            KeWaitForSingleObject(&timer, Executive, KernelMode, FALSE, nullptr);
            ++ticks;
        }
    });
    // A delay runs what falls due on its way and ends at its deadline.
    LARGE_INTEGER delay = Relative(50ms);
    // Ends at the same instant as the fifth expiry, which must still be served: the counter has to
    // reach 5 before the delay returns.
    EXPECT_EQ(KeDelayExecutionThread(KernelMode, FALSE, &delay), STATUS_SUCCESS);
    EXPECT_EQ(clock.Now(), 50 * kTicksPerMillisecond);
    EXPECT_EQ(ticks, 5);
    // Cancelled before the later waits, which would otherwise run its expiries as they move time.
    KeCancelTimer(&timer);
    Join(counter);

    KEVENT never;
    KeInitializeEvent(&never, NotificationEvent, FALSE);
    LARGE_INTEGER timeout = Relative(30ms);
    EXPECT_EQ(KeWaitForSingleObject(&never, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
    // 50 ms from the delay and 30 ms from the time-out.
    EXPECT_EQ(clock.Now(), 80 * kTicksPerMillisecond);

    // Waiting for a thread that first sleeps returns once it is done.
    PKTHREAD sleeper = StartThread([] {
        LARGE_INTEGER nap = Relative(7ms);
        KeDelayExecutionThread(KernelMode, FALSE, &nap);
    });
    Join(sleeper);
    // Joining is a wait as well, so it moves time through the sleeper's 7 ms nap: 80 + 7.
    EXPECT_EQ(clock.Now(), 87 * kTicksPerMillisecond);
}

TEST_F(WaitTest, OwnThreadsOfATestCanLeaveTimeToAdvance) {
    // Without this the thread below would move time to its own deadline, and the check at 9 ms
    // would find it already returned.
    clock.SetTestThreadWaits(TestThreadWaits::WaitForAdvance);
    KEVENT never;
    KeInitializeEvent(&never, NotificationEvent, FALSE);
    std::atomic<bool> returned = false;
    std::thread own([&] {
        // StartThread did not create this thread, so it must enter the test's machine itself
        // before it calls the kernel.
        MachineScope inside(machine);
        // Absolute: the thread may start its wait after the test advanced.
        LARGE_INTEGER timeout{.QuadPart = clock.SystemTimeAtStart() + 10 * kTicksPerMillisecond};
        EXPECT_EQ(KeWaitForSingleObject(&never, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
        returned = true;
    });
    clock.Advance(9ms);
    EXPECT_FALSE(returned);
    clock.Advance(1ms);
    // Joined before the last check, so the expectation inside the thread has been evaluated by
    // then.
    own.join();
    EXPECT_EQ(clock.Now(), 10 * kTicksPerMillisecond);
}

// A wait links into the object's wait list while another thread sets the
// object: every check of the object's header happens under the dispatcher
// lock (ThreadSanitizer reports an unguarded read here).
TEST_F(WaitTest, SettingAnObjectWhileAnotherThreadWaitsOnItIsGuarded) {
    constexpr int kRounds = 200;
    KEVENT ping;
    KEVENT pong;
    KeInitializeEvent(&ping, SynchronizationEvent, FALSE);
    KeInitializeEvent(&pong, SynchronizationEvent, FALSE);
    // A plain int suffices: the helper thread alone writes it, and the test thread reads it after
    // the join.
    int answered = 0;
    PKTHREAD thread = StartThread([&] {
        for (int i = 0; i < kRounds; ++i) {
            ASSERT_EQ(KeWaitForSingleObject(&ping, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
            ++answered;
            KeSetEvent(&pong, IO_NO_INCREMENT, FALSE);
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        // The test thread waits for the answer before it sets again, so neither event is ever set
        // twice without a wait between, and no signal merges with another.
        KeSetEvent(&ping, IO_NO_INCREMENT, FALSE);
        ASSERT_EQ(KeWaitForSingleObject(&pong, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    }
    Join(thread);
    EXPECT_EQ(answered, kRounds);
}

// An event nobody waits on is set without the dispatcher lock. Each round
// here is a hand-off in both directions, the sets at DISPATCH_LEVEL as a
// data path makes them, so a wait that links while the other side sets
// without the lock must still be woken: a lost wake-up ends the hand-off
// (the timed waits turn it into a failure, not a hang).
TEST_F(WaitTest, AWaitLinkedWhileAnEventIsSetWithoutTheLockIsWoken) {
    constexpr int kRounds = 10000;
    const EventCase cases[] = {{"notification", NotificationEvent, 0, 0}, {"synchronization", SynchronizationEvent, 0, 0}};
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        KEVENT ping;
        KEVENT pong;
        KeInitializeEvent(&ping, c.type, FALSE);
        KeInitializeEvent(&pong, c.type, FALSE);
        // Raises and lowers around the set alone, because the waits that follow have a time-out
        // and so may not be made at DISPATCH_LEVEL.
        const auto setAtDispatch = [](KEVENT& event) {
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
            KeLowerIrql(old);
        };
        const auto take = [&](KEVENT& event) {
            LARGE_INTEGER timeout = Relative(1s);
            const NTSTATUS status = KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout);
            // A notification event stays signalled after a wait, and the next round would pass on
            // the old signal. The clear cannot wipe a newer one, since in the hand-off the partner
            // sets this event again only after it has been answered.
            if (c.type == NotificationEvent) KeClearEvent(&event);
            return status;
        };
        std::atomic<int> answered = 0;
        PKTHREAD thread = StartThread([&] {
            for (int i = 0; i < kRounds; ++i) {
                // Leaves quietly on a time-out. The test thread then gets no answer, breaks out of
                // its loop and reports the lost wake-up itself.
                if (take(ping) != STATUS_SUCCESS) return;
                ++answered;
                setAtDispatch(pong);
            }
        });
        // Declared outside the loop because its value after a break tells how many rounds were
        // completed.
        int round = 0;
        for (; round < kRounds; ++round) {
            setAtDispatch(ping);
            if (take(pong) != STATUS_SUCCESS) break;
        }
        EXPECT_EQ(round, kRounds) << "a wake-up was lost";
        KeSetEvent(&ping, IO_NO_INCREMENT, FALSE);  // frees a partner left waiting
        Join(thread);
        // More answers than completed rounds are possible after a break: if the answer to round 5
        // is lost, the partner has already counted 6 pings while round is still 5, and the set
        // above may add another.
        EXPECT_GE(answered, round);
    }
}

// The set without the lock keeps every answer of the locked one: the
// previous state, the type's release rule once a wait links, and the check
// of an object never initialised (see WaitingRulesFailLoudly).
TEST_F(WaitTest, SetsWithNoWaitAnswerThePreviousStateAndLeaveItForTheNextWait) {
    const EventCase cases[] = {{"notification", NotificationEvent, 0, 1}, {"synchronization", SynchronizationEvent, 0, 0}};
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        KEVENT event;
        KeInitializeEvent(&event, c.type, FALSE);
        LARGE_INTEGER zero{.QuadPart = 0};
        for (int round = 0; round < 2; ++round) {  // the second after a wait came and went
            EXPECT_EQ(KeSetEvent(&event, IO_NO_INCREMENT, FALSE), 0);
            // The event is already signalled, so the answer is 1 and nothing is added: the single
            // wait below uses up both sets of a synchronization event.
            EXPECT_EQ(KeSetEvent(&event, IO_NO_INCREMENT, FALSE), 1);
            EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS);
            EXPECT_EQ(KeReadStateEvent(&event), c.stateAfter);
            // The notification event is still signalled here, and the thread below would pass
            // straight through instead of blocking.
            KeClearEvent(&event);
            NTSTATUS status = -1;
            PKTHREAD thread = StartThread(
                [&] { status = KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr); });
            // Lets the thread link its wait first, so the set that follows meets a waiter, unlike
            // the two sets above.
            clock.Settle();
            EXPECT_EQ(KeSetEvent(&event, IO_NO_INCREMENT, FALSE), 0);
            clock.Settle();
            EXPECT_EQ(status, STATUS_SUCCESS);
            Join(thread);
            // Releasing the thread leaves a notification event signalled, and the next round
            // expects its first set to answer 0.
            KeClearEvent(&event);
        }
    }
}

// Wait TRUE: the caller runs at DISPATCH_LEVEL until the wait it promised,
// which lowers it again and waits as any other.
TEST_F(WaitTest, WaitTrueHoldsTheCallerAtDispatchUntilItsWait) {
    KEVENT done;
    KEVENT answer;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    KeInitializeEvent(&answer, NotificationEvent, FALSE);
    PKTHREAD thread = StartThread([&] {
        // The event may be set before this wait begins; as a notification event it stays
        // signalled, so the thread answers either way.
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        KeSetEvent(&answer, IO_NO_INCREMENT, FALSE);
    });
    EXPECT_EQ(KeSetEvent(&done, IO_NO_INCREMENT, TRUE), 0);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    // An endless wait is normally refused at DISPATCH_LEVEL. It is allowed here because the Wait
    // TRUE before it raised the IRQL, and the wait brings it back down.
    EXPECT_EQ(KeWaitForSingleObject(&answer, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);

    KMUTEX mutex;
    KeInitializeMutex(&mutex, 0);
    ASSERT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    // KeReleaseMutex makes the same promise with TRUE. It answers 0, the state of a mutex held
    // once.
    EXPECT_EQ(KeReleaseMutex(&mutex, TRUE), 0);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    LARGE_INTEGER zero{.QuadPart = 0};
    // A wait with a zero time-out keeps the promise too and lowers the IRQL. The event is still
    // signalled from before.
    EXPECT_EQ(KeWaitForSingleObject(&answer, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    Join(thread);
}

TEST(WaitDeathTest, WaitTrueWithoutItsWaitFailsLoudly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each EXPECT_DEATH body runs in a child process, so this machine's event and IRQL stay
    // untouched here and no case sees what another did.
    Machine machine;
    MachineScope scope(machine);
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    EXPECT_DEATH(
        {
            KeSetEvent(&event, IO_NO_INCREMENT, TRUE);
            ExAllocatePoolWithTag(PagedPool, 8, PoolTag("Wait"));
        },
        "ExAllocatePoolWithTag called at IRQL 2");
    // The second set would make another promise before the first was kept, so it must fail even
    // though no wait or pool call comes between.
    EXPECT_DEATH(
        {
            KeSetEvent(&event, IO_NO_INCREMENT, TRUE);
            KeSetEvent(&event, IO_NO_INCREMENT, TRUE);
        },
        "Wait TRUE while an earlier Wait TRUE still waits");
    EXPECT_DEATH(
        {
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            KeSetEvent(&event, IO_NO_INCREMENT, TRUE);
        },
        "KeSetEvent with Wait TRUE at IRQL 2");
}

TEST(WaitDeathTest, WaitingRulesFailLoudly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Machine machine;
    MachineScope scope(machine);
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    KMUTEX mutex;
    KeInitializeMutex(&mutex, 0);
    LARGE_INTEGER zero{.QuadPart = 0}, later = Relative(1ms);
    // Never lowers the IRQL again, as the wait passed in is expected to end the child process.
    auto atDispatch = [](auto wait) {
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        wait();
    };
    // Any time-out other than zero might block, which is forbidden at DISPATCH_LEVEL;
    // ZeroTimeoutOnlyTests shows the zero one passing.
    EXPECT_DEATH(atDispatch([&] { KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &later); }),
                 "KeWaitForSingleObject called at IRQL 2");
    // A mutex is refused at this IRQL even with a zero time-out, unlike an event.
    EXPECT_DEATH(atDispatch([&] { KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, &zero); }),
                 "waiting on a KMUTEX called at IRQL 2");
    // Nobody has acquired the mutex, so the calling thread cannot be its owner.
    EXPECT_DEATH(KeReleaseMutex(&mutex, FALSE), "does not own the mutex");
    // Never passed through KeInitializeEvent; the set has to tell this apart from an event that is
    // merely not signalled.
    KEVENT zeroFilled{};
    EXPECT_DEATH(KeSetEvent(&zeroFilled, IO_NO_INCREMENT, FALSE), "never initialised");
    // The event is never set, yet the timer due every second always gives the waiting thread a
    // next moment to move to. Time would run on for ever, so the clock gives up past its limit
    // instead of hanging.
    EXPECT_DEATH(
        {
            KTIMER ticking;
            KeInitializeTimer(&ticking);
            KeSetTimerEx(&ticking, Relative(1s), 1000, nullptr);
            KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
        },
        "would move virtual time by over five minutes");
}

}  // namespace
}  // namespace kernel
