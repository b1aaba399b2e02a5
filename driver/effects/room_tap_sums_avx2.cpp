// Built with AVX2 but without fused multiply-adds (a fused step would round
// once where the SSE2 form and the frame-by-frame form round twice); called
// only when the processor has AVX2 and its registers may be used.
#include <immintrin.h>

#include "driver/effects/room_tap_sums_kernel.h"

namespace room_tap_sums::avx2 {
namespace {

struct RoomAvx2Ops {
    using V = __m256;
    static constexpr ULONG kWidth = 8;
    static V Zero() { return _mm256_setzero_ps(); }
    static V Set1(float x) { return _mm256_set1_ps(x); }
    static V Load(const float* p) { return _mm256_loadu_ps(p); }
    static void Store(float* p, V v) { _mm256_storeu_ps(p, v); }
    static V Add(V a, V b) { return _mm256_add_ps(a, b); }
    static V Mul(V a, V b) { return _mm256_mul_ps(a, b); }
};

}  // namespace

void Sum(float* sums, Taps taps, const float* from, ULONG frames) { SumGroups<RoomAvx2Ops>(sums, taps, from, frames); }

}  // namespace room_tap_sums::avx2
