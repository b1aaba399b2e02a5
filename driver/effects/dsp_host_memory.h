#pragma once
// The signal-processing kit's working memory inside the driver: every object
// the kit creates (FFT specifications, FIR and IIR states, work buffers) comes
// from non-paged pool under the tag "IPP ", because the kit's operations run
// at up to DISPATCH_LEVEL. Any IRQL up to DISPATCH_LEVEL.
#include "platform/base/windows_types.h"
#include "platform/dsp/memory.h"

PVOID DspHostAlloc(ULONG bytes);
// count x elementBytes bytes; null when the product overflows.
PVOID DspHostAllocArray(SIZE_T count, SIZE_T elementBytes);
int DspHostIdle();
VOID DspHostFree(PVOID block);

// The four entries in the order the kit calls them.
const dsp::MemoryCallbacks& DspHostMemoryCallbacks();

// Hands the table to the kit. The kit is a library of its own here, so the
// driver installs the table once at entry instead of binding it at link time.
VOID InstallDspHostMemory();
