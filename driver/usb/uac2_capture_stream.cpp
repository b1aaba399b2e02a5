// The version 2.0 capture stream: the version 1.0 capture stream with its
// rate set on the clock, and a delivery of exactly what each request wrote.
#include <algorithm>
#include <cstring>

#include "driver/adapter/spin_lock_scope.h"
#include "driver/usb/uac2_streams.h"
#include "driver/usb/usb_pool_tags.h"

CUac2CaptureStream::CUac2CaptureStream(PUNKNOWN outerUnknown, UCHAR interfaceNumber, ULONG terminalNodeId,
                                       ULONG clockNodeId)
    : CUac1CaptureStream(outerUnknown, interfaceNumber, terminalNodeId), clockNodeId_(clockNodeId) {
    millisecondsPerRequest_ = 10;
    ringTag_ = usb_tags::kStreamRing20;
}

NTSTATUS CUac2CaptureStream::OpenStream(EngineClient* client, PULONG currentFrame) {
    PAGED_CODE();
    KernelMutexScope lock(mutex_);
    UCHAR alternateSetting = 0;
    NTSTATUS status = PrepareOpen(client, &alternateSetting);
    if (!NT_SUCCESS(status)) return status;
    status = uac2_stream::SetClockRate(hal_, clockNodeId_, sampleRate_);
    if (!NT_SUCCESS(status)) {
        FailedAt(OpenStep::ClockRate);
        AbandonStream();
        return status;
    }
    return FinishOpen(alternateSetting, client, currentFrame);
}

NTSTATUS CUac2CaptureStream::SelectAltSetting(ULONG alternateSetting, EngineClient*) {
    PAGED_CODE();
    if (alternateSetting > 0xFF) return STATUS_INVALID_PARAMETER;
    const NTSTATUS status = SelectInterfaceSetting(static_cast<UCHAR>(alternateSetting), true);
    CountStream(NT_SUCCESS(status) && alternateSetting != 0);
    return status;
}

BOOLEAN CUac2CaptureStream::IsAltSettingValid(ULONG alternateSetting) {
    Released<IUsbDeviceIo> usb(UsbDevice());
    return uac2_stream::AltSettingValid(usb.get(), interfaceNumber_, alternateSetting);
}

// Each packet stays inside its slot and gives whole blocks only; an empty
// good packet stands for one the device skipped and becomes silence, at
// most one slot long. What the request wrote is delivered from where it
// started, in two pieces when it runs past the ring's end.
void CUac2CaptureStream::DeliverCapture(IsoRequest* request) {
    SpinLockScope lock(deliveryLock_);
    const ULONG block = currentFormat_.Format.nBlockAlign;
    if (ring_ == nullptr || ringBytes_ == 0 || block == 0) return;
    const ULONG slotBytes = framesPerPacket_ * block;
    const ULONG silenceBytes = std::min(sampleRate_ / (packetsPerMs_ * 1000) + 1, framesPerPacket_) * block;
    auto& transfer = request->urb->UrbIsochronousTransfer;
    const USBD_ISO_PACKET_DESCRIPTOR* packet = transfer.IsoPacket;
    const ULONG packets = std::min(transfer.NumberOfPackets, millisecondsPerRequest_ * packetsPerMs_);
    auto* buffer = static_cast<BYTE*>(request->buffer);
    const ULONG start = ringWrite_;
    ULONGLONG written = 0;
    for (ULONG i = 0; i < packets; ++i) {
        const ULONG offset = i * slotBytes;
        ULONG length = std::min(packet[i].Length, slotBytes);
        length -= length % block;
        if (packet[i].Length == 0 && !USBD_ERROR(packet[i].Status)) {
            length = silenceBytes;
            std::memset(buffer + offset, 0, length);
        }
        // The ring holds a request and a block more: nothing written here
        // overtakes what this request wrote before.
        if (written + length > ringBytes_) break;
        const ULONG first = std::min(length, ringBytes_ - ringWrite_);
        std::memcpy(ring_ + ringWrite_, buffer + offset, first);
        std::memcpy(ring_, buffer + offset + first, length - first);
        ringWrite_ = static_cast<ULONG>((ULONGLONG{ringWrite_} + length) % ringBytes_);
        written += length;
    }
    ringRead_ = ringWrite_;
    const auto total = static_cast<ULONG>(written);
    if (total == 0) return;
    const ULONG first = std::min(total, ringBytes_ - start);
    PublishRingPiece(start, first);
    if (total > first) PublishRingPiece(0, total - first);
    PublishDone(total);
}
