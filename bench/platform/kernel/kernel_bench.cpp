// The emulated kernel's hot primitives next to the host primitives they stand
// on: a spin-lock pair (taken per transfer and per audio block, also at
// DISPATCH_LEVEL as data-path callbacks take it), an event set with no waiter
// (a data path's per-transfer signal), an event hand-off between two threads
// (stream worker and status threads) and a pool allocation; and how fast
// virtual time runs a busy machine.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/kernel/callback_object.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/spin_lock.h"
#include "platform/kernel/system_thread.h"
#include "platform/kernel/timer.h"

static void BM_KeSpinLockPair(benchmark::State& state) {
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    for (auto _ : state) {
        KIRQL old;
        KeAcquireSpinLock(&lock, &old);
        KeReleaseSpinLock(&lock, old);
    }
}
BENCHMARK(BM_KeSpinLockPair);

static void BM_KeInStackQueuedSpinLockPair(benchmark::State& state) {
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    for (auto _ : state) {
        KLOCK_QUEUE_HANDLE handle;
        KeAcquireInStackQueuedSpinLock(&lock, &handle);
        KeReleaseInStackQueuedSpinLock(&handle);
    }
}
BENCHMARK(BM_KeInStackQueuedSpinLockPair);

static void BM_KeSpinLockPairAtDpcLevel(benchmark::State& state) {
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    for (auto _ : state) {
        KeAcquireSpinLockAtDpcLevel(&lock);
        KeReleaseSpinLockFromDpcLevel(&lock);
    }
    KeLowerIrql(old);
}
BENCHMARK(BM_KeSpinLockPairAtDpcLevel);

// At DISPATCH_LEVEL, nobody waiting: a notification event set again and
// again, and a synchronization event set and reset (a waiter would have
// taken each set).
static void BM_KeSetEventNoWaiter(benchmark::State& state) {
    kernel::Machine machine;
    kernel::MachineScope scope(machine);
    KEVENT event;
    KeInitializeEvent(&event, state.range(0) == 0 ? NotificationEvent : SynchronizationEvent, FALSE);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    for (auto _ : state) {
        benchmark::DoNotOptimize(KeSetEvent(&event, IO_NO_INCREMENT, FALSE));
        if (state.range(0) != 0) KeResetEvent(&event);
    }
    KeLowerIrql(old);
}
BENCHMARK(BM_KeSetEventNoWaiter)->ArgName("reset")->Arg(0)->Arg(1);

// A data path's per-record notification to one registered routine (an
// engine telling its ASIO client of each record) at DISPATCH_LEVEL.
namespace {
VOID CountCall(PVOID context, PVOID, PVOID) { ++*static_cast<int64_t*>(context); }
}  // namespace

static void BM_ExNotifyCallbackOneRoutine(benchmark::State& state) {
    kernel::Machine machine;
    kernel::MachineScope scope(machine);
    UNICODE_STRING name{.Length = 0, .MaximumLength = 0, .Buffer = nullptr};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, 0, nullptr, nullptr);
    PCALLBACK_OBJECT object = nullptr;
    ExCreateCallback(&object, &attributes, TRUE, TRUE);
    int64_t calls = 0;
    PVOID registration = ExRegisterCallback(object, &CountCall, &calls);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    for (auto _ : state) ExNotifyCallback(object, nullptr, nullptr);
    KeLowerIrql(old);
    benchmark::DoNotOptimize(calls);
    ExUnregisterCallback(registration);
    ObDereferenceObject(object);
}
BENCHMARK(BM_ExNotifyCallbackOneRoutine);

static void BM_StdMutexPair(benchmark::State& state) {
    std::mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        mutex.unlock();
    }
}
BENCHMARK(BM_StdMutexPair);

// One iteration: this thread sets `ping` and waits for `pong`; the partner
// waits for `ping` and sets `pong`.
static void BM_KeEventHandOff(benchmark::State& state) {
    kernel::Machine machine;
    kernel::MachineScope scope(machine);
    KEVENT ping, pong;
    KeInitializeEvent(&ping, SynchronizationEvent, FALSE);
    KeInitializeEvent(&pong, SynchronizationEvent, FALSE);
    std::atomic<bool> stop = false;
    std::thread partner([&] {
        kernel::MachineScope inside(machine);
        for (;;) {
            KeWaitForSingleObject(&ping, Executive, KernelMode, FALSE, nullptr);
            if (stop) break;
            KeSetEvent(&pong, IO_NO_INCREMENT, FALSE);
        }
    });
    for (auto _ : state) {
        KeSetEvent(&ping, IO_NO_INCREMENT, FALSE);
        KeWaitForSingleObject(&pong, Executive, KernelMode, FALSE, nullptr);
    }
    stop = true;
    KeSetEvent(&ping, IO_NO_INCREMENT, FALSE);
    partner.join();
}
BENCHMARK(BM_KeEventHandOff)->UseRealTime();

static void BM_StdConditionHandOff(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable changed;
    bool ping = false, pong = false, stop = false;
    std::thread partner([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return ping || stop; });
            if (stop) break;
            ping = false;
            pong = true;
            changed.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock lock(mutex);
        ping = true;
        changed.notify_all();
        changed.wait(lock, [&] { return pong; });
        pong = false;
    }
    {
        std::lock_guard guard(mutex);
        stop = true;
    }
    changed.notify_all();
    partner.join();
}
BENCHMARK(BM_StdConditionHandOff)->UseRealTime();

static void BM_ExAllocatePoolWithTag(benchmark::State& state) {
    kernel::Machine machine;
    kernel::MachineScope scope(machine);
    const ULONG tag = kernel::PoolTag("Bnch");
    const auto bytes = static_cast<SIZE_T>(state.range(0));
    for (auto _ : state) {
        PVOID block = ExAllocatePoolWithTag(NonPagedPoolNx, bytes, tag);
        benchmark::DoNotOptimize(block);
        ExFreePoolWithTag(block, tag);
    }
}
BENCHMARK(BM_ExAllocatePoolWithTag)->Arg(64)->Arg(4096);

static void BM_Malloc(benchmark::State& state) {
    const auto bytes = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* block = std::malloc(bytes);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}
BENCHMARK(BM_Malloc)->Arg(64)->Arg(4096);

// Ten virtual seconds of 1,000 periodic timers with DPCs (10 ms to 1 s) and
// 8 threads waking every 5 to 40 ms; xVirtual is virtual over real time.
namespace {
struct BusySlot {
    KTIMER timer;
    KDPC dpc;
};
VOID CountDpc(KDPC*, PVOID context, PVOID, PVOID) { ++*static_cast<int*>(context); }
VOID WakeUntilStopped(PVOID context) {
    auto* stop = static_cast<KEVENT*>(context);
    static std::atomic<int> next = 0;
    LARGE_INTEGER period;
    period.QuadPart = -5 * kernel::kTicksPerMillisecond * (1 + next++ % 8);
    while (KeWaitForSingleObject(stop, Executive, KernelMode, FALSE, &period) == STATUS_TIMEOUT) {
    }
}
}  // namespace

static void BM_BusyMachineTenVirtualSeconds(benchmark::State& state) {
    for (auto _ : state) {
        kernel::Machine machine;
        kernel::MachineScope scope(machine);
        auto slots = std::make_unique<std::array<BusySlot, 1000>>();
        int expiries = 0;
        for (size_t i = 0; i < slots->size(); ++i) {
            BusySlot& slot = (*slots)[i];
            const LONG period = static_cast<LONG>(10 * (1 + i % 100));
            KeInitializeTimer(&slot.timer);
            KeInitializeDpc(&slot.dpc, &CountDpc, &expiries);
            KeSetTimerEx(&slot.timer, LARGE_INTEGER{.QuadPart = -period * kernel::kTicksPerMillisecond}, period,
                         &slot.dpc);
        }
        KEVENT stop;
        KeInitializeEvent(&stop, NotificationEvent, FALSE);
        HANDLE threads[8];
        for (HANDLE& thread : threads)
            PsCreateSystemThread(&thread, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, &WakeUntilStopped, &stop);
        machine.Get<kernel::Clock>().Advance(std::chrono::seconds(10));
        benchmark::DoNotOptimize(expiries);
        for (BusySlot& slot : *slots) KeCancelTimer(&slot.timer);
        KeSetEvent(&stop, IO_NO_INCREMENT, FALSE);
    }
    state.counters["xVirtual"] = benchmark::Counter(10.0 * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BusyMachineTenVirtualSeconds)->Unit(benchmark::kMillisecond)->UseRealTime();
