#pragma once
// Products of spectra in the packed layout of FftReal1024
// ([DC, Nyquist, Re1, Im1, ...]): the first two elements are real and
// multiply as such, every following pair is one complex bin. `length` is the
// number of floats (even, at least 2). dst may be a or b.
#include "platform/dsp/status.h"

namespace dsp {

// dst = a * b
Status MultiplyPackedSpectra(const float* a, const float* b, float* dst, int length);
// accumulator += a * b
Status MultiplyAccumulatePackedSpectra(const float* a, const float* b, float* accumulator, int length);

namespace spectrum_avx2 {
int Multiply(const float* a, const float* b, float* dst, int length, bool accumulate);
}

}  // namespace dsp
