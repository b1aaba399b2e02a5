#pragma once
// The USB Audio Class 1.0 stream engines: render (isochronous OUT, the rate
// set on the endpoint, packet sizes paced by a fractional accumulator) and
// capture (isochronous IN into a ring, delivered to the clients in whole
// sample blocks). Both take ten milliseconds per request until a client asks
// otherwise.
#include "driver/usb/usb_stream_engine.h"

class CUac1RenderStream : public CUsbStreamEngine {
public:
    CUac1RenderStream(PUNKNOWN outerUnknown, UCHAR interfaceNumber, ULONG terminalNodeId);
    ~CUac1RenderStream() override { TearDown(); }

    NTSTATUS SelectAltSetting(ULONG alternateSetting, EngineClient* client) override;
    NTSTATUS Submit() override;
    NTSTATUS Complete(IsoRequest* request) override;
    NTSTATUS OpenStream(EngineClient* client, PULONG currentFrame) override;

protected:
    void ResetPacing() override { accumulator_ = 0; }
    // Under the submit lock: the next request paced at `rate` frames per
    // second (every packet carries F - 1, F or F + 1 frames, F from the
    // nominal rate), zeroed, filled by the served client and run through the
    // unit chain, not yet sent; null (and `status`) as
    // TakeRequestToSubmitLocked.
    IsoRequest* FillRenderRequestLocked(ULONG rate, NTSTATUS* status);
    // What the done record reports of a completed request: the bytes of the
    // client's format it carried.
    virtual ULONG ClientBytes(const IsoRequest& request) const { return request.transferLength; }
    // The open up to the setting's selection, under the engine mutex: the
    // client's checks, the pool and the ring, the sizes and the pacing.
    NTSTATUS PrepareOpen(EngineClient* client, PUCHAR alternateSetting);
    // Builds and sends one request paced at `rate`, under the submit lock.
    NTSTATUS SubmitDataLocked(ULONG rate);
    // The request came back; with `scanPackets` one errored packet makes the
    // whole request an error.
    NTSTATUS CompleteData(IsoRequest* request, bool scanPackets);

    ULONG sampleRate_ = 0;  // the format's nominal rate

private:
    LONG accumulator_ = 0;  // frames carried, in 1 / (packets per ms × 1000); under the submit lock
};

class CUac1CaptureStream : public CUsbStreamEngine {
public:
    CUac1CaptureStream(PUNKNOWN outerUnknown, UCHAR interfaceNumber, ULONG terminalNodeId);
    ~CUac1CaptureStream() override { TearDown(); }

    NTSTATUS SelectAltSetting(ULONG alternateSetting, EngineClient* client) override;
    NTSTATUS Submit() override;
    NTSTATUS Complete(IsoRequest* request) override;
    NTSTATUS OpenStream(EngineClient* client, PULONG currentFrame) override;

    // Copies the request's packets into the ring and publishes every whole
    // block there. DISPATCH_LEVEL, also while Halt drains the requests.
    virtual void DeliverCapture(IsoRequest* request);

protected:
    // The open up to the setting's selection, under the engine mutex.
    NTSTATUS PrepareOpen(EngineClient* client, PUCHAR alternateSetting);
    void PublishRingPiece(ULONG offset, ULONG bytes);

    ULONG sampleRate_ = 0;
    KSPIN_LOCK deliveryLock_ = 0;
};

