#pragma once
// Plain scalar forms of the kit's operations, written for clarity, not speed:
// the yardstick of the kit's tests and benchmarks. Not for the audio path.
#include <cstdint>

namespace dsp::reference {

void Int16ToFloat(const std::int16_t* interleaved, float* const* channels, int channelCount, int frames);
void FloatToInt16(const float* const* channels, int channelCount, std::int16_t* interleaved, int frames);
void Int32ToFloat(const std::int32_t* interleaved, float* const* channels, int channelCount, int frames);
void FloatToInt32(const float* const* channels, int channelCount, std::int32_t* interleaved, int frames);

// 1024-point real DFT by its definition (O(n^2), in double), in the packed
// layout [DC, Nyquist, Re1, Im1, ...]; the inverse is scaled by 1/1024.
void RealDft1024(const float* x, float* packed);
void InverseRealDft1024(const float* packed, float* x);

void MultiplyPackedSpectra(const float* a, const float* b, float* dst, int length);

// From a zero state: y[n] = sum taps[k] x[n-k] (double accumulation).
void Fir(const float* taps, int tapCount, const float* x, float* y, int length);
// Direct form I in double; taps b0..bN, a0..aN.
void Iir(const float* taps, int order, const float* x, float* y, int length);

}  // namespace dsp::reference
