#pragma once
// The calling thread's IRQL itself, for the kernel's own hot paths (spin
// locks) that raise, check and restore it without a call; everyone else uses
// KeGetCurrentIrql, KeRaiseIrql and KeLowerIrql.
#include "platform/kernel/irql.h"

namespace kernel {

extern thread_local constinit KIRQL tCurrentIrql;

// Told as the calling thread's IRQL crosses DISPATCH_LEVEL: the thread then
// holds one of its machine's processors (processor_occupancy.h), whose DPCs
// wait until it lowers again, and in race-hunting time the clock holds time
// for it, as a processor at DISPATCH_LEVEL is never preempted. No effect on
// a thread in no machine or on a DPC thread (defined with the clock).
void RaisedSectionBegins();
void RaisedSectionEnds();
// Told by a spin lock's acquisition when it first finds the lock held, and
// when it has it after all (clock.h: time runs on while a processor spins).
void SpinForLockBegins();
void SpinForLockEnds();

// Every IRQL change goes through here, so the clock hears of each crossing.
inline void SetCurrentIrql(KIRQL newIrql) {
    const KIRQL before = tCurrentIrql;
    tCurrentIrql = newIrql;
    if (before < DISPATCH_LEVEL && newIrql >= DISPATCH_LEVEL) RaisedSectionBegins();
    if (before >= DISPATCH_LEVEL && newIrql < DISPATCH_LEVEL) RaisedSectionEnds();
}

}  // namespace kernel
