#pragma once
// What a client (a wave stream, the ASIO path) asks of a stream engine: the
// first six operations of the USB stream-engine interface, in their slot
// order, and the data-path record the engine publishes on its callback object.
// The USB engine's further operations follow these in a derived interface.
#include <cstddef>

#include "driver/adapter/engine_client.h"
#include "driver/adapter/stream_engine_interface.h"

inline constexpr GUID IID_IEngineClients = base::GuidFromText("{7C4D1930-875A-418C-A0A4-3A30456A8996}");

struct IEngineClients : IUnknown {
    // The routine is called with a CyclicControlRecord as Argument1, up to
    // DISPATCH_LEVEL, and must be non-paged.
    STDMETHOD(OpenClient)(ULONG priority, const WAVEFORMATEXTENSIBLE* format, ULONG millisecondsPerRequest,
                          ULONG requestsInFlight, PCALLBACK_FUNCTION routine, PVOID context,
                          EngineClient** client) = 0;
    STDMETHOD(CloseClient)(PVOID key) = 0;
    STDMETHOD(Start)(PVOID key, ULONG startFrame, PULONG millisecondsPerRequest, IStreamProcessor* processor) = 0;
    STDMETHOD(Stop)(PVOID key, IStreamProcessor* processor) = 0;
    STDMETHOD(PrepareClient)(PVOID key, PULONG millisecondsPerRequest, PULONG currentFrame) = 0;
    STDMETHOD(ReleaseClient)(PVOID key) = 0;
};

// Data-path record types.
enum class CyclicRecordType : ULONG { Done = 1, FormatChange = 2, Fill = 3, Captured = 4 };

// Bit 31 of a format-change record's milliseconds: the engine's format or
// served client changed, so the stream restarts its bookkeeping.
constexpr ULONG kCyclicFormatChanged = 0x80000000u;

struct CyclicControlRecord {
    EngineClient* client;  // the client the engine serves
    ULONG type;            // CyclicRecordType
    ULONG reserved0;
    union {
        PVOID buffer;  // fill and captured
        ULONG doneBytes;
        struct {
            ULONG millisecondsPerRequest;  // with kCyclicFormatChanged
            ULONG requestsInFlight;
        } formatChange;
    };
    ULONG bytes;  // fill and captured
    ULONG reserved1;
};
static_assert(sizeof(CyclicControlRecord) == 32 && offsetof(CyclicControlRecord, type) == 8 &&
              offsetof(CyclicControlRecord, buffer) == 16 && offsetof(CyclicControlRecord, bytes) == 24);

inline constexpr GUID IID_IContentForwarding = base::GuidFromText("{AA68946D-7D26-4137-9A5D-71E1EDB6C0CC}");

// The engine's content-forwarding interface: protected content reaches the
// device object that streams it.
struct IContentForwarding : IUnknown {
    STDMETHOD(ForwardContent)(ULONG contentId, PVOID rights) = 0;
};
