// Built with AVX2 and FMA; called only when the processor has them.
#include <immintrin.h>

#include "driver/virtualizer/iir_lookahead.h"

namespace iir_lookahead::avx2 {
namespace {

// Four outputs a step, the outputs 4, 8 and 12 back kept in registers; the
// operations per lane are the scalar kernel's, in its order.
template <int kTaps, int kFeedback>
ULONG RunShape(const Form& form, const double* x, double* y, ULONG n) {
    __m256d c[kTaps], e[kFeedback], back[kFeedback];
    for (int k = 0; k < kTaps; ++k) c[k] = _mm256_set1_pd(form.c[k]);
    for (int j = 0; j < kFeedback; ++j) {
        e[j] = _mm256_set1_pd(form.negE[j]);
        back[j] = _mm256_loadu_pd(y - kLanes * (j + 1));
    }
    ULONG i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        __m256d acc = _mm256_mul_pd(c[0], _mm256_loadu_pd(x + i));
        for (int k = 1; k < kTaps; ++k) acc = _mm256_fmadd_pd(c[k], _mm256_loadu_pd(x + i - k), acc);
        for (int j = kFeedback - 1; j >= 0; --j) acc = _mm256_fmadd_pd(e[j], back[j], acc);
        _mm256_storeu_pd(y + i, acc);
        for (int j = kFeedback - 1; j > 0; --j) back[j] = back[j - 1];
        back[0] = acc;
    }
    return i;
}

// Any other shape, the same order with the counts read at run time.
ULONG RunAny(const Form& form, const double* x, double* y, ULONG n) {
    ULONG i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        __m256d acc = _mm256_mul_pd(_mm256_set1_pd(form.c[0]), _mm256_loadu_pd(x + i));
        for (int k = 1; k < form.taps; ++k)
            acc = _mm256_fmadd_pd(_mm256_set1_pd(form.c[k]), _mm256_loadu_pd(x + i - k), acc);
        for (int j = form.feedback; j >= 1; --j)
            acc = _mm256_fmadd_pd(_mm256_set1_pd(form.negE[j - 1]), _mm256_loadu_pd(y + i - kLanes * j), acc);
        _mm256_storeu_pd(y + i, acc);
    }
    return i;
}

}  // namespace

// The shapes of the converters' two filters get their own kernels.
ULONG Run(const Form& form, const double* x, double* y, ULONG n) {
    if (form.taps == 6 && form.feedback == 1) return RunShape<6, 1>(form, x, y, n);
    if (form.taps == 13 && form.feedback == 3) return RunShape<13, 3>(form, x, y, n);
    return RunAny(form, x, y, n);
}

ULONG Widen(double* dst, const float* src, ULONG n) {
    ULONG i = 0;
    for (; i + kLanes <= n; i += kLanes) _mm256_storeu_pd(dst + i, _mm256_cvtps_pd(_mm_loadu_ps(src + i)));
    return i;
}

ULONG Reverse(double* dst, const double* src, ULONG n) {
    ULONG i = 0;
    for (; i + kLanes <= n; i += kLanes)
        _mm256_storeu_pd(dst + i, _mm256_permute4x64_pd(_mm256_loadu_pd(src + n - kLanes - i), _MM_SHUFFLE(0, 1, 2, 3)));
    return i;
}

ULONG NarrowReversed(float* dst, const double* src, ULONG n) {
    ULONG i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        const __m256d reversed = _mm256_permute4x64_pd(_mm256_loadu_pd(src + n - kLanes - i), _MM_SHUFFLE(0, 1, 2, 3));
        _mm_storeu_ps(dst + i, _mm256_cvtpd_ps(reversed));
    }
    return i;
}

}  // namespace iir_lookahead::avx2
