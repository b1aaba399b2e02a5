#pragma once
// What the host reports it took from the threads that are the machine's
// processors. A virtual machine's host that takes a processor away (its
// steal time) may report it in the steal column of /proc/stat, per
// processor. Where the guest's kernel takes that time off its threads'
// processor clocks (paravirtual time accounting), nothing is charged and
// nothing is to be done; where it does not, the thread on that processor is
// charged the stall as if it had worked. The DPC watch reads the report at
// its looks and takes off a watched thread's clock what it was charged of
// it, so that a train of such stalls is no runaway (dispatch_watchdog.h).
//
// A thread's own run-queue wait (the second field of its schedstat) is a
// report too, of time the guest's own scheduler kept it waiting: its clock
// never counted that time, so there is nothing to take off for it; it only
// tells the time the thread held its processor from the time it waited.
#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "platform/kernel/thread_state.h"

namespace kernel {

// The host reported taking `nanoseconds` of the thread's processor that its
// clock was charged: every reader of the clock takes it off
// (ProcessorTimeOf). A probe reports a stall of its own this way, in
// virtual time.
void HostReportedStall(ThreadState& thread, int64_t nanoseconds);

// One reading of what the host says of a thread: its clock and run-queue
// wait as the guest's kernel keeps them, the host processor it last ran on,
// and that processor's steal, all in nanoseconds, at a host time.
struct HostReading {
    int64_t hostAt = 0;
    int64_t ran = 0;
    int64_t waited = 0;
    int cpu = -1;
    int64_t steal = 0;
};

// What the thread's clock was charged of the steal its processor reported
// between two readings: the steal in proportion to the time the thread held
// the processor, less what its clock already left out (the held time its
// clock did not count: none where the guest charges steal, the steal itself
// where it takes steal off). Nothing when the thread moved to another
// processor between them, and never more than the steal or what its clock
// grew.
int64_t ChargedSteal(const HostReading& from, const HostReading& to);

// The host's report as the watch reads it from /proc.
class HostStallReport {
public:
    // Reads every processor's steal; true once the host has reported any
    // (since the machine's host started), when readings of threads are worth
    // taking.
    bool Refresh();
    // A reading of the thread `hostThreadId` of this process now, with its
    // processor's steal as Refresh last read it; false when unreadable.
    bool Read(pid_t hostThreadId, int64_t hostNow, HostReading* reading) const;

private:
    std::vector<int64_t> steal_;  // per host processor, nanoseconds
    bool reports_ = false;
};

}  // namespace kernel
