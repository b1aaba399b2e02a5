#pragma once
// The host's built-in signals and the checks the demo makes of what came
// back.
#include "audio_file.h"

namespace orvhost {

// Frame n carries n's low 16 bits on the left and 0x8000 | its high bits on
// the right: no two frames of a run differ in nothing, none is silence.
AudioClip CountingSignal(const PcmFormat& format, double seconds);
// Whether `played` stands in `received` whole and in order (a lead-in before
// it is allowed: an engine may send silence or buffered data first).
bool ContainsInOrder(const AudioClip& received, const AudioClip& played);
// Whether a recording of the headset's ramp source (frame n carries n +
// channel, wrapping at the sample width) is contiguous: no frame lost,
// repeated or changed. 16-bit recordings only.
bool IsContiguousRamp(const AudioClip& recorded);

}  // namespace orvhost
