#pragma once
// Pool memory. Every block goes through the machine's PoolLedger, which keeps
// live blocks and bytes per tag, fills new blocks with a non-zero pattern (so
// code that forgets to zero a block shows it), injects allocation failures
// chosen by a test and fails loudly on a double free or a free with the wrong
// tag. Paged pool is allowed up to APC_LEVEL, non-paged up to DISPATCH_LEVEL.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/windows_types.h"

enum POOL_TYPE : int {
    NonPagedPool = 0,
    NonPagedPoolExecute = 0,
    PagedPool = 1,
    NonPagedPoolMustSucceed = 2,
    NonPagedPoolCacheAligned = 4,
    PagedPoolCacheAligned = 5,
    NonPagedPoolNx = 512,
    NonPagedPoolNxCacheAligned = 516,
};

PVOID ExAllocatePoolWithTag(POOL_TYPE poolType, SIZE_T numberOfBytes, ULONG tag);
// Untagged blocks carry the tag 'None'.
PVOID ExAllocatePool(POOL_TYPE poolType, SIZE_T numberOfBytes);
// The tag must be the one the block was allocated with.
VOID ExFreePoolWithTag(PVOID block, ULONG tag);
VOID ExFreePool(PVOID block);

namespace kernel {

// A tag from its four characters in memory order: PoolTag("Lis\0").
constexpr ULONG PoolTag(const char (&text)[5]) {
    return static_cast<ULONG>(static_cast<UCHAR>(text[0])) | static_cast<ULONG>(static_cast<UCHAR>(text[1])) << 8 |
           static_cast<ULONG>(static_cast<UCHAR>(text[2])) << 16 | static_cast<ULONG>(static_cast<UCHAR>(text[3])) << 24;
}
// 'Lis\0' for tests and reports: printable bytes as they are, others escaped.
std::string FormatPoolTag(ULONG tag);

constexpr ULONG kUntaggedPoolTag = PoolTag("None");
constexpr BYTE kNewPoolBlockFill = 0xC5;
constexpr BYTE kFreedPoolBlockFill = 0xDF;
constexpr size_t kCacheLineBytes = 64;

struct PoolTagUsage {
    ULONG tag = 0;
    size_t liveBlocks = 0;
    size_t liveBytes = 0;
    uint64_t allocations = 0;  // successful, since the machine started
};

// The driver that code runs for, as far as the machine can tell: set where
// the platform calls into a driver (its entry, AddDevice, dispatch and
// completion routines, unload) and carried to the DPCs, work items and system
// threads that code sets up. Every pool block remembers the driver that
// allocated it, so that the driver's unload finds what it left behind; null
// is the machine's own code and test code calling in directly.
const void* CurrentPoolOwner();
class PoolOwnerScope {
public:
    explicit PoolOwnerScope(const void* owner);
    ~PoolOwnerScope();
    PoolOwnerScope(const PoolOwnerScope&) = delete;
    PoolOwnerScope& operator=(const PoolOwnerScope&) = delete;

private:
    const void* previous_;
};

// Who allocated a block: the owner, and for a driver's block the return
// addresses of the allocating code, innermost first.
struct PoolAllocationSite {
    static constexpr size_t kFrames = 5;
    const void* owner = nullptr;
    std::array<void*, kFrames> callers{};
};

// The machine's pool. Counting for failure injection includes failed attempts:
// "the Nth allocation" is the Nth call after the injection is set.
class PoolLedger {
public:
    PoolLedger() = default;
    ~PoolLedger();
    PoolLedger(const PoolLedger&) = delete;
    PoolLedger& operator=(const PoolLedger&) = delete;

    // Null on an injected failure.
    PVOID Allocate(POOL_TYPE poolType, SIZE_T bytes, ULONG tag, const PoolAllocationSite& site = {});
    // `expectedTag` null: any tag (ExFreePool).
    void Free(PVOID block, const ULONG* expectedTag);

    // Non-paged blocks of kSharedPagesMinimum bytes or more sit on shared
    // pages of their own (pool_pages.h), which a 32-bit process's view of
    // the block can show again below 4 GB; smaller ones stay on the host's
    // heap, where the sanitizer watches every byte around them.
    static constexpr size_t kSharedPagesMinimum = 512;
    // The shared pages of the live block that holds [address, address +
    // length): false when no such block holds all of it.
    bool SharedPagesOf(const void* address, size_t length, void** pages, size_t* span) const;

    PoolTagUsage Usage(ULONG tag) const;
    // Tags that still hold blocks, sorted by tag.
    std::vector<PoolTagUsage> LiveTags() const;
    // Empty when every tag is back to zero; else names each leaked tag with its
    // blocks and bytes, e.g. "'Lis\0' 2 blocks 48 bytes".
    std::string LeakReport() const;
    uint64_t AllocationAttempts() const;

    // A driver unloads: any block it allocated and never freed stops the
    // machine loudly, naming each block's tag, size and allocation site, as
    // a verifier's pool tracking does. Blocks of a tag a test said it leaks
    // on purpose pass (and stay in the ledger, owned by no one).
    void CheckUnloaded(const void* owner, const char* driverName);
    // A test that means to leak blocks of `tag` says so.
    void ExpectLeakAtUnload(ULONG tag);

    // The nth allocation attempt from now on (1 = the next) fails.
    void FailNthAllocation(uint64_t n);
    // The nth attempt with `tag` from now on fails.
    void FailNthAllocationOfTag(ULONG tag, uint64_t n);
    // Every attempt with `tag` fails until cleared.
    void FailEveryAllocationOfTag(ULONG tag);
    void ClearInjectedFailures();
    uint64_t InjectedFailures() const;

private:
    struct Block {
        ULONG tag;
        size_t bytes;
        bool paged;
        size_t span = 0;  // of its shared pages; 0 on the heap
        PoolAllocationSite site;
    };
    static void Release(PVOID block, const Block& info);
    struct Injection {
        bool anyTag;
        ULONG tag;
        uint64_t attempt;  // absolute attempt number (overall or of the tag); 0 = every
    };
    bool ShouldFail(ULONG tag);

    mutable std::mutex lock_;
    std::unordered_map<PVOID, Block> blocks_;
    // Entries of freed blocks, kept for the next blocks: a driver takes and
    // gives back blocks all the time, and an entry made anew for each costs
    // a heap allocation of the ledger's own.
    std::vector<std::unordered_map<PVOID, Block>::node_type> spareEntries_;
    std::unordered_map<ULONG, PoolTagUsage> tags_;
    std::unordered_map<ULONG, uint64_t> tagAttempts_;
    std::vector<Injection> injections_;
    std::vector<ULONG> expectedLeaks_;
    uint64_t attempts_ = 0;
    uint64_t injectedFailures_ = 0;
};

// While one lives on a thread, any pool allocation by that thread fails
// loudly: real-time paths (DPC-level audio processing) must never allocate.
class ForbidPoolAllocations {
public:
    ForbidPoolAllocations();
    ~ForbidPoolAllocations();
    ForbidPoolAllocations(const ForbidPoolAllocations&) = delete;
    ForbidPoolAllocations& operator=(const ForbidPoolAllocations&) = delete;
};

}  // namespace kernel
