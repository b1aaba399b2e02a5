/*
 * Computes conversions, transforms, spectrum products and filters straight from their defining
 * formulas, with the sums of the transforms and filters kept in double and rounded to float at the
 * store. The functions do not call each other and keep no state between calls. None checks its
 * arguments, so valid pointers, matching lengths and a nonzero a0 are the caller's duty.
 */
#include "platform/dsp/reference.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace dsp::reference {
namespace {

constexpr int kN = 1024;

template <class Int>
Int Saturate(float value, float scale, double low, double high) {
    // NaN would fail both comparisons below and reach the integer cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    // Truncates toward zero, then clamps in double, where the int32 limits are exact: 1.0f at
    // scale 32768 gives 32768 and is stored as 32767.
    const double v = std::trunc(static_cast<double>(value) * scale);
    return static_cast<Int>(v < low ? low : (v > high ? high : v));
}

}  // namespace

void Int16ToFloat(const std::int16_t* interleaved, float* const* channels, int channelCount, int frames) {
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channelCount; ++c)
            channels[c][f] = static_cast<float>(interleaved[f * channelCount + c]) / 32768.0f;
}

void FloatToInt16(const float* const* channels, int channelCount, std::int16_t* interleaved, int frames) {
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channelCount; ++c)
            interleaved[f * channelCount + c] = Saturate<std::int16_t>(channels[c][f], 32768.0f, -32768.0, 32767.0);
}

void Int32ToFloat(const std::int32_t* interleaved, float* const* channels, int channelCount, int frames) {
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channelCount; ++c)
            channels[c][f] = static_cast<float>(interleaved[f * channelCount + c]) / 2147483648.0f;
}

void FloatToInt32(const float* const* channels, int channelCount, std::int32_t* interleaved, int frames) {
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channelCount; ++c)
            interleaved[f * channelCount + c] =
                Saturate<std::int32_t>(channels[c][f], 2147483648.0f, -2147483648.0, 2147483647.0);
}

void RealDft1024(const float* x, float* packed) {
    for (int k = 0; k <= kN / 2; ++k) {
        double re = 0.0, im = 0.0;
        for (int n = 0; n < kN; ++n) {
            // Reducing k * n modulo 1024 keeps the angle within one turn without changing its sine
            // or cosine: 3 * 500 = 1500 becomes 476.
            const double angle = -2.0 * std::numbers::pi * ((static_cast<long>(k) * n) % kN) / kN;
            re += x[n] * std::cos(angle);
            im += x[n] * std::sin(angle);
        }
        if (k == 0) {
            packed[0] = static_cast<float>(re);
        } else if (k == kN / 2) {
            packed[1] = static_cast<float>(re);
        } else {
            packed[2 * k] = static_cast<float>(re);
            packed[2 * k + 1] = static_cast<float>(im);
        }
    }
}

void InverseRealDft1024(const float* packed, float* x) {
    for (int n = 0; n < kN; ++n) {
        // The Nyquist term is cos(pi * n), which is +1 on even n and -1 on odd n.
        double sum = packed[0] + (n % 2 ? -packed[1] : packed[1]);
        for (int k = 1; k < kN / 2; ++k) {
            const double angle = 2.0 * std::numbers::pi * ((static_cast<long>(k) * n) % kN) / kN;
            // Each of bins 1 to 511 also stands for its conjugate mirror at 1024 - k, hence the
            // factor 2.
            sum += 2.0 * (packed[2 * k] * std::cos(angle) - packed[2 * k + 1] * std::sin(angle));
        }
        x[n] = static_cast<float>(sum / kN);
    }
}

void MultiplyPackedSpectra(const float* a, const float* b, float* dst, int length) {
    dst[0] = a[0] * b[0];
    dst[1] = a[1] * b[1];
    for (int i = 2; i < length; i += 2) {
        const double re = static_cast<double>(a[i]) * b[i] - static_cast<double>(a[i + 1]) * b[i + 1];
        const double im = static_cast<double>(a[i]) * b[i + 1] + static_cast<double>(a[i + 1]) * b[i];
        dst[i] = static_cast<float>(re);
        dst[i + 1] = static_cast<float>(im);
    }
}

// y must not be x, because later outputs still read earlier inputs. The k <= n bound treats
// samples before x[0] as zero.
void Fir(const float* taps, int tapCount, const float* x, float* y, int length) {
    for (int n = 0; n < length; ++n) {
        double sum = 0.0;
        for (int k = 0; k < tapCount && k <= n; ++k) sum += static_cast<double>(taps[k]) * x[n - k];
        y[n] = static_cast<float>(sum);
    }
}

void Iir(const float* taps, int order, const float* x, float* y, int length) {
    std::vector<double> out(static_cast<size_t>(length));
    // For order 2 the taps are b0 b1 b2 a0 a1 a2, so a0 sits at index 3.
    const double a0 = taps[order + 1];
    for (int n = 0; n < length; ++n) {
        double sum = 0.0;
        for (int k = 0; k <= order && k <= n; ++k) sum += taps[k] * static_cast<double>(x[n - k]);
        // Feedback uses the unrounded doubles in out, so the float rounding of y never re-enters
        // the recursion.
        for (int k = 1; k <= order && k <= n; ++k) sum -= taps[order + 1 + k] * out[n - k];
        out[n] = sum / a0;
        y[n] = static_cast<float>(out[n]);
    }
}

}  // namespace dsp::reference
