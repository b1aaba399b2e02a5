#pragma once
// Internal: the 1024-point real FFT written once over a vector operation set
// (simd_ops.h); included by one translation unit per instruction set.
//
// The real transform runs as a 512-point complex FFT of z[m] = x[2m] + i x[2m+1]
// (split real / imaginary arrays, Stockham radix-4 x4 then radix-2, so the
// output is in natural order without a bit-reversal pass), followed by the
// split step X[k] = E[k] + w^k O[k], X[512-k] = conj(E[k] - w^k O[k]).
// The inverse runs the same steps backwards; the complex inverse is the
// forward kernel with real and imaginary parts exchanged.
#include "platform/dsp/fft_tables.h"
#include "platform/dsp/simd_ops.h"

namespace dsp {
namespace {

constexpr int kN = kFftComplexLength;

template <class O>
struct FftKernels {
    using V = typename O::V;
    static constexpr int W = O::kWidth;

    static void ComplexMultiply(V ar, V ai, V wr, V wi, V& rr, V& ri) {
        rr = O::MulSub(ar, wr, O::Mul(ai, wi));
        ri = O::MulAdd(ar, wi, O::Mul(ai, wr));
    }

    // The radix-4 butterfly of four inputs, twiddled outputs y0..y3.
    static void Butterfly(V ar, V ai, V br, V bi, V cr, V ci, V dr, V di, const V* w, V* yr, V* yi) {
        const V apcR = O::Add(ar, cr), apcI = O::Add(ai, ci);
        const V amcR = O::Sub(ar, cr), amcI = O::Sub(ai, ci);
        const V bpdR = O::Add(br, dr), bpdI = O::Add(bi, di);
        const V bmdR = O::Sub(br, dr), bmdI = O::Sub(bi, di);
        yr[0] = O::Add(apcR, bpdR);
        yi[0] = O::Add(apcI, bpdI);
        ComplexMultiply(O::Add(amcR, bmdI), O::Sub(amcI, bmdR), w[0], w[1], yr[1], yi[1]);
        ComplexMultiply(O::Sub(apcR, bpdR), O::Sub(apcI, bpdI), w[2], w[3], yr[2], yi[2]);
        ComplexMultiply(O::Sub(amcR, bmdI), O::Add(amcI, bmdR), w[4], w[5], yr[3], yi[3]);
    }

    // A stage of length n with stride s >= W: vectors run along q.
    static void Radix4Stage(int n, int s, const float* tw, const float* xr, const float* xi, float* yr, float* yi) {
        const int m = n / 4;
        for (int p = 0; p < m; ++p) {
            V w[6];
            for (int j = 0; j < 6; ++j) w[j] = O::Set1(tw[j * m + p]);
            for (int q = 0; q < s; q += W) {
                const int in = q + s * p, out = q + s * 4 * p;
                V rr[4], ri[4];
                Butterfly(O::Load(xr + in), O::Load(xi + in), O::Load(xr + in + s * m), O::Load(xi + in + s * m),
                          O::Load(xr + in + 2 * s * m), O::Load(xi + in + 2 * s * m), O::Load(xr + in + 3 * s * m),
                          O::Load(xi + in + 3 * s * m), w, rr, ri);
                for (int k = 0; k < 4; ++k) {
                    O::Store(yr + out + k * s, rr[k]);
                    O::Store(yi + out + k * s, ri[k]);
                }
            }
        }
    }

    // The first stage (n = 512, s = 1): vectors run along p, outputs are
    // transposed into place.
    static void FirstStage(const float* tw, const float* xr, const float* xi, float* yr, float* yi) {
        constexpr int m = kN / 4;
        for (int p = 0; p < m; p += W) {
            V w[6];
            for (int j = 0; j < 6; ++j) w[j] = O::Load(tw + j * m + p);
            V rr[4], ri[4];
            Butterfly(O::Load(xr + p), O::Load(xi + p), O::Load(xr + p + m), O::Load(xi + p + m),
                      O::Load(xr + p + 2 * m), O::Load(xi + p + 2 * m), O::Load(xr + p + 3 * m),
                      O::Load(xi + p + 3 * m), w, rr, ri);
            O::StoreTransposed4(yr + 4 * p, rr[0], rr[1], rr[2], rr[3]);
            O::StoreTransposed4(yi + 4 * p, ri[0], ri[1], ri[2], ri[3]);
        }
    }

    static void LastRadix2(const float* xr, const float* xi, float* yr, float* yi) {
        constexpr int s = kN / 2;
        for (int q = 0; q < s; q += W) {
            const V ar = O::Load(xr + q), ai = O::Load(xi + q);
            const V br = O::Load(xr + q + s), bi = O::Load(xi + q + s);
            O::Store(yr + q, O::Add(ar, br));
            O::Store(yi + q, O::Add(ai, bi));
            O::Store(yr + q + s, O::Sub(ar, br));
            O::Store(yi + q + s, O::Sub(ai, bi));
        }
    }

    // Complex 512-point forward FFT of (ar, ai) into (br, bi), using both pairs.
    static void Complex512(const FftReal1024::Tables& t, float* ar, float* ai, float* br, float* bi) {
        FirstStage(t.stage512, ar, ai, br, bi);
        FftKernels<Sse2Ops>::Radix4Stage(128, 4, t.stage128, br, bi, ar, ai);
        Radix4Stage(32, 16, t.stage32, ar, ai, br, bi);
        Radix4Stage(8, 64, t.stage8, br, bi, ar, ai);
        LastRadix2(ar, ai, br, bi);
    }

    static void Forward(const FftReal1024::Tables& t, FftReal1024::Work& w, const float* src, float* dst) {
        for (int m = 0; m < kN; m += W) {
            V even, odd;
            O::LoadDeinterleaved(src + 2 * m, even, odd);
            O::Store(w.xr + m, even);
            O::Store(w.xi + m, odd);
        }
        Complex512(t, w.xr, w.xi, w.yr, w.yi);
        const float* zr = w.yr;
        const float* zi = w.yi;
        const V half = O::Set1(0.5f);
        for (int k = 1; k <= kN / 2; k += W) {
            const int mirror = kN - k - (W - 1);
            const V ar = O::Load(zr + k), ai = O::Load(zi + k);
            const V br = O::Reverse(O::Load(zr + mirror)), bi = O::Reverse(O::Load(zi + mirror));
            const V er = O::Mul(half, O::Add(ar, br)), ei = O::Mul(half, O::Sub(ai, bi));
            const V orr = O::Mul(half, O::Add(ai, bi)), oi = O::Mul(half, O::Sub(br, ar));
            V tr, ti;
            ComplexMultiply(orr, oi, O::Load(t.splitCos + k), O::Load(t.splitSin + k), tr, ti);
            O::StoreInterleaved(dst + 2 * mirror, O::Reverse(O::Sub(er, tr)), O::Reverse(O::Sub(ti, ei)));
            O::StoreInterleaved(dst + 2 * k, O::Add(er, tr), O::Add(ei, ti));
        }
        const float dc = zr[0] + zi[0], nyquist = zr[0] - zi[0];
        dst[0] = dc;
        dst[1] = nyquist;
    }

    static void Inverse(const FftReal1024::Tables& t, FftReal1024::Work& w, const float* src, float* dst) {
        constexpr float g = 1.0f / FftReal1024::kLength;
        const V scale = O::Set1(g);
        w.xr[0] = g * (src[0] + src[1]);
        w.xi[0] = g * (src[0] - src[1]);
        for (int k = 1; k <= kN / 2; k += W) {
            const int mirror = kN - k - (W - 1);
            V xr, xi, yr, yi;
            O::LoadDeinterleaved(src + 2 * k, xr, xi);
            O::LoadDeinterleaved(src + 2 * mirror, yr, yi);
            yr = O::Reverse(yr);
            yi = O::Reverse(yi);
            const V er = O::Mul(scale, O::Add(xr, yr)), ei = O::Mul(scale, O::Sub(xi, yi));
            const V dr = O::Mul(scale, O::Sub(xr, yr)), di = O::Mul(scale, O::Add(xi, yi));
            const V c = O::Load(t.splitCos + k), s = O::Load(t.splitSin + k);
            const V orr = O::MulAdd(dr, c, O::Mul(di, s));
            const V oi = O::MulSub(di, c, O::Mul(dr, s));
            O::Store(w.xr + mirror, O::Reverse(O::Add(er, oi)));
            O::Store(w.xi + mirror, O::Reverse(O::Sub(orr, ei)));
            O::Store(w.xr + k, O::Sub(er, oi));
            O::Store(w.xi + k, O::Add(ei, orr));
        }
        // Inverse by exchanging real and imaginary parts around the forward kernel.
        Complex512(t, w.xi, w.xr, w.yi, w.yr);
        for (int m = 0; m < kN; m += W) O::StoreInterleaved(dst + 2 * m, O::Load(w.yr + m), O::Load(w.yi + m));
    }
};

}  // namespace
}  // namespace dsp
