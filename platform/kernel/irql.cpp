#include "platform/kernel/irql.h"

#include "platform/kernel/clock.h"
#include "platform/kernel/kernel_failure.h"

namespace {
thread_local KIRQL tIrql = PASSIVE_LEVEL;
}

KIRQL KeGetCurrentIrql() { return tIrql; }

void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql) {
    if (newIrql < tIrql) kernel::Fail("KeRaiseIrql to %u below the current IRQL %u", newIrql, tIrql);
    const KIRQL before = tIrql;
    *oldIrql = before;
    tIrql = newIrql;
    if (before < DISPATCH_LEVEL && newIrql >= DISPATCH_LEVEL) kernel::RaisedSectionBegins();
}

void KeLowerIrql(KIRQL newIrql) {
    if (newIrql > tIrql) kernel::Fail("KeLowerIrql to %u above the current IRQL %u", newIrql, tIrql);
    const KIRQL before = tIrql;
    tIrql = newIrql;
    if (before >= DISPATCH_LEVEL && newIrql < DISPATCH_LEVEL) kernel::RaisedSectionEnds();
}

KIRQL KeRaiseIrqlToDpcLevel() {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    return old;
}

namespace kernel {

void AssertIrqlAtMost(KIRQL highest, const char* what) {
    if (tIrql > highest) Fail("%s called at IRQL %u; it allows at most %u", what, tIrql, highest);
}

void AssertIrqlAtLeast(KIRQL lowest, const char* what) {
    if (tIrql < lowest) Fail("%s called at IRQL %u; it needs at least %u", what, tIrql, lowest);
}

}  // namespace kernel
