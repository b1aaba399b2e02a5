#pragma once
// The AVX2 forms of the eight-channel 16-bit conversions (sample_conversion.cpp
// calls them only when the processor has AVX2): each converts the whole
// groups of eight frames and returns how many frames it did.
#include <cstdint>

namespace dsp::conversion_avx2 {

int Int16ToChannels8(const std::int16_t* src, float* const* channels, int frames);
int ChannelsToInt16_8(const float* const* channels, std::int16_t* dst, int frames);

}  // namespace dsp::conversion_avx2
