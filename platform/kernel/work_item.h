#pragma once
// Work items: routines queued from DISPATCH_LEVEL or below to run later at
// PASSIVE_LEVEL on the machine's work-queue threads (one per queue, so items
// of one queue run one at a time, in order). The item is no longer queued
// once its routine starts, so the routine may queue it again or free it.
#include "platform/base/windows_types.h"
#include "platform/kernel/device_object_fwd.h"

enum WORK_QUEUE_TYPE { CriticalWorkQueue = 0, DelayedWorkQueue = 1, HyperCriticalWorkQueue = 2 };

struct IO_WORKITEM;
using PIO_WORKITEM = IO_WORKITEM*;
using PIO_WORKITEM_ROUTINE = VOID (*)(PDEVICE_OBJECT deviceObject, PVOID context);

// A pool block (tag 'IoWk'); null when the pool has none.
PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT deviceObject);
// Queuing an item that is already queued fails loudly.
VOID IoQueueWorkItem(PIO_WORKITEM ioWorkItem, PIO_WORKITEM_ROUTINE workerRoutine, WORK_QUEUE_TYPE queueType,
                     PVOID context);
// Freeing a queued item fails loudly.
VOID IoFreeWorkItem(PIO_WORKITEM ioWorkItem);
