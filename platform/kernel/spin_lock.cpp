#include "platform/kernel/spin_lock.h"

#include <atomic>
#include <thread>

#include "platform/kernel/dispatch_watch.h"
#include "platform/kernel/dispatch_watchdog.h"
#include "platform/kernel/irql_state.h"
#include "platform/kernel/kernel_failure.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/thread_state.h"

// Every check a misuse needs stays, and the uncontended pair costs little
// more than the hardware's: one locked exchange to acquire, one store to
// release, and a host clock read at each end for the hold limit. The IRQL is
// read and set in place, without a call per check.

namespace {

using kernel::tCurrentIrql;

// A held lock holds an address private to its owner's thread (a plain
// thread-local: no guard to pass, unlike the thread's kernel state).
thread_local constinit char tOwnerMark = 0;
KSPIN_LOCK OwnerToken() { return reinterpret_cast<KSPIN_LOCK>(&tOwnerMark); }

// The locks this thread holds, innermost last, each with where it was taken
// and since when, for the hold limit. Deeper nesting than this goes unmeasured.
struct HeldSpinLock {
    PKSPIN_LOCK lock = nullptr;
    const void* acquiredBy = nullptr;
    kernel::ProcessorTimeMeter held;
};
constexpr int kMeasuredSpinLockDepth = 8;
thread_local constinit struct {
    HeldSpinLock locks[kMeasuredSpinLockDepth] = {};
    int depth = 0;
    int unmeasured = 0;
} tHeldSpinLocks;

// A thread outside DPCs that holds spin locks is watched from its first
// until it releases its last (a DPC's routine is watched whole).
kernel::DispatchWatch* WatchOfHolder() {
    kernel::Machine* machine = kernel::CurrentMachineOrNull();
    if (machine == nullptr || kernel::CurrentThreadState().runsDpcs) return nullptr;
    return &machine->Get<kernel::DispatchWatch>();
}

// The first lock is always measured, and its stretch begins where its hold does.
void StartsHolding(PKSPIN_LOCK spinLock, const void* acquiredBy) {
    if (tHeldSpinLocks.depth == kMeasuredSpinLockDepth) {
        ++tHeldSpinLocks.unmeasured;
        return;
    }
    const bool first = tHeldSpinLocks.depth + tHeldSpinLocks.unmeasured == 0;
    HeldSpinLock& held = tHeldSpinLocks.locks[tHeldSpinLocks.depth++];
    held.lock = spinLock;
    held.acquiredBy = acquiredBy;
    held.held.Start();
    if (!first) return;
    if (kernel::DispatchWatch* watch = WatchOfHolder()) watch->HoldBegins(acquiredBy, held.held.ProcessorAtStart());
}

void StopsWatching() {
    if (tHeldSpinLocks.depth + tHeldSpinLocks.unmeasured != 0) return;
    if (kernel::DispatchWatch* watch = WatchOfHolder()) watch->Ends();
}

// Locks may be released in any order. A thread's whole hold is judged
// before its stretch ends, at its last release: the watch's looks at it tell
// a runaway from a stall.
void StopsHolding(PKSPIN_LOCK spinLock) {
    for (int i = tHeldSpinLocks.depth - 1; i >= 0; --i) {
        if (tHeldSpinLocks.locks[i].lock != spinLock) continue;
        const HeldSpinLock held = tHeldSpinLocks.locks[i];
        for (int j = i + 1; j < tHeldSpinLocks.depth; ++j) tHeldSpinLocks.locks[j - 1] = tHeldSpinLocks.locks[j];
        --tHeldSpinLocks.depth;
        if (kernel::Machine* machine = kernel::CurrentMachineOrNull()) {
            const bool endsHold = tHeldSpinLocks.depth + tHeldSpinLocks.unmeasured == 0 &&
                                  !kernel::CurrentThreadState().runsDpcs;
            machine->Watchdog().SpinLockReleased(spinLock, held.acquiredBy, held.held, endsHold);
        }
        StopsWatching();
        return;
    }
    if (tHeldSpinLocks.unmeasured > 0) --tHeldSpinLocks.unmeasured;
    StopsWatching();
}

void Acquire(PKSPIN_LOCK spinLock, const void* acquiredBy) {
    const KSPIN_LOCK me = OwnerToken();
    std::atomic_ref<KSPIN_LOCK> word(*spinLock);
    for (int spins = 0;; ++spins) {
        KSPIN_LOCK expected = 0;
        if (word.compare_exchange_weak(expected, me, std::memory_order_acquire, std::memory_order_relaxed)) {
            if (spins > 0) kernel::SpinForLockEnds();
            StartsHolding(spinLock, acquiredBy);
            return;
        }
        if (expected == me) kernel::Fail("spin lock %p acquired twice by the thread that holds it: a deadlock", static_cast<void*>(spinLock));
        if (spins == 0) kernel::SpinForLockBegins();
        // Host threads may share few cores: let the holder run.
        if (spins > 64) std::this_thread::yield();
    }
}

void CheckHeldByMe(PKSPIN_LOCK spinLock) {
    if (std::atomic_ref<KSPIN_LOCK>(*spinLock).load(std::memory_order_relaxed) != OwnerToken())
        kernel::Fail("spin lock %p released by a thread that does not hold it", static_cast<void*>(spinLock));
}

// Only the holder changes a held lock's word, so once CheckHeldByMe saw this
// thread's token a release store frees it (a locked instruction would also
// wait for the holder's stores to drain).
void Release(PKSPIN_LOCK spinLock) {
    std::atomic_ref<KSPIN_LOCK>(*spinLock).store(0, std::memory_order_release);
    StopsHolding(spinLock);
}

void AcquireRaising(PKSPIN_LOCK spinLock, PKIRQL oldIrql, const void* acquiredBy) {
    const KIRQL old = tCurrentIrql;
    if (old > DISPATCH_LEVEL)
        kernel::Fail("KeAcquireSpinLock called at IRQL %u; it allows at most %u", old, DISPATCH_LEVEL);
    *oldIrql = old;
    kernel::SetCurrentIrql(DISPATCH_LEVEL);
    Acquire(spinLock, acquiredBy);
}

void AcquireAtDpcLevel(PKSPIN_LOCK spinLock, const void* acquiredBy) {
    if (tCurrentIrql < DISPATCH_LEVEL)
        kernel::Fail("KeAcquireSpinLockAtDpcLevel called at IRQL %u; it needs at least %u", tCurrentIrql,
                     DISPATCH_LEVEL);
    Acquire(spinLock, acquiredBy);
}

// A lock is held at DISPATCH_LEVEL; released at another IRQL, its holder
// changed the IRQL under it (lowered it, or left a raise unbalanced).
void CheckHeldIrql(const char* caller) {
    if (tCurrentIrql != DISPATCH_LEVEL)
        kernel::Fail("%s at IRQL %u: a spin lock is released at the DISPATCH_LEVEL it was acquired at", caller,
                     tCurrentIrql);
}

}  // namespace

VOID KeInitializeSpinLock(PKSPIN_LOCK spinLock) { std::atomic_ref<KSPIN_LOCK>(*spinLock).store(0); }

VOID KeAcquireSpinLock(PKSPIN_LOCK spinLock, PKIRQL oldIrql) {
    AcquireRaising(spinLock, oldIrql, __builtin_return_address(0));
}

KIRQL KeAcquireSpinLockRaiseToDpc(PKSPIN_LOCK spinLock) {
    KIRQL old;
    AcquireRaising(spinLock, &old, __builtin_return_address(0));
    return old;
}

VOID KeReleaseSpinLock(PKSPIN_LOCK spinLock, KIRQL newIrql) {
    CheckHeldByMe(spinLock);
    CheckHeldIrql("KeReleaseSpinLock");
    if (newIrql > DISPATCH_LEVEL) kernel::Fail("KeReleaseSpinLock to IRQL %u, above DISPATCH_LEVEL", newIrql);
    Release(spinLock);
    kernel::SetCurrentIrql(newIrql);
}

VOID KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK spinLock) { AcquireAtDpcLevel(spinLock, __builtin_return_address(0)); }

VOID KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK spinLock) {
    CheckHeldByMe(spinLock);
    CheckHeldIrql("KeReleaseSpinLockFromDpcLevel");
    Release(spinLock);
}

VOID KeAcquireInStackQueuedSpinLock(PKSPIN_LOCK spinLock, PKLOCK_QUEUE_HANDLE lockHandle) {
    lockHandle->LockQueue = KSPIN_LOCK_QUEUE{.Next = nullptr, .Lock = spinLock};
    AcquireRaising(spinLock, &lockHandle->OldIrql, __builtin_return_address(0));
}

VOID KeReleaseInStackQueuedSpinLock(PKLOCK_QUEUE_HANDLE lockHandle) {
    KeReleaseSpinLock(lockHandle->LockQueue.Lock, lockHandle->OldIrql);
}

VOID KeAcquireInStackQueuedSpinLockAtDpcLevel(PKSPIN_LOCK spinLock, PKLOCK_QUEUE_HANDLE lockHandle) {
    lockHandle->LockQueue = KSPIN_LOCK_QUEUE{.Next = nullptr, .Lock = spinLock};
    lockHandle->OldIrql = tCurrentIrql;
    AcquireAtDpcLevel(spinLock, __builtin_return_address(0));
}

VOID KeReleaseInStackQueuedSpinLockFromDpcLevel(PKLOCK_QUEUE_HANDLE lockHandle) {
    KeReleaseSpinLockFromDpcLevel(lockHandle->LockQueue.Lock);
}
