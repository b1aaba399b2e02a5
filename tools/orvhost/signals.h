#pragma once
// The host's built-in signals and the checks the demo makes of what came
// back.
#include <string>

#include "audio_file.h"

namespace orvhost {

// Frame n carries n's low `leftBits` bits (16 or 15) on the left and 0x8000
// | the bits above them on the right (and every channel after it): no two
// frames of a run differ in nothing, none is silence. With 15 bits no
// sample is a small negative one, which a float path that truncates toward
// zero may move a step when it adds anything at all (a denormal guard).
// Channels from `counted` on are silent.
AudioClip CountingSignal(const PcmFormat& format, double seconds, ULONG counted = ULONG(-1), ULONG leftBits = 16);
// The first `channels` channels of every frame: what a headset that keeps
// only those of a wider stream (HVB1: its two ears) receives of a clip whose
// other channels are silent.
AudioClip FirstChannels(const AudioClip& clip, ULONG channels);
// Whether `received` holds `played` from its first frame on: at most
// `latencyFrames` frames of silence (the delay the device states), then every
// frame of `played` in order to its last. Nothing else may come first: a
// fragment of other audio before the signal is a wrong start, however whole
// the signal after it. What follows the signal (a drain, an effect's tail)
// is not judged. False with the first fault in `why` when it is given.
bool PlayedFromFirstFrame(const AudioClip& received, const AudioClip& played, ULONG latencyFrames,
                          std::string* why = nullptr);
// Whether `received` sounds from the signal's first frame through its last
// when an effect changes every sample: at most `latencyFrames` frames of
// silence, then sound on no fewer frames than the signal has, with no
// silent stretch of `gapFrames` frames among them. It cannot tell a frame
// the road changed, lost or repeated from the effect's own change: it is the
// weaker check. False with the first fault in `why` when it is given.
bool SoundedFromFirstFrame(const AudioClip& received, size_t signalFrames, ULONG latencyFrames, size_t gapFrames,
                           std::string* why = nullptr);
// Whether a recording of the headset's ramp source (frame n carries n +
// channel, wrapping at the sample width) is contiguous: no frame lost,
// repeated or changed. 16-bit recordings only.
bool IsContiguousRamp(const AudioClip& recorded);

}  // namespace orvhost
