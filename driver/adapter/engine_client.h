#pragma once
// One client of a stream engine (a wave stream or the ASIO path). The record
// is allocated by the USB stream engine when the client opens; the engine base
// only links it into its open, prepared and running lists and orders those by
// priority. Clients read their own record: key, active flag and format.
//
// Who guards which field (the engine's data-path callbacks run on several
// processors at once, concurrently with the client's own calls):
// - priority, key, millisecondsPerRequest and direction are written by the
//   engine before OpenClient returns and never again: anyone may read them
//   while the record lives (until CloseClient returns).
// - active, format and requestsInFlight change while the client is open. The
//   engine writes them only while it holds its data-path lock: the spin lock
//   it holds while it delivers data-path records, so a client never sees one
//   change in the middle of a record. A client reads them only inside its
//   data-path callback (the engine holds that lock there), or on the thread
//   that made the engine call that changed them, once that call returned.
//   It never writes them.
#include <cstddef>

#include "platform/base/windows_types.h"
#include "platform/portcls/ks_types.h"

struct EngineClient {
    ULONG priority;                // the wave stream asks 3, ASIO 5; the higher wins
    PVOID key;                     // callback registration handle, the client's key in every call
    ULONG millisecondsPerRequest;  // the wave stream asks 5
    ULONG requestsInFlight;        // capture engines may raise it and write it back
    WAVEFORMATEXTENSIBLE format;
    ULONG direction;               // the engine's direction at open time: 0 render, 1 capture
    BOOLEAN active;                // set while the client is started
};
using PENGINECLIENT = EngineClient*;
static_assert(offsetof(EngineClient, key) == 8 && offsetof(EngineClient, millisecondsPerRequest) == 16 &&
              offsetof(EngineClient, requestsInFlight) == 20 && offsetof(EngineClient, format) == 24 &&
              offsetof(EngineClient, direction) == 64 && offsetof(EngineClient, active) == 68 &&
              sizeof(EngineClient) == 72);
