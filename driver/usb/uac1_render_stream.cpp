// The version 1.0 render stream: each request carries M milliseconds of P
// packets; a packet holds F = R / (P × 1000) frames, or F + 1 when the
// accumulated remainder reaches a whole frame, so every second carries
// exactly R frames.
#include <cstring>

#include "driver/adapter/spin_lock_scope.h"
#include "driver/usb/uac1_stream_sizes.h"
#include "driver/usb/uac1_streams.h"

CUac1RenderStream::CUac1RenderStream(PUNKNOWN outerUnknown, UCHAR interfaceNumber, ULONG terminalNodeId)
    : CUsbStreamEngine(outerUnknown, interfaceNumber, terminalNodeId) {
    millisecondsPerRequest_ = 10;
}

NTSTATUS CUac1RenderStream::OpenStream(EngineClient* client, PULONG currentFrame) {
    PAGED_CODE();
    KernelMutexScope lock(mutex_);
    UCHAR alternateSetting = 0;
    const NTSTATUS status = PrepareOpen(client, &alternateSetting);
    if (!NT_SUCCESS(status)) return status;
    return FinishOpen(alternateSetting, client, currentFrame);
}

NTSTATUS CUac1RenderStream::PrepareOpen(EngineClient* client, PUCHAR alternateSetting) {
    ULONG packetsPerMs = 0;
    NTSTATUS status = CheckStreamRequest(client, alternateSetting, &packetsPerMs);
    if (!NT_SUCCESS(status)) return status;
    const WAVEFORMATEX& format = client->format.Format;
    const ULONG milliseconds = client->millisecondsPerRequest;
    const ULONGLONG bufferBytes = uac1::RenderBufferBytes(format, packetsPerMs, milliseconds);
    const ULONGLONG ringBytes = uac1::RingBytes(format, bufferBytes);
    if (bufferBytes == 0 || ringBytes > uac1::kMaxBufferBytes) return STATUS_INVALID_PARAMETER;
    status = BuildStream(IsoUrbBytes(packetsPerMs * milliseconds), static_cast<ULONG>(bufferBytes),
                         static_cast<ULONG>(ringBytes));
    if (!NT_SUCCESS(status)) return status;
    {
        SpinLockScope submit(submitLock_);
        millisecondsPerRequest_ = milliseconds;
        requestsInFlight_ = client->requestsInFlight;
        packetsPerMs_ = packetsPerMs;
        sampleRate_ = format.nSamplesPerSec;
        framesPerPacket_ = sampleRate_ / (packetsPerMs * 1000);
        ResetPacing();
    }
    return STATUS_SUCCESS;
}

// The rate request's answer counts only when the setting offers more than
// one rate. A device with one fixed rate may well refuse to have it set, and
// plays at that rate anyway. A setting with several rates that refused
// keeps whichever rate it ran at before: the client's audio would play at
// the wrong speed and pitch, so the open fails instead of sounding wrong.
NTSTATUS CUac1RenderStream::SelectAltSetting(ULONG alternateSetting, EngineClient* client) {
    PAGED_CODE();
    if (alternateSetting > 0xFF || (alternateSetting != 0 && client == nullptr)) return STATUS_INVALID_PARAMETER;
    const auto setting = static_cast<UCHAR>(alternateSetting);
    NTSTATUS status = SelectInterfaceSetting(setting, false);
    if (NT_SUCCESS(status) && client != nullptr) status = SetSettingRate(setting, client->format.Format.nSamplesPerSec);
    CountStream(NT_SUCCESS(status) && client != nullptr && alternateSetting != 0);
    return status;
}

NTSTATUS CUac1RenderStream::Submit() {
    SpinLockScope lock(submitLock_);
    return SubmitDataLocked(sampleRate_);
}

NTSTATUS CUac1RenderStream::SubmitDataLocked(ULONG rate) {
    NTSTATUS status = STATUS_SUCCESS;
    IsoRequest* request = FillRenderRequestLocked(rate, &status);
    if (request == nullptr) return status;
    return SendRequest(request);
}

IsoRequest* CUac1RenderStream::FillRenderRequestLocked(ULONG rate, NTSTATUS* status) {
    IsoRequest* request = TakeRequestToSubmitLocked(status);
    if (request == nullptr) return nullptr;
    const ULONG packets = millisecondsPerRequest_ * packetsPerMs_;
    const ULONG block = currentFormat_.Format.nBlockAlign;
    const auto perSecond = static_cast<LONG>(packetsPerMs_ * 1000);
    FillIsoUrb(*request, packets, USBD_TRANSFER_DIRECTION_OUT, 0);
    auto& transfer = request->urb->UrbIsochronousTransfer;
    USBD_ISO_PACKET_DESCRIPTOR* packet = transfer.IsoPacket;  // `packets` of them
    ULONG offset = 0;
    for (ULONG i = 0; i < packets; ++i) {
        accumulator_ += static_cast<LONG>(rate) - static_cast<LONG>(framesPerPacket_) * perSecond;
        const LONG extra = accumulator_ / perSecond;
        accumulator_ %= perSecond;
        const ULONG length = (framesPerPacket_ + static_cast<ULONG>(extra)) * block;
        packet[i].Offset = offset;
        packet[i].Length = length;
        offset += length;
    }
    transfer.TransferBufferLength = offset;
    request->transferLength = offset;
    std::memset(request->buffer, 0, offset);
    PublishBytes(CyclicRecordType::Fill, request->buffer, offset);
    RunUnitChainEx(request->buffer, offset);
    return request;
}

NTSTATUS CUac1RenderStream::Complete(IsoRequest* request) { return CompleteData(request, true); }

NTSTATUS CUac1RenderStream::CompleteData(IsoRequest* request, bool scanPackets) {
    const NTSTATUS irpStatus = request->irp->IoStatus.Status;
    if (!StateIs(StreamState::Running)) {
        PublishDone(ClientBytes(*request));
        PushIrp(request);
    } else {
        if (irpStatus == STATUS_DEVICE_NOT_CONNECTED || irpStatus == STATUS_NO_SUCH_DEVICE)
            MarkDeviceGone();
        PublishDone(ClientBytes(*request));
        if (irpStatus == STATUS_CANCELLED) {
            PushIrp(request);
        } else {
            auto& transfer = request->urb->UrbIsochronousTransfer;
            const USBD_ISO_PACKET_DESCRIPTOR* packet = transfer.IsoPacket;
            const ULONG packets = scanPackets ? transfer.NumberOfPackets : 0;
            for (ULONG i = 0; i < packets && i < millisecondsPerRequest_ * packetsPerMs_; ++i) {
                if (!USBD_ERROR(packet[i].Status)) continue;
                transfer.Hdr.Status = packet[i].Status;
                break;
            }
            const bool good = NT_SUCCESS(irpStatus) && !USBD_ERROR(transfer.Hdr.Status);
            PushIrp(request);
            RefillOrWakeWorker(good);
        }
    }
    RequestDone();
    return STATUS_MORE_PROCESSING_REQUIRED;
}
