#pragma once
// The wave filter's streaming-pin data ranges, derived from the formats an
// engine offers, and the intersection of a client's range with one of them.
#include "driver/adapter/stream_engine_interface.h"

// One range per distinct sub-format, in the order sub-formats first appear,
// PCM first; {00007F31-…} formats are not offered to the audio stack.
// `ranges` has room for `capacity` ranges (one per engine format suffices,
// else STATUS_BUFFER_TOO_SMALL); `count` receives how many were built. No
// formats, or no PCM range among them: STATUS_DEVICE_CONFIGURATION_ERROR
// (the device offers nothing the audio stack can play; nothing ran out). A
// format the engine cannot hand out fails with the engine's status.
NTSTATUS BuildWaveDataRanges(IStreamEngine* engine, KSDATARANGE_AUDIO* ranges, ULONG capacity, PULONG count);

// The engine's first format with `want`'s channels, rate, valid bits and
// sub-format (its channel mask and container may differ), or STATUS_NO_MATCH.
NTSTATUS FindEngineFormat(IStreamEngine* engine, const WAVEFORMATEXTENSIBLE& want, PWAVEFORMATEXTENSIBLE found);

// The format a client gets for `clientRange` within `ownRange`: always a
// 104-byte KSDATAFORMAT_WAVEFORMATEXTENSIBLE carrying the engine's own
// 40-byte format. `clientRangeBytes` is the size of the client's range
// buffer (the port's view of it).
NTSTATUS IntersectWaveDataRange(IStreamEngine* engine, const KSDATARANGE* clientRange, ULONG clientRangeBytes,
                                const KSDATARANGE_AUDIO* ownRange, ULONG outputBytes, PVOID resultFormat,
                                PULONG resultBytes);
