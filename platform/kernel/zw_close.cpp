#include "platform/kernel/zw_close.h"

#include "platform/kernel/machine.h"

NTSTATUS ZwClose(HANDLE handle) {
    return kernel::CurrentMachine().Handles().Remove(handle) != nullptr ? STATUS_SUCCESS : STATUS_INVALID_HANDLE;
}
