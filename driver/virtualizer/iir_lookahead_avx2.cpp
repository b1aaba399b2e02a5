// Built with AVX2 and FMA; called only when the processor has them.
#include <immintrin.h>

#include "driver/virtualizer/iir_lookahead.h"
#include "platform/dsp/kernel_accesses.h"

namespace iir_lookahead::avx2 {
namespace {

// Eight outputs a step, the outputs 8, 16 and 24 back kept in registers; the
// operations per lane are the scalar kernel's, in its order. kStep is -1
// forwards in time (from index 0 up), +1 backwards (from the end down).
template <int kTaps, int kFeedback, int kStep>
ULONG RunShape(const Form& form, const float* x, float* y, ULONG n) {
    __m256 c[kTaps], e[kFeedback], back[kFeedback];
    const ULONG steps = n / kLanes;
    const long first = kStep < 0 ? 0 : static_cast<long>(n) - kLanes;
    for (int k = 0; k < kTaps; ++k) c[k] = _mm256_set1_ps(form.c[k]);
    for (int j = 0; j < kFeedback; ++j) {
        e[j] = _mm256_set1_ps(form.negE[j]);
        back[j] = _mm256_loadu_ps(y + first + kStep * kLanes * (j + 1));
    }
    for (ULONG s = 0; s < steps; ++s) {
        const long i = first - kStep * static_cast<long>(s * kLanes);
        __m256 acc = _mm256_mul_ps(c[0], _mm256_loadu_ps(x + i));
        for (int k = 1; k < kTaps; ++k) acc = _mm256_fmadd_ps(c[k], _mm256_loadu_ps(x + i + kStep * k), acc);
        for (int j = kFeedback - 1; j >= 0; --j) acc = _mm256_fmadd_ps(e[j], back[j], acc);
        _mm256_storeu_ps(y + i, acc);
        for (int j = kFeedback - 1; j > 0; --j) back[j] = back[j - 1];
        back[0] = acc;
    }
    return steps * kLanes;
}

// Any other shape, the same order with the counts read at run time.
template <int kStep>
ULONG RunAny(const Form& form, const float* x, float* y, ULONG n) {
    const ULONG steps = n / kLanes;
    const long first = kStep < 0 ? 0 : static_cast<long>(n) - kLanes;
    for (ULONG s = 0; s < steps; ++s) {
        const long i = first - kStep * static_cast<long>(s * kLanes);
        __m256 acc = _mm256_mul_ps(_mm256_set1_ps(form.c[0]), _mm256_loadu_ps(x + i));
        for (int k = 1; k < form.taps; ++k)
            acc = _mm256_fmadd_ps(_mm256_set1_ps(form.c[k]), _mm256_loadu_ps(x + i + kStep * k), acc);
        for (int j = form.feedback; j >= 1; --j)
            acc = _mm256_fmadd_ps(_mm256_set1_ps(form.negE[j - 1]), _mm256_loadu_ps(y + i + kStep * kLanes * j), acc);
        _mm256_storeu_ps(y + i, acc);
    }
    return steps * kLanes;
}

// The shapes of the converters' two filters get their own kernels.
template <int kStep>
ULONG RunEither(const Form& form, const float* x, float* y, ULONG n) {
    if (form.taps == 10 && form.feedback == 1) return RunShape<10, 1, kStep>(form, x, y, n);
    if (form.taps == 25 && form.feedback == 3) return RunShape<25, 3, kStep>(form, x, y, n);
    return RunAny<kStep>(form, x, y, n);
}

// What a run of the whole steps of n touches: the form's counts and the
// coefficients they use, the inputs of every tap and the outputs the
// recursion reaches back to before the first step (those after it are
// its own), and the outputs written.
template <int kStep>
void ReportAccesses(const Form& form, const float* x, float* y, ULONG n) {
    const long done = static_cast<long>(n / kLanes * kLanes);
    if (done == 0) return;
    dsp::KernelReads(&form.taps, sizeof form.taps);
    dsp::KernelReads(&form.feedback, sizeof form.feedback);
    dsp::KernelReads(form.c, static_cast<std::size_t>(form.taps) * sizeof(float));
    dsp::KernelReads(form.negE, static_cast<std::size_t>(form.feedback) * sizeof(float));
    const long reach = form.taps - 1, back = static_cast<long>(kLanes) * form.feedback;
    const long last = static_cast<long>(n);
    const float* input = kStep < 0 ? x - reach : x + last - done;
    float* written = kStep < 0 ? y : y + last - done;
    const float* before = kStep < 0 ? y - back : y + last;
    dsp::KernelReads(input, static_cast<std::size_t>(done + reach) * sizeof(float));
    dsp::KernelReads(before, static_cast<std::size_t>(back) * sizeof(float));
    dsp::KernelWrites(written, static_cast<std::size_t>(done) * sizeof(float));
}

}  // namespace

ULONG Run(const Form& form, const float* x, float* y, ULONG n) {
    ReportAccesses<-1>(form, x, y, n);
    return RunEither<-1>(form, x, y, n);
}

ULONG RunBackward(const Form& form, const float* x, float* y, ULONG n) {
    ReportAccesses<1>(form, x, y, n);
    return RunEither<1>(form, x, y, n);
}

}  // namespace iir_lookahead::avx2
