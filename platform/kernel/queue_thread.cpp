#include "platform/kernel/queue_thread.h"

#include <algorithm>
#include <string>

#include "platform/kernel/code_address.h"
#include "platform/kernel/dispatch_watch.h"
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
                         QueueOrder contendedOrder, std::optional<unsigned> processor)
    : machine_(machine), clock_(machine.Get<Clock>()), irql_(irql), name_(name), takeLocked_(std::move(takeLocked)),
      order_(clock_.Contended() ? contendedOrder : QueueOrder::InOrder), processor_(processor) {
    InitializeListHead(&queue_);
    std::unique_lock lock(clock_.DispatcherLock());
    clock_.NoteQueueThreadLocked();
    const unsigned count = processor_ ? 1 : clock_.Processors();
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
    if (processor_) clock_.Occupancy().StopWaiting(*processor_);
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
        for (const auto& [entry, queued] : sequenceOf_)
            clock_.DpcLeavesQueueLocked(queued.queuedAt, processor_.value_or(0));
    sequenceOf_.clear();
    WakeFlushesLocked();
}

void QueueThread::InsertTailLocked(PLIST_ENTRY entry) {
    InsertTailList(&queue_, entry);
    const Ticks queuedAt = TellsClock() ? clock_.DpcWaitsLocked(processor_.value_or(0)) : 0;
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
        clock_.DpcLeavesQueueLocked(queued->queuedAt, processor_.value_or(0));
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
    DispatchWatch& watch = machine_.Get<DispatchWatch>();
    ProcessorTimeMeter ran;
    ran.Start();
    watch.DpcBegins(processor_.value_or(0), reinterpret_cast<const void*>(work.routine), ran.ProcessorAtStart());
    work();
    // Judged before its stretch ends: the watch's looks at it tell a runaway from a stall.
    machine_.Watchdog().DpcReturned(reinterpret_cast<const void*>(work.routine), ran);
    watch.Ends();
}

bool QueueThread::ProcessorHeldLocked() const { return processor_ && clock_.Occupancy().Busy(*processor_); }

void QueueThread::WaitForProcessorLocked(std::unique_lock<std::mutex>& lock) {
    const int64_t limit = machine_.Watchdog().DpcLimit().count();
    lock.unlock();
    const std::optional<int64_t> spun = clock_.Occupancy().WaitUntilFree(*processor_, limit);
    lock.lock();
    if (!spun || stopping_ || IsListEmpty(&queue_)) return;
    const QueuedCall waiting = takeLocked_(queue_.Flink);
    const std::string routine = DescribeCodeAddress(reinterpret_cast<const void*>(waiting.routine));
    Fail("processor %u: a thread at DISPATCH_LEVEL on it spent %.1f ms of processor time while the DPC routine %s, "
         "queued on that processor, waited for it to lower its IRQL; a thread that waits at DISPATCH_LEVEL for a DPC "
         "of its own processor hangs it (the single-DPC limit is %.1f ms)",
         *processor_, static_cast<double>(*spun) / 1e6, routine.c_str(), static_cast<double>(limit) / 1e6);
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
    // Another thread holds the processor at DISPATCH_LEVEL: its thread waits
    // for it, and the mover for its thread.
    if (ProcessorHeldLocked()) {
        WakeAWorkerLocked();
        return false;
    }
    Ticks queuedAt = 0;
    const QueuedCall work = TakeNextLocked(nullptr, queuedAt);
    lock.unlock();
    {
        ThreadState& self = CurrentThreadState();
        const KIRQL interrupted = tCurrentIrql;
        const bool wasDpcThread = self.runsDpcs;
        const unsigned wasOnProcessor = self.processor;
        self.runsDpcs = true;
        self.processor = processor_.value_or(0);
        SetCurrentIrql(irql_);
        {
            UserHandlesScope noProcess(nullptr);
            RunMeasured(work);
        }
        CheckReturnedIrql();
        SetCurrentIrql(interrupted);
        self.runsDpcs = wasDpcThread;
        self.processor = wasOnProcessor;
    }
    lock.lock();
    return true;
}

void QueueThread::Run(Worker& worker) {
    MachineScope scope(machine_);
    ThreadState& self = CurrentThreadState();
    KIRQL passive;
    self.runsDpcs = irql_ >= DISPATCH_LEVEL;
    self.processor = processor_.value_or(0);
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
        if (ProcessorHeldLocked()) {
            WaitForProcessorLocked(lock);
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
        const Ticks startedAt = TellsClock() ? clock_.DpcStartsLocked(queuedAt, processor_.value_or(0)) : 0;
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
