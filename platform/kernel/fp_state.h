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

struct XSTATE_SAVE {
    ULONG64 Mask;
    KFLOATING_SAVE Legacy;
};
using PXSTATE_SAVE = XSTATE_SAVE*;

// Up to DISPATCH_LEVEL. Always succeed here.
NTSTATUS KeSaveFloatingPointState(PKFLOATING_SAVE floatSave);
NTSTATUS KeRestoreFloatingPointState(PKFLOATING_SAVE floatSave);
// Only the legacy x87 and SSE state exists here; asking for more is refused.
NTSTATUS KeSaveExtendedProcessorState(ULONG64 mask, PXSTATE_SAVE xStateSave);
VOID KeRestoreExtendedProcessorState(PXSTATE_SAVE xStateSave);
