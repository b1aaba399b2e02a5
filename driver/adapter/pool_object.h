#pragma once
// Class new and delete for driver objects: every object lives in a tagged pool
// block, zero-filled before its constructor runs (fields a constructor does
// not set read 0, as the driver relies on; the pool's fill pattern would show
// a miss). A failed allocation yields null and no constructor runs.
#include <cstddef>

#include "platform/kernel/pool.h"

class CPoolObject {
public:
    static void* operator new(std::size_t bytes, POOL_TYPE poolType, ULONG tag) noexcept;
    static void operator delete(void* block) noexcept;
    // Only reached when a constructor throws; the driver's never do.
    static void operator delete(void* block, POOL_TYPE poolType, ULONG tag) noexcept;

    // Plain new would skip the pool ledger.
    static void* operator new(std::size_t) = delete;
    static void* operator new[](std::size_t) = delete;
};
