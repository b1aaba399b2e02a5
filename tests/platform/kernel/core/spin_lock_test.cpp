/*
 * Takes and releases one spin lock through its plain, at-DPC-level and in-stack queued routines.
 * The first test follows the IRQL through matching and mixed pairs, the second makes system
 * threads contend for the lock, and the last expects misuse to end the process with a given
 * message.
 */
#include "platform/kernel/spin_lock.h"

#include <gtest/gtest.h>

#include "kernel_fixture.h"

namespace kernel {
namespace {

using SpinLockTest = KernelTest;

TEST_F(SpinLockTest, AcquireRaisesToDispatchAndReleaseRestores) {
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    for (KIRQL start : {PASSIVE_LEVEL, APC_LEVEL, DISPATCH_LEVEL}) {
        SCOPED_TRACE(static_cast<int>(start));
        KIRQL entry;
        KeRaiseIrql(start, &entry);
        KIRQL old;
        KeAcquireSpinLock(&lock, &old);
        EXPECT_EQ(old, start);
        EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
        KeReleaseSpinLock(&lock, old);
        EXPECT_EQ(KeGetCurrentIrql(), start);

        // The handle carries the IRQL to return to, so the release needs no `old`.
        KLOCK_QUEUE_HANDLE handle;
        KeAcquireInStackQueuedSpinLock(&lock, &handle);
        EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
        KeReleaseInStackQueuedSpinLock(&handle);
        EXPECT_EQ(KeGetCurrentIrql(), start);
        KeLowerIrql(entry);
    }
    // Only this acquire raises and only the last release lowers: the FromDpcLevel releases stay at
    // DISPATCH_LEVEL, which the AtDpcLevel acquires require.
    KIRQL old = KeAcquireSpinLockRaiseToDpc(&lock);
    KeReleaseSpinLockFromDpcLevel(&lock);
    KLOCK_QUEUE_HANDLE handle;
    KeAcquireInStackQueuedSpinLockAtDpcLevel(&lock, &handle);
    KeReleaseInStackQueuedSpinLockFromDpcLevel(&handle);
    KeAcquireSpinLockAtDpcLevel(&lock);
    KeReleaseSpinLock(&lock, old);
    EXPECT_EQ(lock, 0u);
}

TEST_F(SpinLockTest, ExcludesOtherThreads) {
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    long counter = 0;  // plain: only the lock protects it
    constexpr int kThreads = 4, kRounds = 20000;
    PKTHREAD threads[kThreads];
    for (PKTHREAD& thread : threads) thread = StartThread([&] {
        for (int i = 0; i < kRounds; ++i) {
            KLOCK_QUEUE_HANDLE handle;
            KeAcquireInStackQueuedSpinLock(&lock, &handle);
            ++counter;
            KeReleaseInStackQueuedSpinLock(&handle);
        }
    });
    // The threads use `lock` and `counter` by reference, so all must end before the total, 4 *
    // 20000 = 80000, is read.
    for (PKTHREAD thread : threads) Join(thread);
    EXPECT_EQ(counter, kThreads * kRounds);
}

TEST(SpinLockDeathTest, MisuseIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    // Each death statement runs in a child process, so the lock taken here is still free in the
    // parent for the checks below.
    EXPECT_DEATH(
        {
            KIRQL old;
            KeAcquireSpinLock(&lock, &old);
            KLOCK_QUEUE_HANDLE handle;
            KeAcquireInStackQueuedSpinLockAtDpcLevel(&lock, &handle);
        },
        "acquired twice by the thread that holds it: a deadlock");
    EXPECT_DEATH(KeReleaseSpinLock(&lock, PASSIVE_LEVEL), "released by a thread that does not hold it");
    EXPECT_DEATH(KeAcquireSpinLockAtDpcLevel(&lock), "KeAcquireSpinLockAtDpcLevel called at IRQL 0");
}

}  // namespace
}  // namespace kernel
