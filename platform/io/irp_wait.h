#pragma once
// Sending an IRP that the I/O manager itself owns and waiting until it has
// been completed past its top (the PnP manager's requests, user-mode
// requests). The wait is a kernel wait, so on a virtual clock time moves
// while a request is pending, as it would for a real caller.
#include "platform/io/io_types.h"

// PASSIVE_LEVEL. Copies the current location to the next, sends the IRP to
// `DeviceObject` and waits until the lower drivers have completed it; the IRP
// is then the caller's again, to complete. FALSE when it could not be sent.
BOOLEAN IoForwardIrpSynchronously(PDEVICE_OBJECT DeviceObject, PIRP Irp);

namespace io {

// Allocates an IRP for the stack above `device` with its first location set
// to `major`/`minor` and the status preset to `presetStatus`.
PIRP AllocateManagerIrp(PDEVICE_OBJECT device, UCHAR major, UCHAR minor, NTSTATUS presetStatus);
// Sends it to the top of `device`'s stack and waits for completion; copies
// buffered output back. The IRP stays the caller's to free.
IO_STATUS_BLOCK SendAndWait(PDEVICE_OBJECT device, PIRP irp);

}  // namespace io
