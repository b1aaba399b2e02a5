#pragma once
// The calling thread's IRQL itself, for the kernel's own hot paths (spin
// locks) that raise, check and restore it without a call; everyone else uses
// KeGetCurrentIrql, KeRaiseIrql and KeLowerIrql.
#include "platform/kernel/irql.h"

namespace kernel {

extern thread_local constinit KIRQL tCurrentIrql;

}  // namespace kernel
