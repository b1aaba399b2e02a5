#include "platform/portcls/injected_failures.h"

#include "platform/kernel/machine.h"

namespace portcls {

void InjectedFailures::FailNth(PortClassCall call, ULONG n, NTSTATUS status) {
    std::lock_guard guard(lock_);
    armed_[static_cast<size_t>(call)] = {n, status};
}

void InjectedFailures::Clear() {
    std::lock_guard guard(lock_);
    armed_.fill({});
}

NTSTATUS InjectedFailures::Take(PortClassCall call) {
    std::lock_guard guard(lock_);
    Armed& armed = armed_[static_cast<size_t>(call)];
    if (armed.callsLeft == 0 || --armed.callsLeft != 0) return STATUS_SUCCESS;
    return armed.status;
}

NTSTATUS InjectedFailure(PortClassCall call) {
    return kernel::CurrentMachine().Get<InjectedFailures>().Take(call);
}

}  // namespace portcls
