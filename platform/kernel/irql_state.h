#pragma once
// The calling thread's IRQL itself, for the kernel's own hot paths (spin
// locks) that raise, check and restore it without a call; everyone else uses
// KeGetCurrentIrql, KeRaiseIrql and KeLowerIrql.
#include "platform/kernel/irql.h"

namespace kernel {

extern thread_local constinit KIRQL tCurrentIrql;

// Told as the calling thread's IRQL crosses DISPATCH_LEVEL: in race-hunting
// time its machine's clock then holds time for it, as a processor at
// DISPATCH_LEVEL is never preempted. No effect on a thread in no machine, on
// a DPC thread, or on a clock in any other mode (defined with the clock).
void RaisedSectionBegins();
void RaisedSectionEnds();

// Every IRQL change goes through here, so the clock hears of each crossing.
inline void SetCurrentIrql(KIRQL newIrql) {
    const KIRQL before = tCurrentIrql;
    tCurrentIrql = newIrql;
    if (before < DISPATCH_LEVEL && newIrql >= DISPATCH_LEVEL) RaisedSectionBegins();
    if (before >= DISPATCH_LEVEL && newIrql < DISPATCH_LEVEL) RaisedSectionEnds();
}

}  // namespace kernel
