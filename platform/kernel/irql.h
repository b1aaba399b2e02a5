#pragma once
// Interrupt request levels. The IRQL is emulated per thread: a thread starts at
// PASSIVE_LEVEL, spin locks raise it to DISPATCH_LEVEL, DPCs run at
// DISPATCH_LEVEL. Services check the level they allow and fail loudly.
#include "platform/base/windows_types.h"

using KIRQL = UCHAR;
using PKIRQL = KIRQL*;

constexpr KIRQL PASSIVE_LEVEL = 0;
constexpr KIRQL LOW_LEVEL = 0;
constexpr KIRQL APC_LEVEL = 1;
constexpr KIRQL DISPATCH_LEVEL = 2;
constexpr KIRQL HIGH_LEVEL = 15;

KIRQL KeGetCurrentIrql();
// Raising to a lower level than the current one is a fault.
void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql);
// Lowering to a higher level than the current one is a fault.
void KeLowerIrql(KIRQL newIrql);
KIRQL KeRaiseIrqlToDpcLevel();

namespace kernel {

// Fails loudly, naming `what`, when the calling thread runs above `highest`.
void AssertIrqlAtMost(KIRQL highest, const char* what);
// Fails loudly when the calling thread runs below `lowest`.
void AssertIrqlAtLeast(KIRQL lowest, const char* what);

}  // namespace kernel

// Marks a routine that may be paged out: it must never run above APC_LEVEL.
#define PAGED_CODE() ::kernel::AssertIrqlAtMost(APC_LEVEL, __func__)
