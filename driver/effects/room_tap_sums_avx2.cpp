// Built with AVX2 but without fused multiply-adds (a fused step would round
// once where the SSE2 form and the frame-by-frame form round twice); called
// only when the processor has AVX2 and its registers may be used.
#include <immintrin.h>

#include "driver/effects/room_tap_sums_kernel.h"
#include "platform/dsp/kernel_accesses.h"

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

// What SumGroups touches: the taps, each tap's stretch of input (stretches
// that overlap or meet, as a FIR's consecutive taps do, told as one) and
// the sums, all whole groups long.
void ReportAccesses(float* sums, Taps taps, const float* from, ULONG frames) {
    const std::ptrdiff_t span = (static_cast<std::ptrdiff_t>(frames) + kGroupFrames - 1) / kGroupFrames * kGroupFrames;
    if (span == 0) return;
    dsp::KernelReads(taps.coefficient, taps.count * sizeof(float));
    dsp::KernelReads(taps.offset, taps.count * sizeof(std::ptrdiff_t));
    std::ptrdiff_t low = 0, high = 0;  // the stretch gathered so far, [low, high)
    for (ULONG i = 0; i < taps.count; ++i) {
        const std::ptrdiff_t begin = taps.offset[i], end = begin + span;
        if (i != 0 && begin <= high && end >= low) {
            low = begin < low ? begin : low;
            high = end > high ? end : high;
            continue;
        }
        if (i != 0) dsp::KernelReads(from + low, static_cast<std::size_t>(high - low) * sizeof(float));
        low = begin, high = end;
    }
    if (taps.count != 0) dsp::KernelReads(from + low, static_cast<std::size_t>(high - low) * sizeof(float));
    dsp::KernelWrites(sums, static_cast<std::size_t>(span) * sizeof(float));
}

}  // namespace

void Sum(float* sums, Taps taps, const float* from, ULONG frames) {
    ReportAccesses(sums, taps, from, frames);
    SumGroups<RoomAvx2Ops>(sums, taps, from, frames);
}

}  // namespace room_tap_sums::avx2
