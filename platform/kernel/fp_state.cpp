#include "platform/kernel/fp_state.h"

#include <xmmintrin.h>

#include "platform/kernel/irql.h"
#include "platform/kernel/kernel_failure.h"
#include "platform/kernel/pool.h"

namespace {

constexpr ULONG kSavedMagic = kernel::PoolTag("FpSv");

USHORT ReadX87ControlWord() {
    USHORT word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

void WriteX87ControlWord(USHORT word) { __asm__ volatile("fldcw %0" : : "m"(word)); }

}  // namespace

NTSTATUS KeSaveFloatingPointState(PKFLOATING_SAVE floatSave) {
    kernel::AssertIrqlAtMost(DISPATCH_LEVEL, "KeSaveFloatingPointState");
    *floatSave = KFLOATING_SAVE{.Magic = kSavedMagic, .Mxcsr = _mm_getcsr(), .X87ControlWord = ReadX87ControlWord()};
    return STATUS_SUCCESS;
}

NTSTATUS KeRestoreFloatingPointState(PKFLOATING_SAVE floatSave) {
    if (floatSave->Magic != kSavedMagic) kernel::Fail("KeRestoreFloatingPointState without a matching save");
    _mm_setcsr(floatSave->Mxcsr);
    WriteX87ControlWord(floatSave->X87ControlWord);
    floatSave->Magic = 0;
    return STATUS_SUCCESS;
}

NTSTATUS KeSaveExtendedProcessorState(ULONG64 mask, PXSTATE_SAVE xStateSave) {
    if ((mask & ~XSTATE_MASK_LEGACY) != 0) return STATUS_NOT_SUPPORTED;
    xStateSave->Mask = mask;
    return KeSaveFloatingPointState(&xStateSave->Legacy);
}

VOID KeRestoreExtendedProcessorState(PXSTATE_SAVE xStateSave) { KeRestoreFloatingPointState(&xStateSave->Legacy); }
