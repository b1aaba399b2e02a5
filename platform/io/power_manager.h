#pragma once
// The power manager's part a driver calls: device power IRPs requested
// asynchronously with a completion, the bookkeeping calls of a power
// dispatch routine, and the rule that a stack marked DO_POWER_PAGABLE only
// ever sees power IRPs at PASSIVE_LEVEL (a request made above it goes
// through the power manager's worker thread).
#include "platform/io/io_types.h"

using REQUEST_POWER_COMPLETE = VOID(PDEVICE_OBJECT DeviceObject, UCHAR MinorFunction, POWER_STATE PowerState,
                                    PVOID Context, PIO_STATUS_BLOCK IoStatus);
using PREQUEST_POWER_COMPLETE = REQUEST_POWER_COMPLETE*;

// Up to DISPATCH_LEVEL. Sends IRP_MN_SET_POWER or IRP_MN_QUERY_POWER for a
// device state to the top of `DeviceObject`'s stack; the completion runs
// when the IRP has completed, and the IRP is freed after it. Returns
// STATUS_PENDING once the request is on its way. Sent at once at
// PASSIVE_LEVEL; above it, to a pagable stack, from the worker thread.
// Wait-wake and sequence requests, and a system state, fail loudly; a
// refusal set with io::RefusePowerRequests is answered at once.
NTSTATUS PoRequestPowerIrp(PDEVICE_OBJECT DeviceObject, UCHAR MinorFunction, POWER_STATE PowerState,
                           PREQUEST_POWER_COMPLETE CompletionFunction, PVOID Context, PIRP* Irp);
// IoCallDriver for a power IRP; above PASSIVE_LEVEL a pagable device gets it
// from the worker thread and the caller is answered STATUS_PENDING.
NTSTATUS PoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp);
VOID PoStartNextPowerIrp(PIRP Irp);
// Returns the state recorded before.
POWER_STATE PoSetPowerState(PDEVICE_OBJECT DeviceObject, POWER_STATE_TYPE Type, POWER_STATE State);

namespace io {

// The device state a driver last recorded with PoSetPowerState (D0 until it did).
DEVICE_POWER_STATE RecordedDevicePowerState(PDEVICE_OBJECT device);

// A power manager short of resources: the next `times` PoRequestPowerIrp
// calls for `device` (the object named in the call) fail at once with
// `status` (an error status), sending nothing and calling no completion.
void RefusePowerRequests(PDEVICE_OBJECT device, NTSTATUS status, int times);

}  // namespace io
