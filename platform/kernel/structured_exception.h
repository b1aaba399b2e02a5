#pragma once
// Structured exceptions, as far as the system meets them: some kernel
// services report a failure by raising one (ExRaiseStatus) instead of
// returning it, and a caller that can fail guards the call with
// __try/__except. Here a raised status is a C++ exception of its own type,
// and the guard is SehTry: it runs `body` and answers the raised status, or
// STATUS_SUCCESS when nothing was raised. Nothing else is caught. A raise
// that no guard catches stops the program, as an unhandled exception in
// kernel mode stops Windows.
#include "platform/base/ntstatus.h"
#include "platform/base/windows_types.h"

namespace kernel {

struct StructuredException {
    NTSTATUS status;
};

}  // namespace kernel

[[noreturn]] VOID ExRaiseStatus(NTSTATUS Status);

template <typename Body>
NTSTATUS SehTry(Body&& body) {
    try {
        body();
    } catch (const kernel::StructuredException& raised) {
        return raised.status;
    }
    return STATUS_SUCCESS;
}
