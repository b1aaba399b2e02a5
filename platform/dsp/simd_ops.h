#pragma once
// Internal: vector operation sets over which the kernels are written once.
// Everything here has internal linkage on purpose: a translation unit built
// for AVX2 must never lend its copy of an SSE2 function to one built without.
#include <immintrin.h>

namespace dsp {
namespace {

struct Sse2Ops {
    using V = __m128;
    static constexpr int kWidth = 4;
    static V Load(const float* p) { return _mm_loadu_ps(p); }
    static void Store(float* p, V v) { _mm_storeu_ps(p, v); }
    static V Set1(float x) { return _mm_set1_ps(x); }
    static V Add(V a, V b) { return _mm_add_ps(a, b); }
    static V Sub(V a, V b) { return _mm_sub_ps(a, b); }
    static V Mul(V a, V b) { return _mm_mul_ps(a, b); }
    static V MulAdd(V a, V b, V c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }  // a*b + c
    static V MulSub(V a, V b, V c) { return _mm_sub_ps(_mm_mul_ps(a, b), c); }  // a*b - c
    static V Reverse(V v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }
    // p[0..2W): even elements to `even`, odd ones to `odd`.
    static void LoadDeinterleaved(const float* p, V& even, V& odd) {
        const V a = _mm_loadu_ps(p), b = _mm_loadu_ps(p + 4);
        even = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        odd = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    }
    static void StoreInterleaved(float* p, V even, V odd) {
        _mm_storeu_ps(p, _mm_unpacklo_ps(even, odd));
        _mm_storeu_ps(p + 4, _mm_unpackhi_ps(even, odd));
    }
    // Lane j of rows r0..r3 goes to p[4j .. 4j+3].
    static void StoreTransposed4(float* p, V r0, V r1, V r2, V r3) {
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(p, r0);
        _mm_storeu_ps(p + 4, r1);
        _mm_storeu_ps(p + 8, r2);
        _mm_storeu_ps(p + 12, r3);
    }
};

#ifdef __AVX2__
struct Avx2Ops {
    using V = __m256;
    static constexpr int kWidth = 8;
    static V Load(const float* p) { return _mm256_loadu_ps(p); }
    static void Store(float* p, V v) { _mm256_storeu_ps(p, v); }
    static V Set1(float x) { return _mm256_set1_ps(x); }
    static V Add(V a, V b) { return _mm256_add_ps(a, b); }
    static V Sub(V a, V b) { return _mm256_sub_ps(a, b); }
    static V Mul(V a, V b) { return _mm256_mul_ps(a, b); }
    static V MulAdd(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
    static V MulSub(V a, V b, V c) { return _mm256_fmsub_ps(a, b, c); }
    static V Reverse(V v) { return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0)); }
    static void LoadDeinterleaved(const float* p, V& even, V& odd) {
        const V a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8);
        // In-lane shuffles leave the 64-bit groups in the order 0 2 1 3.
        const V e = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const V o = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        even = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(e), _MM_SHUFFLE(3, 1, 2, 0)));
        odd = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(o), _MM_SHUFFLE(3, 1, 2, 0)));
    }
    static void StoreInterleaved(float* p, V even, V odd) {
        const V lo = _mm256_unpacklo_ps(even, odd), hi = _mm256_unpackhi_ps(even, odd);
        _mm256_storeu_ps(p, _mm256_permute2f128_ps(lo, hi, 0x20));
        _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    }
    static void StoreTransposed4(float* p, V r0, V r1, V r2, V r3) {
        // In-lane 4x4 transposes: t_j = (lane j of the low halves | lane 4+j).
        const V a0 = _mm256_unpacklo_ps(r0, r1), a1 = _mm256_unpackhi_ps(r0, r1);
        const V a2 = _mm256_unpacklo_ps(r2, r3), a3 = _mm256_unpackhi_ps(r2, r3);
        const V t0 = _mm256_shuffle_ps(a0, a2, _MM_SHUFFLE(1, 0, 1, 0));
        const V t1 = _mm256_shuffle_ps(a0, a2, _MM_SHUFFLE(3, 2, 3, 2));
        const V t2 = _mm256_shuffle_ps(a1, a3, _MM_SHUFFLE(1, 0, 1, 0));
        const V t3 = _mm256_shuffle_ps(a1, a3, _MM_SHUFFLE(3, 2, 3, 2));
        _mm256_storeu_ps(p, _mm256_permute2f128_ps(t0, t1, 0x20));
        _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(t2, t3, 0x20));
        _mm256_storeu_ps(p + 16, _mm256_permute2f128_ps(t0, t1, 0x31));
        _mm256_storeu_ps(p + 24, _mm256_permute2f128_ps(t2, t3, 0x31));
    }
};
#endif

}  // namespace
}  // namespace dsp
