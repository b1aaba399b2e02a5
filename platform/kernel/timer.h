#pragma once
// Kernel timers and DPCs on the machine clock. An expiring timer signals its
// waiters and queues its DPC; DPCs run one at a time on the machine's DPC
// thread at DISPATCH_LEVEL, in the order they were queued. In race-hunting
// time (clock.h) the machine has several processors, each with its own DPC
// queue and thread, and timers expire late, never early. A DPC runs on the
// processor it was queued on (a timer's on the one its expiry interrupted)
// unless KeSetTargetProcessorDpc sends it elsewhere, and not while another
// thread holds that processor at DISPATCH_LEVEL: a thread that spins there
// for it stops the machine (processor_occupancy.h), as does a routine that
// runs past the machine's single-DPC limit (dispatch_watchdog.h).
#include "platform/base/windows_types.h"
#include "platform/kernel/dispatcher.h"

struct KDPC;
using PKDPC = KDPC*;
using PRKDPC = KDPC*;
using PKDEFERRED_ROUTINE = VOID (*)(KDPC* dpc, PVOID deferredContext, PVOID systemArgument1,
                                    PVOID systemArgument2);

struct KDPC {
    UCHAR Type;
    UCHAR Importance;
    // 0: the processor that queues it; else 1 + the processor it is sent to.
    USHORT Number;
    // The emulation's own, in what is padding on Windows: which driver the
    // routine runs for (pool.h), as whoever initialised the DPC ran for; 0
    // for none, else a slot of the machine's table of owners.
    ULONG OwnerSlot;
    LIST_ENTRY DpcListEntry;
    PKDEFERRED_ROUTINE DeferredRoutine;
    PVOID DeferredContext;
    PVOID SystemArgument1;
    PVOID SystemArgument2;
    PVOID DpcData;  // non-null while queued
};
static_assert(sizeof(KDPC) == 64);

enum TIMER_TYPE { NotificationTimer = 0, SynchronizationTimer = 1 };

struct KTIMER {
    DISPATCHER_HEADER Header;
    ULARGE_INTEGER DueTime;  // interrupt time of the next expiry while set
    PKDPC Dpc;
    LONG Period;             // milliseconds, 0 for a one-shot timer
    ULONGLONG ClockEvent;    // the machine clock's event while set, else 0
};
using PKTIMER = KTIMER*;

VOID KeInitializeDpc(PRKDPC dpc, PKDEFERRED_ROUTINE deferredRoutine, PVOID deferredContext);
// FALSE when the DPC is already queued. Any IRQL.
BOOLEAN KeInsertQueueDpc(PRKDPC dpc, PVOID systemArgument1, PVOID systemArgument2);
// TRUE when the DPC was queued and is now removed; a DPC already running runs on.
BOOLEAN KeRemoveQueueDpc(PRKDPC dpc);
// Returns once every DPC queued before the call has run. PASSIVE_LEVEL.
VOID KeFlushQueuedDpcs();
// Every later queueing of the DPC goes to processor `number` (from 0); a
// number the machine lacks fails loudly. Any IRQL.
VOID KeSetTargetProcessorDpc(PRKDPC dpc, CCHAR number);
// The processor the caller runs on: fixed while it runs at DISPATCH_LEVEL,
// and in a DPC; below that the thread may move between calls.
ULONG KeGetCurrentProcessorNumber();
// The number of processors, and (when given) their set as a mask.
ULONG KeQueryActiveProcessorCount(PKAFFINITY activeProcessors);

VOID KeInitializeTimer(PKTIMER timer);
VOID KeInitializeTimerEx(PKTIMER timer, TIMER_TYPE type);
// Due time: negative is relative (100 ns), positive an absolute system time.
// Setting resets the timer to not signalled; TRUE when it was already set.
// The DPC gets the expiry's system time as its two system arguments
// (low and high part).
BOOLEAN KeSetTimer(PKTIMER timer, LARGE_INTEGER dueTime, PKDPC dpc);
BOOLEAN KeSetTimerEx(PKTIMER timer, LARGE_INTEGER dueTime, LONG periodMilliseconds, PKDPC dpc);
// TRUE when the timer was set. A DPC the timer already queued stays queued.
BOOLEAN KeCancelTimer(PKTIMER timer);
BOOLEAN KeReadStateTimer(PKTIMER timer);
