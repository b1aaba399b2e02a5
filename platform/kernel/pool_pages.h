#pragma once
// Pages of their own for pool blocks that a driver may share with user mode.
// They are shared host mappings, so the same pages can be seen a second time
// at another address: the view a 32-bit process gets below 4 GB, as Windows
// maps user views for such a process. The part of the last page past the
// block is poisoned for the address sanitizer. Freed pages are kept for the
// next block of their size (poisoned meanwhile) and come back as fresh ones
// would: zero past the block; pages that had a second view are unmapped.
#include <cstddef>

namespace kernel {

constexpr size_t kPageBytes = 4096;

// Null when the host refuses. `*span` receives the whole pages' size.
void* AllocateSharedPages(size_t bytes, size_t* span);
void FreeSharedPages(void* pages, size_t bytes, size_t span);

// A second view of `span` bytes of shared pages at an address below 4 GB;
// null when the host has no room there.
void* MapLowView(void* pages, size_t span);
void UnmapView(void* view, size_t span);

}  // namespace kernel
