#pragma once
// Readying a reusable IRP for one bulk or interrupt IN transfer, for the
// hardware layers' status and interrupt paths: the URB is filled for `pipe`
// into `buffer` (short transfers allowed), the next stack location submits
// it, and `routine` is called with `context` on every outcome. The caller
// clears or sets its own events and sends the IRP.
#include "platform/io/irp.h"
#include "platform/usb/urb.h"

void PrepareInTransfer(PIRP irp, PURB urb, USBD_PIPE_HANDLE pipe, PVOID buffer, ULONG bytes,
                       PIO_COMPLETION_ROUTINE routine, PVOID context);
