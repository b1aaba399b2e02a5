#pragma once
// Freed blocks of memory kept for the next block of the same size. A machine
// makes and drops the same large blocks again and again (a stream's buffers,
// the effect units' sets, a window's pictures rebuilt at one size), and a
// fresh page costs the host far more to hand over (map, fault in, clear,
// unmap with a flush of every processor's address cache) than a kept one
// costs to clear. Kept blocks are poisoned for the address sanitizer, so a
// use after free is still caught there, and they come back oldest first,
// only once a few newer ones of their size wait behind them: a stale pointer
// to a block just freed keeps meeting poison instead of the next block. A
// store is bounded in bytes: past the bound its oldest blocks are released,
// so blocks of sizes never asked again do not crowd out the ones in use.
#include <cstddef>
#include <mutex>
#include <vector>

namespace kernel {

// Address-sanitizer poison over a range; nothing in other builds.
void PoisonForSanitizer(void* address, size_t bytes);
void UnpoisonForSanitizer(void* address, size_t bytes);

class KeptBlocks {
public:
    // Gives a block back to where it came from (unpoisoned by then).
    using Release = void (*)(void* block, size_t bytes);

    // Keeps at most `limitBytes`; a block comes back once `quarantined`
    // newer ones of its size were kept after it.
    KeptBlocks(size_t limitBytes, size_t quarantined, Release release)
        : limitBytes_(limitBytes), quarantined_(quarantined), release_(release) {}
    ~KeptBlocks();
    KeptBlocks(const KeptBlocks&) = delete;
    KeptBlocks& operator=(const KeptBlocks&) = delete;

    // A kept block of `bytes`, unpoisoned and as it was left; null when none
    // has waited long enough.
    void* Take(size_t bytes);
    // Keeps `block` (poisoned), releasing the oldest blocks past the bound;
    // a block larger than the bound is released at once.
    void Keep(void* block, size_t bytes);
    size_t KeptBytes() const;

private:
    const size_t limitBytes_;
    const size_t quarantined_;
    const Release release_;
    mutable std::mutex lock_;
    // Oldest first. A vector, so that keeping and taking allocate nothing
    // once it has grown: a fuzzer counts a block allocated by one input and
    // freed by another as a possible leak, and runs that input again. Its
    // rows are plain data, so taking one from the middle is one memmove
    // (a pair's assignment moved them one at a time).
    struct Kept {
        void* block;
        size_t bytes;
    };
    std::vector<Kept> kept_;
    size_t keptBytes_ = 0;
};

}  // namespace kernel
