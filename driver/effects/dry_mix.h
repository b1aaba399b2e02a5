#pragma once
// The dry path's fold of a stream's other channels into its front pair, in
// place: four channels put the back pair into the front (the left one
// inverted), six and eight add the centre at -3 dB with the LFE, and the
// surround pairs, each to its side. Any other count leaves the pair as it
// is. Pure arithmetic over the buffers of `frames` samples; under
// ThreadSanitizer it runs uninstrumented and tells on entry what it reads
// and writes (platform/dsp/kernel_accesses.h).
#include "platform/base/windows_types.h"

namespace dry_mix {

void MixIntoFront(float* const* channels, ULONG from, ULONG frames);

}  // namespace dry_mix
