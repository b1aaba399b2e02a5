/*
 * Routes class new and delete to the pool: new hands out zeroed blocks or null, and delete frees
 * by pointer alone, without the tag.
 */
#include "driver/adapter/pool_object.h"

#include <cstring>

void* CPoolObject::operator new(std::size_t bytes, POOL_TYPE poolType, ULONG tag) noexcept {
    void* block = ExAllocatePoolWithTag(poolType, bytes, tag);
    if (block != nullptr) std::memset(block, 0, bytes);
    return block;
}

void CPoolObject::operator delete(void* block) noexcept {
    if (block != nullptr) ExFreePool(block);
}

void CPoolObject::operator delete(void* block, POOL_TYPE, ULONG) noexcept { operator delete(block); }
