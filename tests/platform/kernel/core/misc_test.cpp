/*
 * Small checks of separate kernel primitives: interlocked operations, saved floating-point
 * control, version queries, linked lists and fail-fast stops. The tests share no state; only the
 * version test needs a machine, and the rest work on locals and the thread's own control register.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <xmmintrin.h>

#include "platform/kernel/fail_fast.h"
#include "platform/kernel/fp_state.h"
#include "platform/kernel/interlocked.h"
#include "platform/kernel/list_entry.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/system_version.h"

namespace kernel {
namespace {

// Increment and decrement return the new value, the other operations the old one. Each expectation
// therefore also checks what the call before it stored: the add returns 5 and leaves 15, which the
// exchange then returns.
TEST(InterlockedTest, ReturnValuesFollowWindows) {
    LONG value = 5;
    EXPECT_EQ(InterlockedIncrement(&value), 6);
    EXPECT_EQ(InterlockedDecrement(&value), 5);
    EXPECT_EQ(InterlockedExchangeAdd(&value, 10), 5);
    EXPECT_EQ(InterlockedExchange(&value, 3), 15);
    EXPECT_EQ(InterlockedCompareExchange(&value, 9, 4), 3) << "no match, unchanged";
    EXPECT_EQ(InterlockedCompareExchange(&value, 9, 3), 3);
    EXPECT_EQ(value, 9);
    // 9 | 6 leaves 15, and 15 & 12 leaves 12.
    EXPECT_EQ(InterlockedOr(&value, 6), 9);
    EXPECT_EQ(InterlockedAnd(&value, 12), 15);
    EXPECT_EQ(value, 12);

    // Starts at the largest 32-bit value, so the increment is right only if it carries into the
    // upper half.
    LONG64 wide = std::numeric_limits<LONG>::max();
    EXPECT_EQ(InterlockedIncrement64(&wide), 0x80000000LL);
    EXPECT_EQ(InterlockedCompareExchange64(&wide, 1, 0x80000000LL), 0x80000000LL);
    EXPECT_EQ(InterlockedExchangeAdd64(&wide, 2), 1);
    EXPECT_EQ(InterlockedDecrement64(&wide), 2);

    int a = 0, b = 0;
    PVOID pointer = &a;
    // The comparand is null and the pointer is not, so nothing is stored and the next exchange
    // still finds &a.
    EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, &b, nullptr), &a);
    EXPECT_EQ(InterlockedExchangePointer(&pointer, &b), &a);
    EXPECT_EQ(pointer, &b);
}

// Four times the smallest denormal is still far below the smallest normal float, yet not zero.
float Denormal() { return std::numeric_limits<float>::denorm_min() * 4.0f; }

// A word stored with release publishes the writes before it to a reader
// that loads it with acquire (ThreadSanitizer checks the pairing).
TEST(InterlockedTest, AReleasedWordPublishesWhatWasWrittenBeforeIt) {
    // The payload is plain memory and is read before the join, so only the release and acquire
    // pair orders it between the threads.
    ULONG payload[64] = {};
    ULONG published = 0;
    std::thread writer([&] {
        for (ULONG i = 0; i < 64; ++i) payload[i] = i * 3;
        WriteULongRelease(&published, 64);
    });
    while (ReadULongAcquire(&published) != 64) std::this_thread::yield();
    for (ULONG i = 0; i < 64; ++i) EXPECT_EQ(payload[i], i * 3);
    writer.join();
}

TEST(FloatingPointStateTest, SavedControlIsRestoredAfterFlushToZero) {
    // Volatile keeps the multiplications at run time, where the control register in force decides
    // their result.
    volatile float small = Denormal();
    KFLOATING_SAVE save;
    ASSERT_EQ(KeSaveFloatingPointState(&save), STATUS_SUCCESS);
    _mm_setcsr((_mm_getcsr() & ~_MM_ROUND_MASK) | _MM_FLUSH_ZERO_ON | _MM_ROUND_NEAREST | 0x0040 /* DAZ */);
    EXPECT_EQ(small * 1.0f, 0.0f) << "flushed";
    KeRestoreFloatingPointState(&save);
    EXPECT_NE(small * 1.0f, 0.0f) << "denormals back";
    // The low six bits are sticky exception flags that the arithmetic above
    // may raise (denormal, underflow): only the control bits are restored.
    constexpr unsigned kMxcsrExceptionFlags = 0x3F;
    EXPECT_EQ(_mm_getcsr() & ~kMxcsrExceptionFlags, save.Mxcsr & ~kMxcsrExceptionFlags);

    XSTATE_SAVE extended;
    // A refused mask saves nothing, so the record is filled by the next call and only then
    // restored.
    EXPECT_EQ(KeSaveExtendedProcessorState(0x8 /* beyond AVX */, &extended), STATUS_NOT_SUPPORTED);
    ASSERT_EQ(KeSaveExtendedProcessorState(XSTATE_MASK_LEGACY, &extended), STATUS_SUCCESS);
    _mm_setcsr(_mm_getcsr() | _MM_FLUSH_ZERO_ON);
    KeRestoreExtendedProcessorState(&extended);
    EXPECT_EQ(_mm_getcsr() & _MM_FLUSH_ZERO_ON, 0u);
}

TEST(SystemVersionTest, AnswersAgainstTheMachinesVersion) {
    Machine machine;
    MachineScope scope(machine);
    EXPECT_TRUE(RtlIsNtDdiVersionAvailable(NTDDI_VISTA));
    // The answer follows the version set on the machine: with XP set, 0x05010000 is equal and so
    // available, while 0x06000000 is newer and is not.
    machine.Get<SystemVersion>().SetNtDdiVersion(NTDDI_WINXP);
    EXPECT_TRUE(RtlIsNtDdiVersionAvailable(0x05010000));
    EXPECT_FALSE(RtlIsNtDdiVersionAvailable(0x06000000));
}

TEST(ListEntryTest, LinksBothWays) {
    LIST_ENTRY head, one, two;
    InitializeListHead(&head);
    EXPECT_TRUE(IsListEmpty(&head));
    // `two` goes in at the tail and `one` then at the head, which gives the order one, two.
    InsertTailList(&head, &two);
    InsertHeadList(&head, &one);
    EXPECT_EQ(head.Flink, &one);
    EXPECT_EQ(head.Blink, &two);
    EXPECT_EQ(RemoveHeadList(&head), &one);
    EXPECT_EQ(RemoveTailList(&head), &two);
    EXPECT_TRUE(IsListEmpty(&head));
}

TEST(FailFastDeathTest, AbortsAndCorruptListsFailFast) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(RtlFailFast(FAST_FAIL_INVALID_ARG), "fast fail, code 5");
    LIST_ENTRY head, entry, stray;
    InitializeListHead(&head);
    InsertTailList(&head, &entry);
    // The entry now points forward to a node that was never linked to it, which the removal must
    // notice and stop on.
    entry.Flink = &stray;
    EXPECT_DEATH(RemoveEntryList(&entry), "fast fail, code 3");
}

}  // namespace
}  // namespace kernel
