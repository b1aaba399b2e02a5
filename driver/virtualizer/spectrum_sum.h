#pragma once
// The convolution's products for both ears at once: every partition's input
// spectrum meets its left and right response spectra, and the products add
// up into two accumulators (packed layout: [DC, Nyquist, Re1, Im1, ...]).
// The vector kernel splits each input bin once for the two ears and
// shuffles no response, where a product at a time would split both.
//
// Never allocates or waits.
#include "platform/base/windows_types.h"

namespace spectrum_sum {

struct Term {
    const float* input;
    const float* left;
    const float* right;
};

// left = sum of terms[t].left x terms[t].input, right likewise; `length`
// floats (even, at least 2); the accumulators are overwritten, and so is
// `scratch` (2 x length floats).
void SumProducts(const Term* terms, ULONG count, float* left, float* right, float* scratch, ULONG length);

namespace avx2 {
// Whole vectors of 8 floats from index 0 (the real pair at 0 and 1 included
// as if complex: the caller redoes them); returns where it stopped.
ULONG SumProducts(const Term* terms, ULONG count, float* left, float* right, float* scratch, ULONG length);
}  // namespace avx2

}  // namespace spectrum_sum
