#pragma once
// Decoders for the skin's image files (PNG through libpng, BMP by hand) and
// the PNG writer. Input is hostile: every size and offset is checked before
// use, and a bad file ends with an error, never a crash.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class Surface;

enum class ImageError {
    None,
    NotFound,     // the file cannot be opened or read
    NotAnImage,   // neither PNG nor BMP
    Truncated,    // the data ends before the image does
    Malformed,    // inconsistent headers or data
    Unsupported,  // a valid file in a form we do not read (BMP bit depths, compression)
    TooLarge,     // beyond the surface limits of raster_surface.h
};

const char* ImageErrorName(ImageError error);

// What the file held, reported as the image's pixel format.
enum class ImageSourceFormat { Argb32, Rgb32, Rgb24 };

struct DecodedImage {
    int width = 0;
    int height = 0;
    ImageSourceFormat format = ImageSourceFormat::Argb32;
    std::vector<std::uint32_t> pixels;  // premultiplied, top row first
};

ImageError DecodePng(std::span<const std::uint8_t> data, DecodedImage& image);
// BITMAPFILEHEADER then BITMAPINFOHEADER (or the V4/V5 forms), 24 or 32 bits
// per pixel, BI_RGB or BI_BITFIELDS, either row order.
ImageError DecodeBmp(std::span<const std::uint8_t> data, DecodedImage& image);
// Chooses by signature.
ImageError DecodeImage(std::span<const std::uint8_t> data, DecodedImage& image);
ImageError LoadImageFile(const std::string& path, DecodedImage& image);

// Writes the surface as 8-bit RGBA PNG (straight alpha). False on failure.
bool WritePngFile(const Surface& surface, const std::string& path);

}  // namespace ui
