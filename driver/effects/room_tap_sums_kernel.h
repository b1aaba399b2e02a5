#pragma once
// Internal: the tapped sums over a vector operation set `O` (a register type
// V of kWidth floats, Zero, Set1, Load, Store, Add, Mul), included by the
// SSE2 and the AVX2 form. Internal linkage on purpose: the AVX2 file's copy
// must never stand in for the SSE2 one.
#include "driver/effects/room_tap_sums.h"

namespace room_tap_sums {
namespace {

// Several registers per group: enough independent sums to keep the multiply
// and add units busy through each addition's latency.
template <class O>
void SumGroups(float* sums, Taps taps, const float* from, ULONG frames) {
    using V = typename O::V;
    constexpr ULONG kRegisters = kGroupFrames / O::kWidth;
    for (ULONG t0 = 0; t0 < frames; t0 += kGroupFrames) {
        V acc[kRegisters];
        for (V& a : acc) a = O::Zero();
        for (ULONG i = 0; i < taps.count; ++i) {
            const V c = O::Set1(taps.coefficient[i]);
            const float* at = from + taps.offset[i] + t0;
            for (ULONG u = 0; u < kRegisters; ++u) acc[u] = O::Add(acc[u], O::Mul(c, O::Load(at + O::kWidth * u)));
        }
        for (ULONG u = 0; u < kRegisters; ++u) O::Store(sums + t0 + O::kWidth * u, acc[u]);
    }
}

}  // namespace
}  // namespace room_tap_sums
