// Built with AVX2 and FMA; called only when the processor has them.
#include <immintrin.h>

#include "driver/virtualizer/spectrum_sum.h"

namespace spectrum_sum::avx2 {

// Per input vector [xr xi ...] and response vector [fr fi ...] two sums are
// kept: A += [fr fi] x [xr xr] and B += [fr fi] x [xi xi]; the products are
// then A + [-Bi Br] = [fr xr - fi xi, fi xr + fr xi]. So each input vector
// is split once for both ears and no response vector needs a shuffle; a
// stretch of 16 floats of all four sums stays in registers over all terms.
ULONG SumProducts(const Term* terms, ULONG count, float* left, float* right, ULONG length) {
    constexpr ULONG kVectors = 2;
    constexpr ULONG kStretch = 8 * kVectors;
    ULONG i = 0;
    for (; i + kStretch <= length; i += kStretch) {
        __m256 la[kVectors], lb[kVectors], ra[kVectors], rb[kVectors];
        for (ULONG v = 0; v < kVectors; ++v) la[v] = lb[v] = ra[v] = rb[v] = _mm256_setzero_ps();
        for (ULONG t = 0; t < count; ++t) {
            const float* x = terms[t].input + i;
            const float* a = terms[t].left + i;
            const float* b = terms[t].right + i;
            for (ULONG v = 0; v < kVectors; ++v) {
                const __m256 vx = _mm256_loadu_ps(x + 8 * v);
                const __m256 xRe = _mm256_moveldup_ps(vx);
                const __m256 xIm = _mm256_movehdup_ps(vx);
                const __m256 va = _mm256_loadu_ps(a + 8 * v), vb = _mm256_loadu_ps(b + 8 * v);
                la[v] = _mm256_fmadd_ps(va, xRe, la[v]);
                lb[v] = _mm256_fmadd_ps(va, xIm, lb[v]);
                ra[v] = _mm256_fmadd_ps(vb, xRe, ra[v]);
                rb[v] = _mm256_fmadd_ps(vb, xIm, rb[v]);
            }
        }
        for (ULONG v = 0; v < kVectors; ++v) {
            const __m256 lSwapped = _mm256_permute_ps(lb[v], _MM_SHUFFLE(2, 3, 0, 1));
            const __m256 rSwapped = _mm256_permute_ps(rb[v], _MM_SHUFFLE(2, 3, 0, 1));
            _mm256_storeu_ps(left + i + 8 * v, _mm256_addsub_ps(la[v], lSwapped));
            _mm256_storeu_ps(right + i + 8 * v, _mm256_addsub_ps(ra[v], rSwapped));
        }
    }
    return i;
}

}  // namespace spectrum_sum::avx2
