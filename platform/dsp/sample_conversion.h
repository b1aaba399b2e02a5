#pragma once
// Conversion between interleaved integer frames and one float vector per
// channel (1 to 8 channels), with the full-scale mapping of each width:
//   int16 <-> float by 2^15, packed little-endian int24 (3 bytes) by 2^23,
//   int32 by 2^31.
// Integer to float is exact for 16 and 24 bits (int32 rounds to nearest, as
// the conversion instruction does). Float to integer saturates at both ends
// and maps NaN to 0; 16 and 32 bits truncate toward zero (-0.00002 -> 0), and
// 24 bits rounds to nearest with ties to even, independent of the floating-
// point control word. Every 16- and 24-bit sample survives a round trip.
#include <cstdint>

#include "platform/dsp/status.h"

namespace dsp {

constexpr int kMaxConversionChannels = 8;

Status ConvertInt16ToFloat(const std::int16_t* interleaved, float* const* channels, int channelCount, int frames);
Status ConvertInt24ToFloat(const std::uint8_t* interleaved, float* const* channels, int channelCount, int frames);
Status ConvertInt32ToFloat(const std::int32_t* interleaved, float* const* channels, int channelCount, int frames);

Status ConvertFloatToInt16(const float* const* channels, int channelCount, std::int16_t* interleaved, int frames);
Status ConvertFloatToInt24(const float* const* channels, int channelCount, std::uint8_t* interleaved, int frames);
Status ConvertFloatToInt32(const float* const* channels, int channelCount, std::int32_t* interleaved, int frames);

// One sample, as the block conversions above treat it.
float Int24SampleToFloat(const std::uint8_t* packed);
void FloatToInt24Sample(float value, std::uint8_t* packed);

}  // namespace dsp
