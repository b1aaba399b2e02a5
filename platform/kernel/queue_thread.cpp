#include "platform/kernel/queue_thread.h"

#include <algorithm>

#include "platform/kernel/dispatch_watchdog.h"
#include "platform/kernel/irql_state.h"
#include "platform/kernel/kernel_failure.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/object_manager.h"
#include "platform/kernel/pool.h"

namespace kernel {

void QueuedCall::operator()() const {
    PoolOwnerScope runsFor(owner);
    invoke(*this);
}

QueueThread::QueueThread(Machine& machine, KIRQL irql, const char* name, TakeLocked takeLocked,
                         QueueOrder contendedOrder)
    : machine_(machine), clock_(machine.Get<Clock>()), irql_(irql), name_(name), takeLocked_(std::move(takeLocked)),
      order_(clock_.Contended() ? contendedOrder : QueueOrder::InOrder) {
    InitializeListHead(&queue_);
    std::unique_lock lock(clock_.DispatcherLock());
    clock_.NoteQueueThreadLocked();
    const unsigned count = clock_.Processors();
    for (unsigned i = 0; i < count; ++i) {
        workers_.push_back(std::make_unique<Worker>());
        Worker& worker = *workers_.back();
        clock_.AddRunningThreadLocked();
        worker.thread = std::thread([this, &worker] { Run(worker); });
    }
    // Every thread's state must be known before anyone queues to it.
    started_.wait(lock, [this, count] { return startedWorkers_ == count; });
}

QueueThread::~QueueThread() {
    {
        std::lock_guard guard(clock_.DispatcherLock());
        stopping_ = true;
        for (auto& worker : workers_) {
            worker->woken = true;
            clock_.WakeLocked(*worker->state);
        }
    }
    for (auto& worker : workers_) worker->thread.join();
    // Entries still queued when the machine ends never run; unlink them and
    // let their owners' marks (a DPC's DpcData) fall back to "not queued", so
    // a later KeRemoveQueueDpc never walks into this freed queue.
    std::lock_guard guard(clock_.DispatcherLock());
    while (!IsListEmpty(&queue_)) {
        const QueuedCall dropped = takeLocked_(RemoveHeadList(&queue_));
        if (dropped.drop != nullptr) dropped.drop(dropped);
    }
    if (TellsClock())
        for (const auto& [entry, queued] : sequenceOf_) clock_.DpcLeavesQueueLocked(queued.queuedAt);
    sequenceOf_.clear();
    WakeFlushesLocked();
}

void QueueThread::InsertTailLocked(PLIST_ENTRY entry) {
    InsertTailList(&queue_, entry);
    const Ticks queuedAt = TellsClock() ? clock_.DpcWaitsLocked() : 0;
    sequenceOf_.emplace_back(entry, Queued{.sequence = nextSequence_++, .queuedAt = queuedAt});
    if (inPlace_)
        clock_.InPlaceWorkQueuedLocked();
    else
        WakeAWorkerLocked();
}

void QueueThread::WakeAWorkerLocked() {
    for (auto& worker : workers_) {
        if (!worker->waiting || worker->woken) continue;
        worker->woken = true;
        clock_.WakeLocked(*worker->state);
        return;
    }
}

bool QueueThread::AWorkerIsAwakeLocked() const {
    return std::any_of(workers_.begin(), workers_.end(),
                       [](const auto& worker) { return !worker->waiting || worker->woken; });
}

void QueueThread::BeginInPlaceLocked() {
    if (workers_.size() != 1 || irql_ != DISPATCH_LEVEL)
        Fail("the %s queue cannot run its entries on the thread that moves time", name_);
    inPlace_ = true;
}

void QueueThread::EndInPlaceLocked() {
    inPlace_ = false;
    if (!IsListEmpty(&queue_)) WakeAWorkerLocked();
}

std::optional<QueueThread::Queued> QueueThread::ForgetQueuedLocked(PLIST_ENTRY entry) {
    auto found = std::find_if(sequenceOf_.begin(), sequenceOf_.end(), [entry](const auto& e) { return e.first == entry; });
    if (found == sequenceOf_.end()) return std::nullopt;
    const Queued queued = found->second;
    *found = sequenceOf_.back();
    sequenceOf_.pop_back();
    return queued;
}

void QueueThread::RemoveLocked(PLIST_ENTRY entry) {
    RemoveEntryList(entry);
    if (const auto queued = ForgetQueuedLocked(entry); queued && TellsClock())
        clock_.DpcLeavesQueueLocked(queued->queuedAt);
    WakeFlushesLocked();
}

bool QueueThread::FlushedLocked(uint64_t before) const {
    for (const auto& [entry, queued] : sequenceOf_)
        if (queued.sequence < before) return false;
    for (const auto& worker : workers_)
        if (worker->runningSequence != 0 && worker->runningSequence < before) return false;
    return true;
}

void QueueThread::WakeFlushesLocked() {
    for (Flush* flush : flushes_) {
        if (flush->done || (!stopping_ && !FlushedLocked(flush->before))) continue;
        flush->done = true;
        clock_.WakeLocked(*flush->thread);
    }
    std::erase_if(flushes_, [](const Flush* flush) { return flush->done; });
}

void QueueThread::FlushLocked(std::unique_lock<std::mutex>& lock) {
    Flush flush{.before = nextSequence_, .thread = &CurrentThreadState()};
    if (FlushedLocked(flush.before)) return;
    flushes_.push_back(&flush);
    clock_.BlockLocked(lock, *flush.thread, flush.done);
}

PLIST_ENTRY QueueThread::ChooseNextLocked() {
    if (order_ == QueueOrder::InOrder) return RemoveHeadList(&queue_);
    uint64_t length = 0;
    for (PLIST_ENTRY entry = queue_.Flink; entry != &queue_; entry = entry->Flink) ++length;
    PLIST_ENTRY chosen = queue_.Flink;
    for (uint64_t skip = clock_.DrawLocked(length); skip > 0; --skip) chosen = chosen->Flink;
    RemoveEntryList(chosen);
    return chosen;
}

QueuedCall QueueThread::TakeNextLocked(Worker* worker, Ticks& queuedAt) {
    PLIST_ENTRY entry = ChooseNextLocked();
    queuedAt = 0;
    if (const auto queued = ForgetQueuedLocked(entry)) {
        if (worker != nullptr) worker->runningSequence = queued->sequence;
        queuedAt = queued->queuedAt;
    }
    return takeLocked_(entry);
}

void QueueThread::RunMeasured(const QueuedCall& work) {
    if (!TellsClock()) {
        work();
        return;
    }
    ProcessorTimeMeter ran;
    ran.Start();
    work();
    machine_.Watchdog().DpcReturned(reinterpret_cast<const void*>(work.routine), ran);
}

void QueueThread::CheckReturnedIrql() const {
    if (KeGetCurrentIrql() != irql_)
        Fail("a routine on the %s thread returned at IRQL %u instead of %u", name_, KeGetCurrentIrql(), irql_);
}

// The mover was interrupted at its own IRQL, holding whatever it holds: the
// routine runs at DISPATCH_LEVEL as on the DPC thread, with no user process's
// handles, and the mover gets its own level back. (A routine at
// DISPATCH_LEVEL cannot take a kernel mutex, while the mover may be granted
// the one it waits for meanwhile: its count is not the routine's to check.)
bool QueueThread::RunOneInPlaceLocked(std::unique_lock<std::mutex>& lock) {
    if (!inPlace_ || IsListEmpty(&queue_) || AWorkerIsAwakeLocked()) return false;
    Ticks queuedAt = 0;
    const QueuedCall work = TakeNextLocked(nullptr, queuedAt);
    lock.unlock();
    {
        ThreadState& self = CurrentThreadState();
        const KIRQL interrupted = tCurrentIrql;
        const bool wasDpcThread = self.runsDpcs;
        self.runsDpcs = true;
        SetCurrentIrql(irql_);
        {
            UserHandlesScope noProcess(nullptr);
            RunMeasured(work);
        }
        CheckReturnedIrql();
        SetCurrentIrql(interrupted);
        self.runsDpcs = wasDpcThread;
    }
    lock.lock();
    return true;
}

void QueueThread::Run(Worker& worker) {
    MachineScope scope(machine_);
    ThreadState& self = CurrentThreadState();
    KIRQL passive;
    self.runsDpcs = irql_ >= DISPATCH_LEVEL;
    if (irql_ != PASSIVE_LEVEL) KeRaiseIrql(irql_, &passive);
    std::unique_lock lock(clock_.DispatcherLock());
    self.trackedBy = &clock_;
    worker.state = &self;
    ++startedWorkers_;
    started_.notify_all();
    for (;;) {
        if (stopping_) break;
        if (IsListEmpty(&queue_)) {
            worker.waiting = true;
            worker.woken = false;
            clock_.BlockLocked(lock, self, worker.woken);
            worker.waiting = false;
            continue;
        }
        Ticks queuedAt = 0;
        const QueuedCall work = TakeNextLocked(&worker, queuedAt);
        const unsigned jitter = TellsClock() ? clock_.DpcJitterMicrosecondsLocked() : 0;
        if (jitter != 0) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::microseconds(jitter));
            lock.lock();
        }
        const Ticks startedAt = TellsClock() ? clock_.DpcStartsLocked(queuedAt) : 0;
        lock.unlock();
        RunMeasured(work);
        CheckReturnedIrql();
        if (self.mutexesHeld != 0) Fail("a routine on the %s thread returned holding a kernel mutex", name_);
        lock.lock();
        if (TellsClock()) clock_.DpcEndsLocked(startedAt);
        worker.runningSequence = 0;
        if (!flushes_.empty()) WakeFlushesLocked();
    }
    clock_.ThreadEndsLocked(self);
}

}  // namespace kernel
