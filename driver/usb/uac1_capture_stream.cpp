// The version 1.0 capture stream: each request asks M milliseconds of P
// packets of up to F frames (the endpoint's largest packet); what comes back
// goes into a ring, and every whole sample block there is delivered to the
// clients, in at most two pieces when it wraps.
#include <algorithm>
#include <cstring>

#include "driver/adapter/spin_lock_scope.h"
#include "driver/usb/uac1_stream_sizes.h"
#include "driver/usb/uac1_streams.h"
#include "driver/usb/usb_pool_tags.h"

namespace {

// At least this many milliseconds of capture requests stay in flight.
constexpr ULONG kMinCaptureMilliseconds = 10;
// Frames per packet assumed when the interface cannot be read.
constexpr ULONG kUnknownPacketSlack = 6;

}  // namespace

CUac1CaptureStream::CUac1CaptureStream(PUNKNOWN outerUnknown, UCHAR interfaceNumber, ULONG terminalNodeId)
    : CUsbStreamEngine(outerUnknown, interfaceNumber, terminalNodeId) {
    millisecondsPerRequest_ = 10;
    KeInitializeSpinLock(&deliveryLock_);
}

NTSTATUS CUac1CaptureStream::OpenStream(EngineClient* client, PULONG currentFrame) {
    PAGED_CODE();
    KernelMutexScope lock(mutex_);
    UCHAR alternateSetting = 0;
    const NTSTATUS status = PrepareOpen(client, &alternateSetting);
    if (!NT_SUCCESS(status)) return status;
    return FinishOpen(alternateSetting, client, currentFrame);
}

NTSTATUS CUac1CaptureStream::PrepareOpen(EngineClient* client, PUCHAR alternateSetting) {
    ULONG packetsPerMs = 0;
    NTSTATUS status = CheckStreamRequest(client, alternateSetting, &packetsPerMs);
    if (!NT_SUCCESS(status)) return status;
    const WAVEFORMATEX& format = client->format.Format;
    const ULONG milliseconds = client->millisecondsPerRequest;
    ULONG requests = client->requestsInFlight;
    if (ULONGLONG{milliseconds} * requests < kMinCaptureMilliseconds) {
        requests = (kMinCaptureMilliseconds + milliseconds - 1) / milliseconds;
        SetClientRequestsInFlight(client, requests);
    }
    ULONG frames = format.nSamplesPerSec / (packetsPerMs * 1000) + kUnknownPacketSlack;
    if (Released<IUsbDeviceIo> usb(UsbDevice()); usb) frames = GetMaxFramesPerPacket(*alternateSetting, format.nBlockAlign);
    if (frames == 0) return STATUS_INVALID_PARAMETER;  // no packet holds one block
    const ULONGLONG bufferBytes = ULONGLONG{format.nBlockAlign} * packetsPerMs * milliseconds * frames;
    const ULONGLONG ringBytes = uac1::RingBytes(format, bufferBytes);
    if (ringBytes > uac1::kMaxBufferBytes) return STATUS_INVALID_PARAMETER;
    status = BuildStream(IsoUrbBytes(packetsPerMs * milliseconds), static_cast<ULONG>(bufferBytes),
                         static_cast<ULONG>(ringBytes));
    if (!NT_SUCCESS(status)) return status;
    {
        SpinLockScope submit(submitLock_);
        millisecondsPerRequest_ = milliseconds;
        requestsInFlight_ = requests;
        packetsPerMs_ = packetsPerMs;
        sampleRate_ = format.nSamplesPerSec;
        framesPerPacket_ = frames;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CUac1CaptureStream::SelectAltSetting(ULONG alternateSetting, EngineClient* client) {
    PAGED_CODE();
    if (alternateSetting > 0xFF || (alternateSetting != 0 && client == nullptr)) return STATUS_INVALID_PARAMETER;
    const auto setting = static_cast<UCHAR>(alternateSetting);
    NTSTATUS status = SelectInterfaceSetting(setting, true);
    if (NT_SUCCESS(status) && client != nullptr) status = SetSettingRate(setting, client->format.Format.nSamplesPerSec);
    CountStream(NT_SUCCESS(status) && alternateSetting != 0);
    return status;
}

NTSTATUS CUac1CaptureStream::Submit() {
    SpinLockScope lock(submitLock_);
    NTSTATUS status = STATUS_SUCCESS;
    IsoRequest* request = TakeRequestToSubmitLocked(&status);
    if (request == nullptr) return status;
    const ULONG packets = millisecondsPerRequest_ * packetsPerMs_;
    const ULONG slotBytes = framesPerPacket_ * currentFormat_.Format.nBlockAlign;
    FillIsoUrb(*request, packets, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, packets * slotBytes);
    USBD_ISO_PACKET_DESCRIPTOR* packet = request->urb->UrbIsochronousTransfer.IsoPacket;  // `packets` of them
    for (ULONG i = 0; i < packets; ++i) packet[i].Offset = i * slotBytes;
    request->transferLength = packets * slotBytes;
    return SendRequest(request);
}

NTSTATUS CUac1CaptureStream::Complete(IsoRequest* request) {
    const NTSTATUS irpStatus = request->irp->IoStatus.Status;
    if (NT_SUCCESS(irpStatus)) DeliverCapture(request);
    if (!StateIs(StreamState::Running) || irpStatus == STATUS_CANCELLED) {
        PushIrp(request);
    } else {
        const bool good = NT_SUCCESS(irpStatus) && !USBD_ERROR(request->urb->UrbIsochronousTransfer.Hdr.Status);
        PushIrp(request);
        RefillOrWakeWorker(good);
    }
    RequestDone();
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Empty packets with a good status stand for packets the device skipped:
// they become silence, at most one slot long, so the stream keeps its length.
void CUac1CaptureStream::DeliverCapture(IsoRequest* request) {
    SpinLockScope lock(deliveryLock_);
    if (ring_ == nullptr || ringBytes_ == 0) return;
    const ULONG block = currentFormat_.Format.nBlockAlign;
    const ULONG slotBytes = framesPerPacket_ * block;
    const ULONG silenceBytes =
        std::min(sampleRate_ / (packetsPerMs_ * 1000) + 1, framesPerPacket_) * block;
    auto& transfer = request->urb->UrbIsochronousTransfer;
    USBD_ISO_PACKET_DESCRIPTOR* packet = transfer.IsoPacket;
    const ULONG packets = std::min(transfer.NumberOfPackets, millisecondsPerRequest_ * packetsPerMs_);
    auto* buffer = static_cast<BYTE*>(request->buffer);
    for (ULONG i = 0; i < packets; ++i) {
        const ULONG offset = i * slotBytes;  // where this packet's slot is, whatever the URB says now
        ULONG length = std::min(packet[i].Length, slotBytes);
        if (length == 0 && !USBD_ERROR(packet[i].Status)) {
            length = silenceBytes;
            std::memset(buffer + offset, 0, length);
        }
        const ULONG first = std::min(length, ringBytes_ - ringWrite_);
        std::memcpy(ring_ + ringWrite_, buffer + offset, first);
        std::memcpy(ring_, buffer + offset + first, length - first);
        ringWrite_ = static_cast<ULONG>((ULONGLONG{ringWrite_} + length) % ringBytes_);
    }
    const ULONG available = (ringWrite_ + ringBytes_ - ringRead_) % ringBytes_;
    const ULONG whole = available - available % block;
    if (whole == 0) return;
    const ULONG first = std::min(whole, ringBytes_ - ringRead_);
    PublishRingPiece(ringRead_, first);
    if (whole > first) PublishRingPiece(0, whole - first);
    PublishDone(whole);
    ringRead_ = static_cast<ULONG>((ULONGLONG{ringRead_} + whole) % ringBytes_);
}

void CUac1CaptureStream::PublishRingPiece(ULONG offset, ULONG bytes) {
    RunUnitChainEx(ring_ + offset, bytes);
    PublishBytes(CyclicRecordType::Captured, ring_ + offset, bytes);
}
