/*
 * Instantiates the shared FFT kernels over the SSE2 operations, the form used whenever AVX2 is
 * not.
 */
#include "platform/dsp/fft_kernels.h"

namespace dsp::fft_sse2 {

void Forward(const FftReal1024::Tables& t, FftReal1024::Work& w, const float* src, float* dst) {
    FftKernels<Sse2Ops>::Forward(t, w, src, dst);
}

void Inverse(const FftReal1024::Tables& t, FftReal1024::Work& w, const float* src, float* dst) {
    FftKernels<Sse2Ops>::Inverse(t, w, src, dst);
}

}  // namespace dsp::fft_sse2
