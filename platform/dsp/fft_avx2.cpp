// Built with AVX2 and FMA; called only when the processor has them.
#include "platform/dsp/fft_kernels.h"

namespace dsp::fft_avx2 {

void Forward(const FftReal1024::Tables& t, FftReal1024::Work& w, const float* src, float* dst) {
    FftKernels<Avx2Ops>::Forward(t, w, src, dst);
}

void Inverse(const FftReal1024::Tables& t, FftReal1024::Work& w, const float* src, float* dst) {
    FftKernels<Avx2Ops>::Inverse(t, w, src, dst);
}

}  // namespace dsp::fft_avx2
