#pragma once
// Device-control requests a driver builds for the device below it.
#include "platform/io/io_types.h"

// PASSIVE_LEVEL. The IRP is the I/O manager's: when it completes past its
// top, the status block is written, buffered output is copied back by
// Windows' rules, `Event` is set and the IRP is freed. The caller sends it
// with IoCallDriver and waits on `Event` when STATUS_PENDING comes back.
PIRP IoBuildDeviceIoControlRequest(ULONG IoControlCode, PDEVICE_OBJECT DeviceObject, PVOID InputBuffer,
                                   ULONG InputBufferLength, PVOID OutputBuffer, ULONG OutputBufferLength,
                                   BOOLEAN InternalDeviceIoControl, PKEVENT Event, PIO_STATUS_BLOCK IoStatusBlock);
