// Built with AVX2 and FMA; called only when the processor has them.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "platform/dsp/kernel_accesses.h"
#include "platform/dsp/sample_conversion_avx2.h"

namespace dsp::conversion_avx2 {
namespace {

// Rows in, columns out.
void Transpose8x8(__m256 r[8]) {
    __m256 t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_ps(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_ps(r[i], r[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i + 0] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(1, 0, 1, 0));
        u[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(3, 2, 3, 2));
        u[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(1, 0, 1, 0));
        u[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    for (int i = 0; i < 4; ++i) {
        r[i] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x20);
        r[i + 4] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x31);
    }
}

// The two 128-bit lanes transposed as two 4x4 blocks.
void Transpose4x4InLanes(__m256 r[4]) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    r[0] = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(t0), _mm256_castps_pd(t2)));
    r[1] = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(t0), _mm256_castps_pd(t2)));
    r[2] = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(t1), _mm256_castps_pd(t3)));
    r[3] = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(t1), _mm256_castps_pd(t3)));
}

// What a conversion of `frames` frames touches: the eight channels' pointers,
// the whole groups of eight frames in each channel and in the interleaved
// samples (the caller converts the rest).
int WholeGroups(int frames) { return frames / 8 * 8; }

std::size_t ChannelBytes(int frames) { return static_cast<std::size_t>(WholeGroups(frames)) * sizeof(float); }
std::size_t InterleavedBytes(int frames) { return static_cast<std::size_t>(WholeGroups(frames)) * 8 * sizeof(std::int16_t); }

}  // namespace

// Eight channels, eight frames at a time; returns the frames done.
// Each register holds frames i and i + 4, so that in-lane transposes give
// every channel its eight frames in order with no cross-lane shuffle. The
// conversion itself is exact bit arithmetic: with u = x + 32768 placed in the
// mantissa of 256.0 (0x4380uuuu), the float is 257 + x * 2^-15.
int Int16ToChannels8(const std::int16_t* src, float* const* channels, int frames) {
    KernelReads(channels, 8 * sizeof(float*));
    KernelReads(src, InterleavedBytes(frames));
    for (int c = 0; c < 8; ++c) KernelWrites(channels[c], ChannelBytes(frames));
    const __m256i flip = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m256i magic = _mm256_set1_epi16(0x4380);
    const __m256 bias = _mm256_set1_ps(257.0f);
    int f = 0;
    for (; f + 8 <= frames; f += 8) {
        __m256 low[4], high[4];
        for (int i = 0; i < 4; ++i) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + (f + i) * 8));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + (f + i + 4) * 8));
            const __m256i v = _mm256_xor_si256(_mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1), flip);
            low[i] = _mm256_sub_ps(_mm256_castsi256_ps(_mm256_unpacklo_epi16(v, magic)), bias);
            high[i] = _mm256_sub_ps(_mm256_castsi256_ps(_mm256_unpackhi_epi16(v, magic)), bias);
        }
        Transpose4x4InLanes(low);
        Transpose4x4InLanes(high);
        for (int c = 0; c < 4; ++c) {
            _mm256_storeu_ps(channels[c] + f, low[c]);
            _mm256_storeu_ps(channels[c + 4] + f, high[c]);
        }
    }
    return f;
}

// Eight channels, eight frames at a time; truncating and saturating as the
// SSE2 path does; returns the frames done.
int ChannelsToInt16_8(const float* const* channels, std::int16_t* dst, int frames) {
    KernelReads(channels, 8 * sizeof(float*));
    for (int c = 0; c < 8; ++c) KernelReads(channels[c], ChannelBytes(frames));
    KernelWrites(dst, InterleavedBytes(frames));
    const __m256 scale = _mm256_set1_ps(32768.0f);
    const __m256 low = _mm256_set1_ps(-32768.0f), high = _mm256_set1_ps(32767.0f);
    int f = 0;
    for (; f + 8 <= frames; f += 8) {
        __m256 rows[8];
        for (int c = 0; c < 8; ++c) rows[c] = _mm256_loadu_ps(channels[c] + f);
        Transpose8x8(rows);
        __m256i words[8];
        for (int r = 0; r < 8; ++r) {
            __m256 v = _mm256_and_ps(rows[r], _mm256_cmp_ps(rows[r], rows[r], _CMP_ORD_Q));  // NaN -> 0
            v = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(v, scale), low), high);
            words[r] = _mm256_cvttps_epi32(v);
        }
        for (int r = 0; r < 8; r += 2) {
            // In-lane packing leaves the 64-bit groups as A0-3 B0-3 A4-7 B4-7.
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(words[r], words[r + 1]), _MM_SHUFFLE(3, 1, 2, 0));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + (f + r) * 8), packed);
        }
    }
    return f;
}

}  // namespace dsp::conversion_avx2
