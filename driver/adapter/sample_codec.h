#pragma once
// How a stream engine's unit chain turns one chunk of interleaved integer PCM
// into one float buffer per channel and back, chosen by wBitsPerSample. The
// conversions are the signal-processing kit's: 16 bits scaled by 2^15, packed
// 24 bits by 2^23, 32 bits by 2^31; back with saturation (16 and 32 bits
// truncate toward zero). They allocate nothing and run at any IRQL.
#include "platform/base/windows_types.h"

struct SampleCodec {
    USHORT bitsPerSample;
    bool (*toFloat)(const BYTE* interleaved, float* const* channels, int channelCount, int frames);
    bool (*fromFloat)(const float* const* channels, int channelCount, BYTE* interleaved, int frames);
};

// Null for a width the chain does not convert.
const SampleCodec* FindSampleCodec(USHORT bitsPerSample);
