#pragma once
// How long a processor may stay at DISPATCH_LEVEL for one routine: a DPC
// that runs past the single-DPC limit, or a spin lock held past the hold
// limit, stops the machine loudly with the routine (or where the lock was
// taken) and the time, as a watchdog stops Windows. A processor at that
// level is never preempted, so the time that counts is processor time: the
// host's scheduler may keep an emulated processor's thread waiting for as
// long as it likes without tripping either limit.
//
// Processor time is what the host's clock says the thread spent, and a
// virtual machine that does not report stolen time charges to whichever
// thread was on an emulated processor's host processor the time the
// hypervisor took that processor away (a throttled virtual machine loses
// its processors for up to a scheduling period, 100 ms, at a time). So a
// section of 0.03 ms under a loaded host was seen at 101 ms: no reading of
// the thread's clock tells the two apart. The default limits therefore
// stand well above such a stall, and still well below the second of a
// routine that really runs away.
//
// One per machine. Beside the limits it keeps the longest DPC and the
// longest spin-lock hold it saw, in host time (preemption included), for
// benchmarks to report.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace kernel {

// An instrumented build runs a routine several times slower, ThreadSanitizer's
// most (and a loaded host slower still): the default limits stretch by as
// much, so they stand for about the same native time in every build.
#if defined(__SANITIZE_THREAD__)
#define ORV_WATCHDOG_SLOWDOWN 20
#elif defined(__SANITIZE_ADDRESS__)
#define ORV_WATCHDOG_SLOWDOWN 5
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORV_WATCHDOG_SLOWDOWN 20
#elif __has_feature(address_sanitizer)
#define ORV_WATCHDOG_SLOWDOWN 5
#endif
#endif
#ifndef ORV_WATCHDOG_SLOWDOWN
#define ORV_WATCHDOG_SLOWDOWN 1
#endif
constexpr int kInstrumentedSlowdown = ORV_WATCHDOG_SLOWDOWN;

constexpr std::chrono::milliseconds kDefaultDpcLimit{500 * kInstrumentedSlowdown};
constexpr std::chrono::milliseconds kDefaultSpinLockHoldLimit{500 * kInstrumentedSlowdown};

// A stretch of processor time on the calling thread, cheaply: host time is
// read at both ends (a few tens of nanoseconds), the thread's processor
// clock (a system call) at most once a millisecond at the start, and at
// the end only when host time already passed a limit.
class ProcessorTimeMeter {
public:
    void Start();
    int64_t HostNanoseconds() const;
    // Processor time since Start, over-counted by at most kSlack.
    int64_t ProcessorNanosecondsAtMost() const;
    static constexpr int64_t kSlack = 1'000'000;
    // Host time moves on for the calling thread as if the host had kept it
    // from running that long: a probe's preemption in virtual time, with no
    // wall-clock wait and no processor time spent.
    static void PassHostTimeWithoutRunning(std::chrono::nanoseconds duration);
    // The calling thread's processor clock, as the limits read it, moves on
    // by `duration` with no host time passing: a probe's long-running
    // routine without the wait. With PassHostTimeWithoutRunning beside it,
    // the host took the thread's processor for that long (both clocks move).
    static void PassProcessorTimeWithoutRunning(std::chrono::nanoseconds duration);

private:
    int64_t hostStart_ = 0;
    int64_t processorBefore_ = 0;  // the thread's processor clock at most kSlack of host time before Start
};

class DispatchWatchdog {
public:
    // A test lowers them to catch its probe quickly; zero or less fails loudly.
    void SetDpcLimit(std::chrono::nanoseconds limit);
    void SetSpinLockHoldLimit(std::chrono::nanoseconds limit);

    std::chrono::nanoseconds DpcLimit() const;
    std::chrono::nanoseconds LongestDpc() const;
    std::chrono::nanoseconds LongestSpinLockHold() const;
    // Forgets the longest seen (a benchmark measures its own loop).
    void ResetLongest();

    // A DPC processor's routine returned; stops the machine past the limit.
    void DpcReturned(const void* routine, const ProcessorTimeMeter& meter);
    // A spin lock taken by the code that returns to `acquiredBy` is released.
    void SpinLockReleased(const void* lock, const void* acquiredBy, const ProcessorTimeMeter& meter);

private:
    std::atomic<int64_t> dpcLimit_{std::chrono::nanoseconds(kDefaultDpcLimit).count()};
    std::atomic<int64_t> holdLimit_{std::chrono::nanoseconds(kDefaultSpinLockHoldLimit).count()};
    std::atomic<int64_t> longestDpc_{0};
    std::atomic<int64_t> longestHold_{0};
};

}  // namespace kernel
