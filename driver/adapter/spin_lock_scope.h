#pragma once
// Holds a spin lock for one scope: SpinLockScope raises to DISPATCH_LEVEL,
// DpcSpinLockScope is for code that runs there already (data-path callbacks
// under their engine's lock) and leaves the IRQL alone.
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

class DpcSpinLockScope {
public:
    explicit DpcSpinLockScope(KSPIN_LOCK& lock) : lock_(lock) { KeAcquireSpinLockAtDpcLevel(&lock_); }
    ~DpcSpinLockScope() { KeReleaseSpinLockFromDpcLevel(&lock_); }
    DpcSpinLockScope(const DpcSpinLockScope&) = delete;
    DpcSpinLockScope& operator=(const DpcSpinLockScope&) = delete;

private:
    KSPIN_LOCK& lock_;
};
