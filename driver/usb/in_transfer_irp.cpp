/*
 * Fills a URB and the IRP's next stack location for one IN transfer, leaving the sending to the
 * caller.
 */
#include "driver/usb/in_transfer_irp.h"

#include <cstring>

#include "platform/usb/usb_ioctl.h"

void PrepareInTransfer(PIRP irp, PURB urb, USBD_PIPE_HANDLE pipe, PVOID buffer, ULONG bytes,
                       PIO_COMPLETION_ROUTINE routine, PVOID context) {
    // The URB is reused, so fields left from the previous transfer must go before the new ones are
    // set.
    std::memset(urb, 0, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER));
    auto& r = urb->UrbBulkOrInterruptTransfer;
    r.Hdr.Length = sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER);
    r.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    r.PipeHandle = pipe;
    r.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
    r.TransferBufferLength = bytes;
    r.TransferBuffer = buffer;
    // The location belongs to the driver below and has to be set up again before each send.
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = urb;
    IoSetCompletionRoutine(irp, routine, context, TRUE, TRUE, TRUE);
}
