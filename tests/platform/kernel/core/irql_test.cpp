/*
 * Checks that raising the IRQL hands back the previous level and lowering restores it, and that
 * moves in the wrong direction or calls at a forbidden level end the process with a telling
 * message.
 */
#include "platform/kernel/irql.h"

#include <gtest/gtest.h>

namespace {

TEST(IrqlTest, RaiseAndLowerRestoreTheLevel) {
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    KIRQL old;
    KeRaiseIrql(APC_LEVEL, &old);
    EXPECT_EQ(old, PASSIVE_LEVEL);
    EXPECT_EQ(KeRaiseIrqlToDpcLevel(), APC_LEVEL);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    KeLowerIrql(APC_LEVEL);
    KeLowerIrql(old);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

void PagedRoutine() { PAGED_CODE(); }

TEST(IrqlDeathTest, RuleBreachesFailLoudly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The raise happens in the child process, so the statements that follow still start from
    // PASSIVE_LEVEL.
    EXPECT_DEATH(
        {
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            PagedRoutine();
        },
        "PagedRoutine called at IRQL 2");
    EXPECT_DEATH(
        {
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            KeRaiseIrql(APC_LEVEL, &old);
        },
        "below the current IRQL");
    EXPECT_DEATH(KeLowerIrql(DISPATCH_LEVEL), "above the current IRQL");
    EXPECT_DEATH(kernel::AssertIrqlAtLeast(DISPATCH_LEVEL, "AtDpcLevel routine"), "needs at least 2");
}

}  // namespace
