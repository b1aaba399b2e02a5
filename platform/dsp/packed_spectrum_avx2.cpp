// Built with AVX2 and FMA; called only when the processor has them.
#include <immintrin.h>

#include "platform/dsp/packed_spectrum.h"

namespace dsp::spectrum_avx2 {

// Four complex bins per vector, from index 2 on (the two real bins and the
// tail are the caller's); returns the index where it stopped.
int Multiply(const float* a, const float* b, float* dst, int length, bool accumulate) {
    int i = 2;
    for (; i + 8 <= length; i += 8) {
        const __m256 va = _mm256_loadu_ps(a + i), vb = _mm256_loadu_ps(b + i);
        const __m256 bRe = _mm256_moveldup_ps(vb);
        const __m256 bIm = _mm256_movehdup_ps(vb);
        const __m256 aSwapped = _mm256_permute_ps(va, _MM_SHUFFLE(2, 3, 0, 1));
        __m256 product = _mm256_fmaddsub_ps(va, bRe, _mm256_mul_ps(aSwapped, bIm));
        if (accumulate) product = _mm256_add_ps(product, _mm256_loadu_ps(dst + i));
        _mm256_storeu_ps(dst + i, product);
    }
    return i;
}

}  // namespace dsp::spectrum_avx2
