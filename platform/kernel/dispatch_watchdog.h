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
// a loaded host was seen at 101 ms. A host that reports what it took (the
// steal column of /proc/stat, per processor) is heard: what a watched
// thread's clock was charged of its processor's steal is taken off that
// clock at the watch's looks (host_stalls.h), so a reported stall is no
// work of the routine's, and a train of them (ten stalls of 100 ms with
// 5 ms of work between them) passes. A thread's run-queue wait (the second
// field of /proc/thread-self/schedstat) is no such report: it counts only
// the guest's own queue, which the thread's processor clock never charged
// it anyway. Where the host reports nothing, as on the machines this is
// built and tested on (the steal column stays 0), nothing the guest counts
// tells a stall from work, and such a train is stopped: each stall after
// the look that found the stretch past half the limit grows it as work
// would, and the eighth 100 ms stall takes it past the limit (840 ms).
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
// spinning for a spin lock another processor holds is not its own work: the
// clock the limit reads stands still while it spins, and goes on from where
// it stood once it has the lock (neither its start nor its sighting starts
// again, so a runaway that takes contended locks is stopped as one that
// takes none).
//
// A processor that spins is still kept at DISPATCH_LEVEL, though: a routine
// that polls a flag under a lock another processor holds in short legal
// holds 95 % of the time works 5 % of its time, and would reach the limit
// on its own work only after 15 s. So a second bound, the bound at
// DISPATCH_LEVEL (kDefaultAtDispatchLimit), reads the stretch's whole
// processor time, spinning included, by the same rule of two looks (the
// looks read a thread that spins too). It stands at 1.5 s, twice the
// limit: never below the limit, since a legal section may spend nearly the
// limit of its own and spin besides; 750 ms of room above the limit, 170
// times the most the platform's, driver's and end-to-end road tests were
// seen to spin in one stretch (4.4 ms under ThreadSanitizer and 1.9 ms
// under AddressSanitizer, beside a busy loop on each of the two cores they
// ran on; no stretch at the default limits spent 50 ms at DISPATCH_LEVEL,
// spinning included), and forty times on a host throttled to a quarter of
// a processor, which charges a spinner four times its spin as it charges
// work; and well under the minute of host time that stops a
// stretch stuck outside the kernel (kStuckAtDispatchLimit), which was all
// that bounded such a poller before.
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
//   - a routine that spins for locks most of its time (polling under a
//     lock other processors hold) is stopped once it has spent the bound
//     at DISPATCH_LEVEL, spinning included, and what it spends while the
//     looks come late;
//   - what the host reports it took is no work of anyone's: a train of
//     reported stalls passes however long it is, where the same train
//     unreported is stopped once it adds up past the limit (above);
//   - the stop names the limit or bound it held the stretch to, and comes
//     at it or later, never before.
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
// The bound on a routine's processor time at DISPATCH_LEVEL, spinning for
// spin locks included (see above for its reason); never below the limit on
// the routine's own work.
constexpr std::chrono::milliseconds kDefaultAtDispatchLimit{1500};

// A stretch judged a runaway: past the limit on its own work, or past the
// bound at DISPATCH_LEVEL (`atDispatch`); what it spent (spinning included
// past the bound), of that what it spent spinning for spin locks, and the
// limit or bound it passed.
struct Runaway {
    bool atDispatch = false;
    int64_t spent = 0;
    int64_t spun = 0;
    int64_t limit = 0;
};
// The words a stop says of a runaway: "N ms of processor time", with the
// part spent spinning past the bound; and the limit it passed, "N ms", or
// the bound, which counts spinning.
std::string SpentWords(const Runaway& runaway);
std::string LimitWords(const Runaway& runaway);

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
    void SetAtDispatchLimit(std::chrono::nanoseconds limit);

    std::chrono::nanoseconds DpcLimit() const;
    std::chrono::nanoseconds SpinLockHoldLimit() const;
    // The bound at DISPATCH_LEVEL, spinning included, for a stretch held to
    // `ownLimit` (DpcLimit or SpinLockHoldLimit): never below it.
    std::chrono::nanoseconds AtDispatchLimit(std::chrono::nanoseconds ownLimit) const;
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
    std::atomic<int64_t> atDispatchLimit_{std::chrono::nanoseconds(kDefaultAtDispatchLimit).count()};
    std::atomic<int64_t> longestDpc_{0};
    std::atomic<int64_t> longestHold_{0};
    std::atomic<bool> notesRunaways_{false};
    mutable std::mutex notesLock_;
    std::vector<std::string> notes_;  // guarded by notesLock_
};

}  // namespace kernel
