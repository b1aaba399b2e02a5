#include "platform/kernel/spin_lock.h"

#include <atomic>
#include <thread>

#include "platform/kernel/kernel_failure.h"
#include "platform/kernel/thread_state.h"

namespace {

// A held lock holds its owner's thread state address.
KSPIN_LOCK OwnerToken() { return reinterpret_cast<KSPIN_LOCK>(&kernel::CurrentThreadState()); }

void Acquire(PKSPIN_LOCK spinLock) {
    const KSPIN_LOCK me = OwnerToken();
    std::atomic_ref<KSPIN_LOCK> word(*spinLock);
    for (int spins = 0;; ++spins) {
        KSPIN_LOCK expected = 0;
        if (word.compare_exchange_weak(expected, me, std::memory_order_acquire, std::memory_order_relaxed)) return;
        if (expected == me) kernel::Fail("spin lock %p acquired twice by the thread that holds it: a deadlock", static_cast<void*>(spinLock));
        // Host threads may share few cores: let the holder run.
        if (spins > 64) std::this_thread::yield();
    }
}

void Release(PKSPIN_LOCK spinLock) {
    KSPIN_LOCK expected = OwnerToken();
    if (!std::atomic_ref<KSPIN_LOCK>(*spinLock).compare_exchange_strong(expected, 0, std::memory_order_release,
                                                                         std::memory_order_relaxed))
        kernel::Fail("spin lock %p released by a thread that does not hold it", static_cast<void*>(spinLock));
}

// A lock is held at DISPATCH_LEVEL; released at another IRQL, its holder
// changed the IRQL under it (lowered it, or left a raise unbalanced).
void CheckHeldIrql(const char* caller) {
    if (KeGetCurrentIrql() != DISPATCH_LEVEL)
        kernel::Fail("%s at IRQL %u: a spin lock is released at the DISPATCH_LEVEL it was acquired at", caller,
                     KeGetCurrentIrql());
}

void CheckHeldByMe(PKSPIN_LOCK spinLock) {
    if (std::atomic_ref<KSPIN_LOCK>(*spinLock).load(std::memory_order_relaxed) != OwnerToken())
        kernel::Fail("spin lock %p released by a thread that does not hold it", static_cast<void*>(spinLock));
}

}  // namespace

VOID KeInitializeSpinLock(PKSPIN_LOCK spinLock) { std::atomic_ref<KSPIN_LOCK>(*spinLock).store(0); }

VOID KeAcquireSpinLock(PKSPIN_LOCK spinLock, PKIRQL oldIrql) {
    kernel::AssertIrqlAtMost(DISPATCH_LEVEL, "KeAcquireSpinLock");
    KeRaiseIrql(DISPATCH_LEVEL, oldIrql);
    Acquire(spinLock);
}

KIRQL KeAcquireSpinLockRaiseToDpc(PKSPIN_LOCK spinLock) {
    KIRQL old;
    KeAcquireSpinLock(spinLock, &old);
    return old;
}

VOID KeReleaseSpinLock(PKSPIN_LOCK spinLock, KIRQL newIrql) {
    CheckHeldByMe(spinLock);
    CheckHeldIrql("KeReleaseSpinLock");
    if (newIrql > DISPATCH_LEVEL) kernel::Fail("KeReleaseSpinLock to IRQL %u, above DISPATCH_LEVEL", newIrql);
    Release(spinLock);
    KeLowerIrql(newIrql);
}

VOID KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK spinLock) {
    kernel::AssertIrqlAtLeast(DISPATCH_LEVEL, "KeAcquireSpinLockAtDpcLevel");
    Acquire(spinLock);
}

VOID KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK spinLock) {
    CheckHeldByMe(spinLock);
    CheckHeldIrql("KeReleaseSpinLockFromDpcLevel");
    Release(spinLock);
}

VOID KeAcquireInStackQueuedSpinLock(PKSPIN_LOCK spinLock, PKLOCK_QUEUE_HANDLE lockHandle) {
    lockHandle->LockQueue = KSPIN_LOCK_QUEUE{.Next = nullptr, .Lock = spinLock};
    KeAcquireSpinLock(spinLock, &lockHandle->OldIrql);
}

VOID KeReleaseInStackQueuedSpinLock(PKLOCK_QUEUE_HANDLE lockHandle) {
    KeReleaseSpinLock(lockHandle->LockQueue.Lock, lockHandle->OldIrql);
}

VOID KeAcquireInStackQueuedSpinLockAtDpcLevel(PKSPIN_LOCK spinLock, PKLOCK_QUEUE_HANDLE lockHandle) {
    lockHandle->LockQueue = KSPIN_LOCK_QUEUE{.Next = nullptr, .Lock = spinLock};
    lockHandle->OldIrql = KeGetCurrentIrql();
    KeAcquireSpinLockAtDpcLevel(spinLock);
}

VOID KeReleaseInStackQueuedSpinLockFromDpcLevel(PKLOCK_QUEUE_HANDLE lockHandle) {
    KeReleaseSpinLockFromDpcLevel(lockHandle->LockQueue.Lock);
}
