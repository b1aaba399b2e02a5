#include "driver/virtualizer/iir_lookahead.h"

#include <cmath>

#include "platform/dsp/cpu_features.h"

namespace iir_lookahead {
namespace {

// Coefficient i multiplies z^-i.
struct Poly {
    int degree = 0;
    double p[kMaxTaps] = {};
};

Poly Multiply(const Poly& a, const Poly& b) {
    Poly out;
    out.degree = a.degree + b.degree;
    for (int i = 0; i <= a.degree; ++i)
        for (int k = 0; k <= b.degree; ++k) out.p[i + k] += a.p[i] * b.p[k];
    return out;
}

// The terms of p at odd multiples of `step` (p has no others but multiples).
bool HasOddTerms(const Poly& p, int step) {
    for (int i = step; i <= p.degree; i += 2 * step)
        if (p.p[i] != 0.0) return true;
    return false;
}

// p(-u) with u = z^-step: the odd multiples of step change sign.
Poly Image(const Poly& p, int step) {
    Poly out = p;
    for (int i = step; i <= out.degree; i += 2 * step) out.p[i] = -out.p[i];
    return out;
}

// One output: the numerator's taps from the newest input back, then the
// recursion from the oldest output on, so the output four back comes last.
// `step` is -1 forwards in time, +1 backwards.
inline float Output(const Form& form, const float* x, const float* y, int step) {
    float acc = form.c[0] * x[0];
    for (int k = 1; k < form.taps; ++k) acc = std::fma(form.c[k], x[step * k], acc);
    for (int j = form.feedback; j >= 1; --j) acc = std::fma(form.negE[j - 1], y[step * kLanes * j], acc);
    return acc;
}

}  // namespace

bool Design(const float (&taps)[8], Form* form) {
    *form = Form{};
    const double a0 = taps[4];
    if (a0 == 0.0) return false;
    Poly numerator, denominator;
    numerator.degree = denominator.degree = 3;
    for (int k = 0; k <= 3; ++k) {
        numerator.p[k] = taps[k] / a0;
        denominator.p[k] = taps[4 + k] / a0;
    }
    for (int step = 1; step < kLanes; step *= 2) {
        if (!HasOddTerms(denominator, step)) continue;
        const Poly image = Image(denominator, step);
        numerator = Multiply(numerator, image);
        denominator = Multiply(denominator, image);
        // They cancel exactly; rounding may leave a trace.
        for (int i = step; i <= denominator.degree; i += 2 * step) denominator.p[i] = 0.0;
    }
    while (numerator.degree > 0 && numerator.p[numerator.degree] == 0.0) --numerator.degree;
    form->taps = numerator.degree + 1;
    for (int j = 1; j * kLanes <= denominator.degree; ++j)
        if (denominator.p[j * kLanes] != 0.0) form->feedback = j;
    for (int k = 0; k < form->taps; ++k) form->c[k] = static_cast<float>(numerator.p[k]);
    for (int j = 1; j <= form->feedback; ++j) form->negE[j - 1] = static_cast<float>(-denominator.p[j * kLanes]);
    return true;
}

namespace {

bool Vectors(ULONG n) { return n >= static_cast<ULONG>(kLanes) && dsp::UseAvx2("the rate converter's filter"); }

}  // namespace

void Run(const Form& form, const float* x, float* y, ULONG n) {
    if (form.taps == 0) return;
    const ULONG done = Vectors(n) ? avx2::Run(form, x, y, n) : 0;
    for (ULONG i = done; i < n; ++i) y[i] = Output(form, x + i, y + i, -1);
}

void RunBackward(const Form& form, const float* x, float* y, ULONG n) {
    if (form.taps == 0) return;
    const ULONG done = Vectors(n) ? avx2::RunBackward(form, x, y, n) : 0;
    for (ULONG i = n - done; i-- > 0;) y[i] = Output(form, x + i, y + i, 1);
}

}  // namespace iir_lookahead
