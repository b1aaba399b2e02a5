/*
 * Holds freed blocks in one list ordered by age and hands them out again by exact size. Keep
 * poisons a block, appends it and evicts from the front when over the limit; Take searches from
 * the front and unpoisons what it returns. One lock guards the list and its byte total, but the
 * destructor does not take it, so no other thread may still be using the store by then.
 */
#include "platform/kernel/kept_blocks.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_KEPT_BLOCKS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ORV_KEPT_BLOCKS_ASAN 1
#endif
#if defined(ORV_KEPT_BLOCKS_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace kernel {

void PoisonForSanitizer(void* address, size_t bytes) {
#if defined(ORV_KEPT_BLOCKS_ASAN)
    ASAN_POISON_MEMORY_REGION(address, bytes);
#else
    (void)address;
    (void)bytes;
#endif
}

void UnpoisonForSanitizer(void* address, size_t bytes) {
#if defined(ORV_KEPT_BLOCKS_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(address, bytes);
#else
    (void)address;
    (void)bytes;
#endif
}

KeptBlocks::~KeptBlocks() {
    for (auto [block, bytes] : kept_) {
        UnpoisonForSanitizer(block, bytes);
        release_(block, bytes);
    }
}

void* KeptBlocks::Take(size_t bytes) {
    std::lock_guard guard(lock_);
    auto oldest = kept_.end();
    size_t newer = 0;
    // The first match is the candidate and later matches only count towards its wait. With
    // `quarantined_` 2 and sizes 64, 32, 64, 64, a request for 64 gets the first block; without
    // the last one it gets null.
    for (auto at = kept_.begin(); at != kept_.end() && (oldest == kept_.end() || newer < quarantined_); ++at) {
        if (at->bytes != bytes) continue;
        if (oldest == kept_.end()) oldest = at;
        else ++newer;
    }
    if (oldest == kept_.end() || newer < quarantined_) return nullptr;
    void* block = oldest->block;
    kept_.erase(oldest);
    keptBytes_ -= bytes;
    UnpoisonForSanitizer(block, bytes);
    return block;
}

void KeptBlocks::Keep(void* block, size_t bytes) {
    if (bytes > limitBytes_) {
        release_(block, bytes);  // would only push out every other block
        return;
    }
    std::vector<Kept> released;
    {
        std::lock_guard guard(lock_);
        PoisonForSanitizer(block, bytes);
        kept_.push_back({block, bytes});
        keptBytes_ += bytes;
        // This ends before reaching the block just added, since that block alone fits the limit.
        while (keptBytes_ > limitBytes_) {
            released.push_back(kept_.front());
            keptBytes_ -= kept_.front().bytes;
            kept_.erase(kept_.begin());
        }
    }
    // Outside the lock: giving pages back to the host may take a while.
    for (auto [old, oldBytes] : released) {
        UnpoisonForSanitizer(old, oldBytes);
        release_(old, oldBytes);
    }
}

size_t KeptBlocks::KeptBytes() const {
    std::lock_guard guard(lock_);
    return keptBytes_;
}

}  // namespace kernel
