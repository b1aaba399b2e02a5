#pragma once
// Dispatcher operations for the kernel's own files. Every *Locked function
// runs with the clock's dispatcher lock held.
#include <optional>

#include "platform/kernel/clock.h"
#include "platform/kernel/dispatcher.h"

namespace kernel {

// The calling thread's machine's clock (the thread remembers where it found
// it, see Machine::Get).
Clock& MachineClock();
void InitializeDispatcherHeader(DISPATCHER_HEADER* header, UCHAR type, LONG signalState);
// After `header` became signalled: satisfies the waits it can, in wait order.
void SignalObjectLocked(Clock& clock, DISPATCHER_HEADER* header);
// Interrupt time of a kernel time-out (see KeWaitForSingleObject); none for null.
std::optional<Ticks> DeadlineLocked(const Clock& clock, const LARGE_INTEGER* timeout);
// The one wait of the kernel. `timeoutStatus` is returned when the deadline
// passes (KeDelayExecutionThread waits on nothing and answers STATUS_SUCCESS).
NTSTATUS WaitForObjects(ULONG count, DISPATCHER_HEADER* const* objects, WAIT_TYPE waitType,
                        const LARGE_INTEGER* timeout, NTSTATUS timeoutStatus, const char* caller);

}  // namespace kernel
