#pragma once
// The power manager's part a driver calls: device power IRPs requested
// asynchronously with a completion, and the bookkeeping calls of a power
// dispatch routine.
#include "platform/io/io_types.h"

using REQUEST_POWER_COMPLETE = VOID(PDEVICE_OBJECT DeviceObject, UCHAR MinorFunction, POWER_STATE PowerState,
                                    PVOID Context, PIO_STATUS_BLOCK IoStatus);
using PREQUEST_POWER_COMPLETE = REQUEST_POWER_COMPLETE*;

// Up to DISPATCH_LEVEL. Sends IRP_MN_SET_POWER or IRP_MN_QUERY_POWER for a
// device state to the top of `DeviceObject`'s stack; the completion runs
// when the IRP has completed, and the IRP is freed after it. Returns
// STATUS_PENDING once the request is on its way.
NTSTATUS PoRequestPowerIrp(PDEVICE_OBJECT DeviceObject, UCHAR MinorFunction, POWER_STATE PowerState,
                           PREQUEST_POWER_COMPLETE CompletionFunction, PVOID Context, PIRP* Irp);
NTSTATUS PoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp);
VOID PoStartNextPowerIrp(PIRP Irp);
// Returns the state recorded before.
POWER_STATE PoSetPowerState(PDEVICE_OBJECT DeviceObject, POWER_STATE_TYPE Type, POWER_STATE State);
