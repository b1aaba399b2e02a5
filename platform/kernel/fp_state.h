#pragma once
// Saving and restoring the CPU's floating-point control state around kernel
// code that computes in floating point. The driver changes the SSE control
// register itself (_mm_getcsr / _mm_setcsr, e.g. flush-to-zero and
// round-to-nearest for its audio blocks) between a save and its restore.
#include "platform/base/ntstatus.h"
#include "platform/base/windows_types.h"

struct KFLOATING_SAVE {
    ULONG Magic;  // set by a save, cleared by its restore
    ULONG Mxcsr;
    USHORT X87ControlWord;
};
using PKFLOATING_SAVE = KFLOATING_SAVE*;

constexpr ULONG64 XSTATE_MASK_LEGACY_FLOATING_POINT = 0x1;
constexpr ULONG64 XSTATE_MASK_LEGACY_SSE = 0x2;
constexpr ULONG64 XSTATE_MASK_LEGACY = XSTATE_MASK_LEGACY_FLOATING_POINT | XSTATE_MASK_LEGACY_SSE;
constexpr ULONG64 XSTATE_MASK_AVX = 0x4;

struct XSTATE_SAVE {
    ULONG64 Mask;
    KFLOATING_SAVE Legacy;
};
using PXSTATE_SAVE = XSTATE_SAVE*;

// Up to DISPATCH_LEVEL. Always succeed here.
NTSTATUS KeSaveFloatingPointState(PKFLOATING_SAVE floatSave);
NTSTATUS KeRestoreFloatingPointState(PKFLOATING_SAVE floatSave);
// The legacy x87 and SSE state and the AVX upper halves; asking for more is
// refused. Up to DISPATCH_LEVEL. While a save with XSTATE_MASK_AVX is active
// on a thread, kernel code on it may use AVX registers (see below); saves
// nest, each restored by the same thread in reverse order.
NTSTATUS KeSaveExtendedProcessorState(ULONG64 mask, PXSTATE_SAVE xStateSave);
VOID KeRestoreExtendedProcessorState(PXSTATE_SAVE xStateSave);

namespace kernel {

// Asked by code about to use AVX registers (the DSP kit's AVX2 kernels): a
// kernel-started thread (a DPC, a work item, a system thread) and any thread
// at DISPATCH_LEVEL or above may only while an AVX save is active on it, as
// Windows does not save those registers for kernel code; a user-mode caller
// (a thread the kernel did not start, below DISPATCH_LEVEL) always may.
bool MayUseAvxRegisters();
// Fails loudly, naming `what`, when the calling thread may not.
void RequireAvxRegisters(const char* what);

}  // namespace kernel
