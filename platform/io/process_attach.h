#pragma once
// Processes as a driver names them (defined with user mode, user_io.cpp).
#include "platform/base/windows_types.h"

// The process whose address space the calling thread sees: the user process
// a request of it runs for, or null for the system process (a system
// thread's, or a request's that reaches the driver in no process, as a
// file's close may). A driver that keeps it must not outlive the process.
using PEPROCESS = struct _KPROCESS*;
PEPROCESS IoGetCurrentProcess();
// Attaches the calling thread to `Process` (null: the system process) until
// KeUnstackDetachProcess with the same state, nested like a stack;
// PASSIVE_LEVEL or APC_LEVEL.
struct KAPC_STATE {
    PVOID attachment;
};
using PRKAPC_STATE = KAPC_STATE*;
VOID KeStackAttachProcess(PEPROCESS Process, PRKAPC_STATE ApcState);
VOID KeUnstackDetachProcess(PRKAPC_STATE ApcState);
