#pragma once
// The stereo ramp the UAC2 road plays, and what it looks for in the frames
// the headset kept: seconds of frames a test, through plain pointers. Under
// ThreadSanitizer this unit runs uninstrumented and tells on entry what it
// reads and writes (platform/dsp/kernel_accesses.h); it touches only the
// buffers it is given, and uses no shared template (an uninstrumented copy
// of one could stand in for everyone's).
#include <cstddef>
#include <cstdint>

#include "platform/base/windows_types.h"

namespace uac2_road {

// Frame n of a stereo ramp of `bytes`-byte samples: n's low bits on the
// left, its high bits marked by the top bit on the right, so every frame of
// ten seconds differs from every other and from silence.
std::uint32_t RampLeft(ULONG n, ULONG bytes);
std::uint32_t RampRight(ULONG n, ULONG bytes);

// `frames` frames of the ramp, interleaved little-endian samples, into
// `out` (frames x 2 x bytes).
void FillStereoRamp(UCHAR* out, ULONG frames, ULONG bytes);

// The two channels of `count` frames as the sink kept them, the samples'
// low `bytes` bytes compared.
struct KeptFrames {
    const std::int32_t* left;
    const std::int32_t* right;
    std::size_t count;
    ULONG bytes;
};

// How many of the frames are the ramp's first; the first such frame in
// `first` (unchanged when none).
std::size_t CountRampStarts(const KeptFrames& kept, std::size_t* first);

// How many of the frames [start, start + frames) differ from ramp frames
// [0, frames), the first `shownMax` of those n in `shown` (the rest of it 0).
std::size_t CountRampMismatches(const KeptFrames& kept, std::size_t start, ULONG frames, std::size_t* shown,
                                std::size_t shownMax);

// The first frame from `from` on with a sample that is not 0 (the count when none).
std::size_t FirstSoundFrom(const KeptFrames& kept, std::size_t from);

}  // namespace uac2_road
