#pragma once
// Internal: one frame's arithmetic of the room model (or four frames', side
// by side in one register), shared by the frame-by-frame form
// (dohp_processor.cpp) and the block form's kernels (room_block.cpp), so
// that both do the same operations in the same order and give the same
// bits. Internal linkage on purpose: the kernels' unit is built without the
// sanitizer's instrumentation, and its copies must never stand in for the
// instrumented unit's.
#include <cstdint>

#include "driver/effects/room_records.h"

namespace room_frame {
namespace {

constexpr ULONG kChannels = 8;

// The three-tap output filters' inputs, in the order of Layout::outputFilterIn.
enum OutputSignal : ULONG { kMixLeft, kMixRight, kCentre, kE0, kE1, kB0, kB1, kE2, kE3, kOutputSignals };

// Output samples are clipped to the 16-bit range and rounded to its steps:
// from 1 - 2^-16 up a sample becomes the largest step, below -(1 - 2^-16) it
// becomes -1. Clamping 32768 v + 0.5 to +-32767.5 before rounding down gives
// the same steps, and keeps the frames of a block side by side: so does
// rounding down by truncation and a step down where truncation rounded up.
[[gnu::always_inline]] inline float QuantiseTo16Bits(float v) {
    v = v == v ? v : 0.0f;  // a sample that is not a number has no 16-bit value
    float x = 32768.0f * v + 0.5f;
    x = x < 32767.5f ? x : 32767.5f;
    x = x > -32767.5f ? x : -32767.5f;
    std::int32_t step = static_cast<std::int32_t>(x);
    step -= static_cast<std::int32_t>(static_cast<float>(step) > x);
    return static_cast<float>(step) / 32768.0f;
}

// Each operation below works on `float` (one frame) or on four frames side
// by side in one register, so the two forms run the same operations per
// frame in the same order.
template <class T>
struct FrontPair {
    T left, right;
};

// The LFE channel joins both fronts.
template <class T>
[[gnu::always_inline]] inline FrontPair<T> Fronts(const T ch[kChannels]) {
    return {ch[0] + ch[3], ch[1] + ch[3]};
}

template <class T>
[[gnu::always_inline]] inline void LineInputs(const float* q, const T ch[kChannels],
                                              FrontPair<T> front, T x[kRoomLines]) {
    x[0] = q[0] * front.right + q[1] * ch[5];
    x[1] = q[2] * front.left + q[3] * ch[4];
    x[2] = q[4] * ch[6] + q[5] * ch[2];
    x[3] = q[6] * ch[7] + q[7] * ch[2];
}

// The section's coefficients are stored halved; its output is doubled.
[[gnu::always_inline]] inline float HighPass(const float* q, float x, float in1, float in2, float out1, float out2) {
    return 2.0f * (q[8] * x + q[9] * in1 + q[10] * in2 + q[11] * out1 + q[12] * out2);
}

// The direct paths (every output signal but the two mixes) from the
// channels and the lines' taps.
template <class T>
[[gnu::always_inline]] inline void DirectPaths(const float* q, const T ch[kChannels],
                                               FrontPair<T> front, const T a[kRoomLines], T path[kOutputSignals]) {
    path[kCentre] = q[13] * ch[2];
    path[kE0] = q[14] * front.left + q[15] * a[3];
    path[kE1] = q[16] * front.right + q[17] * a[0];
    path[kB0] = q[18] * ch[6];
    path[kB1] = q[19] * ch[7];
    path[kE2] = q[20] * ch[4] + q[21] * a[1];
    path[kE3] = q[22] * ch[5] + q[23] * a[2];
}

// The mid/side FIRs' inputs.
template <class T>
[[gnu::always_inline]] inline void FirInputs(const float* q, const T path[kOutputSignals], T w[kRoomFirs]) {
    w[0] = path[kCentre];
    w[1] = q[24] * path[kE0] + q[25] * path[kE1];
    w[2] = q[26] * path[kE0] + q[27] * path[kE1];
    w[3] = q[28] * path[kB0] + q[29] * path[kB1];
    w[4] = q[30] * path[kB0] + q[31] * path[kB1];
    w[5] = q[32] * path[kE2] + q[33] * path[kE3];
    w[6] = q[34] * path[kE2] + q[35] * path[kE3];
}

// The FIRs' outputs mixed to the two sides.
template <class T>
[[gnu::always_inline]] inline void Mixes(const float* g, const T sum[kRoomFirs], T path[kOutputSignals]) {
    T mixLeft = T{}, mixRight = T{};
    for (ULONG f = 0; f < kRoomFirs; ++f) {
        mixLeft += g[f] * sum[f];
        mixRight += g[kRoomFirs + f] * sum[f];
    }
    path[kMixLeft] = mixLeft;
    path[kMixRight] = mixRight;
}

// The three-tap output filters of both sides over the signals now, one frame
// back and two frames back.
template <class T>
[[gnu::always_inline]] inline void OutputFilters(const float* g, const T now[kOutputSignals],
                                                 const T back1[kOutputSignals], const T back2[kOutputSignals],
                                                 T v[2]) {
    static constexpr OutputSignal kLeftSignals[] = {kMixLeft, kCentre, kE0, kB0, kE2};
    static constexpr OutputSignal kRightSignals[] = {kMixRight, kCentre, kE1, kB1, kE3};
    v[0] = v[1] = T{};
    for (ULONG k = 0; k < 5; ++k) {
        const OutputSignal sides[2] = {kLeftSignals[k], kRightSignals[k]};
        for (ULONG side = 0; side < 2; ++side) {
            const float* pqr = g + 14 + 15 * side + 3 * k;
            const OutputSignal signal = sides[side];
            v[side] += pqr[0] * now[signal] + pqr[1] * back1[signal] + pqr[2] * back2[signal];
        }
    }
}

template <class T>
[[gnu::always_inline]] inline T LineFeedback(const float feedback[kRoomLines], const T s[kRoomLines]) {
    T sum = T{};
    for (ULONG h = 0; h < kRoomLines; ++h) sum += feedback[h] * s[h];
    return sum;
}

}  // namespace
}  // namespace room_frame
