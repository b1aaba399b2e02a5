#include "platform/kernel/work_item.h"

#include <new>

#include "platform/kernel/irql.h"
#include "platform/kernel/kernel_failure.h"
#include "platform/kernel/list_entry.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/queue_thread.h"

constexpr ULONG kWorkItemTag = kernel::PoolTag("IoWk");

struct IO_WORKITEM {
    LIST_ENTRY Entry;
    PDEVICE_OBJECT DeviceObject;
    PIO_WORKITEM_ROUTINE Routine;
    PVOID Context;
    BOOLEAN Queued;
    const void* Owner;  // the driver the routine runs for (pool.h): the queuer's
};

namespace kernel {
namespace {

void InvokeWorkItem(const QueuedCall& call) {
    const auto routine = reinterpret_cast<PIO_WORKITEM_ROUTINE>(call.routine);
    routine(static_cast<PDEVICE_OBJECT>(call.arguments[0]), call.arguments[1]);
}

QueuedCall TakeWorkItemLocked(PLIST_ENTRY entry) {
    IO_WORKITEM* item = CONTAINING_RECORD(entry, IO_WORKITEM, Entry);
    item->Queued = FALSE;
    return QueuedCall{.invoke = &InvokeWorkItem,
                      .routine = reinterpret_cast<void (*)()>(item->Routine),
                      .arguments = {item->DeviceObject, item->Context, nullptr, nullptr},
                      .owner = item->Owner};
}

class WorkQueues {
public:
    explicit WorkQueues(Machine& machine)
        : critical_(machine, PASSIVE_LEVEL, "critical work queue", &TakeWorkItemLocked, QueueOrder::Any),
          delayed_(machine, PASSIVE_LEVEL, "delayed work queue", &TakeWorkItemLocked, QueueOrder::Any) {}

    QueueThread& For(WORK_QUEUE_TYPE type) { return type == DelayedWorkQueue ? delayed_ : critical_; }

private:
    QueueThread critical_;
    QueueThread delayed_;
};

}  // namespace
}  // namespace kernel

PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT deviceObject) {
    void* block = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(IO_WORKITEM), kWorkItemTag);
    if (block == nullptr) return nullptr;
    return new (block) IO_WORKITEM{.Entry = {}, .DeviceObject = deviceObject, .Routine = nullptr, .Context = nullptr,
                                   .Queued = FALSE, .Owner = nullptr};
}

VOID IoQueueWorkItem(PIO_WORKITEM ioWorkItem, PIO_WORKITEM_ROUTINE workerRoutine, WORK_QUEUE_TYPE queueType,
                     PVOID context) {
    kernel::AssertIrqlAtMost(DISPATCH_LEVEL, "IoQueueWorkItem");
    kernel::QueueThread& queue = kernel::CurrentMachine().Get<kernel::WorkQueues>().For(queueType);
    std::lock_guard guard(queue.MachineClock().DispatcherLock());
    if (ioWorkItem->Queued) kernel::Fail("IoQueueWorkItem on a work item that is already queued");
    ioWorkItem->Routine = workerRoutine;
    ioWorkItem->Context = context;
    ioWorkItem->Queued = TRUE;
    ioWorkItem->Owner = kernel::CurrentPoolOwner();
    queue.InsertTailLocked(&ioWorkItem->Entry);
}

VOID IoFreeWorkItem(PIO_WORKITEM ioWorkItem) {
    {
        std::lock_guard guard(kernel::CurrentMachine().Get<kernel::Clock>().DispatcherLock());
        if (ioWorkItem->Queued) kernel::Fail("IoFreeWorkItem on a work item that is still queued");
    }
    ExFreePoolWithTag(ioWorkItem, kWorkItemTag);
}
