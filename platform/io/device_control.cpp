/*
 * Builds a device-control IRP for a lower driver and finishes it on completion. The builder fills
 * the stack location the receiving driver will see and attaches a finish routine, which delivers
 * the results through pointers kept in the IRP itself.
 */
#include "platform/io/device_control.h"

#include "platform/io/irp.h"
#include "platform/kernel/irql.h"

namespace {

void FinishBuiltRequest(PIRP irp, PVOID) {
    io::FinishBufferedIo(irp);
    if (irp->UserIosb != nullptr) *irp->UserIosb = irp->IoStatus;
    // Read before the IRP is freed, since the IRP holds the pointer. The event is set last because
    // a woken waiter may at once reuse its status block, buffers and the event.
    PKEVENT event = irp->UserEvent;
    IoFreeIrp(irp);
    if (event != nullptr) KeSetEvent(event, 0, FALSE);
}

}  // namespace

PIRP IoBuildDeviceIoControlRequest(ULONG IoControlCode, PDEVICE_OBJECT DeviceObject, PVOID InputBuffer,
                                   ULONG InputBufferLength, PVOID OutputBuffer, ULONG OutputBufferLength,
                                   BOOLEAN InternalDeviceIoControl, PKEVENT Event, PIO_STATUS_BLOCK IoStatusBlock) {
    PAGED_CODE();
    if (DeviceObject == nullptr) return nullptr;
    const ULONG method = METHOD_FROM_CTL_CODE(IoControlCode);
    if (method == METHOD_IN_DIRECT || method == METHOD_OUT_DIRECT) return nullptr;  // no MDL-backed requests here
    PIRP irp = IoAllocateIrp(DeviceObject->StackSize, FALSE);
    if (irp == nullptr) return nullptr;
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = InternalDeviceIoControl ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    stack->Parameters.DeviceIoControl.IoControlCode = IoControlCode;
    stack->Parameters.DeviceIoControl.InputBufferLength = InputBufferLength;
    stack->Parameters.DeviceIoControl.OutputBufferLength = OutputBufferLength;
    if (method == METHOD_BUFFERED) {
        io::SetUpBufferedIo(irp, InputBuffer, InputBufferLength, OutputBuffer, OutputBufferLength);
    } else {
        // With the direct methods refused above, only METHOD_NEITHER arrives here: both buffers go
        // down as the caller's own pointers, with no copy.
        stack->Parameters.DeviceIoControl.Type3InputBuffer = InputBuffer;
        irp->UserBuffer = OutputBuffer;
    }
    irp->RequestorMode = KernelMode;
    irp->UserIosb = IoStatusBlock;
    irp->UserEvent = Event;
    io::SetIrpFinish(irp, &FinishBuiltRequest, nullptr);
    return irp;
}
