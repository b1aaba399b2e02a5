#include "platform/io/irp_wait.h"

#include <condition_variable>
#include <mutex>

#include "platform/io/device_object.h"
#include "platform/io/irp.h"
#include "platform/io/object_manager.h"
#include "platform/kernel/irql.h"

namespace io {
namespace {

struct Completion {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
};

void Signal(Completion& completion) {
    std::lock_guard guard(completion.lock);
    completion.finished = true;
    completion.done.notify_all();
}

void Wait(Completion& completion) {
    std::unique_lock guard(completion.lock);
    completion.done.wait(guard, [&] { return completion.finished; });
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
