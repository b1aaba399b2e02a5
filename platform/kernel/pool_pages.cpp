#include "platform/kernel/pool_pages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/kernel/kernel_failure.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_POOL_PAGES_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ORV_POOL_PAGES_ASAN 1
#endif
#if defined(ORV_POOL_PAGES_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace kernel {
namespace {

void Poison(void* address, size_t bytes) {
#if defined(ORV_POOL_PAGES_ASAN)
    ASAN_POISON_MEMORY_REGION(address, bytes);
#else
    (void)address;
    (void)bytes;
#endif
}

void Unpoison(void* address, size_t bytes) {
#if defined(ORV_POOL_PAGES_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(address, bytes);
#else
    (void)address;
    (void)bytes;
#endif
}

constexpr uintptr_t kLowLimit = uintptr_t{1} << 32;

// Freed pages kept for the next block of the same size. Every machine makes
// and drops the same large blocks (a stream's buffers, the effect units'
// sets), and the host's unmap costs a flush of every processor's address
// cache, which made mapping and unmapping a large part of a machine's life.
// Kept pages are poisoned for the address sanitizer, so a use after free is
// still caught there, and they come back oldest first, only once a few newer
// ones of their size wait behind them: a stale pointer to a block just freed
// keeps meeting poison instead of the next block. Pages that ever had a
// second view never come back, as that view might outlive the block.
// Process-wide, as the host's heap is. Each size's pages wait in a ring that
// only grows: keeping and taking allocate nothing once it is as long as it
// gets, so a run that frees what it took ends with the host's heap as it
// found it (a fuzzer counts the heap's blocks around each input).
class KeptPageRing {
public:
    size_t Size() const { return count_; }
    void Push(void* pages) {
        if (count_ == slots_.size()) {
            std::vector<void*> grown(std::max<size_t>(8, slots_.size() * 2));
            for (size_t i = 0; i < count_; ++i) grown[i] = slots_[(head_ + i) % slots_.size()];
            slots_.swap(grown);
            head_ = 0;
        }
        slots_[(head_ + count_) % slots_.size()] = pages;
        ++count_;
    }
    void* PopOldest() {
        void* pages = slots_[head_];
        head_ = (head_ + 1) % slots_.size();
        --count_;
        return pages;
    }

private:
    std::vector<void*> slots_;
    size_t head_ = 0;
    size_t count_ = 0;
};

class KeptPages {
public:
    // Pages of `span` bytes, or null when none are kept.
    void* Take(size_t span) {
        std::lock_guard guard(lock_);
        auto found = kept_.find(span);
        if (found == kept_.end() || found->second.Size() <= kQuarantined) return nullptr;
        void* pages = found->second.PopOldest();
        keptBytes_ -= span;
        return pages;
    }
    // False when the pages are to be unmapped instead.
    bool Keep(void* pages, size_t span) {
        std::lock_guard guard(lock_);
        if (viewed_.erase(pages) != 0 || keptBytes_ + span > kLimitBytes) return false;
        kept_[span].Push(pages);
        keptBytes_ += span;
        return true;
    }
    void MarkViewed(void* pages) {
        std::lock_guard guard(lock_);
        viewed_.insert(pages);
    }

private:
    static constexpr size_t kLimitBytes = size_t{64} << 20;
    static constexpr size_t kQuarantined = 2;
    std::mutex lock_;
    std::unordered_map<size_t, KeptPageRing> kept_;
    std::unordered_set<void*> viewed_;
    size_t keptBytes_ = 0;
};

KeptPages& TheKeptPages() {
    static KeptPages* kept = new KeptPages;  // never destroyed: pools may outlive static destruction
    return *kept;
}

}  // namespace

void* AllocateSharedPages(size_t bytes, size_t* span) {
    *span = (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
    if (*span == 0) *span = kPageBytes;
    void* pages = TheKeptPages().Take(*span);
    if (pages != nullptr) {
        // As fresh pages would be: the part past the block reads as zero.
        Unpoison(pages, *span);
        std::memset(static_cast<char*>(pages) + bytes, 0, *span - bytes);
    } else {
        pages = mmap(nullptr, *span, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) return nullptr;
    }
    Poison(static_cast<char*>(pages) + bytes, *span - bytes);
    return pages;
}

void FreeSharedPages(void* pages, size_t bytes, size_t span) {
    (void)bytes;
    Poison(pages, span);
    if (TheKeptPages().Keep(pages, span)) return;
    Unpoison(pages, span);  // the next mapping at these addresses starts clean
    if (munmap(pages, span) != 0) Fail("pool: the host refused to unmap %zu bytes of pages", span);
}

void* MapLowView(void* pages, size_t span) {
    TheKeptPages().MarkViewed(pages);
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
