#pragma once
// An array in a tagged pool block, owned: freed on reset, on replacement and
// on destruction. Sizes are computed in 64 bits, so an outside count can never
// wrap into a short block.
#include <cstring>
#include <limits>
#include <utility>

#include "platform/kernel/pool.h"

template <typename T>
class PoolArray {
public:
    PoolArray() = default;
    ~PoolArray() { Reset(); }
    PoolArray(const PoolArray&) = delete;
    PoolArray& operator=(const PoolArray&) = delete;

    // A fresh zeroed array of `count` elements in place of the old one; false
    // (old contents kept) when the pool has no block for it. Count 0 empties.
    bool Allocate(POOL_TYPE poolType, ULONG tag, ULONGLONG count) {
        if (count == 0) {
            Reset();
            return true;
        }
        if (count > std::numeric_limits<SIZE_T>::max() / sizeof(T)) return false;
        const SIZE_T bytes = static_cast<SIZE_T>(count * sizeof(T));
        void* block = ExAllocatePoolWithTag(poolType, bytes, tag);
        if (block == nullptr) return false;
        std::memset(block, 0, bytes);
        Reset();
        data_ = static_cast<T*>(block);
        tag_ = tag;
        return true;
    }
    // As Allocate, then the first `count` elements copied from `source`.
    bool AllocateCopy(POOL_TYPE poolType, ULONG tag, ULONGLONG count, const T* source) {
        if (!Allocate(poolType, tag, count)) return false;
        if (count != 0) std::memcpy(data_, source, static_cast<SIZE_T>(count * sizeof(T)));
        return true;
    }
    void Reset() {
        if (data_ != nullptr) ExFreePoolWithTag(data_, tag_);
        data_ = nullptr;
    }
    void Swap(PoolArray& other) {
        std::swap(data_, other.data_);
        std::swap(tag_, other.tag_);
    }

    T* Get() const { return data_; }
    T& operator[](ULONGLONG index) const { return data_[index]; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    T* data_ = nullptr;
    ULONG tag_ = 0;
};
