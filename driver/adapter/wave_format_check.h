#pragma once
// Reading the wave format out of a pin's KS data format: the layouts a pin
// may be opened with, checked against the format's own size before a byte of
// the WAVEFORMATEX is read. Used by the wave miniport's NewStream and by the
// stream's SetFormat.
#include "driver/adapter/stream_engine_interface.h"

// What WAVEFORMATEXTENSIBLE adds to WAVEFORMATEX (its cbSize).
inline constexpr USHORT kExtensibleExtraBytes = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);

// Copies the WAVEFORMATEX (with its cbSize extra bytes, at most 40 bytes in
// all) of `format` into `wave`, zeroing the rest. Refused with
// STATUS_INVALID_PARAMETER: no format, fewer than 82 bytes, another major
// format, a size no layout has, extra bytes running past the format's end, an
// extensible tag without its 22 extra bytes, more than 8 channels.
NTSTATUS ReadWaveFormat(const KSDATAFORMAT* format, WAVEFORMATEXTENSIBLE* wave);

// ReadWaveFormat, then the engine must list the format; a plain (not
// extensible) format takes the listed format's byte rate and block alignment.
NTSTATUS ValidateWaveFormat(IStreamEngine* engine, const KSDATAFORMAT* format, WAVEFORMATEXTENSIBLE* wave);
