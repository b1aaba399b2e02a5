// ASIO across power changes: streaming stops when the device leaves D0 and
// starts again when it is back, and a stop request that arrives while the
// device is away is held until then. The held request is cancel-safe: its
// process can end, and the device can be removed, while it waits.
#include "driver/adapter/spin_lock_scope.h"
#include "driver/adapter/usb_audio_device.h"
#include "platform/io/irp.h"

namespace {


void CompleteStop(PIRP irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

}  // namespace

// The caller holds the ASIO mutex.
void CUsbAudioDevice::AsioLeaveD0() {
    if (!asioStreaming_) return;
    StopStreaming();
    PKEVENT event = nullptr;
    {
        SpinLockScope lock(asioLock_);
        if (asioOwner_ != nullptr) event = asioOwner_->bufferEvent;
    }
    // The owner keeps its event; it is re-armed when the device is back.
    if (event != nullptr) KeClearEvent(event);
    asioWasStreaming_ = true;
}

void CUsbAudioDevice::AsioEnterD0() {
    if (!asioWasStreaming_) return;
    asioWasStreaming_ = false;
    if (asioOwner_ == nullptr) return;
    ArmNotifications(asioOwner_->bufferEvent);
    bool prepared = false;
    StartStreaming(&prepared);
}

// The held request is guarded by the cancel spin lock: its cancel routine
// runs under that lock, and touches the device only while it holds it, so
// whoever takes the request under the lock afterwards (destruction too)
// never races a cancel still reading the device.
NTSTATUS CUsbAudioDevice::HoldAsioStop(PIRP irp) {
    KIRQL irql = PASSIVE_LEVEL;
    IoAcquireCancelSpinLock(&irql);
    NTSTATUS status = STATUS_PENDING;
    if (asioHeldStop_ != nullptr) {
        status = STATUS_INVALID_PARAMETER;
    } else if (irp->Cancel) {
        status = STATUS_CANCELLED;
    } else {
        irp->Tail.Overlay.DriverContext[0] = this;
        IoSetCancelRoutine(irp, &CancelHeldAsioStop);
        IoMarkIrpPending(irp);
        asioHeldStop_ = irp;
    }
    IoReleaseCancelSpinLock(irql);
    return status;
}

// The held request, now owned by the caller; null when there is none.
PIRP CUsbAudioDevice::TakeHeldAsioStop() {
    KIRQL irql = PASSIVE_LEVEL;
    IoAcquireCancelSpinLock(&irql);
    PIRP irp = asioHeldStop_;
    asioHeldStop_ = nullptr;
    if (irp != nullptr) IoSetCancelRoutine(irp, nullptr);
    IoReleaseCancelSpinLock(irql);
    return irp;
}

// Called with the cancel spin lock held.
VOID CUsbAudioDevice::CancelHeldAsioStop(PDEVICE_OBJECT, PIRP irp) {
    auto* device = static_cast<CUsbAudioDevice*>(irp->Tail.Overlay.DriverContext[0]);
    if (device->asioHeldStop_ == irp) device->asioHeldStop_ = nullptr;
    IoReleaseCancelSpinLock(irp->CancelIrql);
    CompleteStop(irp, STATUS_CANCELLED);
}

void CUsbAudioDevice::CompleteHeldAsioStop(NTSTATUS status) {
    if (PIRP irp = TakeHeldAsioStop()) CompleteStop(irp, status);
}

// After the device is back in D0 and the ASIO mutex is released: the held
// request runs as it would have in D0.
void CUsbAudioDevice::ReplayHeldAsioStop() {
    PIRP irp = TakeHeldAsioStop();
    if (irp == nullptr) return;
    CompleteStop(irp, AsioStop(IoGetCurrentIrpStackLocation(irp)->FileObject, nullptr));
}
