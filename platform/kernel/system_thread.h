#pragma once
// System threads: each runs on a real host thread that enters its creator's
// machine, starts at PASSIVE_LEVEL and counts as running for the machine
// clock until it waits (see clock.h). Its thread object is waitable and is
// signalled when the thread ends. A host thread whose system thread ended
// waits for the machine's next one: starting and ending a host thread costs
// far more than most system threads run (a driver starts one for each
// stream and each start), and a host thread's end would still be freeing
// memory after its object signalled.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/base/ntstatus.h"
#include "platform/base/windows_types.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/object_attributes.h"
#include "platform/kernel/object_manager.h"

constexpr KPRIORITY LOW_REALTIME_PRIORITY = 16;
constexpr KPRIORITY HIGH_PRIORITY = 31;
constexpr KPRIORITY kSystemThreadStartPriority = 8;

// Priorities are recorded, not scheduled: host threads run as the host wills.
struct KTHREAD {
    DISPATCHER_HEADER Header;
    KPRIORITY Priority;
    LONG BaseIncrement;
    NTSTATUS ExitStatus;
};
using PKTHREAD = KTHREAD*;
using PRKTHREAD = KTHREAD*;
using PETHREAD = KTHREAD*;

struct CLIENT_ID {
    HANDLE UniqueProcess;
    HANDLE UniqueThread;
};
using PCLIENT_ID = CLIENT_ID*;

using PKSTART_ROUTINE = VOID (*)(PVOID startContext);

NTSTATUS PsCreateSystemThread(PHANDLE threadHandle, ULONG desiredAccess, POBJECT_ATTRIBUTES objectAttributes,
                              HANDLE processHandle, PCLIENT_ID clientId, PKSTART_ROUTINE startRoutine,
                              PVOID startContext);
// Ends the calling system thread; never returns.
[[noreturn]] NTSTATUS PsTerminateSystemThread(NTSTATUS exitStatus);
// Returns the previous priority.
KPRIORITY KeSetPriorityThread(PKTHREAD thread, KPRIORITY priority);
// Returns the previous base increment.
LONG KeSetBasePriorityThread(PKTHREAD thread, LONG increment);

namespace kernel {

class Clock;

// The machine's system threads. At the machine's end every one must have
// ended (a thread still running then fails loudly after a grace period).
class SystemThreads {
public:
    explicit SystemThreads(Machine& machine);
    ~SystemThreads();
    SystemThreads(const SystemThreads&) = delete;
    SystemThreads& operator=(const SystemThreads&) = delete;

    NTSTATUS Create(PHANDLE threadHandle, PKSTART_ROUTINE startRoutine, PVOID startContext);
    // The nth creation from now on (1 = the next) fails with
    // STATUS_INSUFFICIENT_RESOURCES.
    void FailNthCreation(uint64_t n);
    // Forgets the creations FailNthCreation set to fail that have not come
    // (a reused fuzz machine, whose next input must not inherit them).
    void ClearInjectedFailures();
    // Threads started and not yet ended.
    size_t Running() const;
    // Runs on each system thread as it ends (its routine returned or it
    // terminated itself), before its thread object is signalled: where a
    // host may preempt a thread on its way out. A test delays the end
    // there (a kernel wait) to see who waits for the thread and who only
    // for what it signalled before. Null removes it.
    void SetEndingPoint(std::function<void()> point);
    // Whether a system thread of this machine is inside a kernel wait now
    // (blocked on a mutex, an event, a timer or a delay), so that a test can
    // hold a race at the point where one side waits for the other.
    bool InKernelWait(PKTHREAD thread) const;
    // Until it is, or `limit` of host time has passed (false).
    bool WaitUntilInKernelWait(PKTHREAD thread, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    // Host threads made so far (each runs one system thread at a time).
    size_t HostThreads() const;
    // The machine holds an ended thread's object until the next creation;
    // this lets them go now, so what a run made is freed within the run (a
    // reused fuzz machine's baseline, which counts the heap's blocks).
    void DropEnded();

private:
    class ThreadObject;
    struct HostThread;
    void Reap();
    size_t RunningLocked() const;
    void HostLoop(HostThread& host);
    void RunOne(HostThread& host);

    Machine& machine_;
    Clock& clock_;
    std::vector<std::shared_ptr<ThreadObject>> threads_;  // guarded by the dispatcher lock
    // Every host thread, and those waiting for a system thread to run;
    // guarded by the dispatcher lock.
    std::vector<std::unique_ptr<HostThread>> hosts_;
    std::vector<HostThread*> idleHosts_;
    bool closing_ = false;  // guarded by the dispatcher lock
    std::vector<uint64_t> failAt_;
    uint64_t creations_ = 0;
    std::condition_variable ended_;
    std::function<void()> endingPoint_;  // guarded by the dispatcher lock
};

}  // namespace kernel
