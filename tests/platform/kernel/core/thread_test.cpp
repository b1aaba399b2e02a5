#include "platform/kernel/system_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kernel_fixture.h"
#include "platform/kernel/event_object.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/system_time.h"
#include "platform/kernel/zw_close.h"
#include "tests/fakes/machine_modes.h"

namespace kernel {
namespace {

using SystemThreadTest = KernelTest;

TEST_F(SystemThreadTest, ThreadRunsInItsCreatorsMachineAndItsObjectSignalsItsEnd) {
    Machine* seen = nullptr;
    KIRQL irql = HIGH_LEVEL;
    std::thread::id id;
    KEVENT go;
    KeInitializeEvent(&go, NotificationEvent, FALSE);
    PKTHREAD thread = StartThread([&] {
        seen = CurrentMachineOrNull();
        irql = KeGetCurrentIrql();
        id = std::this_thread::get_id();
        KeWaitForSingleObject(&go, Executive, KernelMode, FALSE, nullptr);
    });
    LARGE_INTEGER zero{.QuadPart = 0};
    clock.Settle();
    EXPECT_EQ(KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT);
    KeSetEvent(&go, IO_NO_INCREMENT, FALSE);
    Join(thread);
    EXPECT_EQ(seen, &machine);
    EXPECT_EQ(irql, PASSIVE_LEVEL);
    EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(SystemThreadTest, TerminateEndsTheThreadWithItsStatus) {
    bool after = false;
    PKTHREAD thread = StartThread([&] {
        PsTerminateSystemThread(STATUS_CANCELLED);
        after = true;
    });
    Join(thread);
    EXPECT_FALSE(after);
    EXPECT_EQ(thread->ExitStatus, STATUS_CANCELLED);
}

// A thread delayed on its way out (a second of virtual time at its ending
// point) has set what its routine set, but its object signals, and the
// machine counts it as ended, only once it is really gone.
TEST_F(SystemThreadTest, TheEndingPointRunsAfterTheRoutineBeforeTheObjectSignals) {
    auto& threads = machine.Get<SystemThreads>();
    threads.SetEndingPoint([] {
        LARGE_INTEGER second{.QuadPart = -kTicksPerSecond};
        KeDelayExecutionThread(KernelMode, FALSE, &second);
    });
    KEVENT routineDone;
    KeInitializeEvent(&routineDone, NotificationEvent, FALSE);
    const size_t before = threads.Running();
    PKTHREAD thread = StartThread([&] { KeSetEvent(&routineDone, IO_NO_INCREMENT, FALSE); });
    const Ticks start = clock.Now();
    KeWaitForSingleObject(&routineDone, Executive, KernelMode, FALSE, nullptr);
    clock.Settle();
    EXPECT_EQ(threads.Running(), before + 1);
    EXPECT_EQ(KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(clock.Now() - start, kTicksPerSecond);
    EXPECT_EQ(threads.Running(), before);
    threads.SetEndingPoint(nullptr);
    Join(thread);
}

TEST_F(SystemThreadTest, PrioritiesAreRecorded) {
    KEVENT go;
    KeInitializeEvent(&go, NotificationEvent, FALSE);
    PKTHREAD thread = StartThread([&] { KeWaitForSingleObject(&go, Executive, KernelMode, FALSE, nullptr); });
    EXPECT_EQ(KeSetPriorityThread(thread, HIGH_PRIORITY), kSystemThreadStartPriority);
    EXPECT_EQ(KeSetPriorityThread(thread, 24), HIGH_PRIORITY);
    EXPECT_EQ(KeSetBasePriorityThread(thread, 2), 0);
    EXPECT_EQ(thread->Priority, 24);
    EXPECT_EQ(thread->BaseIncrement, 2);
    KeSetEvent(&go, IO_NO_INCREMENT, FALSE);
    Join(thread);
}

// A test can see a thread arrive at a wait: before its wait and after it
// the thread is not in one; on a held mutex it is until the mutex is free.
TEST_F(SystemThreadTest, ATestSeesWhenAThreadWaitsInTheKernel) {
    KMUTEX mutex;
    KeInitializeMutex(&mutex, 0);
    KEVENT go;
    KeInitializeEvent(&go, NotificationEvent, FALSE);
    ASSERT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    std::atomic<bool> reachedMutex{false};
    PKTHREAD thread = StartThread([&] {
        KeWaitForSingleObject(&go, Executive, KernelMode, FALSE, nullptr);
        reachedMutex = true;
        KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr);
        KeReleaseMutex(&mutex, FALSE);
    });
    SystemThreads& threads = machine.Get<SystemThreads>();
    ASSERT_TRUE(threads.WaitUntilInKernelWait(thread));
    EXPECT_FALSE(reachedMutex);
    KeSetEvent(&go, IO_NO_INCREMENT, FALSE);
    while (!reachedMutex) std::this_thread::yield();
    // Past the event: the only wait left is the mutex's.
    ASSERT_TRUE(threads.WaitUntilInKernelWait(thread));
    KeReleaseMutex(&mutex, FALSE);
    Join(thread);
    EXPECT_FALSE(threads.InKernelWait(thread));
}

TEST_F(SystemThreadTest, InjectedCreationFailureHitsTheChosenCreation) {
    machine.Get<SystemThreads>().FailNthCreation(2);
    HANDLE handles[3] = {};
    const NTSTATUS expected[3] = {STATUS_SUCCESS, STATUS_INSUFFICIENT_RESOURCES, STATUS_SUCCESS};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(PsCreateSystemThread(&handles[i], THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, [](PVOID) {},
                                       nullptr),
                  expected[i]);
    }
    for (HANDLE handle : {handles[0], handles[2]}) {
        PVOID object;
        ASSERT_EQ(ObReferenceObjectByHandle(handle, SYNCHRONIZE, *PsThreadType, KernelMode, &object, nullptr),
                  STATUS_SUCCESS);
        EXPECT_EQ(machine.Get<ObjectManager>().References(object), 1);
        machine.Handles().Remove(handle);
        Join(static_cast<PKTHREAD>(object));
    }
}

// A reused fuzz machine clears a failure its input set and never reached:
// the next creation runs as on a fresh machine.
TEST_F(SystemThreadTest, ClearedCreationFailuresNeverHit) {
    auto& threads = machine.Get<SystemThreads>();
    threads.FailNthCreation(1);
    threads.FailNthCreation(2);
    threads.ClearInjectedFailures();
    for (int i = 0; i < 2; ++i) {
        HANDLE handle = nullptr;
        ASSERT_EQ(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, [](PVOID) {}, nullptr),
                  STATUS_SUCCESS);
        PVOID object;
        ASSERT_EQ(ObReferenceObjectByHandle(handle, SYNCHRONIZE, *PsThreadType, KernelMode, &object, nullptr),
                  STATUS_SUCCESS);
        machine.Handles().Remove(handle);
        Join(static_cast<PKTHREAD>(object));
    }
    // Failures set after the clearing count from there.
    threads.FailNthCreation(1);
    HANDLE refused = nullptr;
    EXPECT_EQ(PsCreateSystemThread(&refused, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, [](PVOID) {}, nullptr),
              STATUS_INSUFFICIENT_RESOURCES);
}

TEST_F(SystemThreadTest, ReferenceByHandleChecksHandleAndType) {
    PVOID object = &object;
    EXPECT_EQ(ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(0x1234), 0, nullptr, KernelMode, &object, nullptr),
              STATUS_INVALID_HANDLE);
    EXPECT_EQ(object, nullptr);
    HANDLE handle;
    ASSERT_EQ(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, [](PVOID) {}, nullptr),
              STATUS_SUCCESS);
    EXPECT_EQ(ObReferenceObjectByHandle(handle, 0, *ExEventObjectType, KernelMode, &object, nullptr),
              STATUS_OBJECT_TYPE_MISMATCH);
    EXPECT_EQ(ObReferenceObjectByHandle(handle, 0, nullptr, UserMode, &object, nullptr), STATUS_INVALID_HANDLE)
        << "a kernel handle is no user handle";
    ASSERT_EQ(ObReferenceObjectByHandle(handle, 0, nullptr, KernelMode, &object, nullptr), STATUS_SUCCESS);
    machine.Handles().Remove(handle);
    Join(static_cast<PKTHREAD>(object));
}

TEST_F(SystemThreadTest, UserEventHandleIsReferencedAsItsEventInItsProcessOnly) {
    HandleTable process, other;
    auto object = std::make_shared<EventObject>(NotificationEvent, false);
    HANDLE handle = process.Insert(object);
    PVOID event = nullptr;
    EXPECT_EQ(ObReferenceObjectByHandle(handle, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &event, nullptr),
              STATUS_INVALID_HANDLE)
        << "no user process";
    {
        UserHandlesScope otherScope(&other);
        EXPECT_EQ(ObReferenceObjectByHandle(handle, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &event,
                                            nullptr),
                  STATUS_INVALID_HANDLE);
    }
    UserHandlesScope processScope(&process);
    EXPECT_EQ(ObReferenceObjectByHandle(handle, EVENT_MODIFY_STATE, *ExEventObjectType, KernelMode, &event, nullptr),
              STATUS_INVALID_HANDLE)
        << "not in the machine's table";
    EXPECT_EQ(ObReferenceObjectByHandle(handle, EVENT_MODIFY_STATE, *PsThreadType, UserMode, &event, nullptr),
              STATUS_OBJECT_TYPE_MISMATCH);
    ASSERT_EQ(ObReferenceObjectByHandle(handle, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &event, nullptr),
              STATUS_SUCCESS);
    EXPECT_EQ(event, object->Event());
    process.Remove(handle);
    object.reset();
    KeSetEvent(static_cast<PRKEVENT>(event), IO_NO_INCREMENT, FALSE);
    EXPECT_EQ(KeReadStateEvent(static_cast<PRKEVENT>(event)), 1) << "kept alive by the reference";
    EXPECT_EQ(ObDereferenceObject(event), 0);
}

// A host thread whose system thread ended runs the next one: threads that
// run one after another share one host thread, threads that run at once
// have one each, and each starts as on a new host thread (at PASSIVE_LEVEL,
// in the machine, for its own creator's pool owner, free to terminate
// itself) whatever the one before did.
TEST_F(SystemThreadTest, HostThreadsAreReusedAndEachSystemThreadStartsAfresh) {
    struct Case {
        const char* name;
        int atOnce;             // started before any is let go
        int rounds;             // of `atOnce` threads each
        bool terminateItself;   // each ends by PsTerminateSystemThread
        size_t hostThreads;
    };
    const Case cases[] = {
        {"one after another", 1, 3, false, 1},
        {"two at once, twice", 2, 2, false, 2},
        {"terminating, one after another", 1, 3, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine own;
        MachineScope ownScope(own);
        auto& threads = own.Get<SystemThreads>();
        int owners[2] = {};
        for (int round = 0; round < c.rounds; ++round) {
            KEVENT go;
            KeInitializeEvent(&go, NotificationEvent, FALSE);
            std::vector<PKTHREAD> started;
            std::vector<const void*> seenOwner(static_cast<size_t>(c.atOnce));
            std::vector<KIRQL> seenIrql(static_cast<size_t>(c.atOnce), HIGH_LEVEL);
            std::vector<Machine*> seenMachine(static_cast<size_t>(c.atOnce));
            for (int i = 0; i < c.atOnce; ++i) {
                PoolOwnerScope creator(&owners[(round + i) % 2]);
                const size_t at = static_cast<size_t>(i);
                started.push_back(threads_.Start([&, at, terminate = c.terminateItself] {
                    seenOwner[at] = CurrentPoolOwner();
                    seenIrql[at] = KeGetCurrentIrql();
                    seenMachine[at] = CurrentMachineOrNull();
                    KeWaitForSingleObject(&go, Executive, KernelMode, FALSE, nullptr);
                    if (terminate) PsTerminateSystemThread(STATUS_CANCELLED);
                }));
            }
            own.Get<Clock>().Settle();
            KeSetEvent(&go, IO_NO_INCREMENT, FALSE);
            for (PKTHREAD thread : started) {
                fakes::SystemThreadBodies::Join(thread);
                EXPECT_EQ(thread->ExitStatus, c.terminateItself ? STATUS_CANCELLED : STATUS_SUCCESS);
            }
            for (size_t i = 0; i < started.size(); ++i) {
                EXPECT_EQ(seenOwner[i], &owners[(static_cast<size_t>(round) + i) % 2]);
                EXPECT_EQ(seenIrql[i], PASSIVE_LEVEL);
                EXPECT_EQ(seenMachine[i], &own);
            }
        }
        EXPECT_EQ(threads.Running(), 0u);
        EXPECT_EQ(threads.HostThreads(), c.hostThreads);
    }
}

// Several system threads each start threads one after another, each as soon
// as its last has ended, so creations meet endings on the dispatcher lock
// and host threads are handed out again while others are on their way to
// the idle list. Every thread runs once, starts afresh (at PASSIVE_LEVEL, in
// the machine, for its own creator's pool owner) and ends; a host thread
// handed out before it has let go of its last thread would drop the next.
// In deterministic time and in race-hunting time, where the creators and
// the threads they start all run at once.
class SystemThreadReuseTest : public ::testing::TestWithParam<fakes::MachineMode> {};

struct Creator {
    static constexpr int kStarts = 25;
    int owner = 0;  // the address is the pool owner its threads run for
    std::atomic<int> ran{0};
    std::atomic<int> afresh{0};
    Machine* machine = nullptr;

    static VOID Child(PVOID context) {
        auto* self = static_cast<Creator*>(context);
        ++self->ran;
        if (KeGetCurrentIrql() == PASSIVE_LEVEL && CurrentMachineOrNull() == self->machine &&
            CurrentPoolOwner() == &self->owner)
            ++self->afresh;
    }
    static VOID Run(PVOID context) {
        auto* self = static_cast<Creator*>(context);
        PoolOwnerScope owner(&self->owner);
        for (int i = 0; i < kStarts; ++i) {
            HANDLE handle = nullptr;
            if (!NT_SUCCESS(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, &Child, self)))
                return;
            PVOID thread = nullptr;
            ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, *PsThreadType, KernelMode, &thread, nullptr);
            ZwClose(handle);
            KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr);
            ObDereferenceObject(thread);
        }
    }
};

TEST_P(SystemThreadReuseTest, ThreadsStartedAsOthersEndEachRunOnceAfresh) {
    constexpr size_t kCreators = 4;
    Creator creators[kCreators];
    {
        Machine machine;
        GetParam().Apply(machine);
        MachineScope scope(machine);
        fakes::SystemThreadBodies bodies;
        std::vector<PKTHREAD> started;
        for (Creator& creator : creators) {
            creator.machine = &machine;
            started.push_back(bodies.Start([&creator] { Creator::Run(&creator); }));
        }
        for (PKTHREAD thread : started) fakes::SystemThreadBodies::Join(thread);
        machine.Get<Clock>().Settle();
        auto& threads = machine.Get<SystemThreads>();
        EXPECT_EQ(threads.Running(), 0u);
        // A host thread for each creator and one for each of their threads
        // running at once, at most.
        EXPECT_LE(threads.HostThreads(), 2 * kCreators);
        EXPECT_EQ(machine.Get<PoolLedger>().LeakReport(), "");
    }
    for (const Creator& creator : creators) {
        EXPECT_EQ(creator.ran, Creator::kStarts);
        EXPECT_EQ(creator.afresh, Creator::kStarts);
    }
}

INSTANTIATE_TEST_SUITE_P(Times, SystemThreadReuseTest, ::testing::ValuesIn(fakes::EveryMachineMode()),
                         [](const ::testing::TestParamInfo<fakes::MachineMode>& mode) { return mode.param.Name(); });

TEST(SystemThreadDeathTest, EndingWhileHoldingAMutexFailsLoudly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Machine machine;
            MachineScope scope(machine);
            static KMUTEX mutex;
            KeInitializeMutex(&mutex, 0);
            HANDLE handle;
            PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, [](PVOID) {
                KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr);
            }, nullptr);
            machine.Get<Clock>().Settle();
        },
        "ended holding 1 kernel mutexes");
    EXPECT_DEATH(PsTerminateSystemThread(STATUS_SUCCESS), "outside a system thread");
}

}  // namespace
}  // namespace kernel
