#pragma once
// Interlocked operations on plain LONG, LONG64 and pointer fields, as the
// driver's reference counts, flags and state words use them. Each is a full
// barrier; the add, or and and forms return the value before the change,
// increment and decrement the value after it.
#include <atomic>

#include "platform/base/windows_types.h"

namespace kernel {
template <typename T>
std::atomic_ref<T> Interlocked(volatile T* target) {
    return std::atomic_ref<T>(*const_cast<T*>(target));
}
}  // namespace kernel

inline LONG InterlockedIncrement(LONG volatile* addend) { return kernel::Interlocked(addend).fetch_add(1) + 1; }
inline LONG InterlockedDecrement(LONG volatile* addend) { return kernel::Interlocked(addend).fetch_sub(1) - 1; }
inline LONG InterlockedExchange(LONG volatile* target, LONG value) { return kernel::Interlocked(target).exchange(value); }
inline LONG InterlockedExchangeAdd(LONG volatile* addend, LONG value) {
    return kernel::Interlocked(addend).fetch_add(value);
}
inline LONG InterlockedCompareExchange(LONG volatile* destination, LONG exchange, LONG comparand) {
    kernel::Interlocked(destination).compare_exchange_strong(comparand, exchange);
    return comparand;
}
inline LONG InterlockedOr(LONG volatile* destination, LONG value) {
    return kernel::Interlocked(destination).fetch_or(value);
}
inline LONG InterlockedAnd(LONG volatile* destination, LONG value) {
    return kernel::Interlocked(destination).fetch_and(value);
}

inline LONG64 InterlockedIncrement64(LONG64 volatile* addend) { return kernel::Interlocked(addend).fetch_add(1) + 1; }
inline LONG64 InterlockedDecrement64(LONG64 volatile* addend) { return kernel::Interlocked(addend).fetch_sub(1) - 1; }
inline LONG64 InterlockedExchange64(LONG64 volatile* target, LONG64 value) {
    return kernel::Interlocked(target).exchange(value);
}
inline LONG64 InterlockedExchangeAdd64(LONG64 volatile* addend, LONG64 value) {
    return kernel::Interlocked(addend).fetch_add(value);
}
inline LONG64 InterlockedCompareExchange64(LONG64 volatile* destination, LONG64 exchange, LONG64 comparand) {
    kernel::Interlocked(destination).compare_exchange_strong(comparand, exchange);
    return comparand;
}

inline PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
    return kernel::Interlocked(target).exchange(value);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* destination, PVOID exchange, PVOID comparand) {
    kernel::Interlocked(destination).compare_exchange_strong(comparand, exchange);
    return comparand;
}

// Ordered plain accesses of a 32-bit word shared with another processor or
// with user mode (a ring's position beside the ring it describes): the
// release store publishes every write made before it; an acquire load that
// reads it sees them.
inline VOID WriteULongRelease(ULONG volatile* destination, ULONG value) {
    kernel::Interlocked(destination).store(value, std::memory_order_release);
}
inline ULONG ReadULongAcquire(ULONG const volatile* source) {
    return kernel::Interlocked(const_cast<ULONG volatile*>(source)).load(std::memory_order_acquire);
}
