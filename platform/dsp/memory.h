#pragma once
// Every block the kit allocates (FFT specifications, filter states and their
// work buffers) comes from the host through this callback table, so that a
// kernel host can take it from non-paged pool and account for it. Until a host
// installs its table the kit uses the C heap.
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace dsp {

struct MemoryCallbacks {
    void* (*allocate)(std::uint32_t bytes);                           // null on failure
    void* (*allocateArray)(std::size_t count, std::size_t elementBytes);  // count x size bytes
    int (*idle)();                                                    // does nothing, returns 0
    void (*release)(void* block);
};

// Installs the host's table (null restores the C-heap table) and returns the
// previous one. Blocks are always returned through the table that gave them,
// so a table may be swapped while kit objects are alive.
const MemoryCallbacks* InstallMemoryCallbacks(const MemoryCallbacks* callbacks);
const MemoryCallbacks& CurrentMemoryCallbacks();

// The kit's own allocation: one host block per call, 64-byte aligned.
void* KitAllocate(std::size_t bytes);
void KitFree(void* block);

// Constructs a T at the start of a kit block of `bytes` (at least sizeof(T)).
template <class T, class... Args>
T* KitNew(std::size_t bytes, Args&&... args) {
    void* block = KitAllocate(bytes < sizeof(T) ? sizeof(T) : bytes);
    return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

template <class T>
void KitDelete(T* object) {
    if (!object) return;
    object->~T();
    KitFree(object);
}

// Rounds a byte offset up to the kit's alignment, for laying arrays out after
// an object in its block.
constexpr std::size_t KitAlignUp(std::size_t bytes) { return (bytes + 63) & ~std::size_t{63}; }

}  // namespace dsp
