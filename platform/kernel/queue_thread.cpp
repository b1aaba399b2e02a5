#include "platform/kernel/queue_thread.h"

#include "platform/kernel/kernel_failure.h"
#include "platform/kernel/machine.h"

namespace kernel {

QueueThread::QueueThread(Machine& machine, KIRQL irql, const char* name, TakeLocked takeLocked)
    : machine_(machine), clock_(machine.Get<Clock>()), irql_(irql), name_(name), takeLocked_(std::move(takeLocked)) {
    InitializeListHead(&queue_);
    std::unique_lock lock(clock_.DispatcherLock());
    clock_.AddRunningThreadLocked();
    thread_ = std::thread([this] { Run(); });
    // The thread's state must be known before anyone queues to it.
    started_.wait(lock, [this] { return threadState_ != nullptr; });
}

QueueThread::~QueueThread() {
    {
        std::lock_guard guard(clock_.DispatcherLock());
        stopping_ = true;
        wakeRequested_ = true;
        if (threadState_ != nullptr) clock_.WakeLocked(*threadState_);
    }
    thread_.join();
    // Entries still queued when the machine ends never run; unlink them and
    // let their owners' marks (a DPC's DpcData) fall back to "not queued", so
    // a later KeRemoveQueueDpc never walks into this freed queue.
    std::lock_guard guard(clock_.DispatcherLock());
    while (!IsListEmpty(&queue_)) takeLocked_(RemoveHeadList(&queue_));
}

void QueueThread::InsertTailLocked(PLIST_ENTRY entry) {
    InsertTailList(&queue_, entry);
    if (!wakeRequested_) {
        wakeRequested_ = true;
        clock_.WakeLocked(*threadState_);
    }
}

void QueueThread::Run() {
    MachineScope scope(machine_);
    ThreadState& self = CurrentThreadState();
    KIRQL passive;
    if (irql_ != PASSIVE_LEVEL) KeRaiseIrql(irql_, &passive);
    std::unique_lock lock(clock_.DispatcherLock());
    self.trackedBy = &clock_;
    threadState_ = &self;
    started_.notify_all();
    for (;;) {
        if (stopping_) break;
        if (IsListEmpty(&queue_)) {
            wakeRequested_ = false;
            clock_.BlockLocked(lock, self, wakeRequested_);
            continue;
        }
        std::function<void()> work = takeLocked_(RemoveHeadList(&queue_));
        lock.unlock();
        work();
        if (KeGetCurrentIrql() != irql_)
            Fail("a routine on the %s thread returned at IRQL %u instead of %u", name_, KeGetCurrentIrql(), irql_);
        if (self.mutexesHeld != 0) Fail("a routine on the %s thread returned holding a kernel mutex", name_);
        lock.lock();
    }
    clock_.ThreadEndsLocked(self);
}

}  // namespace kernel
