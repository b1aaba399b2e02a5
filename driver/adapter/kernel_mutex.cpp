/*
 * Wraps one dispatcher mutex, so blocking and polling acquires share the same object and the same
 * owner thread.
 */
#include "driver/adapter/kernel_mutex.h"

#include "driver/adapter/default_bodies.h"

CKernelMutex::CKernelMutex() { KeInitializeMutex(&mutex_, 0); }

bool CKernelMutex::Acquire() {
    KeWaitForSingleObject(&mutex_, Executive, KernelMode, FALSE, nullptr);
    return true;
}

bool CKernelMutex::AcquireAtRaisedIrql() { return false; }

bool CKernelMutex::Release() {
    KeReleaseMutex(&mutex_, FALSE);
    return true;
}

bool CKernelMutex::ReleaseAtRaisedIrql() { return false; }

bool CKernelMutex::TryAcquire() {
    LARGE_INTEGER noWait{};
    // The zero time-out polls. STATUS_TIMEOUT passes NT_SUCCESS, so only the exact compare with
    // STATUS_SUCCESS proves ownership.
    return KeWaitForSingleObject(&mutex_, Executive, KernelMode, FALSE, &noWait) == STATUS_SUCCESS;
}

bool CKernelMutex::ReleaseAfterTry() {
    KeReleaseMutex(&mutex_, FALSE);
    return true;
}

ULONG CKernelMutex::Reserved7() { return ReturnZero<ULONG>(); }
ULONG CKernelMutex::Reserved8() { return ReturnZero<ULONG>(); }
