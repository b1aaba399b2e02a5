#pragma once
// CHvb1RenderStream: the HVB1 chip's render engine. Windows plays eight
// channels into it; the engine's effect units render them to stereo in the
// first two channels, the per-stream limiter runs over the whole block, and
// only those two channels go to the device, whose interface takes a stereo
// stream. Everything else (opening, pacing in frames of the client's format,
// completion) is the version 1.0 render stream's.
#include "driver/usb/uac1_streams.h"

class CHvb1RenderStream : public CUac1RenderStream {
public:
    CHvb1RenderStream(PUNKNOWN outerUnknown, UCHAR interfaceNumber, ULONG terminalNodeId);
    ~CHvb1RenderStream() override { TearDown(); }

    // The version 1.0 request, limited, then cut to its first two channels.
    // Up to DISPATCH_LEVEL.
    NTSTATUS Submit() override;

    // A client frame and what the device gets of it: the first two samples,
    // whatever their width. A format without two whole samples per frame
    // keeps its frames whole.
    struct FrameBytes {
        ULONG client;
        ULONG device;
    };
    static FrameBytes FrameBytesOf(const WAVEFORMATEX& format);
    // Moves the first `frames.device` bytes of every frame of the block to
    // the next free place from its start; the block's new length.
    static ULONG KeepFirstTwoChannels(BYTE* block, ULONG bytes, FrameBytes frames);

protected:
    // The device's bytes in the client's format again.
    ULONG ClientBytes(const IsoRequest& request) const override;

private:
    static void RunLimiter(PVOID limiter, float* const* channels, ULONG frames);
    // The buffer, every packet and the transfer length cut to the device's frames.
    void SendOnlyFirstTwoChannels(IsoRequest& request) const;
};
