#pragma once
// A streaming pin of a WaveCyclic filter: the miniport's stream with its
// cyclic buffer (the stream's DMA channel), the client's queued stream
// buffers, and the service routine that runs after each Notify.
#include "platform/portcls/file_context.h"

namespace portcls {

// Creates the pin: the format must fall in one of the pin's ranges; the
// miniport's NewStream makes the stream. `context` is the pin's FileContext.
NTSTATUS CreateWavePin(PortBase& port, FilterContext& filter, const MiniportInUse& miniport,
                       const KSPIN_CONNECT& connect, PKSDATAFORMAT format, PFILE_OBJECT file, PVOID* context);

}  // namespace portcls
