/*
 * Adds up weighted, offset stretches of an input row for a block of frames, choosing at each call
 * between the eight-wide AVX2 kernel and the same template on four-wide SSE2 registers.
 */
#include "driver/effects/room_tap_sums.h"

#include <immintrin.h>

#include "driver/effects/room_tap_sums_kernel.h"
#include "platform/dsp/cpu_features.h"

namespace room_tap_sums {
namespace {

struct RoomSse2Ops {
    using V = __m128;
    // With 32 frames to a group, SumGroups keeps eight of these registers.
    static constexpr ULONG kWidth = 4;
    static V Zero() { return _mm_setzero_ps(); }
    static V Set1(float x) { return _mm_set1_ps(x); }
    static V Load(const float* p) { return _mm_loadu_ps(p); }
    static void Store(float* p, V v) { _mm_storeu_ps(p, v); }
    static V Add(V a, V b) { return _mm_add_ps(a, b); }
    static V Mul(V a, V b) { return _mm_mul_ps(a, b); }
};

}  // namespace

void Sum(float* sums, Taps taps, const float* from, ULONG frames) {
    if (dsp::UseAvx2("the room model's tapped sums")) avx2::Sum(sums, taps, from, frames);
    else SumGroups<RoomSse2Ops>(sums, taps, from, frames);
}

}  // namespace room_tap_sums
