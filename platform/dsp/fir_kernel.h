#pragma once
// Internal: the FIR inner loop over a vector operation set. Each output lane
// accumulates its taps in the same order whatever its position in a block, so
// the result does not depend on how the stream was split into calls.
#include "platform/dsp/simd_ops.h"

namespace dsp {
namespace {

// output[n] = sum_j reversedTaps[j] * history[n + j] for n < count (a multiple
// of the vector width).
template <class O>
void FirBlock(const float* reversedTaps, int tapCount, const float* history, float* output, int count) {
    using V = typename O::V;
    constexpr int W = O::kWidth;
    int n = 0;
    for (; n + 4 * W <= count; n += 4 * W) {
        V acc0 = O::Set1(0.0f), acc1 = acc0, acc2 = acc0, acc3 = acc0;
        const float* x = history + n;
        for (int j = 0; j < tapCount; ++j) {
            const V h = O::Set1(reversedTaps[j]);
            acc0 = O::MulAdd(h, O::Load(x + j), acc0);
            acc1 = O::MulAdd(h, O::Load(x + j + W), acc1);
            acc2 = O::MulAdd(h, O::Load(x + j + 2 * W), acc2);
            acc3 = O::MulAdd(h, O::Load(x + j + 3 * W), acc3);
        }
        O::Store(output + n, acc0);
        O::Store(output + n + W, acc1);
        O::Store(output + n + 2 * W, acc2);
        O::Store(output + n + 3 * W, acc3);
    }
    for (; n < count; n += W) {
        V acc = O::Set1(0.0f);
        for (int j = 0; j < tapCount; ++j) acc = O::MulAdd(O::Set1(reversedTaps[j]), O::Load(history + n + j), acc);
        O::Store(output + n, acc);
    }
}

}  // namespace
}  // namespace dsp
