#pragma once
// The one pixel format of every surface: 32-bit BGRA in memory, premultiplied
// alpha (a 0xAARRGGBB word on a little-endian machine, cairo's ARGB32).
// Straight (non-premultiplied) colour appears only at the edges: image files,
// single-pixel reads and writes, and bitmap locks that ask for it.
#include <cstddef>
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

// Two channels at once, in the 16-bit halves of a word (0x00XX00YY), each
// times alpha / 255 with MultiplyByAlpha's rounding: each product and sum
// stays below 65536, so neither half spills into the other and the result
// is the channel-wise one exactly. A loop of these has no branch, which a
// compiler turns into vector code over a row.
constexpr std::uint32_t MultiplyChannelPairByAlpha(std::uint32_t pair, std::uint32_t alpha) {
    const std::uint32_t product = pair * alpha + 0x00800080u;
    return ((product + ((product >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// Every channel of a pixel, alpha too, times alpha / 255 (255 leaves it).
constexpr std::uint32_t ScaleArgbByAlpha(std::uint32_t pixel, std::uint32_t alpha) {
    return (MultiplyChannelPairByAlpha((pixel >> 8) & 0x00FF00FFu, alpha) << 8) |
           MultiplyChannelPairByAlpha(pixel & 0x00FF00FFu, alpha);
}

// Premultiplied source over destination: each channel is source +
// destination x (255 - source alpha) / 255 (MultiplyByAlpha's rounding),
// clamped to 255; a fully transparent source leaves the destination as it
// is. An opaque source needs no case of its own (its products are 0), so the
// only choice left is a select; the result is the channel-wise one exactly.
constexpr std::uint32_t OverPremultiplied(std::uint32_t source, std::uint32_t destination) {
    const std::uint32_t alpha = source >> 24;
    const std::uint32_t keep = 255 - alpha;
    const auto twoChannels = [keep](std::uint32_t sourcePair, std::uint32_t destinationPair) {
        const std::uint32_t sum = sourcePair + MultiplyChannelPairByAlpha(destinationPair, keep);
        const std::uint32_t over = sum & 0x01000100u;  // a lane past 255
        return (sum | (over - (over >> 8))) & 0x00FF00FFu;
    };
    const std::uint32_t redBlue = twoChannels(source & 0x00FF00FFu, destination & 0x00FF00FFu);
    const std::uint32_t alphaGreen = twoChannels((source >> 8) & 0x00FF00FFu, (destination >> 8) & 0x00FF00FFu);
    const std::uint32_t blended = (alphaGreen << 8) | redBlue;
    return alpha == 0 ? destination : blended;
}

// A row of premultiplied sources over a row of destinations, several pixels
// at once where the machine allows.
inline void OverPremultipliedRow(const std::uint32_t* source, std::uint32_t* destination, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) destination[i] = OverPremultiplied(source[i], destination[i]);
}

}  // namespace ui
