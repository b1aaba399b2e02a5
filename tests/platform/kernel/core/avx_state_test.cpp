// The AVX rule of the emulated kernel: kernel context (a DPC, a kernel-started
// thread, anything at DISPATCH_LEVEL) may use AVX registers only inside
// KeSaveExtendedProcessorState with XSTATE_MASK_AVX; user-mode callers may.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include "kernel_fixture.h"
#include "platform/kernel/fp_state.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/timer.h"

namespace kernel {
namespace {

using AvxStateTest = KernelTest;

// Whether AVX may be used, asked without a save, inside one, and after it.
struct AvxAnswers {
    bool without = false;
    bool inside = false;
    bool after = false;
};

AvxAnswers AskAroundASave() {
    AvxAnswers answers;
    answers.without = MayUseAvxRegisters();
    XSTATE_SAVE save;
    EXPECT_EQ(KeSaveExtendedProcessorState(XSTATE_MASK_LEGACY | XSTATE_MASK_AVX, &save), STATUS_SUCCESS);
    answers.inside = MayUseAvxRegisters();
    KeRestoreExtendedProcessorState(&save);
    answers.after = MayUseAvxRegisters();
    return answers;
}

VOID AskFromDpc(KDPC*, PVOID context, PVOID, PVOID) { *static_cast<AvxAnswers*>(context) = AskAroundASave(); }

TEST_F(AvxStateTest, KernelContextMayUseAvxOnlyInsideASave) {
    const AvxAnswers user = AskAroundASave();
    EXPECT_TRUE(user.without && user.inside && user.after) << "a user-mode caller is free";

    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    const AvxAnswers raised = AskAroundASave();
    KeLowerIrql(old);
    EXPECT_FALSE(raised.without);
    EXPECT_TRUE(raised.inside);
    EXPECT_FALSE(raised.after);

    AvxAnswers dpc{true, false, true};
    KDPC asker;
    KeInitializeDpc(&asker, &AskFromDpc, &dpc);
    KeInsertQueueDpc(&asker, nullptr, nullptr);
    KeFlushQueuedDpcs();
    EXPECT_FALSE(dpc.without);
    EXPECT_TRUE(dpc.inside);
    EXPECT_FALSE(dpc.after);

    AvxAnswers system{true, false, true};
    Join(StartThread([&] { system = AskAroundASave(); }));
    EXPECT_FALSE(system.without);
    EXPECT_TRUE(system.inside);
    EXPECT_FALSE(system.after);
}

TEST_F(AvxStateTest, SavesNestAndRestoreTheControlWord) {
    const unsigned before = _mm_getcsr() & ~0x3Fu;
    XSTATE_SAVE outer;
    XSTATE_SAVE inner;
    ASSERT_EQ(KeSaveExtendedProcessorState(XSTATE_MASK_AVX, &outer), STATUS_SUCCESS);
    _mm_setcsr(_mm_getcsr() | _MM_FLUSH_ZERO_ON);
    ASSERT_EQ(KeSaveExtendedProcessorState(XSTATE_MASK_LEGACY | XSTATE_MASK_AVX, &inner), STATUS_SUCCESS);
    KeRestoreExtendedProcessorState(&inner);
    EXPECT_NE(_mm_getcsr() & _MM_FLUSH_ZERO_ON, 0u);
    KeRestoreExtendedProcessorState(&outer);
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, before);
    XSTATE_SAVE refused;
    EXPECT_EQ(KeSaveExtendedProcessorState(0x8 /* a state this machine lacks */, &refused), STATUS_NOT_SUPPORTED);
}

TEST(AvxStateDeathTest, AvxInKernelContextWithoutASaveFailsLoudly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            RequireAvxRegisters("a probe kernel");
        },
        "AVX state not saved: a probe kernel uses AVX registers in kernel context");
}

}  // namespace
}  // namespace kernel
