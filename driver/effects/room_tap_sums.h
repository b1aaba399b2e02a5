#pragma once
// The room model's tapped sums (the delay lines' taps and the mid/side FIRs)
// over a block of frames: each frame's sum over the taps in their order, the
// frames side by side in vector registers. The AVX2 form (room_tap_sums_avx2.cpp,
// built without fused multiply-adds) gives the same bits as the SSE2 one.
#include <cstddef>

#include "platform/base/windows_types.h"

namespace room_tap_sums {

// Frames summed together: rows read and written here are whole groups long.
constexpr ULONG kGroupFrames = 32;

struct Taps {
    const float* coefficient;
    const std::ptrdiff_t* offset;  // of each tap's input, relative to the frame
    ULONG count;
};

// sums[t] = the sum over i of coefficient[i] * from[offset[i] + t], i in
// order, for every t below `frames` rounded up to whole groups.
void Sum(float* sums, Taps taps, const float* from, ULONG frames);

namespace avx2 {
void Sum(float* sums, Taps taps, const float* from, ULONG frames);
}

}  // namespace room_tap_sums
