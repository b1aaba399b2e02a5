#pragma once
// Integer-factor up- and down-sampling with a phase carried across calls, so
// that a stream split into calls of any length gives the same samples.
//   SampleUp:   dst[factor * i + phase] = src[i], the other factor - 1 samples
//               of each group zero; *dstLength = srcLength * factor. The phase
//               is unchanged (each call emits whole groups).
//   SampleDown: keeps src[phase], src[phase + factor], ...; *dstLength is the
//               number kept, and *phase becomes the position of the next kept
//               sample in the following call's input.
// The phase must be in [0, factor); factor >= 1.
#include "platform/dsp/status.h"

namespace dsp {

Status SampleUp(const float* src, int srcLength, float* dst, int* dstLength, int factor, int* phase);
Status SampleDown(const float* src, int srcLength, float* dst, int* dstLength, int factor, int* phase);

}  // namespace dsp
