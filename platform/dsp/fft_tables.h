#pragma once
// Internal: the tables and work buffers behind FftReal1024, shared by the
// instruction-set variants of its kernels.
#include "platform/dsp/fft_real_1024.h"

namespace dsp {

constexpr int kFftComplexLength = FftReal1024::kLength / 2;  // 512

// Radix-4 stage twiddles: for each stage of length n, six rows of n/4 floats:
// Re w^p, Im w^p, Re w^2p, Im w^2p, Re w^3p, Im w^3p with w = exp(-2 pi i / n).
struct FftReal1024::Tables {
    alignas(64) float stage512[6 * 128];
    alignas(64) float stage128[6 * 32];
    alignas(64) float stage32[6 * 8];
    alignas(64) float stage8[6 * 2];
    // exp(-2 pi i k / 1024) for k = 0 ... 256 (padded for full vector reads).
    alignas(64) float splitCos[264];
    alignas(64) float splitSin[264];
};

// Split (real / imaginary) complex buffers that the stages ping-pong between.
struct FftReal1024::Work {
    alignas(64) float xr[kFftComplexLength];
    alignas(64) float xi[kFftComplexLength];
    alignas(64) float yr[kFftComplexLength];
    alignas(64) float yi[kFftComplexLength];
};

void FillFftTables(FftReal1024::Tables& tables);

namespace fft_sse2 {
void Forward(const FftReal1024::Tables& t, FftReal1024::Work& w, const float* src, float* dst);
void Inverse(const FftReal1024::Tables& t, FftReal1024::Work& w, const float* src, float* dst);
}  // namespace fft_sse2
namespace fft_avx2 {
void Forward(const FftReal1024::Tables& t, FftReal1024::Work& w, const float* src, float* dst);
void Inverse(const FftReal1024::Tables& t, FftReal1024::Work& w, const float* src, float* dst);
}  // namespace fft_avx2

}  // namespace dsp
