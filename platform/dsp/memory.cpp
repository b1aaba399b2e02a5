/*
 * Hands out 64-byte aligned blocks carved from a host table's allocations, and gives each back
 * through the table it came from. KitAllocate asks for extra room, aligns upwards and records the
 * host pointer and table in a header below the result; KitFree reads that header back. The current
 * table is shared state behind one atomic pointer, read once per allocation.
 */
#include "platform/dsp/memory.h"

#include <atomic>
#include <cstdlib>
#include <limits>

namespace dsp {
namespace {

// A zero size is raised to 1 because malloc(0) may return null, which callers would take for
// failure.
void* HeapAllocate(std::uint32_t bytes) { return std::malloc(bytes ? bytes : 1); }
void* HeapAllocateArray(std::size_t count, std::size_t elementBytes) {
    return std::calloc(count ? count : 1, elementBytes ? elementBytes : 1);
}
int HeapIdle() { return 0; }
void HeapRelease(void* block) { std::free(block); }

constexpr MemoryCallbacks kHeapCallbacks = {&HeapAllocate, &HeapAllocateArray, &HeapIdle, &HeapRelease};

std::atomic<const MemoryCallbacks*> gCallbacks{&kHeapCallbacks};

constexpr std::size_t kAlignment = 64;

// Placed just below the aligned block the caller sees.
struct BlockHeader {
    void* hostBlock;
    const MemoryCallbacks* owner;
};
constexpr std::size_t kOverhead = kAlignment + sizeof(BlockHeader);

}  // namespace

const MemoryCallbacks* InstallMemoryCallbacks(const MemoryCallbacks* callbacks) {
    // Only the pointer is stored, so a host's table must stay alive while it is installed and
    // until the last block taken from it is freed.
    return gCallbacks.exchange(callbacks ? callbacks : &kHeapCallbacks);
}

const MemoryCallbacks& CurrentMemoryCallbacks() { return *gCallbacks.load(); }

void* KitAllocate(std::size_t bytes) {
    // The host's entry takes a 32-bit size.
    if (bytes > std::numeric_limits<std::uint32_t>::max() - kOverhead) return nullptr;
    const MemoryCallbacks* owner = gCallbacks.load();
    void* host = owner->allocate(static_cast<std::uint32_t>(bytes + kOverhead));
    if (!host) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(host) + sizeof(BlockHeader);
    // With a 16-byte header and host address 0x1008, start is 0x1018, the block begins at 0x1040
    // and its header at 0x1030, still inside the host block.
    const auto aligned = (start + kAlignment - 1) & ~(std::uintptr_t{kAlignment} - 1);
    auto* header = reinterpret_cast<BlockHeader*>(aligned) - 1;
    header->hostBlock = host;
    header->owner = owner;
    return reinterpret_cast<void*>(aligned);
}

void KitFree(void* block) {
    if (!block) return;
    const BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    header->owner->release(header->hostBlock);
}

}  // namespace dsp
