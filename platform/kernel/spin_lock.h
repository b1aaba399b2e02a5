#pragma once
// Spin locks. Acquiring raises to DISPATCH_LEVEL (the AtDpcLevel forms
// require it already); releasing restores the level given. They are not
// recursive: a second acquisition by the thread that holds the lock would
// spin for ever on Windows and fails loudly here, as does a release by a
// thread that does not hold it. A lock held past the machine's hold limit
// stops the machine when it is released (dispatch_watchdog.h).
#include "platform/base/windows_types.h"
#include "platform/kernel/irql.h"

using KSPIN_LOCK = ULONG_PTR;
using PKSPIN_LOCK = KSPIN_LOCK*;

struct KSPIN_LOCK_QUEUE {
    KSPIN_LOCK_QUEUE* Next;
    PKSPIN_LOCK Lock;
};

struct KLOCK_QUEUE_HANDLE {
    KSPIN_LOCK_QUEUE LockQueue;
    KIRQL OldIrql;
};
using PKLOCK_QUEUE_HANDLE = KLOCK_QUEUE_HANDLE*;

VOID KeInitializeSpinLock(PKSPIN_LOCK spinLock);
VOID KeAcquireSpinLock(PKSPIN_LOCK spinLock, PKIRQL oldIrql);
KIRQL KeAcquireSpinLockRaiseToDpc(PKSPIN_LOCK spinLock);
VOID KeReleaseSpinLock(PKSPIN_LOCK spinLock, KIRQL newIrql);
VOID KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK spinLock);
VOID KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK spinLock);

VOID KeAcquireInStackQueuedSpinLock(PKSPIN_LOCK spinLock, PKLOCK_QUEUE_HANDLE lockHandle);
VOID KeReleaseInStackQueuedSpinLock(PKLOCK_QUEUE_HANDLE lockHandle);
VOID KeAcquireInStackQueuedSpinLockAtDpcLevel(PKSPIN_LOCK spinLock, PKLOCK_QUEUE_HANDLE lockHandle);
VOID KeReleaseInStackQueuedSpinLockFromDpcLevel(PKLOCK_QUEUE_HANDLE lockHandle);
