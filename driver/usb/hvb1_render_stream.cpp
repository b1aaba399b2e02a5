// The HVB1 render stream: the version 1.0 request, then the per-stream
// limiter over the client's frames, then only the first two channels of each
// frame for the device. The done record counts the client's bytes again, so
// the client's position moves by what it wrote.
#include "driver/usb/hvb1_render_stream.h"

#include <cstring>

#include "driver/adapter/spin_lock_scope.h"

namespace {

constexpr ULONG kDeviceChannels = 2;

}  // namespace

CHvb1RenderStream::CHvb1RenderStream(PUNKNOWN outerUnknown, UCHAR interfaceNumber, ULONG terminalNodeId)
    : CUac1RenderStream(outerUnknown, interfaceNumber, terminalNodeId) {}

CHvb1RenderStream::FrameBytes CHvb1RenderStream::FrameBytesOf(const WAVEFORMATEX& format) {
    const ULONG block = format.nBlockAlign;
    const ULONG channels = format.nChannels;
    if (channels < kDeviceChannels || block == 0 || block % channels != 0) return {block, block};
    return {block, block / channels * kDeviceChannels};
}

ULONG CHvb1RenderStream::KeepFirstTwoChannels(BYTE* block, ULONG bytes, FrameBytes frames) {
    if (frames.client == 0 || frames.device >= frames.client) return bytes;
    const ULONG count = bytes / frames.client;
    // Frame 0 is in place already; every later one moves towards the start.
    for (ULONG i = 1; i < count; ++i)
        std::memmove(block + SIZE_T{i} * frames.device, block + SIZE_T{i} * frames.client, frames.device);
    return count * frames.device;
}

NTSTATUS CHvb1RenderStream::Submit() {
    SpinLockScope lock(submitLock_);
    NTSTATUS status = STATUS_SUCCESS;
    IsoRequest* request = FillRenderRequestLocked(sampleRate_, &status);
    if (request == nullptr) return status;
    // The limiter sees all the client's channels, as the units left them; a
    // block the chain cannot convert goes out unlimited.
    if (HasLimiter()) RunOnChannelChunks(request->buffer, request->transferLength, &RunLimiter, limiter_);
    SendOnlyFirstTwoChannels(*request);
    return SendRequest(request);
}

void CHvb1RenderStream::RunLimiter(PVOID limiter, float* const* channels, ULONG frames) {
    static_cast<CEffectProcessor*>(limiter)->Process(channels, frames);
}

// Offsets and lengths are whole client frames (the pacing counts in them),
// so each becomes the same number of device frames.
void CHvb1RenderStream::SendOnlyFirstTwoChannels(IsoRequest& request) const {
    const FrameBytes frames = FrameBytesOf(currentFormat_.Format);
    if (frames.device >= frames.client) return;
    auto toDevice = [&](ULONG bytes) { return bytes / frames.client * frames.device; };
    auto& transfer = request.urb->UrbIsochronousTransfer;
    for (ULONG i = 0; i < transfer.NumberOfPackets; ++i) {
        transfer.IsoPacket[i].Offset = toDevice(transfer.IsoPacket[i].Offset);
        transfer.IsoPacket[i].Length = toDevice(transfer.IsoPacket[i].Length);
    }
    request.transferLength =
        KeepFirstTwoChannels(static_cast<BYTE*>(request.buffer), request.transferLength, frames);
    transfer.TransferBufferLength = request.transferLength;
}

ULONG CHvb1RenderStream::ClientBytes(const IsoRequest& request) const {
    const FrameBytes frames = FrameBytesOf(currentFormat_.Format);
    if (frames.device == 0) return request.transferLength;
    return request.transferLength / frames.device * frames.client;
}
