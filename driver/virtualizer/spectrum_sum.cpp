/*
 * Adds up the spectrum products of both ears, through the AVX2 kernel where it can run and one
 * product at a time otherwise. The kernel covers whole groups of 8 floats, after which this code
 * finishes the remaining bins and replaces the first two floats, which are real values and not a
 * complex pair.
 */
#include "driver/virtualizer/spectrum_sum.h"

#include <cstring>

#include "platform/dsp/cpu_features.h"
#include "platform/dsp/packed_spectrum.h"

namespace spectrum_sum {

void SumProducts(const Term* terms, ULONG count, float* left, float* right, float* scratch, ULONG length) {
    ULONG done = 0;
    if (dsp::UseAvx2("the convolution's products"))
        done = avx2::SumProducts(terms, count, left, right, scratch, length);
    // Zero without AVX2, but also for a length below 8. The calls below add to what the
    // accumulators hold, hence the clearing.
    if (done == 0) {
        std::memset(left, 0, length * sizeof(float));
        std::memset(right, 0, length * sizeof(float));
        for (ULONG t = 0; t < count; ++t) {
            dsp::MultiplyAccumulatePackedSpectra(terms[t].left, terms[t].input, left, static_cast<int>(length));
            dsp::MultiplyAccumulatePackedSpectra(terms[t].right, terms[t].input, right, static_cast<int>(length));
        }
        return;
    }
    // The stretches' rest bin by bin, and the two real bins.
    for (ULONG i = done; i < length; i += 2) {
        float lr = 0.0f, li = 0.0f, rr = 0.0f, ri = 0.0f;
        for (ULONG t = 0; t < count; ++t) {
            const float* x = terms[t].input + i;
            const float* a = terms[t].left + i;
            const float* b = terms[t].right + i;
            lr += a[0] * x[0] - a[1] * x[1];
            li += a[0] * x[1] + a[1] * x[0];
            rr += b[0] * x[0] - b[1] * x[1];
            ri += b[0] * x[1] + b[1] * x[0];
        }
        left[i] = lr, left[i + 1] = li, right[i] = rr, right[i + 1] = ri;
    }
    // With input {2, 3} and response {5, 7} the kernel's complex product puts 10 - 21 = -11 at
    // index 0; the two real products are 10 and 21.
    float dc[2] = {}, nyquist[2] = {};
    for (ULONG t = 0; t < count; ++t) {
        dc[0] += terms[t].left[0] * terms[t].input[0];
        dc[1] += terms[t].right[0] * terms[t].input[0];
        nyquist[0] += terms[t].left[1] * terms[t].input[1];
        nyquist[1] += terms[t].right[1] * terms[t].input[1];
    }
    left[0] = dc[0], right[0] = dc[1], left[1] = nyquist[0], right[1] = nyquist[1];
}

}  // namespace spectrum_sum
