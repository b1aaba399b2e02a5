#include "platform/io/irp_wait.h"

#include <condition_variable>
#include <mutex>

#include "platform/io/device_object.h"
#include "platform/io/irp.h"
#include "platform/io/object_manager.h"

namespace io {
namespace {

struct Completion {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
};

void Finish(PIRP irp, PVOID context) {
    FinishBufferedIo(irp);
    auto* completion = static_cast<Completion*>(context);
    std::lock_guard guard(completion->lock);
    completion->finished = true;
    completion->done.notify_all();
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
    {
        std::unique_lock guard(completion.lock);
        completion.done.wait(guard, [&] { return completion.finished; });
    }
    ObDereferenceObject(top);
    SetIrpFinish(irp, nullptr, nullptr);
    return irp->IoStatus;
}

}  // namespace io
