#include "platform/kernel/zw_close.h"

#include "platform/kernel/irql.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/owned_objects.h"

NTSTATUS ZwClose(HANDLE handle) {
    kernel::AssertIrqlAtMost(PASSIVE_LEVEL, __func__);
    kernel::Machine& machine = kernel::CurrentMachine();
    if (machine.Handles().Remove(handle) == nullptr) return STATUS_INVALID_HANDLE;
    machine.Get<kernel::OwnedObjectLedger>().Forget(handle);
    return STATUS_SUCCESS;
}
