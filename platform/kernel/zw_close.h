#pragma once
// Closes a handle of any kind (key, file, thread, ...): the handle leaves the
// machine's handle table; the object lives on while others still hold it.
#include "platform/base/ntstatus.h"
#include "platform/base/windows_types.h"

// STATUS_INVALID_HANDLE for a handle the machine does not know.
NTSTATUS ZwClose(HANDLE handle);
