#pragma once
// How long a processor may stay at DISPATCH_LEVEL for one routine: a DPC
// that runs away past the single-DPC limit, or a spin lock held past the
// hold limit, stops the machine loudly with the routine (or where the lock
// was taken) and the time, as a watchdog stops Windows. A processor at that
// level is never preempted, so the time that counts is processor time: the
// host's scheduler may keep an emulated processor's thread waiting for as
// long as it likes without tripping either limit.
//
// Processor time is what the host's clock says the thread spent, and a
// virtual machine whose host does not report stolen time charges to
// whichever thread was on a processor the time the hypervisor took that
// processor away: a throttled virtual machine loses its processors for up
// to a scheduling period, 100 ms, at a time, and a section of 0.03 ms under
// a loaded host was seen at 101 ms. Nothing the guest counts tells that time
// from work: on the machines this runs on the steal column of /proc/stat
// stays 0, and a thread's run-queue wait (the second field of
// /proc/thread-self/schedstat) counts only the guest's own queue, which the
// thread's processor clock never charged it anyway.
//
// What tells them apart, where anything does, is the shape of the time. A
// stall the whole virtual machine takes is one jump, after which a short
// section ends at once; a runaway keeps spending. So one reading past half
// the limit proves nothing: a stretch runs away only once a look has found
// it past half its limit and it has then spent half the limit more
// (ConfirmingGrowth), at a later look or at its own end, so that it has
// spent the whole limit at least. The looks are the DPC watch's
// (dispatch_watch.h), every 10 ms of host time while a DPC runs or a spin
// lock is held outside DPCs; a stretch no look found past half its limit is
// not stopped at its end, whatever its clock says. What a thread spends
// spinning for a spin lock another processor holds is not its own: a
// stretch's clock stands still while it spins, and goes on from where it
// stood once it has the lock (neither its start nor its sighting starts
// again, so a runaway that takes contended locks is stopped as one that
// takes none).
//
// Where nothing tells them apart: a host that takes one processor of the
// virtual machine while the watch runs on another charges the stolen time
// to the stalled thread's clock as the watch looks, in steps as small as
// its looks, exactly as work would show; so does a host that throttles the
// machine to a share of a processor while a section works. The limit is
// therefore set above what a throttled host charges a short section (150 ms
// of work at a quarter of a processor comes to 600 ms) and below a runaway
// of a second: a false stop on a throttled CI machine fails a run that did
// nothing wrong, while a routine that spends more than the limit at
// DISPATCH_LEVEL is a fault however it is caught.
//
// What that guarantees, in every build (Release and both sanitizers: the
// limits do not stretch by the sanitizers' slowdown, which let a runaway of
// several seconds pass in the builds the tests run), at the default 750 ms:
//   - a routine that runs away is stopped once it has spent the limit, and
//     what it spends while the looks come late; so a runaway of a second is
//     stopped as long as a look falls after its first 375 ms and before its
//     last 375 ms, whatever it does meanwhile (spinning for contended locks,
//     holding nested ones);
//   - a section whose processor time, its own work and what the host
//     charges it together, stays under the limit is never stopped, however
//     the host took it: a 250 ms stall, one of 500 ms the watch sees grow,
//     six 90 ms stalls back to back, 50 ms of work at a tenth of a
//     processor, 150 ms at a quarter, 250 ms at a half;
//   - nor a section beside a single stall of any length that ends it: after
//     the look that finds it past half the limit nothing is left to grow;
//     stalls after that look confirm it only once they add up to half the
//     limit;
//   - the stop names the limit it held the stretch to, and comes at that
//     limit or later, never before.
// Real work the sanitizers slow kept a margin when it was measured: under
// ThreadSanitizer, beside a processor hog on the same cores, no look found
// a DPC or a hold of the platform's and the driver's tests past 300 ms
// (spinning for a lock is not counted). A test that works long at
// DISPATCH_LEVEL on purpose raises the limits, as does one that has
// ThreadSanitizer report a race from inside a DPC: symbolizing the report's
// stacks there spent half a second of the DPC's processor time, and a race
// found in a DPC can show as a runaway. A test that tries shapes of work
// and stalls has runaways noted instead of stopping the machine
// (NoteRunawaysInsteadOfStopping).
//
// One per machine. Beside the limits it keeps the longest DPC and the
// longest spin-lock hold it saw, in host time (preemption included), for
// benchmarks to report.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kernel {

// An instrumented build runs a routine several times slower, ThreadSanitizer's
// most (and a loaded host slower still): race-hunting time paces itself by
// native time (clock.h), and tests that work for a while on purpose bound
// their work by as much.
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

constexpr std::chrono::milliseconds kDefaultDpcLimit{750};
constexpr std::chrono::milliseconds kDefaultSpinLockHoldLimit{750};

// A thread's processor clock (nanoseconds, as ProcessorTimeOf reads it) at
// the first look that found a stretch of it past half its limit, or none yet.
constexpr int64_t kNotSighted = INT64_MIN;
// What a stretch must spend after that look to be judged a runaway: the
// rest of the limit at least.
constexpr int64_t ConfirmingGrowth(int64_t limitNanoseconds) { return limitNanoseconds - limitNanoseconds / 2; }
// One look at a stretch that began with its thread's processor clock at
// `startedAt` and reads `now`: notes in `sighted` the first look past half
// `limitNanoseconds`, and answers whether the stretch has run away (past it
// at an earlier look, and grown by the confirming growth since).
bool LookedRunaway(int64_t startedAt, int64_t now, int64_t limitNanoseconds, int64_t& sighted);

// A stretch of processor time on the calling thread, cheaply: host time is
// read at both ends (a few tens of nanoseconds), the thread's processor
// clock (a system call) at most once a millisecond at the start, and at
// the end only when host time already passed a limit.
class ProcessorTimeMeter {
public:
    void Start();
    int64_t HostNanoseconds() const;
    // ProcessorAtStart over-counts what the thread spent since by at most this.
    static constexpr int64_t kSlack = 1'000'000;
    // Host time moves on for the calling thread as if the host had kept it
    // from running that long: a probe's preemption in virtual time, with no
    // wall-clock wait and no processor time spent.
    static void PassHostTimeWithoutRunning(std::chrono::nanoseconds duration);
    // The calling thread's processor clock, as the limits and the watch's
    // looks read it, jumps by `duration` with no host time passing. With
    // PassHostTimeWithoutRunning beside it, the host took the thread's
    // processor for that long (both clocks move): a probe's host stall.
    static void PassProcessorTimeWithoutRunning(std::chrono::nanoseconds duration);
    // The calling thread's processor clock at most kSlack of host time before
    // Start, as ProcessorTimeOf reads it.
    int64_t ProcessorAtStart() const { return processorBefore_; }

private:
    int64_t hostStart_ = 0;
    int64_t processorBefore_ = 0;  // the thread's processor clock at most kSlack of host time before Start
};

class DispatchWatchdog {
public:
    // A test lowers them to catch its probe quickly, or raises them for work
    // long at DISPATCH_LEVEL on purpose; zero or less fails loudly.
    void SetDpcLimit(std::chrono::nanoseconds limit);
    void SetSpinLockHoldLimit(std::chrono::nanoseconds limit);

    std::chrono::nanoseconds DpcLimit() const;
    std::chrono::nanoseconds SpinLockHoldLimit() const;
    std::chrono::nanoseconds LongestDpc() const;
    std::chrono::nanoseconds LongestSpinLockHold() const;
    // Forgets the longest seen (a benchmark measures its own loop).
    void ResetLongest();

    // A DPC processor's routine returned; stops the machine when it ran
    // away past the limit (above), as the watch's looks at the calling
    // thread's stretch (not yet ended) and this last one show.
    void DpcReturned(const void* routine, const ProcessorTimeMeter& meter);
    // A spin lock taken by the code that returns to `acquiredBy` is released;
    // `endsHold` when it was the last a thread outside DPCs held, whose
    // whole hold is then judged (a hold inside a DPC, or inside another
    // hold, is judged with the stretch around it).
    void SpinLockReleased(const void* lock, const void* acquiredBy, const ProcessorTimeMeter& meter, bool endsHold);

    // From now on a runaway is noted here, with the words its stop would
    // have said, and the stretch goes on unjudged, instead of stopping the
    // machine: for a test that tries shapes of work and stalls in one
    // process. The notes, oldest first.
    void NoteRunawaysInsteadOfStopping();
    std::vector<std::string> NotedRunaways() const;
    // Stops the machine naming a runaway (kernel_failure.h), or notes it.
    void StopRunaway(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    std::atomic<int64_t> dpcLimit_{std::chrono::nanoseconds(kDefaultDpcLimit).count()};
    std::atomic<int64_t> holdLimit_{std::chrono::nanoseconds(kDefaultSpinLockHoldLimit).count()};
    std::atomic<int64_t> longestDpc_{0};
    std::atomic<int64_t> longestHold_{0};
    std::atomic<bool> notesRunaways_{false};
    mutable std::mutex notesLock_;
    std::vector<std::string> notes_;  // guarded by notesLock_
};

}  // namespace kernel
