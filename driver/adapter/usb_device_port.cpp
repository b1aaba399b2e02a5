// Synchronous requests to the USB stack, and the port check that recovers a
// device which stopped answering: ask the hub, reset the port or, once per
// device object, cycle it. PASSIVE_LEVEL.
#include "driver/adapter/usb_audio_device.h"
#include "platform/io/device_control.h"
#include "platform/io/irp.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/interlocked.h"
#include "platform/kernel/system_time.h"
#include "platform/usb/usb_ioctl.h"

NTSTATUS CUsbAudioDevice::SignalCompletion(PDEVICE_OBJECT, PIRP, PVOID context) {
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// A request that does not finish within the bound is cancelled, then waited
// for without limit: the IRP is ours and must come back before it is freed.
NTSTATUS CUsbAudioDevice::SubmitUrbSync(PURB urb) {
    PAGED_CODE();
    if (!IsPresent()) return STATUS_UNSUCCESSFUL;
    PIRP irp = AllocateIrp();
    if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = urb;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoSetCompletionRoutine(irp, &SignalCompletion, &done, TRUE, TRUE, TRUE);
    InterlockedIncrement(&activity_);
    if (IofCallDriver(lowerDeviceObject_, irp) == STATUS_PENDING) {
        LARGE_INTEGER timeout{};
        timeout.QuadPart = -kUrbTimeout100ns;
        if (KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &timeout) == STATUS_TIMEOUT) {
            IoCancelIrp(irp);
            KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        }
    }
    const NTSTATUS status = irp->IoStatus.Status;
    if (status == STATUS_DEVICE_NOT_CONNECTED) InterlockedExchange(&present_, 0);
    IoFreeIrp(irp);
    InterlockedDecrement(&activity_);
    return status;
}

// The I/O manager's own IRP: it frees it when it completes.
NTSTATUS CUsbAudioDevice::SendPortRequest(ULONG ioControlCode, PVOID argument1) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK ioStatus{};
    PIRP irp = IoBuildDeviceIoControlRequest(ioControlCode, lowerDeviceObject_, nullptr, 0, nullptr, 0, TRUE, &done,
                                             &ioStatus);
    if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = argument1;
    NTSTATUS status = IofCallDriver(lowerDeviceObject_, irp);
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        status = ioStatus.Status;
    }
    return status;
}

BOOLEAN CUsbAudioDevice::CheckPort() {
    PAGED_CODE();
    if (!IsPresent()) return TRUE;
    portMutex_.Acquire();
    ULONG port = 0;
    NTSTATUS status = SendPortRequest(IOCTL_INTERNAL_USB_GET_PORT_STATUS, &port);
    if (status == STATUS_NO_SUCH_DEVICE) {
        LARGE_INTEGER delay{};
        delay.QuadPart = -kPortRetryDelay100ns;
        KeDelayExecutionThread(KernelMode, FALSE, &delay);
        port = 0;
        status = SendPortRequest(IOCTL_INTERNAL_USB_GET_PORT_STATUS, &port);
        if (!NT_SUCCESS(status)) {
            CyclePort();
        } else if ((port & USBD_PORT_CONNECTED) != 0) {
            // The device is there but lost: a reset, then the variant goes
            // through D3 and D0 so it sets its controls again.
            if (NT_SUCCESS(SendPortRequest(IOCTL_INTERNAL_USB_RESET_PORT, nullptr))) {
                TellVariantPowerState(PowerDeviceD3);
                TellVariantPowerState(PowerDeviceD0);
            } else {
                DbgPrint("CUsbAudioDevice: the port reset failed\n");
            }
        } else {
            InterlockedExchange(&present_, 0);
        }
    } else if (!NT_SUCCESS(status) || (port & USBD_PORT_CONNECTED) == 0) {
        InterlockedExchange(&present_, 0);
    }
    portMutex_.Release();
    return IsPresent() ? FALSE : TRUE;
}

// Once per device object: the re-enumeration brings a new one.
BOOLEAN CUsbAudioDevice::CyclePort() {
    PAGED_CODE();
    if (InterlockedCompareExchange(&portCycled_, 1, 0) == 0) {
        const NTSTATUS status = SendPortRequest(IOCTL_INTERNAL_USB_CYCLE_PORT, nullptr);
        if (!NT_SUCCESS(status)) DbgPrint("CUsbAudioDevice: the port cycle failed (%08X)\n", static_cast<ULONG>(status));
        InterlockedExchange(&present_, 0);
    }
    return IsPresent() ? FALSE : TRUE;
}
