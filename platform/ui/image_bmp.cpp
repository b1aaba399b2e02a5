/*
 * Turns a BMP file held in memory into premultiplied 32-bit pixels, top row first. ReadLayout
 * checks the headers and gathers size, row order, depth and channel masks into a BmpLayout without
 * touching the pixels. DecodeBmp then proves that all rows lie inside the data, and only after
 * that allocates and converts. The order matters, because the conversion loop has no bounds checks
 * of its own. The output image is written only on success.
 */
#include <bit>

#include "platform/base/little_endian.h"
#include "platform/ui/image_codec.h"
#include "platform/ui/pixel_format.h"
#include "platform/ui/raster_surface.h"

namespace ui {
namespace {

constexpr std::uint64_t kFileHeaderBytes = 14;
constexpr std::uint32_t kInfoHeaderBytes = 40;
constexpr std::uint32_t kV4HeaderBytes = 108;
constexpr std::uint32_t kV5HeaderBytes = 124;
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;

// One colour channel of a BI_BITFIELDS pixel, described by where its bits sit. For the mask 0x7C00
// the shift is 10 and the width 5 bits. Call Valid before relying on Extract, because the bit
// count describes the field's range only when the mask has no holes.
struct ChannelMask {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    explicit ChannelMask(std::uint32_t m) : mask(m) {
        // A zero mask has no lowest set bit; shift and bits stay 0, and both methods test for this
        // case before shifting.
        if (m == 0) return;
        shift = std::countr_zero(m);
        bits = std::popcount(m);
    }
    // Scales the field to 8 bits; a missing channel reads as `absent`.
    std::uint32_t Extract(std::uint32_t pixel, std::uint32_t absent) const {
        if (mask == 0) return absent;
        const std::uint32_t value = (pixel & mask) >> shift;
        // Shifting a 32-bit one by 32 is undefined, so a mask covering the whole word gets its
        // maximum directly.
        const std::uint32_t maxValue = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        // Adding half the divisor rounds to nearest: 16 in a 5-bit field gives (16 * 255 + 15) /
        // 31 = 132, and 31 gives exactly 255. The product is 64-bit because a wide field times 255
        // overflows 32 bits.
        return static_cast<std::uint32_t>((std::uint64_t{value} * 255 + maxValue / 2) / maxValue);
    }
    // Contiguous masks only: a field with holes is not a colour channel.
    bool Valid() const { return mask == 0 || bits == 32 || std::popcount((mask >> shift) + 1) == 1; }
};

struct BmpLayout {
    std::int64_t width = 0;
    std::int64_t height = 0;  // absolute
    bool topDown = false;
    std::uint32_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint64_t pixelOffset = 0;
    std::uint32_t masks[4] = {};  // red, green, blue, alpha
};

ImageError ReadLayout(std::span<const std::uint8_t> data, BmpLayout& layout) {
    if (data.size() < 2 || data[0] != 'B' || data[1] != 'M') return ImageError::NotAnImage;
    // The 4 extra bytes are the info header's own size field, read just below to learn which
    // header form follows.
    if (data.size() < kFileHeaderBytes + 4) return ImageError::Truncated;
    const std::uint8_t* p = data.data();
    layout.pixelOffset = base::ReadLe32(p + 10);
    const std::uint32_t headerBytes = base::ReadLe32(p + 14);
    if (headerBytes != kInfoHeaderBytes && headerBytes != kV4HeaderBytes && headerBytes != kV5HeaderBytes)
        return ImageError::Unsupported;
    if (data.size() < kFileHeaderBytes + headerBytes) return ImageError::Truncated;
    const std::uint8_t* info = p + kFileHeaderBytes;
    layout.width = static_cast<std::int32_t>(base::ReadLe32(info + 4));
    // Held in 64 bits so that even the most negative 32-bit height can be negated. A negative
    // height marks rows stored top first.
    const std::int64_t height = static_cast<std::int32_t>(base::ReadLe32(info + 8));
    layout.topDown = height < 0;
    layout.height = height < 0 ? -height : height;
    if (base::ReadLe16(info + 12) != 1) return ImageError::Malformed;  // planes
    layout.bitCount = base::ReadLe16(info + 14);
    layout.compression = base::ReadLe32(info + 16);
    // Negative widths and zero sides stop here, so the limit checks and the later unsigned casts
    // see positive numbers only.
    if (layout.width < 1 || layout.height < 1) return ImageError::Malformed;
    if (layout.width > kMaxSurfaceSide || layout.height > kMaxSurfaceSide ||
        layout.width * layout.height > kMaxSurfacePixels)
        return ImageError::TooLarge;
    if (layout.bitCount != 24 && layout.bitCount != 32) return ImageError::Unsupported;
    if (layout.compression == kBiBitfields) {
        if (layout.bitCount != 32) return ImageError::Unsupported;
        // A plain info header is followed by three masks; V4/V5 hold four inside.
        const std::uint64_t maskCount = headerBytes == kInfoHeaderBytes ? 3 : 4;
        // For a plain header this asks for 14 + 40 + 12 = 66 bytes, as the masks lie beyond the
        // header already checked. With three masks the alpha mask stays 0, meaning no alpha
        // channel.
        if (data.size() < kFileHeaderBytes + kInfoHeaderBytes + 4 * maskCount) return ImageError::Truncated;
        for (std::uint64_t i = 0; i < maskCount; ++i)
            layout.masks[i] = base::ReadLe32(info + kInfoHeaderBytes + 4 * i);
    } else if (layout.compression != kBiRgb) {
        return ImageError::Unsupported;
    }
    return ImageError::None;
}

}  // namespace

ImageError DecodeBmp(std::span<const std::uint8_t> data, DecodedImage& image) {
    BmpLayout layout;
    if (const ImageError error = ReadLayout(data, layout); error != ImageError::None) return error;
    const std::uint64_t bytesPerPixel = layout.bitCount / 8;
    // Rows are padded to a multiple of 4 bytes: three 24-bit pixels take 72 bits, so (72 + 31) /
    // 32 * 4 = 12 bytes, 9 of them used.
    const std::uint64_t stride = (static_cast<std::uint64_t>(layout.width) * layout.bitCount + 31) / 32 * 4;
    const std::uint64_t pixelBytes = stride * static_cast<std::uint64_t>(layout.height);
    // The upper bound must be tested before the subtraction below, which is unsigned and would
    // wrap to a huge number for an offset past the end.
    if (layout.pixelOffset < kFileHeaderBytes + kInfoHeaderBytes || layout.pixelOffset > data.size())
        return ImageError::Malformed;
    if (data.size() - layout.pixelOffset < pixelBytes) return ImageError::Truncated;

    const ChannelMask red(layout.masks[0]), green(layout.masks[1]), blue(layout.masks[2]), alpha(layout.masks[3]);
    const bool bitfields = layout.compression == kBiBitfields;
    if (bitfields && (!red.Valid() || !green.Valid() || !blue.Valid() || !alpha.Valid()))
        return ImageError::Malformed;

    const auto width = static_cast<std::size_t>(layout.width);
    const auto height = static_cast<std::size_t>(layout.height);
    std::vector<std::uint32_t> pixels(width * height);
    for (std::size_t y = 0; y < height; ++y) {
        // Bottom-up files store the last row first: in a three-row image, output row 0 comes from
        // file row 2.
        const std::size_t sourceRow = layout.topDown ? y : height - 1 - y;
        const std::uint8_t* row = data.data() + layout.pixelOffset + sourceRow * stride;
        std::uint32_t* out = pixels.data() + y * width;
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* px = row + x * bytesPerPixel;
            if (bitfields) {
                const std::uint32_t value = base::ReadLe32(px);
                // A missing alpha mask reads as 255, so the pixel is opaque; a missing colour
                // reads as 0. Premultiplying comes last, once every channel is scaled to 8 bits.
                out[x] = PremultiplyArgb(PackArgb(alpha.Extract(value, 255), red.Extract(value, 0),
                                                  green.Extract(value, 0), blue.Extract(value, 0)));
            } else {
                // With BI_RGB the fourth byte of a 32-bit pixel is unused: opaque.
                out[x] = PackArgb(255, px[2], px[1], px[0]);
            }
        }
    }
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    // Reports Argb32 only when an alpha mask was present; a 32-bit file without one is Rgb32, its
    // pixels all opaque.
    image.format = layout.bitCount == 24                 ? ImageSourceFormat::Rgb24
                   : (bitfields && layout.masks[3] != 0) ? ImageSourceFormat::Argb32
                                                         : ImageSourceFormat::Rgb32;
    image.pixels = std::move(pixels);
    return ImageError::None;
}

}  // namespace ui
