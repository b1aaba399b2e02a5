#include "platform/kernel/system_thread.h"

#include <algorithm>

#include "platform/kernel/dispatcher_internal.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel_failure.h"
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
    std::thread host;
    ThreadState* state = nullptr;  // once the thread runs; guarded by the dispatcher lock
    bool ended = false;
};

SystemThreads::SystemThreads(Machine& machine) : machine_(machine), clock_(machine.Get<Clock>()) {
    machine.Get<ObjectManager>();  // outlives the thread objects it references
}

SystemThreads::~SystemThreads() {
    std::unique_lock lock(clock_.DispatcherLock());
    const bool allEnded = ended_.wait_for(lock, kTeardownGrace, [this] {
        return std::all_of(threads_.begin(), threads_.end(), [](const auto& t) { return t->ended; });
    });
    if (!allEnded) Fail("the machine ends while %zu system threads still run", RunningLocked());
    Reap(lock);
}

void SystemThreads::Reap(std::unique_lock<std::mutex>& lock) {
    std::vector<std::shared_ptr<ThreadObject>> finished;
    auto firstFinished = std::stable_partition(threads_.begin(), threads_.end(), [](const auto& t) { return !t->ended; });
    finished.assign(firstFinished, threads_.end());
    threads_.erase(firstFinished, threads_.end());
    lock.unlock();
    for (auto& thread : finished) thread->host.join();
    lock.lock();
}

void SystemThreads::SetEndingPoint(std::function<void()> point) {
    std::lock_guard guard(clock_.DispatcherLock());
    endingPoint_ = std::move(point);
}

size_t SystemThreads::Running() const {
    std::lock_guard guard(clock_.DispatcherLock());
    return RunningLocked();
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

NTSTATUS SystemThreads::Create(PHANDLE threadHandle, PKSTART_ROUTINE startRoutine, PVOID startContext) {
    std::unique_lock lock(clock_.DispatcherLock());
    Reap(lock);
    const uint64_t creation = ++creations_;
    if (auto failing = std::find(failAt_.begin(), failAt_.end(), creation); failing != failAt_.end()) {
        failAt_.erase(failing);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    auto object = std::make_shared<ThreadObject>();
    threads_.push_back(object);
    clock_.AddRunningThreadLocked();
    object->host = std::thread([this, object = object.get(), startRoutine, startContext,
                                owner = CurrentPoolOwner()] {
        MachineScope scope(machine_);
        PoolOwnerScope runsFor(owner);
        ThreadState& self = CurrentThreadState();
        {
            std::lock_guard guard(clock_.DispatcherLock());
            self.trackedBy = &clock_;
            object->state = &self;
        }
        self.systemThread = true;
        NTSTATUS exitStatus = STATUS_SUCCESS;
        try {
            startRoutine(startContext);
        } catch (const ThreadTermination& termination) {
            exitStatus = termination.status;
        }
        if (KeGetCurrentIrql() != PASSIVE_LEVEL)
            Fail("a system thread ended at IRQL %u", KeGetCurrentIrql());
        if (self.mutexesHeld != 0) Fail("a system thread ended holding %d kernel mutexes", self.mutexesHeld);
        std::function<void()> ending;
        {
            std::lock_guard guard(clock_.DispatcherLock());
            ending = endingPoint_;
        }
        if (ending) ending();
        std::lock_guard guard(clock_.DispatcherLock());
        object->thread.ExitStatus = exitStatus;
        object->thread.Header.SignalState = 1;
        SignalObjectLocked(clock_, &object->thread.Header);
        object->ended = true;
        clock_.ThreadEndsLocked(self);
        ended_.notify_all();
    });
    lock.unlock();
    *threadHandle = machine_.Handles().Insert(object);
    return STATUS_SUCCESS;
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
