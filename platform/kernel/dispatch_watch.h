#pragma once
// The live half of the machine's DPC watchdog. The other half
// (dispatch_watchdog.h) judges a DPC routine or a spin-lock hold when it
// ends; one that never ends (a routine that never returns, a spin lock
// never released) would only hang whoever waits for it. Here a thread of
// the machine's own looks at every DPC routine and every hold of a spin
// lock outside DPCs while it lasts, and stops the machine loudly, naming
// the routine or where the lock was taken, once it has run away past the
// single-DPC limit (a hold: the hold limit) in processor time, as two of its
// looks show (dispatch_watchdog.h), or has lasted kStuckAtDispatchLimit of
// host time whatever it spent (code blocked outside the kernel, where a
// processor at DISPATCH_LEVEL may not wait). Its looks are also what the
// checks at a stretch's end read to tell a runaway from a host's stall.
//
// A thread spinning for a spin lock is waiting for the holder, whose
// stretch is the one that runs long: its own processor time is not counted
// against the limit on its work while it spins (that clock stands still,
// and goes on from there once it has the lock), but it is against the
// bound on time at DISPATCH_LEVEL, spinning included, which the looks hold
// a spinning thread to as well. What the host reports it took from a
// watched thread (host_stalls.h) is taken off its clock at each look.
//
// One per machine, made with its clock, so that it outlives every thread
// that reports to it; its thread starts with the first stretch reported.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/kernel/dispatch_watchdog.h"
#include "platform/kernel/host_stalls.h"

namespace kernel {

class Machine;
struct ThreadState;

constexpr std::chrono::seconds kStuckAtDispatchLimit{60};

class DispatchWatch {
public:
    explicit DispatchWatch(Machine& machine);
    ~DispatchWatch();
    DispatchWatch(const DispatchWatch&) = delete;
    DispatchWatch& operator=(const DispatchWatch&) = delete;

    // The calling thread starts the DPC routine `routine` as `processor`,
    // its processor clock at `startedAt` (ProcessorTimeMeter::ProcessorAtStart).
    void DpcBegins(unsigned processor, const void* routine, int64_t startedAt);
    // The calling thread, running no DPC, took its first spin lock, at
    // `acquiredBy` (a return address).
    void HoldBegins(const void* acquiredBy, int64_t startedAt);
    // Either stretch of the calling thread ends (no effect without one).
    void Ends();
    // The calling thread starts spinning for a spin lock another thread
    // holds, and got it.
    void SpinBegins();
    void SpinEnds();
    // A last look at the calling thread's stretch as it ends (before Ends):
    // the runaway, when this look and the watch's earlier ones show it ran
    // away and no look has stopped it yet.
    std::optional<Runaway> LastLook();
    // Has the watch look at every stretch now, and returns once it has: a
    // probe's look at its own stretch, without a wait on the wall clock.
    void WaitForLook();
    // Starts the watch's thread now rather than at the first stretch: in
    // race-hunting time a stretch's processor time paces the clock, and a
    // thread start charged to a driver's first spin lock or DPC would let
    // time run on under it.
    void StartWatching();

private:
    struct Stretch {
        ThreadState* thread;
        const void* routine;     // a DPC's, else null
        const void* acquiredBy;  // a hold's, else null
        unsigned processor;
        int64_t processorAt;  // the thread's processor time as the stretch began, moved on by what it spun
        int64_t sighted;      // past half the limit at a look (LookedRunaway), moved on likewise
        int64_t spinFrom;     // the thread's processor time as its spin for a lock began, or kNotSpinning
        int64_t began;        // the thread's processor time as the stretch began
        int64_t sightedAtDispatch;  // past half the bound at DISPATCH_LEVEL at a look, spinning included
        bool stopped;         // a look judged it a runaway (noted, not stopped: dispatch_watchdog.h)
        std::chrono::steady_clock::time_point hostAt;
        // The host's report on the thread at the first look that read one,
        // and what its clock was found charged of the steal since.
        HostReading hostFrom;
        int64_t stealCharged;
    };

    void Begin(const void* routine, const void* acquiredBy, unsigned processor, int64_t startedAt);
    std::vector<Stretch>::iterator FindLocked(const ThreadState* thread);
    void StartWatchingLocked();
    void WatchLoop();
    // Stops the machine when `stretch` has run too long.
    void CheckLocked(Stretch& stretch) const;
    // Whether `stretch`, its thread's processor clock at `processorNow`, has
    // run away past either bound (dispatch_watchdog.h); a look that says so
    // judges it.
    std::optional<Runaway> LookedRunawayLocked(Stretch& stretch, int64_t processorNow) const;
    // Takes off the clocks of the watched threads what the host reports it
    // took from them since their stretches' first looks.
    void TakeOffReportedStallsLocked(int64_t hostNow);

    Machine& machine_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable looked_;
    bool stopping_ = false;  // guarded by lock_
    uint64_t looks_ = 0;     // guarded by lock_
    // A handful at once: reserved, so that a rise allocates nothing once warm.
    std::vector<Stretch> stretches_;  // guarded by lock_
    HostStallReport hostReport_;      // the watch's thread's own
    std::thread thread_;
};

}  // namespace kernel
