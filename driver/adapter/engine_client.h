#pragma once
// One client of a stream engine (a wave stream or the ASIO path). The record
// is allocated by the USB stream engine when the client opens; the engine base
// only links it into its open, prepared and running lists and orders those by
// priority. Clients read their own record: key, active flag and format.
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
