// The interrupt path of the version 2.0 layer: on Start the AudioControl
// interface is selected; with an IN interrupt pipe of packet size 6 a thread
// keeps one message transfer pending on it, and one 512-byte transfer on the
// IN bulk pipe when there is one, whose data is dropped. Every exit of the
// thread sets the exit event, so Stop never waits for a thread that ended.
#include <cstring>

#include "driver/usb/in_transfer_irp.h"
#include "driver/usb/uac2_audio_hal.h"
#include "driver/usb/usb_pool_tags.h"
#include "platform/io/irp.h"
#include "platform/kernel/debug_print.h"
#include "platform/usb/usb_ioctl.h"
#include "platform/usb/usbdlib.h"
#include "driver/usb/uac_constants.h"

namespace {

constexpr USHORT kInterruptPacketSize = 6;
constexpr ULONG kBulkBytes = 512;
using uac::kDirectionIn;

// One IN transfer kept pending on a pipe: its event starts signalled and is
// signalled again whenever the transfer is back.
class PendingTransfer {
public:
    bool Acquire(IUsbDeviceIo* usb, USBD_PIPE_HANDLE pipe, ULONG bytes) {
        pipe_ = pipe;
        bytes_ = bytes;
        done_ = static_cast<PKEVENT>(ExAllocatePoolWithTag(NonPagedPool, sizeof(KEVENT), usb_tags::kUac2));
        if (done_ == nullptr) return false;
        KeInitializeEvent(done_, NotificationEvent, TRUE);
        urb_ = static_cast<PURB>(
            ExAllocatePoolWithTag(NonPagedPool, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), usb_tags::kUac2));
        buffer_ = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, bytes, usb_tags::kUac2));
        irp_ = usb->AllocateIrp();
        return urb_ != nullptr && buffer_ != nullptr && irp_ != nullptr;
    }

    NTSTATUS Send(IUsbDeviceIo* usb) {
        PrepareInTransfer(irp_, urb_, pipe_, buffer_, bytes_, &PendingTransfer::OnComplete, done_);
        KeClearEvent(done_);
        const NTSTATUS status = usb != nullptr ? usb->SendIrp(irp_) : STATUS_UNSUCCESSFUL;
        // The routine has run, or never will: either way the event is set.
        if (!NT_SUCCESS(status) && status != STATUS_PENDING) KeSetEvent(done_, 0, FALSE);
        return status;
    }

    NTSTATUS Resend(IUsbDeviceIo* usb) {
        IoReuseIrp(irp_, STATUS_NOT_SUPPORTED);
        return Send(usb);
    }

    // Cancels what is pending and waits until it is back.
    void Cancel() {
        if (irp_ != nullptr) IoCancelIrp(irp_);
        if (done_ != nullptr) KeWaitForSingleObject(done_, Executive, KernelMode, FALSE, nullptr);
    }

    void Release(IUsbDeviceIo* usb) {
        Cancel();
        if (irp_ != nullptr) {
            if (usb != nullptr) {
                usb->FreeIrp(irp_);
            } else {
                IoFreeIrp(irp_);
            }
        }
        if (urb_ != nullptr) ExFreePoolWithTag(urb_, usb_tags::kUac2);
        if (buffer_ != nullptr) ExFreePoolWithTag(buffer_, usb_tags::kUac2);
        if (done_ != nullptr) ExFreePoolWithTag(done_, usb_tags::kUac2);
        *this = PendingTransfer{};
    }

    PKEVENT Done() const { return done_; }
    bool Succeeded() const { return NT_SUCCESS(irp_->IoStatus.Status); }
    const UCHAR* Data() const { return buffer_; }
    ULONG Received() const { return urb_->UrbBulkOrInterruptTransfer.TransferBufferLength; }

private:
    static NTSTATUS OnComplete(PDEVICE_OBJECT, PIRP, PVOID context) {
        KeSetEvent(static_cast<PKEVENT>(context), 0, FALSE);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }

    USBD_PIPE_HANDLE pipe_ = nullptr;
    ULONG bytes_ = 0;
    PKEVENT done_ = nullptr;
    PURB urb_ = nullptr;
    UCHAR* buffer_ = nullptr;
    PIRP irp_ = nullptr;
};

}  // namespace

// Everything one run of the interrupt thread holds.
class CUac2InterruptPath {
public:
    explicit CUac2InterruptPath(CUac2AudioHal& hal) : hal_(hal) {}

    void Run() {
        IUsbDeviceIo* usb = hal_.UsbDevice();
        if (usb != nullptr && Arm(usb)) Listen();
        interrupt_.Release(usb);
        bulk_.Release(usb);
        if (usb != nullptr) usb->Release();
    }

private:
    bool HasBulk() const { return hal_.bulkIndex_ != CUac2AudioHal::kNoStatusEndpoint; }
    USBD_PIPE_HANDLE Pipe(UCHAR index) const { return hal_.interface_->Pipes[index].PipeHandle; }

    bool Arm(IUsbDeviceIo* usb) {
        if (HasBulk()) {
            if (!bulk_.Acquire(usb, Pipe(hal_.bulkIndex_), kBulkBytes) || !NT_SUCCESS(bulk_.Send(usb))) return false;
        }
        return interrupt_.Acquire(usb, Pipe(hal_.interruptIndex_), kUac2InterruptMessageBytes) &&
               NT_SUCCESS(interrupt_.Send(usb));
    }

    NTSTATUS Resend(PendingTransfer& transfer) {
        IUsbDeviceIo* usb = hal_.UsbDevice();
        const NTSTATUS status = transfer.Resend(usb);
        if (usb != nullptr) usb->Release();
        return status;
    }

    void Listen() {
        PVOID objects[] = {interrupt_.Done(), &hal_.stopEvent_, bulk_.Done()};
        const ULONG count = HasBulk() ? 3 : 2;
        for (;;) {
            const NTSTATUS wait =
                KeWaitForMultipleObjects(count, objects, WaitAny, Executive, KernelMode, FALSE, nullptr, nullptr);
            if (wait == STATUS_WAIT_0) {
                if (!interrupt_.Succeeded()) return;
                const UCHAR* m = interrupt_.Data();
                if (IsUac2ControlChange(m, interrupt_.Received(), hal_.ControlInterfaceNumber()))
                    hal_.OnInterrupt(m[5], m[3], m[2]);
                if (!NT_SUCCESS(Resend(interrupt_))) return;
            } else if (wait == STATUS_WAIT_0 + 2) {
                // Whatever came on the bulk pipe is dropped.
                if (!bulk_.Succeeded() || !NT_SUCCESS(Resend(bulk_))) return;
            } else {
                return;  // stop: Release cancels what is pending
            }
        }
    }

    CUac2AudioHal& hal_;
    PendingTransfer interrupt_;
    PendingTransfer bulk_;
};

VOID CUac2AudioHal::InterruptThreadEntry(PVOID context) {
    auto* hal = static_cast<CUac2AudioHal*>(context);
    {
        CUac2InterruptPath path(*hal);
        path.Run();
    }
    KeSetEvent(&hal->exitEvent_, 0, FALSE);
    PsTerminateSystemThread(STATUS_SUCCESS);
}

NTSTATUS CUac2AudioHal::CreateInterruptThread(PHANDLE threadHandle) {
    return CreateHalThread(threadHandle, &CUac2AudioHal::InterruptThreadEntry, this);
}

void CUac2AudioHal::ForgetPipes() {
    if (interface_ != nullptr) ExFreePoolWithTag(interface_, usb_tags::kUrb);
    interface_ = nullptr;
    interruptIndex_ = kNoStatusEndpoint;
    bulkIndex_ = kNoStatusEndpoint;
}

// Selects alternate setting 0 of the AudioControl interface and finds its
// pipes; a second pipe of either sort ends the walk there.
NTSTATUS CUac2AudioHal::SelectAndFindPipes(IUsbDeviceIo* usb) {
    const NTSTATUS status = SelectControlInterface(usb, &interface_);
    if (!NT_SUCCESS(status)) return status;
    UCHAR interrupt = kNoStatusEndpoint;
    UCHAR bulk = kNoStatusEndpoint;
    for (ULONG i = 0; i < interface_->NumberOfPipes; ++i) {
        const USBD_PIPE_INFORMATION& pipe = interface_->Pipes[i];
        if ((pipe.EndpointAddress & kDirectionIn) == 0) continue;
        UCHAR* slot = nullptr;
        if (pipe.PipeType == UsbdPipeTypeInterrupt && pipe.MaximumPacketSize == kInterruptPacketSize) slot = &interrupt;
        if (pipe.PipeType == UsbdPipeTypeBulk) slot = &bulk;
        if (slot == nullptr) continue;
        if (*slot != kNoStatusEndpoint) break;
        *slot = static_cast<UCHAR>(i);
    }
    // Without an interrupt pipe nothing runs, and both indexes stay none.
    if (interrupt != kNoStatusEndpoint) {
        interruptIndex_ = interrupt;
        bulkIndex_ = bulk;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CUac2AudioHal::Start() {
    PAGED_CODE();
    if (InterruptThreadRunning()) return STATUS_SUCCESS;
    IUsbDeviceIo* usb = UsbDevice();
    if (usb == nullptr) return STATUS_SUCCESS;
    NTSTATUS status = SelectAndFindPipes(usb);
    usb->Release();
    if (status == STATUS_NOT_FOUND) return STATUS_SUCCESS;
    if (!NT_SUCCESS(status) || !InterruptThreadRunning()) {
        ForgetPipes();
        return status;
    }
    KeClearEvent(&stopEvent_);
    KeClearEvent(&exitEvent_);
    HANDLE thread = nullptr;
    status = CreateInterruptThread(&thread);
    status = KeepThread(status, thread, kInterruptThreadPriority, &thread_, &stopEvent_, &exitEvent_);
    if (!NT_SUCCESS(status)) {
        ForgetPipes();
        DbgPrint("CUac2AudioHal: no interrupt thread: %08lX\n", static_cast<ULONG>(status));
    }
    return status;
}

void CUac2AudioHal::StopInterruptThread() {
    if (!InterruptThreadRunning()) return;
    EndThread(&thread_, &stopEvent_, &exitEvent_);
    ForgetPipes();
}

NTSTATUS CUac2AudioHal::Stop() {
    PAGED_CODE();
    StopInterruptThread();
    return STATUS_SUCCESS;
}
