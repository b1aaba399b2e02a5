#pragma once
// Failure injection for the kernel's I/O services (registry writes, file
// reads): after `skip` operations pass, the next `count` fail with `status`.
#include "platform/base/ntstatus.h"
#include "platform/base/windows_types.h"

namespace kernel {

struct InjectedFailure {
    ULONG skip = 0;
    ULONG count = 1;
    NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
};

// Not synchronised: its owner calls it under its own lock.
class InjectedFailureCounter {
public:
    void Arm(const InjectedFailure& failure) { pending_ = failure; }
    void Clear() { pending_ = {.skip = 0, .count = 0}; }
    // The status the next operation gets: STATUS_SUCCESS or the injected one.
    NTSTATUS Next() {
        if (pending_.count == 0) return STATUS_SUCCESS;
        if (pending_.skip > 0) {
            --pending_.skip;
            return STATUS_SUCCESS;
        }
        --pending_.count;
        return pending_.status;
    }

private:
    InjectedFailure pending_{.skip = 0, .count = 0};
};

}  // namespace kernel
