#pragma once
// A kernel mutex (level 0) behind a small table of virtual operations. Only
// at PASSIVE_LEVEL or APC_LEVEL; the raised-IRQL variants report failure
// instead of acquiring. The owner may acquire it again (each acquisition is
// matched by one release), which the stream engines rely on.
#include "platform/kernel/dispatcher.h"

class CKernelMutex {
public:
    CKernelMutex();
    virtual ~CKernelMutex() = default;
    CKernelMutex(const CKernelMutex&) = delete;
    CKernelMutex& operator=(const CKernelMutex&) = delete;

    // The order of these operations is the table's order.
    // Waits without a time-out; true.
    virtual bool Acquire();
    // Not supported: false, nothing done.
    virtual bool AcquireAtRaisedIrql();
    virtual bool Release();
    // Not supported: false, nothing done.
    virtual bool ReleaseAtRaisedIrql();
    // True only when the mutex was obtained at once.
    virtual bool TryAcquire();
    // Releases what TryAcquire obtained; true.
    virtual bool ReleaseAfterTry();
    virtual ULONG Reserved7();
    virtual ULONG Reserved8();

private:
    KMUTEX mutex_;
};

// Holds a CKernelMutex for one scope.
class KernelMutexScope {
public:
    explicit KernelMutexScope(CKernelMutex& mutex) : mutex_(mutex) { mutex_.Acquire(); }
    ~KernelMutexScope() { mutex_.Release(); }
    KernelMutexScope(const KernelMutexScope&) = delete;
    KernelMutexScope& operator=(const KernelMutexScope&) = delete;

private:
    CKernelMutex& mutex_;
};
