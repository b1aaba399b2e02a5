#include "platform/kernel/fp_state.h"

#include <xmmintrin.h>

#include "platform/kernel/irql.h"
#include "platform/kernel/kernel_failure.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/thread_state.h"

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
    kernel::AssertIrqlAtMost(DISPATCH_LEVEL, "KeSaveExtendedProcessorState");
    if ((mask & ~(XSTATE_MASK_LEGACY | XSTATE_MASK_AVX)) != 0) return STATUS_NOT_SUPPORTED;
    xStateSave->Mask = mask;
    // The compiler owns the vector registers here, so only the control state
    // is kept; the AVX part is the right to use them, counted per thread.
    if ((mask & XSTATE_MASK_AVX) != 0) ++kernel::CurrentThreadState().avxSaves;
    return KeSaveFloatingPointState(&xStateSave->Legacy);
}

VOID KeRestoreExtendedProcessorState(PXSTATE_SAVE xStateSave) {
    if ((xStateSave->Mask & XSTATE_MASK_AVX) != 0 && xStateSave->Legacy.Magic == kSavedMagic) {
        int& saves = kernel::CurrentThreadState().avxSaves;
        if (saves == 0) kernel::Fail("KeRestoreExtendedProcessorState of an AVX save made on another thread");
        --saves;
    }
    KeRestoreFloatingPointState(&xStateSave->Legacy);
}

namespace kernel {

bool MayUseAvxRegisters() {
    const ThreadState& self = CurrentThreadState();
    if (self.avxSaves > 0) return true;
    return self.trackedBy == nullptr && KeGetCurrentIrql() < DISPATCH_LEVEL;
}

void RequireAvxRegisters(const char* what) {
    if (!MayUseAvxRegisters())
        Fail("AVX state not saved: %s uses AVX registers in kernel context (IRQL %u) without "
             "KeSaveExtendedProcessorState(XSTATE_MASK_AVX)", what, KeGetCurrentIrql());
}

}  // namespace kernel
