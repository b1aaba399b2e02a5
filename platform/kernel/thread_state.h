#pragma once
// What the emulated kernel keeps about each host thread: how it is woken from
// a kernel wait, and whether the kernel started it (then the machine's clock
// counts it while it runs, see clock.h). A host thread runs one system
// thread after another (system_thread.h): a field added here is reset in
// ForgetEndedThread (system_thread.cpp) as each one ends.
#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <vector>

namespace kernel {

class Clock;
class ProcessorOccupancy;

struct ThreadState {
    std::condition_variable wake;
    // Started by the kernel (system, DPC and worker threads) in this clock's machine.
    Clock* trackedBy = nullptr;
    // Tracked and inside a kernel wait, so not counted as running.
    bool blocked = false;
    // A DPC thread: it runs at DISPATCH_LEVEL throughout, and its clock
    // bounds each routine it runs instead.
    bool runsDpcs = false;
    // Race-hunting time: the clock that holds time for this thread while it
    // runs at DISPATCH_LEVEL or above, and the time it rose there.
    // Time keeps pace with the processor time it spends there (from
    // raisedProcessorAt, at raisedPacePercent of its native speed).
    Clock* raisedOn = nullptr;
    int64_t raisedAt = 0;
    int64_t raisedProcessorAt = 0;
    unsigned raisedPacePercent = 100;
    // Spinning for a spin lock another processor holds: it waits as a
    // processor waits, while time runs on (race-hunting time holds none for
    // it); its bound starts again once it has the lock.
    std::atomic<bool> spinsForLock{false};
    // The emulated processor the thread runs on: a DPC processor's own, any
    // other thread's while it runs at DISPATCH_LEVEL or above (bound to it on
    // the way up, processor_occupancy.h), where it is then counted.
    unsigned processor = 0;
    ProcessorOccupancy* occupying = nullptr;
    // The thread's processor-time clock, for a DPC processor that waits for it,
    // and its id on the host, whose reports on it the DPC watch reads.
    clockid_t processorClock{};
    bool processorClockKnown = false;
    pid_t hostThreadId = 0;
    // Processor time a probe said the thread spent without running
    // (dispatch_watchdog.h), counted on its clock by every reader. It stays
    // with the host thread, as its clock does: ForgetEndedThread keeps it.
    std::atomic<int64_t> processorTimeNotRun{0};
    // Of the processor time on its clock, what the host reported it took
    // from the thread's processor (host_stalls.h): no work of the thread's,
    // so every reader takes it off. It stays with the host thread too.
    std::atomic<int64_t> stallsReported{0};
    // Not tracked, and counted by this clock as a thread that waits in the
    // kernel (race-hunting time): from the wait's start until it is woken.
    Clock* waitingOutsideOn = nullptr;
    // Started by PsCreateSystemThread (only such a thread may terminate itself).
    bool systemThread = false;
    // Kernel mutexes this thread owns (a thread must not end holding one).
    int mutexesHeld = 0;
    // After KeSetEvent or KeReleaseMutex with Wait TRUE: the thread runs at
    // DISPATCH_LEVEL until its next kernel wait, which lowers it again.
    bool waitNext = false;
    unsigned char irqlBeforeWaitNext = 0;
    // Active KeSaveExtendedProcessorState saves that include AVX.
    int avxSaves = 0;
    // Callback registrations this thread is running now (innermost last).
    std::vector<const void*> runningCallbacks;
};

ThreadState& CurrentThreadState();

}  // namespace kernel
