// The version 2.0 render stream: the version 1.0 render stream paced by the
// rate the device reports on its feedback endpoint, its rate set on the
// clock, and its own recovery (the pipes reset, the pipeline refilled).
#include <cstring>

#include "driver/adapter/spin_lock_scope.h"
#include "driver/adapter/usb_device_ids.h"
#include "driver/adapter/wave_format_tag.h"
#include "driver/usb/uac2_feedback.h"
#include "driver/usb/uac2_streams.h"
#include "driver/usb/usb_pool_tags.h"
#include "driver/usb/uac_constants.h"

namespace {

using uac::kDirectionIn;
constexpr ULONG kFullSpeedValueBytes = 3;
constexpr ULONG kFeedbackFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK | USBD_START_ISO_TRANSFER_ASAP;
constexpr UCHAR kRawDataStop = 0x10;
constexpr ULONG kRecoverFrameDelay = 2;

bool DeviceLeft(NTSTATUS status) { return status == STATUS_DEVICE_NOT_CONNECTED || status == STATUS_NO_SUCH_DEVICE; }

}  // namespace

CUac2RenderStream::CUac2RenderStream(PUNKNOWN outerUnknown, UCHAR interfaceNumber, ULONG terminalNodeId,
                                     ULONG clockNodeId)
    : CUac1RenderStream(outerUnknown, interfaceNumber, terminalNodeId), clockNodeId_(clockNodeId) {
    millisecondsPerRequest_ = 10;
    ringTag_ = usb_tags::kStreamRing20;
    KeInitializeSpinLock(&feedbackLock_);
}

ULONG CUac2RenderStream::FeedbackRate() { return static_cast<ULONG>(InterlockedOr(&feedbackRate_, 0)); }

// The clock takes the rate before the setting is selected: a device checks
// the setting against its clock.
NTSTATUS CUac2RenderStream::OpenStream(EngineClient* client, PULONG currentFrame) {
    PAGED_CODE();
    KernelMutexScope lock(mutex_);
    UCHAR alternateSetting = 0;
    NTSTATUS status = PrepareOpen(client, &alternateSetting);
    if (!NT_SUCCESS(status)) return status;
    status = CreateFeedbackRequests();
    if (!NT_SUCCESS(status)) FailedAt(OpenStep::Buffers);
    if (NT_SUCCESS(status)) {
        Released<IUsbDeviceIo> usb(UsbDevice());
        feedbackValueBytes_ = usb && usb->IsHighSpeed() ? uac::kHighSpeedFeedbackBytes : kFullSpeedValueBytes;
        InterlockedExchange(&feedbackRate_, static_cast<LONG>(sampleRate_));
        status = uac2_stream::SetClockRate(hal_, clockNodeId_, sampleRate_);
        if (!NT_SUCCESS(status)) FailedAt(OpenStep::ClockRate);
    }
    if (!NT_SUCCESS(status)) {
        AbandonStream();
        return status;
    }
    return FinishOpen(alternateSetting, client, currentFrame);
}

NTSTATUS CUac2RenderStream::CreateFeedbackRequests() {
    for (ULONG slot = 0; slot < kPoolSlots; ++slot) {
        IsoRequest* request = nullptr;
        const NTSTATUS status = AllocIrpContext(slot, &request);
        if (!NT_SUCCESS(status)) return status;
        SpinLockScope lock(feedbackLock_);
        feedback_[slot] = request;
        feedbackBusy_[slot] = false;
    }
    return STATUS_SUCCESS;
}

// Only while nothing is outstanding.
NTSTATUS CUac2RenderStream::FreeIrps() {
    CUsbStreamEngine::FreeIrps();
    for (ULONG slot = 0; slot < kPoolSlots; ++slot) {
        IsoRequest* request = nullptr;
        {
            SpinLockScope lock(feedbackLock_);
            request = feedback_[slot];
            feedback_[slot] = nullptr;
            feedbackBusy_[slot] = false;
        }
        if (request != nullptr) FreeIrpContext(request);
    }
    return STATUS_SUCCESS;
}

IsoRequest* CUac2RenderStream::PopFeedback() {
    SpinLockScope lock(feedbackLock_);
    for (ULONG slot = 0; slot < kPoolSlots; ++slot) {
        if (feedback_[slot] == nullptr || feedbackBusy_[slot]) continue;
        feedbackBusy_[slot] = true;
        return feedback_[slot];
    }
    return nullptr;
}

void CUac2RenderStream::PushFeedback(IsoRequest* request) {
    SpinLockScope lock(feedbackLock_);
    if (request->slot >= kPoolSlots || feedback_[request->slot] != request) return;
    IoReuseIrp(request->irp, STATUS_NOT_SUPPORTED);
    feedbackBusy_[request->slot] = false;
}

// The data pipe is the last OUT pipe, the feedback pipe the last IN pipe.
// No rate request: the clock has the rate.
NTSTATUS CUac2RenderStream::SelectAltSetting(ULONG alternateSetting, EngineClient* client) {
    PAGED_CODE();
    if (alternateSetting > 0xFF || (alternateSetting != 0 && client == nullptr)) return STATUS_INVALID_PARAMETER;
    const NTSTATUS status = SelectInterfaceSetting(static_cast<UCHAR>(alternateSetting), false);
    USBD_PIPE_HANDLE feedback = nullptr;
    if (NT_SUCCESS(status) && interface_ != nullptr) {
        for (ULONG i = 0; i < interface_->NumberOfPipes; ++i)
            if ((interface_->Pipes[i].EndpointAddress & kDirectionIn) != 0) feedback = interface_->Pipes[i].PipeHandle;
    }
    {
        SpinLockScope submit(submitLock_);
        feedbackPipe_ = feedback;
    }
    CountStream(NT_SUCCESS(status) && client != nullptr && alternateSetting != 0);
    return status;
}

BOOLEAN CUac2RenderStream::IsAltSettingValid(ULONG alternateSetting) {
    Released<IUsbDeviceIo> usb(UsbDevice());
    return uac2_stream::AltSettingValid(usb.get(), interfaceNumber_, alternateSetting);
}

// Only the raw-data format has something to stop on the device.
NTSTATUS CUac2RenderStream::AbortPipe() {
    PAGED_CODE();
    EngineClient* prepared = PreparedClient();
    if (prepared == nullptr || prepared->format.Format.wFormatTag != WAVE_FORMAT_EXTENSIBLE ||
        prepared->format.SubFormat != SubFormatOfTag(device_ids::kMakerVendor))
        return STATUS_SUCCESS;
    Released<IUsbDeviceIo> usb(UsbDevice());
    if (!usb) return STATUS_DEVICE_NOT_CONNECTED;
    _URB_CONTROL_VENDOR_OR_CLASS_REQUEST request{};
    request.Hdr.Length = sizeof(request);
    request.Hdr.Function = URB_FUNCTION_VENDOR_INTERFACE;
    request.Request = kRawDataStop;
    request.Index = interfaceNumber_;
    return usb->SubmitUrbSync(reinterpret_cast<PURB>(&request));
}

NTSTATUS CUac2RenderStream::Submit() {
    SpinLockScope lock(submitLock_);
    if (DeviceGone()) return STATUS_DEVICE_NOT_CONNECTED;
    if (!StateIs(StreamState::Running)) return STATUS_INVALID_DEVICE_STATE;
    if (feedbackPipe_ != nullptr) {
        const NTSTATUS status = SubmitFeedback();
        if (DeviceLeft(status)) return status;
    }
    return SubmitDataLocked(FeedbackRate());
}

NTSTATUS CUac2RenderStream::SubmitFeedback() {
    IsoRequest* request = PopFeedback();
    if (request == nullptr) return STATUS_SUCCESS;
    const ULONG packets = millisecondsPerRequest_;
    const ULONG size = feedbackValueBytes_;
    const ULONG urbBytes = IsoUrbBytes(packets);
    std::memset(request->urb, 0, urbBytes);
    auto& transfer = request->urb->UrbIsochronousTransfer;
    transfer.Hdr.Length = static_cast<USHORT>(urbBytes);
    transfer.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
    transfer.PipeHandle = feedbackPipe_;
    transfer.TransferFlags = kFeedbackFlags;
    transfer.TransferBufferLength = packets * size;
    transfer.TransferBuffer = request->buffer;
    transfer.NumberOfPackets = packets;
    transfer.StartFrame = 0;
    for (ULONG i = 0; i < packets; ++i) {
        transfer.IsoPacket[i].Offset = i * size;
        transfer.IsoPacket[i].Length = size;
    }
    request->transferLength = packets * size;
    return SendRequest(request, &CUac2RenderStream::CompleteFeedbackIrp);
}

NTSTATUS CUac2RenderStream::CompleteFeedbackIrp(PDEVICE_OBJECT, PIRP, PVOID context) {
    auto* request = static_cast<IsoRequest*>(context);
    static_cast<CUac2RenderStream*>(request->engine)->CompleteFeedback(request);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

void CUac2RenderStream::CompleteFeedback(IsoRequest* request) {
    const NTSTATUS irpStatus = request->irp->IoStatus.Status;
    if (StateIs(StreamState::Running) && irpStatus != STATUS_CANCELLED) {
        const auto& transfer = request->urb->UrbIsochronousTransfer;
        if (NT_SUCCESS(irpStatus) && !USBD_ERROR(transfer.Hdr.Status)) {
            const ULONG milliseconds = millisecondsPerRequest_;
            const ULONG size = request->transferLength == milliseconds * uac::kHighSpeedFeedbackBytes ? uac::kHighSpeedFeedbackBytes
                                                                                              : kFullSpeedValueBytes;
            const FeedbackValues values{.buffer = static_cast<const UCHAR*>(request->buffer),
                                        .bufferBytes = request->transferLength,
                                        .packets = transfer.IsoPacket,
                                        .packetCount = transfer.NumberOfPackets < milliseconds
                                                           ? transfer.NumberOfPackets
                                                           : milliseconds,
                                        .valueBytes = size};
            const FeedbackPacing pacing{.nominalRate = sampleRate_,
                                        .packetsPerMs = packetsPerMs_,
                                        .millisecondsPerRequest = milliseconds};
            InterlockedExchange(&feedbackRate_,
                                static_cast<LONG>(::FeedbackRate(values, pacing, FeedbackRate())));
        } else {
            RefillOrWakeWorker(false);
        }
    }
    // Back in its pool before it stops counting: once nothing is
    // outstanding, the pools may be freed.
    PushFeedback(request);
    RequestDone();
}

// Only the request's own statuses decide: the packets' are not scanned.
NTSTATUS CUac2RenderStream::Complete(IsoRequest* request) { return CompleteData(request, false); }

// The pipes are reset and the pipeline refilled to its depth, from two
// frames on. A reset the device refuses leaves the engine's own recovery
// (idle setting, restart, and at worst a port cycle) to bring it back.
NTSTATUS CUac2RenderStream::Recover() {
    PAGED_CODE();
    KernelMutexScope lock(mutex_);
    WaitForIdle();
    ClearWorkerRequest();
    Released<IUsbDeviceIo> usb(UsbDevice());
    if (!usb || usb->CheckPort()) {
        MarkDeviceGone();
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    auto reset = [&](USBD_PIPE_HANDLE pipe) {
        _URB_PIPE_REQUEST request{};
        request.Hdr.Length = sizeof(request);
        request.Hdr.Function = URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL;
        request.PipeHandle = pipe;
        return usb->SubmitUrbSync(reinterpret_cast<PURB>(&request));
    };
    USBD_PIPE_HANDLE feedback = nullptr;
    {
        SpinLockScope submit(submitLock_);
        feedback = feedbackPipe_;
    }
    NTSTATUS status = reset(DataPipe());
    if (NT_SUCCESS(status) && feedback != nullptr) status = reset(feedback);
    if (!NT_SUCCESS(status)) return CUsbStreamEngine::Recover();
    const ULONG frame = GetCurrentFrame() + kRecoverFrameDelay;
    {
        SpinLockScope submit(submitLock_);
        nextStartFrame_ = frame;
        explicitStartFrames_ = runExplicitStartFrames_;
    }
    return FillPipeline();
}
