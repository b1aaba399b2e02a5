#include "platform/kernel/pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/debug_print.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/lookaside.h"
#include "platform/kernel/low_resources.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool_pages.h"

namespace kernel {
namespace {

constexpr ULONG kTagA = PoolTag("TagA");
constexpr ULONG kTagB = PoolTag("TagB");

class PoolTest : public ::testing::Test {
protected:
    Machine machine;
    MachineScope scope{machine};
    PoolLedger& pool = machine.Get<PoolLedger>();
};

TEST_F(PoolTest, LedgerCountsLiveBlocksAndBytesPerTag) {
    PVOID a1 = ExAllocatePoolWithTag(NonPagedPoolNx, 10, kTagA);
    PVOID a2 = ExAllocatePoolWithTag(PagedPool, 30, kTagA);
    PVOID b = ExAllocatePoolWithTag(NonPagedPool, 7, kTagB);
    EXPECT_EQ(pool.Usage(kTagA).liveBlocks, 2u);
    EXPECT_EQ(pool.Usage(kTagA).liveBytes, 40u);
    EXPECT_EQ(pool.LeakReport(), "'TagA' 2 blocks 40 bytes; 'TagB' 1 blocks 7 bytes");
    ExFreePoolWithTag(a1, kTagA);
    ExFreePool(a2);
    EXPECT_EQ(pool.LeakReport(), "'TagB' 1 blocks 7 bytes");
    ExFreePoolWithTag(b, kTagB);
    EXPECT_EQ(pool.LeakReport(), "");
    EXPECT_EQ(pool.Usage(kTagA).allocations, 2u);
    // Blocks made after frees (in entries the ledger kept from them) are
    // ledgered as what they are now, each freed once with its own tag.
    std::vector<PVOID> again;
    for (SIZE_T bytes : {5, 300, 12}) again.push_back(ExAllocatePoolWithTag(PagedPool, bytes, kTagB));
    EXPECT_EQ(pool.LeakReport(), "'TagB' 3 blocks 317 bytes");
    for (PVOID block : again) ExFreePoolWithTag(block, kTagB);
    EXPECT_EQ(pool.LeakReport(), "");
}

TEST_F(PoolTest, LeakReportNamesTagsWithUnprintableBytes) {
    PVOID block = ExAllocatePoolWithTag(NonPagedPool, 24, PoolTag("Lis\0"));
    PVOID untagged = ExAllocatePool(NonPagedPool, 1);
    EXPECT_EQ(pool.LeakReport(), "'Lis\\0' 1 blocks 24 bytes; 'None' 1 blocks 1 bytes");
    ExFreePool(block);
    ExFreePoolWithTag(untagged, kUntaggedPoolTag);
}

TEST_F(PoolTest, NewBlocksAreFilledAndAligned) {
    struct Case {
        POOL_TYPE type;
        size_t alignment;
    };
    for (const Case& c : {Case{NonPagedPool, 16}, Case{PagedPool, 16}, Case{NonPagedPoolCacheAligned, 64},
                          Case{NonPagedPoolNxCacheAligned, 64}}) {
        SCOPED_TRACE(c.type);
        auto* block = static_cast<BYTE*>(ExAllocatePoolWithTag(c.type, 100, kTagA));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.alignment, 0u);
        for (int i = 0; i < 100; ++i) ASSERT_EQ(block[i], kNewPoolBlockFill);
        ExFreePoolWithTag(block, kTagA);
    }
}

// A large non-paged block sits on pages of its own, which may be pages an
// earlier block of the machine (or of another) gave back: they must read as
// fresh pages would, through a 32-bit process's view too, and pages that had
// such a view must never serve another block, as the view may outlive its
// block (a driver that frees before it unmaps).
TEST_F(PoolTest, LargeBlocksGetPagesAsFreshOnesWouldBeAndNeverOnesAViewStillShows) {
    constexpr size_t kFirst = 4000, kSecond = 3000;
    auto* first = static_cast<BYTE*>(ExAllocatePoolWithTag(NonPagedPool, kFirst, kTagA));
    ASSERT_NE(first, nullptr);
    std::memset(first, 0x3C, kFirst);
    ExFreePoolWithTag(first, kTagA);

    auto* second = static_cast<BYTE*>(ExAllocatePoolWithTag(NonPagedPool, kSecond, kTagA));
    ASSERT_NE(second, nullptr);
    void* pages = nullptr;
    size_t span = 0;
    ASSERT_TRUE(pool.SharedPagesOf(second, kSecond, &pages, &span));
    ASSERT_EQ(span, kPageBytes);
    // The view shows the whole page, past the block too.
    auto* view = static_cast<const BYTE*>(MapLowView(pages, span));
    ASSERT_NE(view, nullptr);
    for (size_t i = 0; i < span; ++i)
        ASSERT_EQ(view[i], i < kSecond ? kNewPoolBlockFill : 0) << "byte " << i;

    ExFreePoolWithTag(second, kTagA);
    auto* third = static_cast<BYTE*>(ExAllocatePoolWithTag(NonPagedPool, kSecond, kTagA));
    ASSERT_NE(third, nullptr);
    std::memset(third, 0x5A, kSecond);
    for (size_t i = 0; i < kSecond; ++i) ASSERT_NE(view[i], 0x5A) << "byte " << i;
    UnmapView(const_cast<BYTE*>(view), span);
    ExFreePoolWithTag(third, kTagA);
}

// Pages given back wait behind newer ones before they serve again, so a
// stale pointer to a block just freed meets poison, not the next block.
TEST_F(PoolTest, TheNextLargeBlockNeverGetsThePagesJustFreed) {
    for (int round = 0; round < 8; ++round) {
        void* freed = ExAllocatePoolWithTag(NonPagedPool, 4000, kTagA);
        ASSERT_NE(freed, nullptr);
        ExFreePoolWithTag(freed, kTagA);
        void* next = ExAllocatePoolWithTag(NonPagedPool, 4000, kTagA);
        ASSERT_NE(next, nullptr);
        EXPECT_NE(next, freed) << "round " << round;
        ExFreePoolWithTag(next, kTagA);
    }
}

struct InjectionCase {
    const char* name;
    void (*inject)(PoolLedger&);
    // Tags of seven allocations in turn and which of them must fail.
    ULONG tags[7];
    bool fails[7];
};

const InjectionCase kInjectionCases[] = {
    {"3rd overall", [](PoolLedger& p) { p.FailNthAllocation(3); },
     {kTagA, kTagB, kTagA, kTagB, kTagA, kTagB, kTagA}, {false, false, true, false, false, false, false}},
    {"1st overall", [](PoolLedger& p) { p.FailNthAllocation(1); },
     {kTagB, kTagB, kTagA, kTagB, kTagA, kTagB, kTagA}, {true, false, false, false, false, false, false}},
    {"2nd of tag B", [](PoolLedger& p) { p.FailNthAllocationOfTag(kTagB, 2); },
     {kTagB, kTagA, kTagA, kTagB, kTagB, kTagA, kTagB}, {false, false, false, true, false, false, false}},
    {"every of tag A", [](PoolLedger& p) { p.FailEveryAllocationOfTag(kTagA); },
     {kTagB, kTagA, kTagA, kTagB, kTagB, kTagA, kTagB}, {false, true, true, false, false, true, false}},
    {"2nd and 5th overall", [](PoolLedger& p) { p.FailNthAllocation(2); p.FailNthAllocation(5); },
     {kTagA, kTagA, kTagA, kTagA, kTagA, kTagA, kTagA}, {false, true, false, false, true, false, false}},
};

TEST_F(PoolTest, InjectedFailuresHitExactlyTheChosenAllocation) {
    // Allocations before the injection do not count towards N.
    ExFreePool(ExAllocatePoolWithTag(NonPagedPool, 8, kTagB));
    for (const InjectionCase& c : kInjectionCases) {
        SCOPED_TRACE(c.name);
        c.inject(pool);
        for (int i = 0; i < 7; ++i) {
            PVOID block = ExAllocatePoolWithTag(NonPagedPool, 8, c.tags[i]);
            EXPECT_EQ(block == nullptr, c.fails[i]) << "allocation " << i + 1;
            if (block != nullptr) ExFreePool(block);
        }
        pool.ClearInjectedFailures();
    }
    EXPECT_EQ(pool.LeakReport(), "");
    EXPECT_EQ(pool.InjectedFailures(), 8u);
}

TEST_F(PoolTest, LookasideEntriesAreLedgeredUnderTheListTag) {
    NPAGED_LOOKASIDE_LIST list;
    ExInitializeNPagedLookasideList(&list, nullptr, nullptr, 0, 152, PoolTag("URB "), 0);
    PVOID first = ExAllocateFromNPagedLookasideList(&list);
    pool.FailNthAllocationOfTag(PoolTag("URB "), 1);
    EXPECT_EQ(ExAllocateFromNPagedLookasideList(&list), nullptr);
    EXPECT_EQ(pool.Usage(PoolTag("URB ")).liveBytes, 152u);
    ExFreeToNPagedLookasideList(&list, first);
    ExDeleteNPagedLookasideList(&list);
    EXPECT_EQ(pool.LeakReport(), "");
}

// The lookaside routines take no context, so the counts are static; each test
// that uses them starts them at zero (tests may run repeated in one process).
struct CustomAllocator {
    static inline int allocations = 0;
    static inline int frees = 0;
    static void Reset() { allocations = frees = 0; }
    static PVOID Allocate(POOL_TYPE type, SIZE_T bytes, ULONG tag) {
        ++allocations;
        return ExAllocatePoolWithTag(type, bytes, tag);
    }
    static VOID Free(PVOID entry) {
        ++frees;
        ExFreePool(entry);
    }
};

TEST_F(PoolTest, LookasideUsesTheListsOwnRoutines) {
    CustomAllocator::Reset();
    NPAGED_LOOKASIDE_LIST list;
    ExInitializeNPagedLookasideList(&list, &CustomAllocator::Allocate, &CustomAllocator::Free, 0, 40, kTagA, 0);
    ExFreeToNPagedLookasideList(&list, ExAllocateFromNPagedLookasideList(&list));
    ExDeleteNPagedLookasideList(&list);
    EXPECT_EQ(CustomAllocator::allocations, 1);
    EXPECT_EQ(CustomAllocator::frees, 1);
}

TEST_F(PoolTest, ForbiddenScopeAllowsFreesAndEndsWithTheScope) {
    PVOID block = ExAllocatePoolWithTag(NonPagedPool, 8, kTagA);
    {
        ForbidPoolAllocations noAllocation;
        ExFreePoolWithTag(block, kTagA);
        EXPECT_EQ(pool.Usage(kTagA).liveBlocks, 0u) << "the free inside the scope happened";
    }
    PVOID after = ExAllocatePoolWithTag(NonPagedPool, 8, kTagA);
    EXPECT_NE(after, nullptr) << "allocation allowed again once the scope ended";
    EXPECT_EQ(pool.Usage(kTagA).allocations, 2u);
    ExFreePool(after);
    EXPECT_EQ(pool.LeakReport(), "");
}

// Low resources: a driver's allocations fail, a seeded fraction of them,
// once it has started and only then; others never; each failure is listed
// and printed; the same seed fails the same allocations.
const char kLowResourcesDriver = 0;

std::vector<bool> DriverAllocationsUnderLowResources(Machine& machine, uint64_t seed, bool started) {
    LowResources& low = machine.Get<LowResources>();
    low.Enable(seed, 250);
    if (started) low.DriverStarted(&kLowResourcesDriver);
    std::vector<bool> failed;
    for (int i = 0; i < 64; ++i) {
        {
            PoolOwnerScope driverCode(&kLowResourcesDriver);
            PVOID block = ExAllocatePoolWithTag(NonPagedPoolNx, 24, kTagA);
            failed.push_back(block == nullptr);
            if (block != nullptr) ExFreePoolWithTag(block, kTagA);
        }
        // The machine's own code, and a test calling in, never fail.
        ExFreePoolWithTag(ExAllocatePoolWithTag(NonPagedPoolNx, 24, kTagB), kTagB);
    }
    low.DriverUnloaded(&kLowResourcesDriver);
    return failed;
}

TEST_F(PoolTest, LowResourcesFailASeededFractionOfAStartedDriversAllocations) {
    const std::vector<bool> beforeStart = DriverAllocationsUnderLowResources(machine, 5, false);
    EXPECT_EQ(std::count(beforeStart.begin(), beforeStart.end(), true), 0) << "before DriverEntry returned";
    const std::vector<bool> failed = DriverAllocationsUnderLowResources(machine, 5, true);
    const auto failures = std::count(failed.begin(), failed.end(), true);
    EXPECT_GT(failures, 4);
    EXPECT_LT(failures, 32);
    const std::vector<std::string> listed = machine.Get<LowResources>().Failures();
    ASSERT_EQ(listed.size(), static_cast<size_t>(failures));
    EXPECT_NE(listed.front().find("low resources (seed 5): allocation "), std::string::npos) << listed.front();
    EXPECT_NE(listed.front().find("pool 'TagA' 24 bytes"), std::string::npos) << listed.front();
    EXPECT_TRUE(machine.Get<DebugOutput>().Contains(listed.back()));
    EXPECT_EQ(pool.Usage(kTagB).allocations, 64u * 2);

    Machine again;
    MachineScope inAgain(again);
    EXPECT_EQ(DriverAllocationsUnderLowResources(again, 5, true), failed) << "the same seed";
    Machine other;
    MachineScope inOther(other);
    EXPECT_NE(DriverAllocationsUnderLowResources(other, 6, true), failed) << "another seed";
}

using PoolDeathTest = PoolTest;

TEST_F(PoolDeathTest, MisuseFailsLoudly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            PVOID block = ExAllocatePoolWithTag(NonPagedPool, 8, kTagA);
            ExFreePool(block);
            ExFreePool(block);
        },
        "no live block \\(double free\\?\\)");
    EXPECT_DEATH(ExFreePoolWithTag(ExAllocatePoolWithTag(NonPagedPool, 8, kTagA), kTagB),
                 "has tag 'TagA' but is freed with tag 'TagB'");
    EXPECT_DEATH(
        {
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            ExAllocatePoolWithTag(PagedPool, 8, kTagA);
        },
        "ExAllocatePoolWithTag called at IRQL 2");
    EXPECT_DEATH(
        {
            ForbidPoolAllocations noAllocation;
            ExAllocatePoolWithTag(NonPagedPool, 8, kTagA);
        },
        "8 bytes with tag 'TagA' in a scope that forbids allocation");
}

}  // namespace
}  // namespace kernel
