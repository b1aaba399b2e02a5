#include "platform/io/irp_wait.h"

#include "platform/io/device_object.h"
#include "platform/io/irp.h"
#include "platform/io/object_manager.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/irql.h"

namespace io {
namespace {

// Waiting in the kernel lets virtual time move while a request is pending.
struct Completion {
    Completion() { KeInitializeEvent(&done, NotificationEvent, FALSE); }
    KEVENT done;
};

void Signal(Completion& completion) { KeSetEvent(&completion.done, 0, FALSE); }

void Wait(Completion& completion) {
    KeWaitForSingleObject(&completion.done, Executive, KernelMode, FALSE, nullptr);
}

void Finish(PIRP irp, PVOID context) {
    FinishBufferedIo(irp);
    Signal(*static_cast<Completion*>(context));
}

NTSTATUS SignalAndStop(PDEVICE_OBJECT, PIRP, PVOID context) {
    Signal(*static_cast<Completion*>(context));
    return STATUS_MORE_PROCESSING_REQUIRED;
}

}  // namespace

PIRP AllocateManagerIrp(PDEVICE_OBJECT device, UCHAR major, UCHAR minor, NTSTATUS presetStatus) {
    PDEVICE_OBJECT top = IoGetAttachedDevice(device);
    PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = major;
    stack->MinorFunction = minor;
    irp->IoStatus.Status = presetStatus;
    irp->RequestorMode = KernelMode;
    return irp;
}

IO_STATUS_BLOCK SendAndWait(PDEVICE_OBJECT device, PIRP irp) {
    Completion completion;
    SetIrpFinish(irp, &Finish, &completion);
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(device);
    (void)IoCallDriver(top, irp);
    Wait(completion);
    ObDereferenceObject(top);
    SetIrpFinish(irp, nullptr, nullptr);
    return irp->IoStatus;
}

}  // namespace io

BOOLEAN IoForwardIrpSynchronously(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PAGED_CODE();
    if (Irp->CurrentLocation <= 1) return FALSE;
    io::Completion completion;
    IoCopyCurrentIrpStackLocationToNext(Irp);
    IoSetCompletionRoutine(Irp, &io::SignalAndStop, &completion, TRUE, TRUE, TRUE);
    (void)IoCallDriver(DeviceObject, Irp);
    io::Wait(completion);
    return TRUE;
}
