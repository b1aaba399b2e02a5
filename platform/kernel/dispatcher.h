#pragma once
// Dispatcher objects and waits: events, mutexes and the waits on them (timers
// and threads are waitable too, see timer.h and system_thread.h). All of a
// machine's dispatcher objects share one lock, the machine clock's, so waits
// on several objects and timed waits are exact; see clock.h for virtual time.
#include "platform/base/ntstatus.h"
#include "platform/base/windows_types.h"
#include "platform/kernel/list_entry.h"

using KPRIORITY = LONG;
using KPROCESSOR_MODE = CHAR;
constexpr KPROCESSOR_MODE KernelMode = 0;
constexpr KPROCESSOR_MODE UserMode = 1;

enum KWAIT_REASON { Executive = 0, FreePage, PageIn, PoolAllocation, DelayExecution, Suspended, UserRequest };
enum WAIT_TYPE { WaitAll = 0, WaitAny = 1 };
enum EVENT_TYPE { NotificationEvent = 0, SynchronizationEvent = 1 };

constexpr ULONG THREAD_WAIT_OBJECTS = 3;
constexpr ULONG MAXIMUM_WAIT_OBJECTS = 64;
constexpr KPRIORITY IO_NO_INCREMENT = 0;

// Type codes of DISPATCHER_HEADER::Type.
enum : UCHAR {
    EventNotificationObject = 0,
    EventSynchronizationObject = 1,
    MutantObject = 2,
    ThreadObject = 6,
    TimerNotificationObject = 8,
    TimerSynchronizationObject = 9,
};

// First member of every waitable object. WaitListHead is null and
// Initialised 0 until the object is initialised, so a wait on (or a set of)
// a zero-filled object is caught. An event's SignalState also carries a bit
// that tells whether a wait is linked on it, so that setting an event nobody
// waits on takes no lock (the dispatcher's own business: KeReadStateEvent
// answers the state alone).
struct DISPATCHER_HEADER {
    UCHAR Type;
    UCHAR Initialised;
    UCHAR Reserved[2];
    LONG SignalState;
    LIST_ENTRY WaitListHead;
};

struct KEVENT {
    DISPATCHER_HEADER Header;
};
using PKEVENT = KEVENT*;
using PRKEVENT = KEVENT*;

// SignalState 1 when free, 1 - n when its owner holds it n times.
struct KMUTEX {
    DISPATCHER_HEADER Header;
    PVOID OwnerThread;
};
using PKMUTEX = KMUTEX*;
using PRKMUTEX = KMUTEX*;

// Waits keep their own blocks; a caller's array is accepted and not used.
struct KWAIT_BLOCK {
    LIST_ENTRY WaitListEntry;
    PVOID Waiter;
    DISPATCHER_HEADER* Object;
    ULONG Index;
};
using PKWAIT_BLOCK = KWAIT_BLOCK*;

VOID KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state);
// Returns the previous state. Up to DISPATCH_LEVEL. With `wait` TRUE (and
// the same for KeReleaseMutex) the caller must call a Ke wait next: until
// then it runs at DISPATCH_LEVEL, as Windows keeps its dispatcher locked, so
// anything that needs a lower IRQL fails loudly; the wait lowers it again.
LONG KeSetEvent(PRKEVENT event, KPRIORITY increment, BOOLEAN wait);
VOID KeClearEvent(PRKEVENT event);
LONG KeResetEvent(PRKEVENT event);
LONG KeReadStateEvent(PRKEVENT event);

VOID KeInitializeMutex(PRKMUTEX mutex, ULONG level);
// Only its owner may release it; returns the previous state.
LONG KeReleaseMutex(PRKMUTEX mutex, BOOLEAN wait);
LONG KeReadStateMutex(PRKMUTEX mutex);

// Time-outs: null waits for ever; 0 only tests; negative is relative in
// 100 ns; positive is an absolute system time. Waiting with a time-out other
// than 0 needs IRQL <= APC_LEVEL, a zero time-out <= DISPATCH_LEVEL, and a
// mutex always <= APC_LEVEL.
NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON waitReason, KPROCESSOR_MODE waitMode, BOOLEAN alertable,
                               PLARGE_INTEGER timeout);
NTSTATUS KeWaitForMutexObject(PRKMUTEX mutex, KWAIT_REASON waitReason, KPROCESSOR_MODE waitMode, BOOLEAN alertable,
                              PLARGE_INTEGER timeout);
// WaitAny: STATUS_WAIT_0 + the lowest index signalled; WaitAll: STATUS_SUCCESS.
NTSTATUS KeWaitForMultipleObjects(ULONG count, PVOID objects[], WAIT_TYPE waitType, KWAIT_REASON waitReason,
                                  KPROCESSOR_MODE waitMode, BOOLEAN alertable, PLARGE_INTEGER timeout,
                                  PKWAIT_BLOCK waitBlockArray);
