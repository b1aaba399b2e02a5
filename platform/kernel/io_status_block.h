#pragma once
// The completion record of an I/O operation: its status and, by operation,
// the bytes moved or what a create did.
#include "platform/base/ntstatus.h"
#include "platform/base/windows_types.h"

struct IO_STATUS_BLOCK {
    union {
        NTSTATUS Status;
        PVOID Pointer;
    };
    ULONG_PTR Information;
};
using PIO_STATUS_BLOCK = IO_STATUS_BLOCK*;

static_assert(sizeof(IO_STATUS_BLOCK) == 16 && offsetof(IO_STATUS_BLOCK, Information) == 8);
