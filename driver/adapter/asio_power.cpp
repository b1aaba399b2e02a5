// ASIO across power changes: streaming stops when the device leaves D0 and
// starts again when it is back, and a stop request that arrives while the
// device is away is held until then. The held request is cancel-safe: its
// process can end, and the device can be removed, while it waits.
#include "driver/adapter/spin_lock_scope.h"
#include "driver/adapter/usb_audio_device.h"
#include "platform/io/irp.h"

namespace {

constexpr CCHAR kNoPriorityBoost = 0;

void CompleteStop(PIRP irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, kNoPriorityBoost);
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

// Under the device spin lock, so a cancel can never find it half held.
NTSTATUS CUsbAudioDevice::HoldAsioStop(PIRP irp) {
    SpinLockScope lock(asioLock_);
    if (asioHeldStop_ != nullptr) return STATUS_INVALID_PARAMETER;
    irp->Tail.Overlay.DriverContext[0] = this;
    IoSetCancelRoutine(irp, &CancelHeldAsioStop);
    if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) return STATUS_CANCELLED;
    IoMarkIrpPending(irp);
    asioHeldStop_ = irp;
    return STATUS_PENDING;
}

// The held request, now owned by the caller; null when there is none or its
// cancel routine already owns it.
PIRP CUsbAudioDevice::TakeHeldAsioStop() {
    PIRP irp = nullptr;
    {
        SpinLockScope lock(asioLock_);
        irp = asioHeldStop_;
        asioHeldStop_ = nullptr;
    }
    if (irp != nullptr && IoSetCancelRoutine(irp, nullptr) == nullptr) return nullptr;
    return irp;
}

VOID CUsbAudioDevice::CancelHeldAsioStop(PDEVICE_OBJECT, PIRP irp) {
    IoReleaseCancelSpinLock(irp->CancelIrql);
    auto* device = static_cast<CUsbAudioDevice*>(irp->Tail.Overlay.DriverContext[0]);
    {
        SpinLockScope lock(device->asioLock_);
        if (device->asioHeldStop_ == irp) device->asioHeldStop_ = nullptr;
    }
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
