#include "platform/kernel/zw_close.h"

#include "platform/kernel/irql.h"
#include "platform/kernel/machine.h"

NTSTATUS ZwClose(HANDLE handle) {
    kernel::AssertIrqlAtMost(PASSIVE_LEVEL, __func__);
    return kernel::CurrentMachine().Handles().Remove(handle) != nullptr ? STATUS_SUCCESS : STATUS_INVALID_HANDLE;
}
