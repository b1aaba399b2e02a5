/*
 * Gives the kit an allocator table backed by tagged non-paged pool.
 */
#include "driver/effects/dsp_host_memory.h"

#include <limits>

#include "platform/kernel/pool.h"

namespace {

constexpr ULONG kDspPoolTag = kernel::PoolTag("IPP ");

// Static storage keeps the pointer handed to the kit valid after the install call returns.
constexpr dsp::MemoryCallbacks kDspHostCallbacks = {
    [](std::uint32_t bytes) { return DspHostAlloc(bytes); },
    [](std::size_t count, std::size_t elementBytes) { return DspHostAllocArray(count, elementBytes); },
    &DspHostIdle,
    [](void* block) { DspHostFree(block); },
};

}  // namespace

PVOID DspHostAlloc(ULONG bytes) { return ExAllocatePoolWithTag(NonPagedPool, bytes, kDspPoolTag); }

PVOID DspHostAllocArray(SIZE_T count, SIZE_T elementBytes) {
    // Dividing avoids the overflow it tests for: with 64-bit sizes, 2^61 + 1 elements of 8 bytes
    // would wrap to 8 bytes.
    if (elementBytes && count > std::numeric_limits<SIZE_T>::max() / elementBytes) return nullptr;
    return ExAllocatePoolWithTag(NonPagedPool, count * elementBytes, kDspPoolTag);
}

int DspHostIdle() { return 0; }

VOID DspHostFree(PVOID block) {
    if (block) ExFreePoolWithTag(block, kDspPoolTag);
}

const dsp::MemoryCallbacks& DspHostMemoryCallbacks() { return kDspHostCallbacks; }

VOID InstallDspHostMemory() { dsp::InstallMemoryCallbacks(&kDspHostCallbacks); }
