#pragma once
// Probes of the DPC watchdog: work that spends the thread's processor time,
// a host's stalls (reported or not) passed in virtual time, the watch's look
// on cue, and a DPC or a spin-lock hold to run them in.
#include <time.h>

#include <chrono>

#include "platform/kernel/clock.h"
#include "platform/kernel/dispatch_watch.h"
#include "platform/kernel/dispatch_watchdog.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/host_stalls.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/spin_lock.h"
#include "platform/kernel/thread_state.h"

namespace kernel {

inline std::chrono::nanoseconds ThreadProcessorTime() {
    timespec spent{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec);
}

// Processor time, not host time: a loaded host must not make a probe pass.
inline void BurnProcessorTime(std::chrono::nanoseconds duration) {
    const auto until = ThreadProcessorTime() + duration;
    while (ThreadProcessorTime() < until) {
    }
}

// The host takes the processor away from a virtual machine that does not
// report stolen time: processor and host time jump together, as the
// thread's clock charges it whatever the host took.
inline void StalledFor(std::chrono::nanoseconds duration) {
    ProcessorTimeMeter::PassProcessorTimeWithoutRunning(duration);
    ProcessorTimeMeter::PassHostTimeWithoutRunning(duration);
}

// The host takes the processor away and says so (its steal time): the
// thread's clock is charged it as above, and the host's report of it takes
// it off again.
inline void ReportedStalledFor(std::chrono::nanoseconds duration) {
    StalledFor(duration);
    HostReportedStall(CurrentThreadState(), duration.count());
}

// The watch looks at the calling thread's stretch as it stands.
inline void WatchLooks() { CurrentMachine().Get<DispatchWatch>().WaitForLook(); }

constexpr auto kLoweredLimit = std::chrono::milliseconds(5);
// The machine's own limits, or ones a probe lowers to be caught quickly.
enum class Limit { Lowered, Default };

// A DPC queued by the test thread runs as the test moves time.
inline void RunDpc(PKDEFERRED_ROUTINE routine, Limit limit = Limit::Lowered, PVOID context = nullptr) {
    if (limit == Limit::Lowered) CurrentMachine().Watchdog().SetDpcLimit(kLoweredLimit);
    KDPC dpc;
    KeInitializeDpc(&dpc, routine, context);
    KeInsertQueueDpc(&dpc, nullptr, nullptr);
    CurrentMachine().Get<Clock>().Settle();
}

inline void HoldSpinLock(void (*meanwhile)(), Limit limit = Limit::Lowered) {
    if (limit == Limit::Lowered) CurrentMachine().Watchdog().SetSpinLockHoldLimit(kLoweredLimit);
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    KIRQL old;
    KeAcquireSpinLock(&lock, &old);
    meanwhile();
    KeReleaseSpinLock(&lock, old);
}

// What the section it points to does, run as a DPC's routine.
using SectionBody = void (*)();
inline VOID SectionDpc(KDPC*, PVOID context, PVOID, PVOID) { (*static_cast<const SectionBody*>(context))(); }

}  // namespace kernel
