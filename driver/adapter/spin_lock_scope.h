#pragma once
// Holds a spin lock for one scope (raising to DISPATCH_LEVEL).
#include "platform/kernel/spin_lock.h"

class SpinLockScope {
public:
    explicit SpinLockScope(KSPIN_LOCK& lock) : lock_(lock) { KeAcquireSpinLock(&lock_, &oldIrql_); }
    ~SpinLockScope() { KeReleaseSpinLock(&lock_, oldIrql_); }
    SpinLockScope(const SpinLockScope&) = delete;
    SpinLockScope& operator=(const SpinLockScope&) = delete;

private:
    KSPIN_LOCK& lock_;
    KIRQL oldIrql_ = PASSIVE_LEVEL;
};
