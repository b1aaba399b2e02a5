#include "platform/kernel/timer.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/kernel/dispatcher_internal.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel_failure.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/queue_thread.h"

namespace kernel {

// The machine's DPC queues, one per emulated processor, each drained by its
// own thread: a DPC runs on the processor it was queued on.
class DpcQueue {
public:
    explicit DpcQueue(Machine& machine) {
        Clock& clock = machine.Get<Clock>();
        for (unsigned processor = 0; processor < clock.Processors(); ++processor)
            processors_.push_back(std::make_unique<ProcessorQueue>(machine, *this, processor));
        std::lock_guard guard(clock.DispatcherLock());
        // Deterministic time has one processor, whose DPCs the mover may run.
        clock.SetDpcQueueLocked(this, &processors_.front()->thread);
    }
    ~DpcQueue() {
        std::lock_guard guard(MachineClock().DispatcherLock());
        MachineClock().SetDpcQueueLocked(nullptr, nullptr);
    }

    Clock& MachineClock() { return processors_.front()->thread.MachineClock(); }
    unsigned Processors() const { return static_cast<unsigned>(processors_.size()); }

    // On its target processor when it has one, else on the caller's.
    bool InsertLocked(PRKDPC dpc, PVOID argument1, PVOID argument2) {
        if (dpc->DpcData != nullptr) return false;
        const unsigned processor = dpc->Number != 0 ? dpc->Number - 1u : MachineClock().CurrentProcessorLocked();
        ProcessorQueue& queue = *processors_.at(processor);
        dpc->SystemArgument1 = argument1;
        dpc->SystemArgument2 = argument2;
        dpc->DpcData = &queue;
        queue.thread.InsertTailLocked(&dpc->DpcListEntry);
        return true;
    }

    static void RemoveLocked(PRKDPC dpc) {
        static_cast<ProcessorQueue*>(dpc->DpcData)->thread.RemoveLocked(&dpc->DpcListEntry);
        dpc->DpcData = nullptr;
    }

    // Every processor's DPCs queued before the call.
    void FlushLocked(std::unique_lock<std::mutex>& lock) {
        for (auto& processor : processors_) processor->thread.FlushLocked(lock);
    }

    // The drivers DPCs run for (pool.h), by slot: a KDPC has room for a
    // number, not a pointer. Drivers are few: past the table's end a DPC runs
    // for no one. 0 is no one.
    ULONG OwnerSlot(const void* owner) {
        if (owner == nullptr) return 0;
        std::lock_guard guard(ownersLock_);
        for (size_t i = 0; i < ownerCount_; ++i)
            if (owners_[i].load(std::memory_order_relaxed) == owner) return static_cast<ULONG>(i + 1);
        if (ownerCount_ == owners_.size()) return 0;
        owners_[ownerCount_].store(owner, std::memory_order_release);
        return static_cast<ULONG>(++ownerCount_);
    }
    const void* OwnerOf(ULONG slot) const {
        return slot == 0 || slot > owners_.size() ? nullptr : owners_[slot - 1].load(std::memory_order_acquire);
    }

private:
    // What a queued DPC's DpcData names.
    struct ProcessorQueue {
        ProcessorQueue(Machine& machine, DpcQueue& owner, unsigned processor)
            : queues(owner), thread(machine, DISPATCH_LEVEL, "DPC", &TakeLocked, QueueOrder::InOrder, processor) {}
        DpcQueue& queues;
        QueueThread thread;
    };

    static QueuedCall TakeLocked(PLIST_ENTRY entry) {
        KDPC* dpc = CONTAINING_RECORD(entry, KDPC, DpcListEntry);
        const void* owner = static_cast<ProcessorQueue*>(dpc->DpcData)->queues.OwnerOf(dpc->OwnerSlot);
        dpc->DpcData = nullptr;
        return QueuedCall{.invoke = &Invoke,
                          .routine = reinterpret_cast<void (*)()>(dpc->DeferredRoutine),
                          .arguments = {dpc, dpc->DeferredContext, dpc->SystemArgument1, dpc->SystemArgument2},
                          .owner = owner};
    }
    static void Invoke(const QueuedCall& call) {
        const auto routine = reinterpret_cast<PKDEFERRED_ROUTINE>(call.routine);
        routine(static_cast<KDPC*>(call.arguments[0]), call.arguments[1], call.arguments[2], call.arguments[3]);
    }

    std::mutex ownersLock_;
    size_t ownerCount_ = 0;
    std::array<std::atomic<const void*>, 64> owners_{};
    // Destroyed first: their threads may still look at the owners.
    std::vector<std::unique_ptr<ProcessorQueue>> processors_;
};

namespace {

constexpr UCHAR kDpcObjectType = 19;

// The slot of the driver the calling code runs for, in the machine's table.
ULONG DpcOwnerSlot() {
    const void* owner = CurrentPoolOwner();
    Machine* machine = CurrentMachineOrNull();
    return owner == nullptr || machine == nullptr ? 0 : machine->Get<DpcQueue>().OwnerSlot(owner);
}

void CheckDpc(PRKDPC dpc, const char* caller) {
    if (dpc == nullptr || dpc->Type != kDpcObjectType || dpc->DeferredRoutine == nullptr)
        Fail("%s on a DPC that was never initialised", caller);
}

void ArmLocked(Clock& clock, PKTIMER timer, Ticks due);
void RearmLocked(Clock& clock, PKTIMER timer, Ticks due);

void ExpireLocked(Clock& clock, PKTIMER timer, Ticks expiredAt) {
    timer->ClockEvent = 0;
    timer->Header.SignalState = 1;
    SignalObjectLocked(clock, &timer->Header);
    if (DpcQueue* dpcQueue = clock.DpcQueueLocked(); timer->Dpc != nullptr && dpcQueue != nullptr) {
        ULARGE_INTEGER systemTime;
        systemTime.QuadPart = static_cast<ULONGLONG>(clock.SystemTimeAtStart() + expiredAt);
        dpcQueue->InsertLocked(timer->Dpc, reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(systemTime.u.LowPart)),
                               reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(systemTime.u.HighPart)));
    }
    if (timer->Period > 0) RearmLocked(clock, timer, expiredAt + timer->Period * kTicksPerMillisecond);
}

// A periodic timer's next expiry keeps to its grid of nominal due times: one
// already past (a late expiry) expires at once, at its nominal time.
void RearmLocked(Clock& clock, PKTIMER timer, Ticks due) {
    if (due > clock.NowLocked()) {
        ArmLocked(clock, timer, due);
        return;
    }
    timer->DueTime.QuadPart = static_cast<ULONGLONG>(due);
    ExpireLocked(clock, timer, due);
}

void ArmLocked(Clock& clock, PKTIMER timer, Ticks due) {
    const Ticks now = clock.NowLocked();
    timer->DueTime.QuadPart = static_cast<ULONGLONG>(std::max(due, now));
    if (due <= now) {
        ExpireLocked(clock, timer, now);
        return;
    }
    // Late by the machine's timer lateness (none unless it hunts races);
    // the expiry keeps its nominal time, so a periodic timer does not drift.
    timer->ClockEvent = clock.ScheduleLocked(due + clock.TimerLatenessLocked(),
                                             [&clock, timer, due] { ExpireLocked(clock, timer, due); });
}

}  // namespace
}  // namespace kernel

VOID KeInitializeDpc(PRKDPC dpc, PKDEFERRED_ROUTINE deferredRoutine, PVOID deferredContext) {
    *dpc = KDPC{.Type = kernel::kDpcObjectType, .Importance = 1, .Number = 0,
                .OwnerSlot = kernel::DpcOwnerSlot(), .DpcListEntry = {},
                .DeferredRoutine = deferredRoutine, .DeferredContext = deferredContext, .SystemArgument1 = nullptr,
                .SystemArgument2 = nullptr, .DpcData = nullptr};
}

BOOLEAN KeInsertQueueDpc(PRKDPC dpc, PVOID systemArgument1, PVOID systemArgument2) {
    kernel::CheckDpc(dpc, "KeInsertQueueDpc");
    auto& queue = kernel::CurrentMachine().Get<kernel::DpcQueue>();
    std::lock_guard guard(queue.MachineClock().DispatcherLock());
    return queue.InsertLocked(dpc, systemArgument1, systemArgument2);
}

VOID KeSetTargetProcessorDpc(PRKDPC dpc, CCHAR number) {
    kernel::CheckDpc(dpc, "KeSetTargetProcessorDpc");
    const unsigned processors = kernel::CurrentMachine().Get<kernel::DpcQueue>().Processors();
    if (number < 0 || static_cast<unsigned>(number) >= processors)
        kernel::Fail("KeSetTargetProcessorDpc to processor %d; the machine has %u", number, processors);
    dpc->Number = static_cast<USHORT>(number + 1);
}

ULONG KeGetCurrentProcessorNumber() {
    kernel::Clock& clock = kernel::MachineClock();
    std::lock_guard guard(clock.DispatcherLock());
    return clock.CurrentProcessorLocked();
}

ULONG KeQueryActiveProcessorCount(PKAFFINITY activeProcessors) {
    const unsigned processors = kernel::MachineClock().Processors();
    if (activeProcessors != nullptr)
        *activeProcessors = processors >= 64 ? ~KAFFINITY{0} : (KAFFINITY{1} << processors) - 1;
    return processors;
}

BOOLEAN KeRemoveQueueDpc(PRKDPC dpc) {
    kernel::CheckDpc(dpc, "KeRemoveQueueDpc");
    std::lock_guard guard(kernel::MachineClock().DispatcherLock());
    if (dpc->DpcData == nullptr) return FALSE;
    kernel::DpcQueue::RemoveLocked(dpc);
    return TRUE;
}

namespace kernel {
namespace {

VOID SignalFlushed(KDPC*, PVOID context, PVOID, PVOID) { KeSetEvent(static_cast<PRKEVENT>(context), 0, FALSE); }

}  // namespace
}  // namespace kernel

VOID KeFlushQueuedDpcs() {
    kernel::AssertIrqlAtMost(PASSIVE_LEVEL, "KeFlushQueuedDpcs");
    if (kernel::MachineClock().Contended()) {
        // Several processors: a marker says nothing about the DPCs that run
        // beside it, so wait for every DPC queued before this call.
        auto& queue = kernel::CurrentMachine().Get<kernel::DpcQueue>();
        std::unique_lock lock(queue.MachineClock().DispatcherLock());
        queue.FlushLocked(lock);
        return;
    }
    // DPCs run one at a time in queue order, so a marker queued last runs
    // only after every DPC queued (or running) before it has returned.
    KEVENT flushed;
    KeInitializeEvent(&flushed, NotificationEvent, FALSE);
    KDPC marker;
    KeInitializeDpc(&marker, &kernel::SignalFlushed, &flushed);
    KeInsertQueueDpc(&marker, nullptr, nullptr);
    KeWaitForSingleObject(&flushed, Executive, KernelMode, FALSE, nullptr);
}

VOID KeInitializeTimer(PKTIMER timer) { KeInitializeTimerEx(timer, NotificationTimer); }

VOID KeInitializeTimerEx(PKTIMER timer, TIMER_TYPE type) {
    kernel::InitializeDispatcherHeader(
        &timer->Header, type == NotificationTimer ? TimerNotificationObject : TimerSynchronizationObject, 0);
    timer->DueTime.QuadPart = 0;
    timer->Dpc = nullptr;
    timer->Period = 0;
    timer->ClockEvent = 0;
}

BOOLEAN KeSetTimer(PKTIMER timer, LARGE_INTEGER dueTime, PKDPC dpc) { return KeSetTimerEx(timer, dueTime, 0, dpc); }

BOOLEAN KeSetTimerEx(PKTIMER timer, LARGE_INTEGER dueTime, LONG periodMilliseconds, PKDPC dpc) {
    kernel::AssertIrqlAtMost(DISPATCH_LEVEL, "KeSetTimerEx");
    if (timer->Header.WaitListHead.Flink == nullptr) kernel::Fail("KeSetTimerEx on a timer never initialised");
    if (periodMilliseconds < 0) kernel::Fail("KeSetTimerEx with a negative period");
    if (dpc != nullptr) kernel::CheckDpc(dpc, "KeSetTimerEx");
    // Made before the lock: creating the queue starts its thread under the lock.
    if (dpc != nullptr) kernel::CurrentMachine().Get<kernel::DpcQueue>();
    kernel::Clock& clock = kernel::MachineClock();
    std::lock_guard guard(clock.DispatcherLock());
    const bool wasSet = timer->ClockEvent != 0;
    if (wasSet) clock.CancelLocked(timer->ClockEvent);
    timer->ClockEvent = 0;
    timer->Header.SignalState = 0;
    timer->Dpc = dpc;
    timer->Period = periodMilliseconds;
    kernel::ArmLocked(clock, timer, *kernel::DeadlineLocked(clock, &dueTime));
    return wasSet;
}

BOOLEAN KeCancelTimer(PKTIMER timer) {
    kernel::AssertIrqlAtMost(DISPATCH_LEVEL, "KeCancelTimer");
    kernel::Clock& clock = kernel::MachineClock();
    std::lock_guard guard(clock.DispatcherLock());
    if (timer->ClockEvent == 0) return FALSE;
    clock.CancelLocked(timer->ClockEvent);
    timer->ClockEvent = 0;
    return TRUE;
}

BOOLEAN KeReadStateTimer(PKTIMER timer) {
    std::lock_guard guard(kernel::MachineClock().DispatcherLock());
    return timer->Header.SignalState > 0 ? TRUE : FALSE;
}
