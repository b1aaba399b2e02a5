#pragma once
// The host's built-in signals and the checks the demo makes of what came
// back.
#include <string>

#include "audio_file.h"

namespace orvhost {

// Frame n carries n's low 16 bits on the left and 0x8000 | its high bits on
// the right: no two frames of a run differ in nothing, none is silence.
AudioClip CountingSignal(const PcmFormat& format, double seconds);
// Whether `received` holds `played` from its first frame on: at most
// `latencyFrames` frames of silence (the delay the device states), then every
// frame of `played` in order to its last. Nothing else may come first: a
// fragment of other audio before the signal is a wrong start, however whole
// the signal after it. What follows the signal (a drain, an effect's tail)
// is not judged. False with the first fault in `why` when it is given.
bool PlayedFromFirstFrame(const AudioClip& received, const AudioClip& played, ULONG latencyFrames,
                          std::string* why = nullptr);
// Whether a recording of the headset's ramp source (frame n carries n +
// channel, wrapping at the sample width) is contiguous: no frame lost,
// repeated or changed. 16-bit recordings only.
bool IsContiguousRamp(const AudioClip& recorded);

}  // namespace orvhost
