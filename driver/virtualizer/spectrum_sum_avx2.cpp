// Built with AVX2 and FMA; called only when the processor has them.
#include <immintrin.h>

#include "driver/virtualizer/spectrum_sum.h"
#include "platform/dsp/kernel_accesses.h"

namespace spectrum_sum::avx2 {
namespace {

constexpr ULONG kFew = 6;

// What the loop below touches of its `end` floats: every term's three
// spectra, the accumulators, and the scratch when the terms take more than
// one pass.
void ReportAccesses(const Term* terms, ULONG count, float* left, float* right, float* scratch, ULONG length,
                    ULONG end) {
    if (end == 0) return;
    const std::size_t bytes = end * sizeof(float);
    dsp::KernelReads(terms, count * sizeof(Term));
    for (ULONG t = 0; t < count; ++t) {
        dsp::KernelReads(terms[t].input, bytes);
        dsp::KernelReads(terms[t].left, bytes);
        dsp::KernelReads(terms[t].right, bytes);
    }
    dsp::KernelWrites(left, bytes);
    dsp::KernelWrites(right, bytes);
    if (count > kFew) {
        dsp::KernelWrites(scratch, bytes);
        dsp::KernelWrites(scratch + length, bytes);
    }
}

}  // namespace

// Per input vector [xr xi ...] and response vector [fr fi ...] two sums are
// kept: A += [fr fi] x [xr xr] and B += [fr fi] x [xi xi]; the products are
// then A + [-Bi Br] = [fr xr - fi xi, fi xr + fr xi]. So each input vector
// is split once for both ears and no response vector needs a shuffle. The
// terms go a few at a time, each few streaming once through its spectra and
// the four sums (A in the accumulators, B in the scratch), so the
// processor's prefetching sees a handful of straight streams.
ULONG SumProducts(const Term* terms, ULONG count, float* left, float* right, float* scratch, ULONG length) {
    const ULONG end = length / 8 * 8;
    ReportAccesses(terms, count, left, right, scratch, length, end);
    float* leftB = scratch;
    float* rightB = scratch + length;
    for (ULONG first = 0;; first += kFew) {
        const ULONG n = count - first < kFew ? count - first : kFew;
        const bool last = first + n >= count;
        for (ULONG i = 0; i < end; i += 8) {
            __m256 la = first == 0 ? _mm256_setzero_ps() : _mm256_loadu_ps(left + i);
            __m256 lb = first == 0 ? _mm256_setzero_ps() : _mm256_loadu_ps(leftB + i);
            __m256 ra = first == 0 ? _mm256_setzero_ps() : _mm256_loadu_ps(right + i);
            __m256 rb = first == 0 ? _mm256_setzero_ps() : _mm256_loadu_ps(rightB + i);
            for (ULONG t = first; t < first + n; ++t) {
                const __m256 x = _mm256_loadu_ps(terms[t].input + i);
                const __m256 xRe = _mm256_moveldup_ps(x);
                const __m256 xIm = _mm256_movehdup_ps(x);
                const __m256 a = _mm256_loadu_ps(terms[t].left + i), b = _mm256_loadu_ps(terms[t].right + i);
                la = _mm256_fmadd_ps(a, xRe, la);
                lb = _mm256_fmadd_ps(a, xIm, lb);
                ra = _mm256_fmadd_ps(b, xRe, ra);
                rb = _mm256_fmadd_ps(b, xIm, rb);
            }
            if (last) {
                la = _mm256_addsub_ps(la, _mm256_permute_ps(lb, _MM_SHUFFLE(2, 3, 0, 1)));
                ra = _mm256_addsub_ps(ra, _mm256_permute_ps(rb, _MM_SHUFFLE(2, 3, 0, 1)));
            } else {
                _mm256_storeu_ps(leftB + i, lb);
                _mm256_storeu_ps(rightB + i, rb);
            }
            _mm256_storeu_ps(left + i, la);
            _mm256_storeu_ps(right + i, ra);
        }
        if (last) break;
    }
    return end;
}

}  // namespace spectrum_sum::avx2
