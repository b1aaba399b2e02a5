#pragma once
// The bilinear filter's arithmetic: four texels weighted in 1/256 steps wx,
// wy (0..255), each channel
// ((c00 (256 - wx) + c10 wx) (256 - wy) + (c01 (256 - wx) + c11 wx) wy + 32768) >> 16.
// Two forms with one result: the portable one, on 32- and 64-bit words, and
// one on SSE2 (every x86-64 has it), which the rasterizer's inner loops use
// where it exists. Both are inlined: they are the inner step of every
// filtered pixel.
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace d3d9 {

// The horizontal sums keep two channels in the 16-bit lanes of a 32-bit word
// (each at most 255 x 256); the vertical ones need 24 bits, so two channels
// go in the 32-bit lanes of a 64-bit word.
[[gnu::always_inline]] inline std::uint32_t BilinearPortable(std::uint32_t p00, std::uint32_t p10, std::uint32_t p01,
                                                             std::uint32_t p11, std::uint32_t wx, std::uint32_t wy) {
    constexpr std::uint32_t kPair = 0x00FF00FFu;
    const std::uint32_t ix = 256 - wx;
    const std::uint32_t topRb = (p00 & kPair) * ix + (p10 & kPair) * wx;
    const std::uint32_t topAg = (p00 >> 8 & kPair) * ix + (p10 >> 8 & kPair) * wx;
    const std::uint32_t bottomRb = (p01 & kPair) * ix + (p11 & kPair) * wx;
    const std::uint32_t bottomAg = (p01 >> 8 & kPair) * ix + (p11 >> 8 & kPair) * wx;
    const auto spread = [](std::uint32_t lanes) { return (lanes & 0xFFFFu) | (std::uint64_t{lanes >> 16} << 32); };
    constexpr std::uint64_t kHalf = 0x0000800000008000ull, kLow = 0x000000FF000000FFull;
    const std::uint64_t iy = 256 - wy;
    const std::uint64_t rb = (spread(topRb) * iy + spread(bottomRb) * wy + kHalf) >> 16 & kLow;
    const std::uint64_t ag = (spread(topAg) * iy + spread(bottomAg) * wy + kHalf) >> 16 & kLow;
    return static_cast<std::uint32_t>(rb | (rb >> 16) | (ag << 8) | (ag >> 8));
}

#if defined(__SSE2__)
// The four channels of a texel pair side by side in 16-bit lanes: the
// horizontal step fits them (at most 255 x 256), and the vertical one takes
// its 24-bit products from the low and high halves of 16 x 16-bit products.
[[gnu::always_inline]] inline std::uint32_t BilinearSse2(std::uint32_t p00, std::uint32_t p10, std::uint32_t p01,
                                                         std::uint32_t p11, std::uint32_t wx, std::uint32_t wy) {
    const __m128i zero = _mm_setzero_si128();
    const auto ix = static_cast<short>(256 - wx), x = static_cast<short>(wx);
    const auto iy = static_cast<short>(256 - wy), y = static_cast<short>(wy);
    // Lanes 0-3: the left texel's channels, lanes 4-7: the right one's.
    const __m128i top = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(std::uint64_t{p10} << 32 | p00)), zero);
    const __m128i bottom =
        _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(std::uint64_t{p11} << 32 | p01)), zero);
    const __m128i horizontal = _mm_set_epi16(x, x, x, x, ix, ix, ix, ix);
    const __m128i topWeighted = _mm_mullo_epi16(top, horizontal);
    const __m128i bottomWeighted = _mm_mullo_epi16(bottom, horizontal);
    // Lanes 0-3: the top row's sums, lanes 4-7: the bottom row's.
    const __m128i sums = _mm_add_epi16(_mm_unpacklo_epi64(topWeighted, bottomWeighted),
                                       _mm_unpackhi_epi64(topWeighted, bottomWeighted));
    const __m128i vertical = _mm_set_epi16(y, y, y, y, iy, iy, iy, iy);
    const __m128i low = _mm_mullo_epi16(sums, vertical);
    const __m128i high = _mm_mulhi_epu16(sums, vertical);
    const __m128i topProducts = _mm_unpacklo_epi16(low, high);
    const __m128i bottomProducts = _mm_unpackhi_epi16(low, high);
    __m128i channels = _mm_srli_epi32(
        _mm_add_epi32(_mm_add_epi32(topProducts, bottomProducts), _mm_set1_epi32(32768)), 16);
    channels = _mm_packs_epi32(channels, channels);
    channels = _mm_packus_epi16(channels, channels);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(channels));
}
#endif

[[gnu::always_inline]] inline std::uint32_t Bilinear(std::uint32_t p00, std::uint32_t p10, std::uint32_t p01,
                                                     std::uint32_t p11, std::uint32_t wx, std::uint32_t wy) {
#if defined(__SSE2__)
    return BilinearSse2(p00, p10, p01, p11, wx, wy);
#else
    return BilinearPortable(p00, p10, p01, p11, wx, wy);
#endif
}

}  // namespace d3d9
