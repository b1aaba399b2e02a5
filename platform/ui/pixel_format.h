#pragma once
// The one pixel format of every surface: 32-bit BGRA in memory, premultiplied
// alpha (a 0xAARRGGBB word on a little-endian machine, cairo's ARGB32).
// Straight (non-premultiplied) colour appears only at the edges: image files,
// single-pixel reads and writes, and bitmap locks that ask for it.
#include <cstdint>

namespace ui {

// Exact to the nearest integer: channel * alpha / 255, rounded.
constexpr std::uint8_t MultiplyByAlpha(std::uint32_t channel, std::uint32_t alpha) {
    const std::uint32_t product = channel * alpha + 128;
    return static_cast<std::uint8_t>((product + (product >> 8)) >> 8);
}

// Inverse of MultiplyByAlpha to the nearest integer, clamped to 255; a zero
// alpha gives 0. PremultiplyArgb(UnpremultiplyArgb(p)) == p for every
// well-formed premultiplied pixel (no channel above its alpha).
constexpr std::uint8_t DivideByAlpha(std::uint32_t channel, std::uint32_t alpha) {
    if (alpha == 0) return 0;
    const std::uint32_t value = (channel * 255 + alpha / 2) / alpha;
    return static_cast<std::uint8_t>(value > 255 ? 255 : value);
}

constexpr std::uint32_t PackArgb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

constexpr std::uint32_t PremultiplyArgb(std::uint32_t argb) {
    const std::uint32_t a = argb >> 24;
    if (a == 255) return argb;
    return PackArgb(a, MultiplyByAlpha((argb >> 16) & 0xFF, a), MultiplyByAlpha((argb >> 8) & 0xFF, a),
                    MultiplyByAlpha(argb & 0xFF, a));
}

constexpr std::uint32_t UnpremultiplyArgb(std::uint32_t pargb) {
    const std::uint32_t a = pargb >> 24;
    if (a == 255) return pargb;
    return PackArgb(a, DivideByAlpha((pargb >> 16) & 0xFF, a), DivideByAlpha((pargb >> 8) & 0xFF, a),
                    DivideByAlpha(pargb & 0xFF, a));
}

}  // namespace ui
