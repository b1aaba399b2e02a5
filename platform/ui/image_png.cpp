/*
 * Converts between PNG data and premultiplied 32-bit pixels through libpng's simplified API.
 * DecodePng checks the signature, the header and the size limits before it allocates, then reads
 * straight alpha and premultiplies it; WritePngFile undoes the premultiplication into a copy and
 * writes that. Once a png_image is in use, each way out goes through png_image_free.
 */
#include <png.h>

#include <algorithm>
#include <cstring>

#include "platform/ui/image_codec.h"
#include "platform/ui/pixel_format.h"
#include "platform/ui/raster_surface.h"

namespace ui {
namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// libpng's simplified reader reports every failure in one message; a stream
// that lacks its closing IEND chunk was cut short, anything else is damage.
bool EndsWithIend(std::span<const std::uint8_t> data) {
    static constexpr std::uint8_t kIend[] = {'I', 'E', 'N', 'D'};
    // The closing chunk has no data, so its type is followed only by a 4-byte checksum and starts
    // 8 bytes before the end.
    return data.size() >= 8 && std::memcmp(data.data() + data.size() - 8, kIend, 4) == 0;
}

}  // namespace

ImageError DecodePng(std::span<const std::uint8_t> data, DecodedImage& image) {
    if (data.size() < sizeof(kPngSignature) || std::memcmp(data.data(), kPngSignature, 8) != 0)
        return ImageError::NotAnImage;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data.data(), data.size())) {
        png_image_free(&png);
        return EndsWithIend(data) ? ImageError::Malformed : ImageError::Truncated;
    }
    // The area is computed in 64 bits, so two large sides cannot wrap round to a small product.
    // This must precede the pixel allocation, whose size comes from the header alone.
    if (png.width < 1 || png.height < 1 || png.width > kMaxSurfaceSide || png.height > kMaxSurfaceSide ||
        std::int64_t{png.width} * png.height > kMaxSurfacePixels) {
        png_image_free(&png);
        return ImageError::TooLarge;
    }
    // Read before the next line overwrites the source's format with the one asked for.
    const bool hasAlpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;  // includes a tRNS chunk
    png.format = PNG_FORMAT_BGRA;  // straight alpha, B G R A in memory
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(png.width) * png.height);
    // The stride is four components a pixel, 40 for a width of 10; positive means the top row
    // comes first.
    if (!png_image_finish_read(&png, nullptr, pixels.data(), static_cast<png_int_32>(png.width * 4), nullptr)) {
        png_image_free(&png);
        return EndsWithIend(data) ? ImageError::Malformed : ImageError::Truncated;
    }
    for (std::uint32_t& pixel : pixels) pixel = PremultiplyArgb(pixel);
    // The caller's image is written only from here on, so a failed decode leaves it as it was.
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.format = hasAlpha ? ImageSourceFormat::Argb32 : ImageSourceFormat::Rgb32;
    image.pixels = std::move(pixels);
    png_image_free(&png);
    return ImageError::None;
}

bool WritePngFile(const Surface& surface, const std::string& path) {
    const int width = surface.Width();
    const int height = surface.Height();
    std::vector<std::uint32_t> straight(static_cast<std::size_t>(width) * height);
    // The flush comes before the first Row call; the cast is there because Flush cannot be called
    // on a const Surface.
    const_cast<Surface&>(surface).Flush();
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = surface.Row(y);
        std::transform(row, row + width, straight.begin() + static_cast<std::ptrdiff_t>(y) * width,
                       [](std::uint32_t p) { return UnpremultiplyArgb(p); });
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(width);
    png.height = static_cast<png_uint_32>(height);
    png.format = PNG_FORMAT_BGRA;
    const int ok = png_image_write_to_file(&png, path.c_str(), 0, straight.data(),
                                           static_cast<png_int_32>(width * 4), nullptr);
    png_image_free(&png);
    return ok != 0;
}

}  // namespace ui
