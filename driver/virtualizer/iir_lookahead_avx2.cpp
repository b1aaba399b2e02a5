// Built with AVX2 and FMA; called only when the processor has them.
#include <immintrin.h>

#include "driver/virtualizer/iir_lookahead.h"

namespace iir_lookahead::avx2 {
namespace {

// Four outputs a step, the outputs 4, 8 and 12 back kept in registers; the
// operations per lane are the scalar kernel's, in its order. kStep is -1
// forwards in time (from index 0 up), +1 backwards (from the end down).
template <int kTaps, int kFeedback, int kStep>
ULONG RunShape(const Form& form, const double* x, double* y, ULONG n) {
    __m256d c[kTaps], e[kFeedback], back[kFeedback];
    const ULONG steps = n / kLanes;
    const long first = kStep < 0 ? 0 : static_cast<long>(n) - kLanes;
    for (int k = 0; k < kTaps; ++k) c[k] = _mm256_set1_pd(form.c[k]);
    for (int j = 0; j < kFeedback; ++j) {
        e[j] = _mm256_set1_pd(form.negE[j]);
        back[j] = _mm256_loadu_pd(y + first + kStep * kLanes * (j + 1));
    }
    for (ULONG s = 0; s < steps; ++s) {
        const long i = first - kStep * static_cast<long>(s * kLanes);
        __m256d acc = _mm256_mul_pd(c[0], _mm256_loadu_pd(x + i));
        for (int k = 1; k < kTaps; ++k) acc = _mm256_fmadd_pd(c[k], _mm256_loadu_pd(x + i + kStep * k), acc);
        for (int j = kFeedback - 1; j >= 0; --j) acc = _mm256_fmadd_pd(e[j], back[j], acc);
        _mm256_storeu_pd(y + i, acc);
        for (int j = kFeedback - 1; j > 0; --j) back[j] = back[j - 1];
        back[0] = acc;
    }
    return steps * kLanes;
}

// Any other shape, the same order with the counts read at run time.
template <int kStep>
ULONG RunAny(const Form& form, const double* x, double* y, ULONG n) {
    const ULONG steps = n / kLanes;
    const long first = kStep < 0 ? 0 : static_cast<long>(n) - kLanes;
    for (ULONG s = 0; s < steps; ++s) {
        const long i = first - kStep * static_cast<long>(s * kLanes);
        __m256d acc = _mm256_mul_pd(_mm256_set1_pd(form.c[0]), _mm256_loadu_pd(x + i));
        for (int k = 1; k < form.taps; ++k)
            acc = _mm256_fmadd_pd(_mm256_set1_pd(form.c[k]), _mm256_loadu_pd(x + i + kStep * k), acc);
        for (int j = form.feedback; j >= 1; --j)
            acc = _mm256_fmadd_pd(_mm256_set1_pd(form.negE[j - 1]), _mm256_loadu_pd(y + i + kStep * kLanes * j), acc);
        _mm256_storeu_pd(y + i, acc);
    }
    return steps * kLanes;
}

// The shapes of the converters' two filters get their own kernels.
template <int kStep>
ULONG RunEither(const Form& form, const double* x, double* y, ULONG n) {
    if (form.taps == 6 && form.feedback == 1) return RunShape<6, 1, kStep>(form, x, y, n);
    if (form.taps == 13 && form.feedback == 3) return RunShape<13, 3, kStep>(form, x, y, n);
    return RunAny<kStep>(form, x, y, n);
}

}  // namespace

ULONG Run(const Form& form, const double* x, double* y, ULONG n) { return RunEither<-1>(form, x, y, n); }

ULONG RunBackward(const Form& form, const double* x, double* y, ULONG n) { return RunEither<1>(form, x, y, n); }

ULONG Widen(double* dst, const float* src, ULONG n) {
    ULONG i = 0;
    for (; i + kLanes <= n; i += kLanes) _mm256_storeu_pd(dst + i, _mm256_cvtps_pd(_mm_loadu_ps(src + i)));
    return i;
}

ULONG Narrow(float* dst, const double* src, ULONG n) {
    ULONG i = 0;
    for (; i + kLanes <= n; i += kLanes) _mm_storeu_ps(dst + i, _mm256_cvtpd_ps(_mm256_loadu_pd(src + i)));
    return i;
}

}  // namespace iir_lookahead::avx2
