#include "platform/kernel/system_thread.h"

#include <algorithm>

#include "platform/kernel/dispatcher_internal.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel_failure.h"
#include "platform/kernel/owned_objects.h"
#include "platform/kernel/pool.h"

namespace kernel {
namespace {

// Unwinds a system thread's stack to its start for PsTerminateSystemThread.
struct ThreadTermination {
    NTSTATUS status;
};

constexpr auto kTeardownGrace = std::chrono::seconds(10);

}  // namespace

class SystemThreads::ThreadObject : public ObjectBody {
public:
    ThreadObject() {
        InitializeDispatcherHeader(&thread.Header, ::ThreadObject, 0);
        thread.Priority = kSystemThreadStartPriority;
        thread.BaseIncrement = 0;
        thread.ExitStatus = STATUS_PENDING;
    }
    PVOID Body() override { return &thread; }
    POBJECT_TYPE Type() const override { return *PsThreadType; }

    KTHREAD thread;
    ThreadState* state = nullptr;  // once the thread runs; guarded by the dispatcher lock
    bool ended = false;
};

// A host thread and the system thread it is to run next (all guarded by
// the dispatcher lock).
struct SystemThreads::HostThread {
    std::condition_variable wake;
    ThreadObject* object = nullptr;  // null while it waits for one
    PKSTART_ROUTINE routine = nullptr;
    PVOID context = nullptr;
    const void* owner = nullptr;
    std::thread thread;
};

namespace {

// What an ended system thread leaves in its host thread's state goes, so the
// next system thread on that host starts as on a new one.
void ForgetEndedThread(ThreadState& self) {
    self.blocked = false;
    self.runsDpcs = false;
    self.raisedOn = nullptr;
    self.raisedAt = 0;
    self.raisedProcessorAt = 0;
    self.raisedPacePercent = 100;
    self.spinsForLock = false;
    self.processor = 0;
    self.occupying = nullptr;
    self.waitingOutsideOn = nullptr;
    self.systemThread = false;
    self.mutexesHeld = 0;
    self.waitNext = false;
    self.irqlBeforeWaitNext = 0;
    self.avxSaves = 0;
    self.runningCallbacks.clear();
}

}  // namespace

SystemThreads::SystemThreads(Machine& machine) : machine_(machine), clock_(machine.Get<Clock>()) {
    machine.Get<ObjectManager>();  // outlives the thread objects it references
}

SystemThreads::~SystemThreads() {
    std::unique_lock lock(clock_.DispatcherLock());
    const bool allEnded = ended_.wait_for(lock, kTeardownGrace, [this] {
        return std::all_of(threads_.begin(), threads_.end(), [](const auto& t) { return t->ended; });
    });
    if (!allEnded) Fail("the machine ends while %zu system threads still run", RunningLocked());
    Reap();
    closing_ = true;
    for (const auto& host : hosts_) host->wake.notify_one();
    lock.unlock();
    for (const auto& host : hosts_) host->thread.join();
}

// Ended threads' objects live on only where a handle or a reference holds them.
void SystemThreads::Reap() {
    std::erase_if(threads_, [](const auto& t) { return t->ended; });
}

void SystemThreads::DropEnded() {
    std::vector<std::shared_ptr<ThreadObject>> ended;  // freed after the lock
    std::lock_guard guard(clock_.DispatcherLock());
    for (auto& thread : threads_)
        if (thread->ended) ended.push_back(std::move(thread));
    std::erase(threads_, nullptr);
}

void SystemThreads::SetEndingPoint(std::function<void()> point) {
    std::lock_guard guard(clock_.DispatcherLock());
    endingPoint_ = std::move(point);
}

size_t SystemThreads::Running() const {
    std::lock_guard guard(clock_.DispatcherLock());
    return RunningLocked();
}

size_t SystemThreads::HostThreads() const {
    std::lock_guard guard(clock_.DispatcherLock());
    return hosts_.size();
}

size_t SystemThreads::RunningLocked() const {
    return static_cast<size_t>(std::count_if(threads_.begin(), threads_.end(), [](const auto& t) { return !t->ended; }));
}

bool SystemThreads::InKernelWait(PKTHREAD thread) const {
    std::lock_guard guard(clock_.DispatcherLock());
    const auto found = std::find_if(threads_.begin(), threads_.end(), [&](const auto& t) { return &t->thread == thread; });
    return found != threads_.end() && !(*found)->ended && (*found)->state != nullptr && (*found)->state->blocked;
}

bool SystemThreads::WaitUntilInKernelWait(PKTHREAD thread, std::chrono::milliseconds limit) const {
    // The dispatcher tells no one when a thread blocks: look every
    // millisecond of host time, which no virtual clock depends on.
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!InKernelWait(thread)) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void SystemThreads::FailNthCreation(uint64_t n) {
    std::lock_guard guard(clock_.DispatcherLock());
    failAt_.push_back(creations_ + n);
}

void SystemThreads::ClearInjectedFailures() {
    std::lock_guard guard(clock_.DispatcherLock());
    failAt_.clear();
}

NTSTATUS SystemThreads::Create(PHANDLE threadHandle, PKSTART_ROUTINE startRoutine, PVOID startContext) {
    std::unique_lock lock(clock_.DispatcherLock());
    Reap();
    const uint64_t creation = ++creations_;
    if (auto failing = std::find(failAt_.begin(), failAt_.end(), creation); failing != failAt_.end()) {
        failAt_.erase(failing);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    auto object = std::make_shared<ThreadObject>();
    threads_.push_back(object);
    clock_.AddRunningThreadLocked();
    HostThread* host = nullptr;
    if (!idleHosts_.empty()) {
        host = idleHosts_.back();
        idleHosts_.pop_back();
    } else {
        host = hosts_.emplace_back(std::make_unique<HostThread>()).get();
        host->thread = std::thread([this, host] { HostLoop(*host); });
    }
    host->object = object.get();
    host->routine = startRoutine;
    host->context = startContext;
    host->owner = CurrentPoolOwner();
    host->wake.notify_one();
    lock.unlock();
    *threadHandle = machine_.Handles().Insert(object);
    machine_.Get<OwnedObjectLedger>().Note(*threadHandle, OwnedKind::ThreadHandle);
    return STATUS_SUCCESS;
}

void SystemThreads::HostLoop(HostThread& host) {
    MachineScope scope(machine_);
    std::unique_lock lock(clock_.DispatcherLock());
    for (;;) {
        host.wake.wait(lock, [&] { return host.object != nullptr || closing_; });
        if (host.object == nullptr) return;
        lock.unlock();
        RunOne(host);
        lock.lock();
    }
}

// One system thread, from its routine's start to its object's signal; the
// host thread then waits for the next.
void SystemThreads::RunOne(HostThread& host) {
    ThreadObject* object = nullptr;
    PKSTART_ROUTINE startRoutine = nullptr;
    PVOID startContext = nullptr;
    const void* owner = nullptr;
    ThreadState& self = CurrentThreadState();
    {
        std::lock_guard guard(clock_.DispatcherLock());
        object = host.object;
        startRoutine = host.routine;
        startContext = host.context;
        owner = host.owner;
        self.trackedBy = &clock_;
        object->state = &self;
    }
    PoolOwnerScope runsFor(owner);
    self.systemThread = true;
    NTSTATUS exitStatus = STATUS_SUCCESS;
    try {
        startRoutine(startContext);
    } catch (const ThreadTermination& termination) {
        exitStatus = termination.status;
    }
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) Fail("a system thread ended at IRQL %u", KeGetCurrentIrql());
    if (self.mutexesHeld != 0) Fail("a system thread ended holding %d kernel mutexes", self.mutexesHeld);
    std::function<void()> ending;
    {
        std::lock_guard guard(clock_.DispatcherLock());
        ending = endingPoint_;
    }
    if (ending) ending();
    std::lock_guard guard(clock_.DispatcherLock());
    ForgetEndedThread(self);
    object->thread.ExitStatus = exitStatus;
    object->thread.Header.SignalState = 1;
    SignalObjectLocked(clock_, &object->thread.Header);
    object->ended = true;
    object->state = nullptr;
    clock_.ThreadEndsLocked(self);
    host.object = nullptr;
    idleHosts_.push_back(&host);
    ended_.notify_all();
}

}  // namespace kernel

NTSTATUS PsCreateSystemThread(PHANDLE threadHandle, ULONG desiredAccess, POBJECT_ATTRIBUTES objectAttributes,
                              HANDLE processHandle, PCLIENT_ID clientId, PKSTART_ROUTINE startRoutine,
                              PVOID startContext) {
    UNREFERENCED_PARAMETER(desiredAccess);
    UNREFERENCED_PARAMETER(objectAttributes);
    UNREFERENCED_PARAMETER(processHandle);
    kernel::AssertIrqlAtMost(PASSIVE_LEVEL, "PsCreateSystemThread");
    if (threadHandle == nullptr || startRoutine == nullptr) return STATUS_INVALID_PARAMETER;
    if (clientId != nullptr) *clientId = CLIENT_ID{};
    return kernel::CurrentMachine().Get<kernel::SystemThreads>().Create(threadHandle, startRoutine, startContext);
}

NTSTATUS PsTerminateSystemThread(NTSTATUS exitStatus) {
    if (!kernel::CurrentThreadState().systemThread) kernel::Fail("PsTerminateSystemThread outside a system thread");
    throw kernel::ThreadTermination{exitStatus};
}

KPRIORITY KeSetPriorityThread(PKTHREAD thread, KPRIORITY priority) {
    kernel::AssertIrqlAtMost(DISPATCH_LEVEL, "KeSetPriorityThread");
    std::lock_guard guard(kernel::MachineClock().DispatcherLock());
    const KPRIORITY previous = thread->Priority;
    thread->Priority = priority;
    return previous;
}

LONG KeSetBasePriorityThread(PKTHREAD thread, LONG increment) {
    kernel::AssertIrqlAtMost(PASSIVE_LEVEL, "KeSetBasePriorityThread");
    std::lock_guard guard(kernel::MachineClock().DispatcherLock());
    const LONG previous = thread->BaseIncrement;
    thread->BaseIncrement = increment;
    return previous;
}
