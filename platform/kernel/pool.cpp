#include "platform/kernel/pool.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/code_address.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel_failure.h"
#include "platform/kernel/low_resources.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool_pages.h"

namespace kernel {
namespace {

thread_local int tForbidDepth = 0;
thread_local constinit const void* tPoolOwner = nullptr;

bool IsPagedPool(POOL_TYPE type) { return (type & 1) != 0; }
bool IsCacheAligned(POOL_TYPE type) { return (type & 4) != 0; }

// Spare ledger entries beyond this many (after a burst of frees) are let go.
constexpr size_t kMostSpareEntries = 256;

}  // namespace

std::string FormatPoolTag(ULONG tag) {
    std::string text = "'";
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<unsigned char>(tag >> (8 * i));
        if (byte == 0) {
            text += "\\0";
        } else if (byte >= 0x20 && byte < 0x7F && byte != '\\' && byte != '\'') {
            text += static_cast<char>(byte);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        }
    }
    return text + "'";
}

const void* CurrentPoolOwner() { return tPoolOwner; }

PoolOwnerScope::PoolOwnerScope(const void* owner) : previous_(tPoolOwner) { tPoolOwner = owner; }
PoolOwnerScope::~PoolOwnerScope() { tPoolOwner = previous_; }

PoolLedger::~PoolLedger() {
    // Leaked blocks are the driver's fault and are reported by LeakReport; the
    // memory itself goes back with the machine.
    for (auto& [block, info] : blocks_) Release(block, info);
}

void PoolLedger::Release(PVOID block, const Block& info) {
    if (info.span != 0) {
        FreeSharedPages(block, info.bytes, info.span);
    } else {
        std::free(block);
    }
}

bool PoolLedger::SharedPagesOf(const void* address, size_t length, void** pages, size_t* span) const {
    const auto start = reinterpret_cast<uintptr_t>(address);
    std::lock_guard guard(lock_);
    for (const auto& [block, info] : blocks_) {
        const auto first = reinterpret_cast<uintptr_t>(block);
        if (info.span == 0 || start < first || start - first > info.bytes || length > info.bytes - (start - first))
            continue;
        *pages = block;
        *span = info.span;
        return true;
    }
    return false;
}

bool PoolLedger::ShouldFail(ULONG tag) {
    const uint64_t overall = ++attempts_;
    const uint64_t ofTag = ++tagAttempts_[tag];
    for (auto it = injections_.begin(); it != injections_.end(); ++it) {
        if (!it->anyTag && it->tag != tag) continue;
        if (it->attempt == 0) return true;
        if (it->attempt == (it->anyTag ? overall : ofTag)) {
            injections_.erase(it);
            return true;
        }
    }
    return false;
}

PVOID PoolLedger::Allocate(POOL_TYPE poolType, SIZE_T bytes, ULONG tag, const PoolAllocationSite& site) {
    if (tForbidDepth > 0)
        Fail("pool allocation of %zu bytes with tag %s in a scope that forbids allocation", bytes,
             FormatPoolTag(tag).c_str());
    if (CurrentMachine().Get<LowResources>().Fails(site.owner, [&] {
            return "pool " + FormatPoolTag(tag) + " " + std::to_string(bytes) + " bytes";
        }))
        return nullptr;
    Block made{.tag = tag, .bytes = bytes, .paged = IsPagedPool(poolType), .site = site};
    std::lock_guard guard(lock_);
    if (ShouldFail(tag)) {
        ++injectedFailures_;
        return nullptr;
    }
    // x64 pool blocks are 16-byte aligned; cache-aligned ones start a line
    // (shared pages start a page).
    const size_t alignment = IsCacheAligned(poolType) ? kCacheLineBytes : 16;
    const size_t rounded = (std::max<size_t>(bytes, 1) + alignment - 1) / alignment * alignment;
    size_t span = 0;
    PVOID block = !made.paged && bytes >= kSharedPagesMinimum ? AllocateSharedPages(bytes, &span)
                                                               : std::aligned_alloc(alignment, rounded);
    if (block == nullptr) return nullptr;
    std::memset(block, kNewPoolBlockFill, span != 0 ? bytes : rounded);
    made.span = span;
    if (spareEntries_.empty()) {
        blocks_.emplace(block, made);
    } else {
        auto entry = std::move(spareEntries_.back());
        spareEntries_.pop_back();
        entry.key() = block;
        entry.mapped() = made;
        blocks_.insert(std::move(entry));
    }
    PoolTagUsage& usage = tags_[tag];
    usage.tag = tag;
    ++usage.liveBlocks;
    usage.liveBytes += bytes;
    ++usage.allocations;
    return block;
}

void PoolLedger::Free(PVOID block, const ULONG* expectedTag) {
    if (block == nullptr) Fail("pool free of a null pointer");
    std::lock_guard guard(lock_);
    auto found = blocks_.find(block);
    if (found == blocks_.end()) Fail("pool free of %p, which is no live block (double free?)", block);
    const Block info = found->second;
    if (info.paged) AssertIrqlAtMost(APC_LEVEL, "freeing paged pool");
    if (expectedTag != nullptr && *expectedTag != info.tag)
        Fail("pool block %p has tag %s but is freed with tag %s", block, FormatPoolTag(info.tag).c_str(),
             FormatPoolTag(*expectedTag).c_str());
    if (spareEntries_.size() < kMostSpareEntries) spareEntries_.push_back(blocks_.extract(found));
    else blocks_.erase(found);
    PoolTagUsage& usage = tags_[info.tag];
    --usage.liveBlocks;
    usage.liveBytes -= info.bytes;
    std::memset(block, kFreedPoolBlockFill, info.bytes);
    Release(block, info);
}

PoolTagUsage PoolLedger::Usage(ULONG tag) const {
    std::lock_guard guard(lock_);
    auto found = tags_.find(tag);
    return found == tags_.end() ? PoolTagUsage{.tag = tag} : found->second;
}

std::vector<PoolTagUsage> PoolLedger::LiveTags() const {
    std::lock_guard guard(lock_);
    std::vector<PoolTagUsage> live;
    for (const auto& [tag, usage] : tags_)
        if (usage.liveBlocks != 0) live.push_back(usage);
    std::sort(live.begin(), live.end(), [](const auto& a, const auto& b) { return a.tag < b.tag; });
    return live;
}

std::string PoolLedger::LeakReport() const {
    std::string report;
    for (const PoolTagUsage& usage : LiveTags()) {
        if (!report.empty()) report += "; ";
        report += FormatPoolTag(usage.tag) + " " + std::to_string(usage.liveBlocks) + " blocks " +
                  std::to_string(usage.liveBytes) + " bytes";
    }
    return report;
}

void PoolLedger::CheckUnloaded(const void* owner, const char* driverName) {
    if (owner == nullptr) return;
    std::string report;
    size_t leaked = 0;
    {
        std::lock_guard guard(lock_);
        for (auto& [block, info] : blocks_) {
            if (info.site.owner != owner) continue;
            // A later driver may sit at this one's address: tolerated blocks
            // belong to no one from now on.
            info.site.owner = nullptr;
            if (std::find(expectedLeaks_.begin(), expectedLeaks_.end(), info.tag) != expectedLeaks_.end()) continue;
            ++leaked;
            if (leaked > 8) continue;  // enough to find the fault; the count says the rest
            char where[64];
            std::snprintf(where, sizeof where, " bytes at %p, allocated", block);
            report += "\n  " + FormatPoolTag(info.tag) + " " + std::to_string(info.bytes) + where;
            for (void* caller : info.site.callers)
                if (caller != nullptr) report += "\n    by " + DescribeReturnAddress(caller);
        }
    }
    if (leaked != 0)
        Fail("driver %s unloaded with %zu pool blocks it allocated still outstanding:%s", driverName, leaked,
             report.c_str());
}

void PoolLedger::ExpectLeakAtUnload(ULONG tag) {
    std::lock_guard guard(lock_);
    expectedLeaks_.push_back(tag);
}

uint64_t PoolLedger::AllocationAttempts() const {
    std::lock_guard guard(lock_);
    return attempts_;
}

void PoolLedger::FailNthAllocation(uint64_t n) {
    std::lock_guard guard(lock_);
    injections_.push_back({.anyTag = true, .tag = 0, .attempt = attempts_ + n});
}

void PoolLedger::FailNthAllocationOfTag(ULONG tag, uint64_t n) {
    std::lock_guard guard(lock_);
    injections_.push_back({.anyTag = false, .tag = tag, .attempt = tagAttempts_[tag] + n});
}

void PoolLedger::FailEveryAllocationOfTag(ULONG tag) {
    std::lock_guard guard(lock_);
    injections_.push_back({.anyTag = false, .tag = tag, .attempt = 0});
}

void PoolLedger::ClearInjectedFailures() {
    std::lock_guard guard(lock_);
    injections_.clear();
}

uint64_t PoolLedger::InjectedFailures() const {
    std::lock_guard guard(lock_);
    return injectedFailures_;
}

ForbidPoolAllocations::ForbidPoolAllocations() { ++tForbidDepth; }
ForbidPoolAllocations::~ForbidPoolAllocations() { --tForbidDepth; }

}  // namespace kernel

PVOID ExAllocatePoolWithTag(POOL_TYPE poolType, SIZE_T numberOfBytes, ULONG tag) {
    kernel::AssertIrqlAtMost(kernel::IsPagedPool(poolType) ? APC_LEVEL : DISPATCH_LEVEL, "ExAllocatePoolWithTag");
    kernel::PoolAllocationSite site{.owner = kernel::CurrentPoolOwner()};
    // Unwinding costs: only for blocks a driver's unload will account for.
    if (site.owner != nullptr) kernel::CaptureCallers(site.callers.data(), site.callers.size(), 0);
    return kernel::CurrentMachine().Get<kernel::PoolLedger>().Allocate(poolType, numberOfBytes, tag, site);
}

PVOID ExAllocatePool(POOL_TYPE poolType, SIZE_T numberOfBytes) {
    return ExAllocatePoolWithTag(poolType, numberOfBytes, kernel::kUntaggedPoolTag);
}

VOID ExFreePoolWithTag(PVOID block, ULONG tag) {
    kernel::AssertIrqlAtMost(DISPATCH_LEVEL, "ExFreePoolWithTag");
    kernel::CurrentMachine().Get<kernel::PoolLedger>().Free(block, &tag);
}

VOID ExFreePool(PVOID block) {
    kernel::AssertIrqlAtMost(DISPATCH_LEVEL, "ExFreePool");
    kernel::CurrentMachine().Get<kernel::PoolLedger>().Free(block, nullptr);
}
