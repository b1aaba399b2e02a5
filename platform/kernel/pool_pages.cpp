#include "platform/kernel/pool_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "platform/kernel/kept_blocks.h"
#include "platform/kernel/kernel_failure.h"

namespace kernel {
namespace {

constexpr uintptr_t kLowLimit = uintptr_t{1} << 32;

void UnmapKeptPages(void* pages, size_t span) {
    if (munmap(pages, span) != 0) Fail("pool: the host refused to unmap %zu bytes of pages", span);
}

// Freed pages serve the next block of their size (kept_blocks.h), except
// pages that ever had a second view: that view might outlive the block.
// Process-wide, as the host's heap is.
struct KeptPages {
    KeptBlocks blocks{size_t{64} << 20, 2, UnmapKeptPages};
    std::mutex lock;
    std::unordered_set<void*> viewed;
};

KeptPages& TheKeptPages() {
    static KeptPages* kept = new KeptPages;  // never destroyed: pools may outlive static destruction
    return *kept;
}

}  // namespace

void* AllocateSharedPages(size_t bytes, size_t* span) {
    *span = (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
    if (*span == 0) *span = kPageBytes;
    void* pages = TheKeptPages().blocks.Take(*span);
    if (pages != nullptr) {
        // As fresh pages would be: the part past the block reads as zero.
        std::memset(static_cast<char*>(pages) + bytes, 0, *span - bytes);
    } else {
        pages = mmap(nullptr, *span, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) return nullptr;
    }
    PoisonForSanitizer(static_cast<char*>(pages) + bytes, *span - bytes);
    return pages;
}

void FreeSharedPages(void* pages, size_t bytes, size_t span) {
    (void)bytes;
    KeptPages& kept = TheKeptPages();
    bool viewed = false;
    {
        std::lock_guard guard(kept.lock);
        viewed = kept.viewed.erase(pages) != 0;
    }
    // The next mapping at these addresses starts clean.
    UnpoisonForSanitizer(pages, span);
    if (viewed) UnmapKeptPages(pages, span);
    else kept.blocks.Keep(pages, span);
}

void* MapLowView(void* pages, size_t span) {
    {
        KeptPages& kept = TheKeptPages();
        std::lock_guard guard(kept.lock);
        kept.viewed.insert(pages);
    }
#if defined(MAP_32BIT) && defined(MREMAP_FIXED)
    // Room below 2 GB first, then the same pages placed over it.
    void* room = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (room == MAP_FAILED) return nullptr;
    void* view = mremap(pages, 0, span, MREMAP_MAYMOVE | MREMAP_FIXED, room);
    if (view == MAP_FAILED || reinterpret_cast<uintptr_t>(view) + span > kLowLimit) {
        munmap(view == MAP_FAILED ? room : view, span);
        return nullptr;
    }
    return view;
#else
    (void)pages;
    (void)span;
    Fail("pool: this host offers no view of pages below 4 GB");
#endif
}

void UnmapView(void* view, size_t span) {
    if (munmap(view, span) != 0) Fail("pool: the host refused to unmap a view of %zu bytes", span);
}

}  // namespace kernel
