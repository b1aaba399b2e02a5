#include "platform/kernel/timer.h"

#include <array>
#include <atomic>
#include <mutex>

#include "platform/kernel/dispatcher_internal.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel_failure.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/queue_thread.h"

namespace kernel {

// The machine's DPC queue and the thread that drains it.
class DpcQueue {
public:
    explicit DpcQueue(Machine& machine) : thread_(machine, DISPATCH_LEVEL, "DPC", &TakeLocked) {
        std::lock_guard guard(MachineClock().DispatcherLock());
        MachineClock().SetDpcQueueLocked(this, &thread_);
    }
    ~DpcQueue() {
        std::lock_guard guard(MachineClock().DispatcherLock());
        MachineClock().SetDpcQueueLocked(nullptr, nullptr);
    }

    Clock& MachineClock() { return thread_.MachineClock(); }

    bool InsertLocked(PRKDPC dpc, PVOID argument1, PVOID argument2) {
        if (dpc->DpcData != nullptr) return false;
        dpc->SystemArgument1 = argument1;
        dpc->SystemArgument2 = argument2;
        dpc->DpcData = this;
        thread_.InsertTailLocked(&dpc->DpcListEntry);
        return true;
    }

    void RemoveLocked(PRKDPC dpc) {
        thread_.RemoveLocked(&dpc->DpcListEntry);
        dpc->DpcData = nullptr;
    }

    void FlushLocked(std::unique_lock<std::mutex>& lock) { thread_.FlushLocked(lock); }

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
    static QueuedCall TakeLocked(PLIST_ENTRY entry) {
        KDPC* dpc = CONTAINING_RECORD(entry, KDPC, DpcListEntry);
        const void* owner = static_cast<DpcQueue*>(dpc->DpcData)->OwnerOf(dpc->OwnerSlot);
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
    QueueThread thread_;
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

BOOLEAN KeRemoveQueueDpc(PRKDPC dpc) {
    kernel::CheckDpc(dpc, "KeRemoveQueueDpc");
    std::lock_guard guard(kernel::MachineClock().DispatcherLock());
    if (dpc->DpcData == nullptr) return FALSE;
    static_cast<kernel::DpcQueue*>(dpc->DpcData)->RemoveLocked(dpc);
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
