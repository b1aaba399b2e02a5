#pragma once
// The USB stream-engine interface: the six client operations, then the
// engine's own operations in their slot order. The variant classes (render
// and capture per audio class version and chip) override the slots marked
// "variant"; the others are the engine's.
#include "driver/adapter/engine_client_interface.h"
#include "platform/io/irp.h"
#include "platform/usb/urb.h"

class CUsbStreamEngine;

// One isochronous request, built once per stream open and reused.
struct IsoRequest {
    PIRP irp;
    PURB urb;
    CUsbStreamEngine* engine;
    ULONG transferLength;  // of the last submission
    PVOID buffer;
    ULONG slot;  // its place in the engine's request pool
};

// Answered under IID_IEngineClients: the client operations are its first six.
struct IUsbStreamEngine : IEngineClients {
    // Variant. A nonzero setting is only ever selected with a client.
    STDMETHOD(SelectAltSetting)(ULONG alternateSetting, EngineClient* client) = 0;
    STDMETHOD(FreeIrps)() = 0;
    // Variant; the base aborts the data pipe (PASSIVE_LEVEL).
    STDMETHOD(AbortPipe)() = 0;
    // The worker's error recovery, under the engine mutex.
    STDMETHOD(Recover)() = 0;
    STDMETHOD(SelectIdleSetting)() = 0;
    STDMETHOD(Restart)() = 0;
    // Variant: builds and sends one request, up to DISPATCH_LEVEL.
    STDMETHOD(Submit)() = 0;
    // Variant: the request came back (DISPATCH_LEVEL); answers
    // STATUS_MORE_PROCESSING_REQUIRED.
    STDMETHOD(Complete)(IsoRequest* request) = 0;
    STDMETHOD_(VOID, WorkerThread)() = 0;
    // Variant: Closed to Open for the client's format; the current USB frame.
    STDMETHOD(OpenStream)(EngineClient* client, PULONG currentFrame) = 0;
    STDMETHOD(Close)() = 0;
    STDMETHOD(Run)(ULONG startFrame, BOOLEAN explicitStartFrames) = 0;
    STDMETHOD(Halt)() = 0;
    STDMETHOD_(BOOLEAN, IsAltSettingValid)(ULONG alternateSetting) = 0;
};

// The bytes of an isochronous URB of `packets` packets as the engines lay it
// out: the fixed part and one descriptor more than the packets need (the
// bus takes any length at least as large as needed).
constexpr ULONG IsoUrbBytes(ULONG packets) {
    return static_cast<ULONG>(sizeof(_URB_ISOCH_TRANSFER) + packets * sizeof(USBD_ISO_PACKET_DESCRIPTOR));
}
static_assert(IsoUrbBytes(0) == 152 && IsoUrbBytes(10) == 272);

enum class StreamState : LONG { Closed = 0, Open = 1, Running = 2 };

// The worker request flag.
enum class WorkerRequest : LONG { None = 0, Refill = 1, Error = 2 };

// Submit without a free request in the pool; callers that fill the pipeline
// count it as success.
constexpr NTSTATUS kStatusNoFreeRequest = static_cast<NTSTATUS>(0xC0000023);
