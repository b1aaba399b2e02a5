#pragma once
// Which threads hold each emulated processor at DISPATCH_LEVEL. A thread
// that rises to DISPATCH_LEVEL (a spin lock, KeRaiseIrql) is bound to one
// processor until it lowers again, as on Windows, where nothing preempts a
// processor at that level: that processor's DPCs wait until it lowers. A
// thread that waits at DISPATCH_LEVEL for a DPC of its own processor would
// therefore wait for ever; the DPC processor that waits for it measures the
// processor time the thread spends meanwhile and reports it past a limit,
// so the machine stops loudly instead of hanging.
//
// One per machine clock. DPC threads (and the thread that runs DPCs in
// place) are the processors themselves and never occupy one.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/kernel/thread_state.h"

namespace kernel {

// The calling thread's processor-time clock, kept in its state so that
// another thread can read it; and that reading, in nanoseconds (0 for a
// thread whose clock is unknown or gone), less the stalls the host reported
// taking from it (host_stalls.h).
void KnowProcessorClock(ThreadState& self);
int64_t ProcessorTimeOf(const ThreadState& thread);

class ProcessorOccupancy {
public:
    static constexpr unsigned kMostProcessors = 64;

    ProcessorOccupancy() = default;
    ~ProcessorOccupancy();
    ProcessorOccupancy(const ProcessorOccupancy&) = delete;
    ProcessorOccupancy& operator=(const ProcessorOccupancy&) = delete;

    // The calling thread (`self`) rose to DISPATCH_LEVEL on `processor`, or
    // lowered from it again.
    void Enter(ThreadState& self, unsigned processor);
    void Leave(ThreadState& self);
    // A thread other than a DPC processor runs at DISPATCH_LEVEL on it.
    bool Busy(unsigned processor) const;
    // The machine ends: its DPC processor waits for no one any longer.
    void StopWaiting(unsigned processor);

    // Blocks until `processor` is no longer busy, and answers nothing; or,
    // once one of the threads that keep it busy has run away past
    // `limitNanoseconds` of its own processor time since the wait began
    // (LookedRunaway, dispatch_watchdog.h), answers that time without
    // waiting further.
    std::optional<int64_t> WaitUntilFree(unsigned processor, int64_t limitNanoseconds);

private:
    struct Processor {
        mutable std::mutex lock;
        std::condition_variable freed;
        std::vector<ThreadState*> threads;  // guarded by lock
        std::atomic<int> count{0};
        bool waited = false;   // guarded by lock
        bool stopped = false;  // guarded by lock
    };

    std::array<Processor, kMostProcessors> processors_;
};

}  // namespace kernel
