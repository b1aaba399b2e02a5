#include "platform/kernel/dispatcher.h"

#include <array>
#include <atomic>
#include <cstdint>

#include "platform/kernel/dispatcher_internal.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/irql_state.h"
#include "platform/kernel/kernel_failure.h"
#include "platform/kernel/machine.h"

namespace kernel {
namespace {

struct Waiter {
    ThreadState* thread;
    WAIT_TYPE type;
    ULONG count;
    KWAIT_BLOCK* blocks;
    bool linked = false;
    bool done = false;
    NTSTATUS status = STATUS_SUCCESS;
    std::optional<Clock::EventId> timeoutEvent;
    // For the time-out's clock event, which captures only the waiter (a
    // capture that small is kept in place: no allocation per timed wait).
    Clock* clock = nullptr;
    NTSTATUS timeoutStatus = STATUS_TIMEOUT;
};

Waiter& WaiterOf(const KWAIT_BLOCK& block) { return *static_cast<Waiter*>(block.Waiter); }

KMUTEX* AsMutex(DISPATCHER_HEADER* header) { return reinterpret_cast<KMUTEX*>(header); }

// In an event's SignalState, beside its state 0 or 1: a wait is linked on
// it. Both change together in one atomic word, as KeSetEvent sets an event
// no wait is linked on without the dispatcher lock (see there); every access
// to an event's word is atomic.
constexpr LONG kWaitLinkedBit = 0x40000000;

bool IsEvent(const DISPATCHER_HEADER* header) {
    return header->Type == EventNotificationObject || header->Type == EventSynchronizationObject;
}

std::atomic_ref<LONG> StateOf(DISPATCHER_HEADER* header) { return std::atomic_ref<LONG>(header->SignalState); }

// The object's signal state, without an event's wait bit.
LONG SignalStateOf(DISPATCHER_HEADER* header) {
    const LONG word = StateOf(header).load();
    return IsEvent(header) ? word & ~kWaitLinkedBit : word;
}

bool IsSignalledFor(DISPATCHER_HEADER* header, const ThreadState* thread) {
    const LONG state = SignalStateOf(header);
    if (header->Type == MutantObject) return state > 0 || AsMutex(header)->OwnerThread == thread;
    return state > 0;
}

// The side effect of a satisfied wait on the object.
void Acquire(DISPATCHER_HEADER* header, ThreadState* thread) {
    switch (header->Type) {
        case EventSynchronizationObject:
            StateOf(header).fetch_and(kWaitLinkedBit);
            break;
        case TimerSynchronizationObject:
            header->SignalState = 0;
            break;
        case MutantObject:
            if (header->SignalState <= -0x7FFFFFF0) Fail("KMUTEX acquired recursively too often");
            if (header->SignalState == 1) ++thread->mutexesHeld;
            AsMutex(header)->OwnerThread = thread;
            --header->SignalState;
            break;
        default:
            break;
    }
}

void CompleteLocked(Clock& clock, Waiter& waiter, NTSTATUS status) {
    if (waiter.linked)
        for (ULONG i = 0; i < waiter.count; ++i) {
            RemoveEntryList(&waiter.blocks[i].WaitListEntry);
            DISPATCHER_HEADER* object = waiter.blocks[i].Object;
            if (IsEvent(object) && IsListEmpty(&object->WaitListHead)) StateOf(object).fetch_and(~kWaitLinkedBit);
        }
    waiter.linked = false;
    if (waiter.timeoutEvent) clock.CancelLocked(*waiter.timeoutEvent);
    waiter.done = true;
    waiter.status = status;
    clock.WakeLocked(*waiter.thread);
}

bool TrySatisfyLocked(Clock& clock, Waiter& waiter) {
    if (waiter.type == WaitAny) {
        for (ULONG i = 0; i < waiter.count; ++i) {
            DISPATCHER_HEADER* object = waiter.blocks[i].Object;
            if (!IsSignalledFor(object, waiter.thread)) continue;
            Acquire(object, waiter.thread);
            CompleteLocked(clock, waiter, STATUS_WAIT_0 + static_cast<NTSTATUS>(i));
            return true;
        }
        return false;
    }
    for (ULONG i = 0; i < waiter.count; ++i)
        if (!IsSignalledFor(waiter.blocks[i].Object, waiter.thread)) return false;
    for (ULONG i = 0; i < waiter.count; ++i) Acquire(waiter.blocks[i].Object, waiter.thread);
    CompleteLocked(clock, waiter, STATUS_SUCCESS);
    return true;
}

// Reads the wait list head, which waits on other threads link into: call it
// with the dispatcher lock held.
void CheckInitialisedLocked(const DISPATCHER_HEADER* header, const char* caller) {
    if (header == nullptr || header->WaitListHead.Flink == nullptr)
        Fail("%s on a dispatcher object that was never initialised", caller);
}

// Wait TRUE promises that a wait follows at once: Windows keeps the
// dispatcher locked, so the caller runs at DISPATCH_LEVEL until that wait and
// may call nothing that needs less. The wait must be allowed to block.
void BeginWaitNext(const char* caller) {
    ThreadState& self = CurrentThreadState();
    if (self.waitNext) Fail("%s with Wait TRUE while an earlier Wait TRUE still waits for its wait", caller);
    if (KeGetCurrentIrql() > APC_LEVEL)
        Fail("%s with Wait TRUE at IRQL %u: the wait that must follow cannot block there", caller, KeGetCurrentIrql());
    KIRQL before;
    KeRaiseIrql(DISPATCH_LEVEL, &before);
    self.waitNext = true;
    self.irqlBeforeWaitNext = before;
}

// The wait that follows a Wait TRUE call ends its raised IRQL.
void EndWaitNext() {
    ThreadState& self = CurrentThreadState();
    if (!self.waitNext) return;
    if (KeGetCurrentIrql() != DISPATCH_LEVEL)
        Fail("the IRQL changed between a Wait TRUE call and its wait");
    self.waitNext = false;
    KeLowerIrql(self.irqlBeforeWaitNext);
}

}  // namespace

Clock& MachineClock() { return CurrentMachine().Get<Clock>(); }

void InitializeDispatcherHeader(DISPATCHER_HEADER* header, UCHAR type, LONG signalState) {
    header->Type = type;
    header->Initialised = 1;
    header->Reserved[0] = header->Reserved[1] = 0;
    StateOf(header).store(signalState, std::memory_order_relaxed);
    InitializeListHead(&header->WaitListHead);
}

void SignalObjectLocked(Clock& clock, DISPATCHER_HEADER* header) {
    // Each satisfied wait unlinks its blocks, so walk again from the start.
    bool satisfiedOne = true;
    while (satisfiedOne && SignalStateOf(header) > 0) {
        satisfiedOne = false;
        for (PLIST_ENTRY entry = header->WaitListHead.Flink; entry != &header->WaitListHead; entry = entry->Flink) {
            KWAIT_BLOCK* block = CONTAINING_RECORD(entry, KWAIT_BLOCK, WaitListEntry);
            if (TrySatisfyLocked(clock, WaiterOf(*block))) {
                satisfiedOne = true;
                break;
            }
        }
    }
}

std::optional<Ticks> DeadlineLocked(const Clock& clock, const LARGE_INTEGER* timeout) {
    if (timeout == nullptr) return std::nullopt;
    if (timeout->QuadPart <= 0) return clock.NowLocked() - timeout->QuadPart;
    return timeout->QuadPart - clock.SystemTimeAtStart();
}

NTSTATUS WaitForObjects(ULONG count, DISPATCHER_HEADER* const* objects, WAIT_TYPE waitType,
                        const LARGE_INTEGER* timeout, NTSTATUS timeoutStatus, const char* caller) {
    if (count > MAXIMUM_WAIT_OBJECTS) Fail("%s on %lu objects", caller, static_cast<unsigned long>(count));
    EndWaitNext();
    const bool mayBlock = timeout == nullptr || timeout->QuadPart != 0;
    AssertIrqlAtMost(mayBlock ? APC_LEVEL : DISPATCH_LEVEL, caller);
    std::array<KWAIT_BLOCK, MAXIMUM_WAIT_OBJECTS> blocks;
    ThreadState& self = CurrentThreadState();
    Waiter waiter{.thread = &self, .type = waitType, .count = count, .blocks = blocks.data()};
    Clock& clock = MachineClock();
    std::unique_lock lock(clock.DispatcherLock());
    for (ULONG i = 0; i < count; ++i) {
        CheckInitialisedLocked(objects[i], caller);
        if (objects[i]->Type == MutantObject) AssertIrqlAtMost(APC_LEVEL, "waiting on a KMUTEX");
        blocks[i] = KWAIT_BLOCK{.WaitListEntry = {}, .Waiter = &waiter, .Object = objects[i], .Index = i};
    }
    if (count > 0 && TrySatisfyLocked(clock, waiter)) return waiter.status;
    const std::optional<Ticks> deadline = DeadlineLocked(clock, timeout);
    if (deadline && *deadline <= clock.NowLocked()) return timeoutStatus;
    for (ULONG i = 0; i < count; ++i) {
        InsertTailList(&objects[i]->WaitListHead, &blocks[i].WaitListEntry);
        if (IsEvent(objects[i])) StateOf(objects[i]).fetch_or(kWaitLinkedBit);
    }
    waiter.linked = true;
    // An event set without the lock since the first look shows here; one
    // set after the bit went in sees it and comes through the lock.
    if (TrySatisfyLocked(clock, waiter)) return waiter.status;
    if (deadline) {
        waiter.clock = &clock;
        waiter.timeoutStatus = timeoutStatus;
        Waiter* timed = &waiter;
        waiter.timeoutEvent = clock.ScheduleLocked(*deadline + clock.TimerLatenessLocked(), [timed] {
            timed->timeoutEvent.reset();
            CompleteLocked(*timed->clock, *timed, timed->timeoutStatus);
        });
    }
    if (self.trackedBy == nullptr) clock.RunUntilLocked(lock, waiter.done);
    clock.BlockLocked(lock, self, waiter.done);
    return waiter.status;
}

}  // namespace kernel

using kernel::Fail;

VOID KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state) {
    kernel::InitializeDispatcherHeader(
        &event->Header, type == NotificationEvent ? EventNotificationObject : EventSynchronizationObject,
        state ? 1 : 0);
}

namespace kernel {
namespace {

// KeSetEvent under the dispatcher lock: a wait is linked, or the event may
// never have been initialised.
[[gnu::noinline]] LONG SetEventLocked(DISPATCHER_HEADER* header) {
    Clock& clock = MachineClock();
    std::lock_guard guard(clock.DispatcherLock());
    CheckInitialisedLocked(header, "KeSetEvent");
    const LONG previous = StateOf(header).fetch_or(1) & ~kWaitLinkedBit;
    SignalObjectLocked(clock, header);
    return previous;
}

}  // namespace
}  // namespace kernel

// An event no wait is linked on is set without the dispatcher lock (an
// audio path sets its client's event at DISPATCH_LEVEL on every transfer):
// one exchange of the word that holds the state and the wait bit, which a
// wait sets under the lock as it links. Once the event shows set, its
// waiter may return and free it, so the set touches it no more.
LONG KeSetEvent(PRKEVENT event, KPRIORITY increment, BOOLEAN wait) {
    UNREFERENCED_PARAMETER(increment);
    if (kernel::tCurrentIrql > DISPATCH_LEVEL)
        kernel::Fail("KeSetEvent called at IRQL %u; it allows at most %u", kernel::tCurrentIrql, DISPATCH_LEVEL);
    DISPATCHER_HEADER* header = &event->Header;
    bool set = false;
    LONG previous = 0;
    if (header->Initialised != 0) {
        std::atomic_ref<LONG> word = kernel::StateOf(header);
        previous = word.load(std::memory_order_relaxed);
        while (!set && (previous & kernel::kWaitLinkedBit) == 0)
            set = word.compare_exchange_weak(previous, 1, std::memory_order_acq_rel, std::memory_order_relaxed);
    }
    if (!set) previous = kernel::SetEventLocked(header);
    if (wait) kernel::BeginWaitNext("KeSetEvent");
    return previous;
}

LONG KeResetEvent(PRKEVENT event) {
    kernel::AssertIrqlAtMost(DISPATCH_LEVEL, "KeResetEvent");
    std::lock_guard guard(kernel::MachineClock().DispatcherLock());
    kernel::CheckInitialisedLocked(&event->Header, "KeResetEvent");
    return kernel::StateOf(&event->Header).fetch_and(kernel::kWaitLinkedBit) & ~kernel::kWaitLinkedBit;
}

VOID KeClearEvent(PRKEVENT event) { KeResetEvent(event); }

LONG KeReadStateEvent(PRKEVENT event) {
    std::lock_guard guard(kernel::MachineClock().DispatcherLock());
    kernel::CheckInitialisedLocked(&event->Header, "KeReadStateEvent");
    return kernel::SignalStateOf(&event->Header);
}

VOID KeInitializeMutex(PRKMUTEX mutex, ULONG level) {
    UNREFERENCED_PARAMETER(level);
    kernel::InitializeDispatcherHeader(&mutex->Header, MutantObject, 1);
    mutex->OwnerThread = nullptr;
}

LONG KeReleaseMutex(PRKMUTEX mutex, BOOLEAN wait) {
    kernel::AssertIrqlAtMost(DISPATCH_LEVEL, "KeReleaseMutex");
    kernel::Clock& clock = kernel::MachineClock();
    LONG previous;
    {
        std::lock_guard guard(clock.DispatcherLock());
        kernel::CheckInitialisedLocked(&mutex->Header, "KeReleaseMutex");
        if (mutex->Header.SignalState > 0 || mutex->OwnerThread != &kernel::CurrentThreadState())
            Fail("KeReleaseMutex by a thread that does not own the mutex");
        previous = mutex->Header.SignalState;
        if (++mutex->Header.SignalState == 1) {
            --kernel::CurrentThreadState().mutexesHeld;
            mutex->OwnerThread = nullptr;
            kernel::SignalObjectLocked(clock, &mutex->Header);
        }
    }
    if (wait) kernel::BeginWaitNext("KeReleaseMutex");
    return previous;
}

LONG KeReadStateMutex(PRKMUTEX mutex) {
    std::lock_guard guard(kernel::MachineClock().DispatcherLock());
    kernel::CheckInitialisedLocked(&mutex->Header, "KeReadStateMutex");
    return mutex->Header.SignalState;
}

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON waitReason, KPROCESSOR_MODE waitMode, BOOLEAN alertable,
                               PLARGE_INTEGER timeout) {
    UNREFERENCED_PARAMETER(waitReason);
    UNREFERENCED_PARAMETER(waitMode);
    UNREFERENCED_PARAMETER(alertable);
    auto* header = static_cast<DISPATCHER_HEADER*>(object);
    return kernel::WaitForObjects(1, &header, WaitAny, timeout, STATUS_TIMEOUT, "KeWaitForSingleObject");
}

NTSTATUS KeWaitForMutexObject(PRKMUTEX mutex, KWAIT_REASON waitReason, KPROCESSOR_MODE waitMode, BOOLEAN alertable,
                              PLARGE_INTEGER timeout) {
    return KeWaitForSingleObject(mutex, waitReason, waitMode, alertable, timeout);
}

NTSTATUS KeWaitForMultipleObjects(ULONG count, PVOID objects[], WAIT_TYPE waitType, KWAIT_REASON waitReason,
                                  KPROCESSOR_MODE waitMode, BOOLEAN alertable, PLARGE_INTEGER timeout,
                                  PKWAIT_BLOCK waitBlockArray) {
    UNREFERENCED_PARAMETER(waitReason);
    UNREFERENCED_PARAMETER(waitMode);
    UNREFERENCED_PARAMETER(alertable);
    if (count > THREAD_WAIT_OBJECTS && waitBlockArray == nullptr)
        Fail("KeWaitForMultipleObjects on %lu objects without a wait block array", static_cast<unsigned long>(count));
    if (count == 0) Fail("KeWaitForMultipleObjects on no object");
    return kernel::WaitForObjects(count, reinterpret_cast<DISPATCHER_HEADER* const*>(objects), waitType, timeout,
                                  STATUS_TIMEOUT, "KeWaitForMultipleObjects");
}
