#pragma once
// The per-channel values of a switch or level node: count + 1 entries, so
// channels 0 to count inclusive are accepted. Single aligned loads and stores;
// no lock: a property request and the status thread may touch one channel at
// once, and each sees either the old value or the new one.
#include <atomic>

#include "driver/adapter/pool_array.h"
#include "platform/base/ntstatus.h"

template <typename T>
class ChannelValues {
public:
    // Zeroed storage for channelCount + 1 values; the old storage stays when
    // the pool has none.
    NTSTATUS Init(ULONG channelCount, POOL_TYPE poolType, ULONG tag) {
        if (!values_.Allocate(poolType, tag, static_cast<ULONGLONG>(channelCount) + 1))
            return STATUS_INSUFFICIENT_RESOURCES;
        channelCount_ = channelCount;
        return STATUS_SUCCESS;
    }
    NTSTATUS Get(ULONG channel, T* value) const {
        if (value == nullptr || !Accepts(channel)) return STATUS_INVALID_PARAMETER;
        *value = std::atomic_ref<T>(values_[channel]).load(std::memory_order_relaxed);
        return STATUS_SUCCESS;
    }
    NTSTATUS Set(ULONG channel, T value) {
        if (!Accepts(channel)) return STATUS_INVALID_PARAMETER;
        std::atomic_ref<T>(values_[channel]).store(value, std::memory_order_relaxed);
        return STATUS_SUCCESS;
    }
    // The real count, whatever a node reports for its stream.
    ULONG ChannelCount() const { return channelCount_; }
    bool Accepts(ULONG channel) const { return values_ && channel <= channelCount_; }
    T* Values() const { return values_.Get(); }

private:
    PoolArray<T> values_;
    ULONG channelCount_ = 0;
};
