// Built with AVX2 and FMA; called only when the processor has them.
#include "platform/dsp/fft_kernels.h"
#include "platform/dsp/kernel_accesses.h"

namespace dsp::fft_avx2 {
namespace {

// What a transform touches: its 1024 floats in and out, the four work
// buffers its stages pass between (each written whole), every stage's
// twiddles, and the split's table from k = 1 through the last vector's end.
void ReportAccesses(const FftReal1024::Tables& t, FftReal1024::Work& w, const float* src, float* dst) {
    constexpr std::size_t kBytes = FftReal1024::kLength * sizeof(float);
    KernelReads(src, kBytes);
    KernelWrites(&w, sizeof w);
    KernelReads(t.stage512, sizeof t.stage512);
    KernelReads(t.stage128, sizeof t.stage128);
    KernelReads(t.stage32, sizeof t.stage32);
    KernelReads(t.stage8, sizeof t.stage8);
    constexpr std::size_t kSplit = kFftComplexLength / 2;  // k = 1 ... 256
    KernelReads(t.splitCos + 1, kSplit * sizeof(float));
    KernelReads(t.splitSin + 1, kSplit * sizeof(float));
    KernelWrites(dst, kBytes);
}

}  // namespace

void Forward(const FftReal1024::Tables& t, FftReal1024::Work& w, const float* src, float* dst) {
    ReportAccesses(t, w, src, dst);
    FftKernels<Avx2Ops>::Forward(t, w, src, dst);
}

void Inverse(const FftReal1024::Tables& t, FftReal1024::Work& w, const float* src, float* dst) {
    ReportAccesses(t, w, src, dst);
    FftKernels<Avx2Ops>::Inverse(t, w, src, dst);
}

}  // namespace dsp::fft_avx2
