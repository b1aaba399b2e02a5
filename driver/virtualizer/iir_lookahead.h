#pragma once
// A third-order IIR section in a form whose recursion reaches back eight
// samples at the least, so eight consecutive outputs are one vector step and
// the serial chain from one output to the next is a single multiply-add.
//
// Numerator N and denominator D are both multiplied by D(-z), which leaves a
// denominator in even powers of z^-1 only, then by that denominator's image
// at -z^2, which leaves powers of z^-4 only, and once more at -z^4 (a step
// is skipped when the denominator already has that form). The transfer
// function is the same; the poles gained cancel zeros gained and lie inside
// the unit circle, at the images of stable poles, and the poles kept are the
// eighth powers of the section's. The coefficients are made in double; the
// section runs in direct form I, in float:
//   y[n] = sum_k c[k] x[n-k] - sum_j e[j] y[n-8j]
// each output one chain of fused multiply-adds in a fixed order, so the
// vector and the scalar kernels give the same bits, whatever the processor.
//
// Run never allocates or waits.
#include "platform/base/windows_types.h"

namespace iir_lookahead {

constexpr int kLanes = 8;
constexpr int kMaxTaps = 25;      // numerator order 3 + 3 + 6 + 12
constexpr int kMaxFeedback = 3;   // denominator terms at z^-8, z^-16, z^-24
constexpr int kHistory = 24;      // inputs and outputs a call may reach back

struct Form {
    int taps = 0;  // 0: no form
    int feedback = 0;
    float c[kMaxTaps] = {};
    float negE[kMaxFeedback] = {};  // -e[j + 1], the term of y[n - 8(j + 1)]
};

// The form of b0 ... b3 / a0 ... a3; false (no form) when a0 is 0.
bool Design(const float (&taps)[8], Form* form);

// y[0 .. n) from x[-kHistory .. n) and y[-kHistory .. 0).
void Run(const Form& form, const float* x, float* y, ULONG n);
// The same section run backwards in time, from index n - 1 down to 0:
// y[i] from x[i + k] and y[i + 8j], so y[0 .. n) from x[0 .. n + kHistory)
// and y[n .. n + kHistory). Each output is computed as Run computes the
// output of the same inputs reversed, bit for bit; no reversed copy is made.
void RunBackward(const Form& form, const float* x, float* y, ULONG n);

// The AVX2 kernels (built for AVX2 and FMA): each does the whole steps of
// eight of n (for RunBackward the last ones) and returns how many samples
// that was.
namespace avx2 {
ULONG Run(const Form& form, const float* x, float* y, ULONG n);
ULONG RunBackward(const Form& form, const float* x, float* y, ULONG n);
}  // namespace avx2

}  // namespace iir_lookahead
