/*
 * Multiplies two packed spectra bin by bin, either overwriting the output or adding to it. Both
 * public calls enter Run, which checks the arguments, lets one vector kernel take the complex bins
 * from index 2, finishes the rest with scalar code, and handles the two real elements apart.
 */
#include "platform/dsp/packed_spectrum.h"

#include <emmintrin.h>

#include "platform/dsp/cpu_features.h"

namespace dsp {
namespace {

Status Check(const float* a, const float* b, const float* dst, int length) {
    if (!a || !b || !dst) return Status::NullPointer;
    // An odd length would make the scalar loop touch one float past the end, since it works in
    // pairs.
    return length < 2 || length % 2 ? Status::BadSize : Status::Ok;
}

// Two complex bins per vector: (r0 i0 r1 i1) x (R0 I0 R1 I1). Returns the
// index where it stopped.
int MultiplySse2(const float* a, const float* b, float* dst, int length, bool accumulate) {
    // Flips the sign in the real lanes, so a.im * b.im is subtracted there while a.re * b.im is
    // added in the imaginary ones. For (1+2i)(3+4i): (3, 6) + (-8, 4) = (-5, 10).
    const __m128 signs = _mm_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f);
    int i = 2;
    for (; i + 4 <= length; i += 4) {
        const __m128 va = _mm_loadu_ps(a + i), vb = _mm_loadu_ps(b + i);
        const __m128 bRe = _mm_shuffle_ps(vb, vb, _MM_SHUFFLE(2, 2, 0, 0));
        const __m128 bIm = _mm_shuffle_ps(vb, vb, _MM_SHUFFLE(3, 3, 1, 1));
        const __m128 aSwapped = _mm_shuffle_ps(va, va, _MM_SHUFFLE(2, 3, 0, 1));
        __m128 product = _mm_add_ps(_mm_mul_ps(va, bRe), _mm_xor_ps(_mm_mul_ps(aSwapped, bIm), signs));
        if (accumulate) product = _mm_add_ps(product, _mm_loadu_ps(dst + i));
        _mm_storeu_ps(dst + i, product);
    }
    return i;
}

void MultiplyScalar(const float* a, const float* b, float* dst, int from, int length, bool accumulate) {
    for (int i = from; i < length; i += 2) {
        // Both parts are computed before either is stored: with dst equal to a, writing dst[i]
        // first would spoil im.
        const float re = a[i] * b[i] - a[i + 1] * b[i + 1];
        const float im = a[i] * b[i + 1] + a[i + 1] * b[i];
        dst[i] = accumulate ? dst[i] + re : re;
        dst[i + 1] = accumulate ? dst[i + 1] + im : im;
    }
}

Status Run(const float* a, const float* b, float* dst, int length, bool accumulate) {
    if (Status s = Check(a, b, dst, length); s != Status::Ok) return s;
    const float dc = a[0] * b[0], nyquist = a[1] * b[1];
    const int done = UseAvx2("the spectrum product") ? spectrum_avx2::Multiply(a, b, dst, length, accumulate)
                                                                    : MultiplySse2(a, b, dst, length, accumulate);
    // With length 12 either kernel stops at 10, leaving this loop the one bin at 10 and 11.
    MultiplyScalar(a, b, dst, done, length, accumulate);
    dst[0] = accumulate ? dst[0] + dc : dc;
    dst[1] = accumulate ? dst[1] + nyquist : nyquist;
    return Status::Ok;
}

}  // namespace

Status MultiplyPackedSpectra(const float* a, const float* b, float* dst, int length) {
    return Run(a, b, dst, length, false);
}

Status MultiplyAccumulatePackedSpectra(const float* a, const float* b, float* accumulator, int length) {
    return Run(a, b, accumulator, length, true);
}

}  // namespace dsp
