#pragma once
// The ASIO private interface's control codes as data: each code's operation
// and the buffer lengths it needs, checked before the operation runs.
#include "driver/adapter/adapter_driver.h"

// Serves one device-control request on the interface's file (PASSIVE_LEVEL,
// METHOD_BUFFERED). Sets the IRP's Information; returns the status the
// request completes with, or STATUS_PENDING for a request the device holds
// (which the caller must not complete).
//
// Lengths: input shorter than the code needs gives STATUS_INVALID_PARAMETER,
// output shorter gives STATUS_BUFFER_TOO_SMALL; where the code allows a size
// query, output length 0 answers STATUS_BUFFER_OVERFLOW with the needed
// length. Unknown codes: STATUS_NOT_SUPPORTED; a known code without the
// device's interface (`asio` null, before start): STATUS_UNSUCCESSFUL.
NTSTATUS DispatchAsioRequest(IAsioPrivate* asio, PIRP irp);
