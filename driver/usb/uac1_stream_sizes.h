#pragma once
// The sizes both version 1.0 streams derive from a format when they open.
#include "platform/portcls/ks_types.h"

namespace uac1 {

// 40 ms of the format, rounded up to whole sample blocks, and never less
// than one request plus one block, so that data not yet delivered is never
// overwritten.
constexpr ULONGLONG RingBytes(const WAVEFORMATEX& format, ULONGLONG requestBytes) {
    const ULONGLONG block = format.nBlockAlign;
    ULONGLONG bytes = (ULONGLONG{format.nAvgBytesPerSec} / 25 + block - 1) / block * block;
    if (bytes < requestBytes + block) bytes = requestBytes + block;
    return bytes;
}

// Room for P packets of F + 1 frames in every millisecond of a request.
constexpr ULONGLONG RenderBufferBytes(const WAVEFORMATEX& format, ULONG packetsPerMs, ULONG milliseconds) {
    const ULONGLONG perMs = format.nSamplesPerSec / 1000;
    return (perMs - perMs % packetsPerMs + packetsPerMs) * format.nBlockAlign * milliseconds;
}

// Transfer buffers above this are refused rather than allocated.
constexpr ULONGLONG kMaxBufferBytes = 16u << 20;

}  // namespace uac1
