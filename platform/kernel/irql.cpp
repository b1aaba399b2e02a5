/*
 * Keeps each thread's emulated interrupt level in a thread-local variable that starts at
 * PASSIVE_LEVEL. Raising and lowering both check the direction first, then go through
 * SetCurrentIrql, which also reports a crossing of DISPATCH_LEVEL.
 */
#include "platform/kernel/irql.h"

#include "platform/kernel/irql_state.h"
#include "platform/kernel/kernel_failure.h"

namespace kernel {
thread_local constinit KIRQL tCurrentIrql = PASSIVE_LEVEL;
}

using kernel::tCurrentIrql;

KIRQL KeGetCurrentIrql() { return tCurrentIrql; }

void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql) {
    // An equal level passes, so a nested raise to DISPATCH_LEVEL hands back DISPATCH_LEVEL and its
    // matching lower stays there.
    if (newIrql < tCurrentIrql) kernel::Fail("KeRaiseIrql to %u below the current IRQL %u", newIrql, tCurrentIrql);
    *oldIrql = tCurrentIrql;
    kernel::SetCurrentIrql(newIrql);
}

void KeLowerIrql(KIRQL newIrql) {
    if (newIrql > tCurrentIrql) kernel::Fail("KeLowerIrql to %u above the current IRQL %u", newIrql, tCurrentIrql);
    kernel::SetCurrentIrql(newIrql);
}

KIRQL KeRaiseIrqlToDpcLevel() {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    return old;
}

namespace kernel {

void AssertIrqlAtMost(KIRQL highest, const char* what) {
    if (tCurrentIrql > highest) Fail("%s called at IRQL %u; it allows at most %u", what, tCurrentIrql, highest);
}

void AssertIrqlAtLeast(KIRQL lowest, const char* what) {
    if (tCurrentIrql < lowest) Fail("%s called at IRQL %u; it needs at least %u", what, tCurrentIrql, lowest);
}

}  // namespace kernel
