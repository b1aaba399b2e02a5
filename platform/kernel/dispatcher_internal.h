#pragma once
// Dispatcher operations for the kernel's own files. Every *Locked function
// runs with the clock's dispatcher lock held.
#include <mutex>
#include <optional>

#include "platform/kernel/clock.h"
#include "platform/kernel/dispatcher.h"

namespace kernel {

// The calling thread's machine's clock. Each thread remembers the last one
// it found, until some machine's clock ends (a new machine may take the old
// one's address), so tick counts and waits skip the service lookup.
Clock& MachineClock();
// Called by every clock as it ends.
void ForgetMachineClocks();
void InitializeDispatcherHeader(DISPATCHER_HEADER* header, UCHAR type, LONG signalState);
// After `header` became signalled: satisfies the waits it can, in wait order.
void SignalObjectLocked(Clock& clock, DISPATCHER_HEADER* header);
// Interrupt time of a kernel time-out (see KeWaitForSingleObject); none for null.
std::optional<Ticks> DeadlineLocked(const Clock& clock, const LARGE_INTEGER* timeout);
// The one wait of the kernel. `timeoutStatus` is returned when the deadline
// passes (KeDelayExecutionThread waits on nothing and answers STATUS_SUCCESS).
NTSTATUS WaitForObjects(ULONG count, DISPATCHER_HEADER* const* objects, WAIT_TYPE waitType,
                        const LARGE_INTEGER* timeout, NTSTATUS timeoutStatus, const char* caller);

// The machine's DPC queue lending its work to the thread that moves
// deterministic time (see queue_thread.h).
void BeginDpcsInPlaceLocked(DpcQueue& queue);
void EndDpcsInPlaceLocked(DpcQueue& queue);
bool RunDpcInPlaceLocked(DpcQueue& queue, std::unique_lock<std::mutex>& lock);

}  // namespace kernel
