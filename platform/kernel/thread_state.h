#pragma once
// What the emulated kernel keeps about each host thread: how it is woken from
// a kernel wait, and whether the kernel started it (then the machine's clock
// counts it while it runs, see clock.h).
#include <condition_variable>
#include <cstdint>
#include <vector>

namespace kernel {

class Clock;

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
    Clock* raisedOn = nullptr;
    int64_t raisedAt = 0;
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
