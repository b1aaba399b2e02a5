#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "kernel_fixture.h"
#include "platform/kernel/timer.h"

namespace kernel {
namespace {

// 1,000 periodic timers with DPCs (periods 10 ms to 1 s, in steps of 10 ms as
// the driver's timers run) and 8 threads with timed waits (every 5 to 40 ms),
// for ten virtual seconds: every expiry and every wake-up happens exactly as
// often as the periods say, however the host schedules the threads.
constexpr int kTimers = 1000;
constexpr int kBusyThreads = 8;
constexpr LONG kSeconds = 10;

struct TimerSlot {
    KTIMER timer;
    KDPC dpc;
    LONG periodMilliseconds;
    Ticks lastExpiry = 0;
    int expiries = 0;
    bool onTime = true;
};

VOID CountExpiry(KDPC*, PVOID context, PVOID, PVOID) {
    auto* slot = static_cast<TimerSlot*>(context);
    const Ticks now = CurrentMachine().Get<Clock>().Now();
    slot->onTime = slot->onTime && now - slot->lastExpiry == slot->periodMilliseconds * kTicksPerMillisecond;
    slot->lastExpiry = now;
    ++slot->expiries;
}

using BusyMachineTest = KernelTest;

TEST_F(BusyMachineTest, ThousandTimersAndEightThreadsForTenVirtualSeconds) {
    auto slots = std::make_unique<std::array<TimerSlot, kTimers>>();
    for (int i = 0; i < kTimers; ++i) {
        TimerSlot& slot = (*slots)[i];
        slot.periodMilliseconds = 10 * (1 + i % 100);
        KeInitializeTimerEx(&slot.timer, i % 2 == 0 ? NotificationTimer : SynchronizationTimer);
        KeInitializeDpc(&slot.dpc, &CountExpiry, &slot);
        KeSetTimerEx(&slot.timer, Relative(std::chrono::milliseconds(slot.periodMilliseconds)),
                     slot.periodMilliseconds, &slot.dpc);
    }
    KEVENT stop;
    KeInitializeEvent(&stop, NotificationEvent, FALSE);
    std::array<int, kBusyThreads> wakeUps{};
    std::array<PKTHREAD, kBusyThreads> threads;
    for (int k = 0; k < kBusyThreads; ++k) threads[k] = StartThread([&, k] {
        LARGE_INTEGER period = Relative(std::chrono::milliseconds(5 * (k + 1)));
        while (KeWaitForSingleObject(&stop, Executive, KernelMode, FALSE, &period) == STATUS_TIMEOUT) ++wakeUps[k];
    });

    clock.Advance(std::chrono::seconds(kSeconds));

    for (int k = 0; k < kBusyThreads; ++k) EXPECT_EQ(wakeUps[k], kSeconds * 1000 / (5 * (k + 1))) << "thread " << k;
    for (TimerSlot& slot : *slots) {
        EXPECT_EQ(slot.expiries, kSeconds * 1000 / slot.periodMilliseconds) << "period " << slot.periodMilliseconds;
        EXPECT_TRUE(slot.onTime) << "period " << slot.periodMilliseconds;
        EXPECT_TRUE(KeCancelTimer(&slot.timer));
    }
    KeSetEvent(&stop, IO_NO_INCREMENT, FALSE);
    for (PKTHREAD thread : threads) Join(thread);
}

}  // namespace
}  // namespace kernel
