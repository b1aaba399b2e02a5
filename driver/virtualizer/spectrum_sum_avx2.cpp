// Built with AVX2 and FMA; called only when the processor has them.
#include <immintrin.h>

#include "driver/virtualizer/spectrum_sum.h"

namespace spectrum_sum::avx2 {
namespace {

// Per input vector [xr xi ...]: xRe = [xr xr], xIm = [-xi xi]; per response
// vector [fr fi]: [fr fi] x xRe + [fi fr] x xIm = [fr xr - fi xi, fi xr + fr xi].
inline void Add(const Term& term, ULONG i, __m256& l, __m256& r) {
    const __m256 signs = _mm256_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f);
    const __m256 x = _mm256_loadu_ps(term.input + i);
    const __m256 xRe = _mm256_moveldup_ps(x);
    const __m256 xIm = _mm256_xor_ps(_mm256_movehdup_ps(x), signs);
    const __m256 a = _mm256_loadu_ps(term.left + i), b = _mm256_loadu_ps(term.right + i);
    l = _mm256_fmadd_ps(a, xRe, l);
    l = _mm256_fmadd_ps(_mm256_permute_ps(a, _MM_SHUFFLE(2, 3, 0, 1)), xIm, l);
    r = _mm256_fmadd_ps(b, xRe, r);
    r = _mm256_fmadd_ps(_mm256_permute_ps(b, _MM_SHUFFLE(2, 3, 0, 1)), xIm, r);
}

}  // namespace

// The terms a few at a time, each few streaming once over the spectra and
// the two accumulators (which stay in the first-level cache).
ULONG SumProducts(const Term* terms, ULONG count, float* left, float* right, ULONG length) {
    constexpr ULONG kFew = 3;
    const ULONG end = length / 8 * 8;
    for (ULONG first = 0; first < count || first == 0; first += kFew) {
        const ULONG n = count - first < kFew ? count - first : kFew;
        for (ULONG i = 0; i < end; i += 8) {
            __m256 l = first == 0 ? _mm256_setzero_ps() : _mm256_loadu_ps(left + i);
            __m256 r = first == 0 ? _mm256_setzero_ps() : _mm256_loadu_ps(right + i);
            for (ULONG t = first; t < first + n; ++t) Add(terms[t], i, l, r);
            _mm256_storeu_ps(left + i, l);
            _mm256_storeu_ps(right + i, r);
        }
        if (count == 0) break;
    }
    return end;
}

}  // namespace spectrum_sum::avx2
