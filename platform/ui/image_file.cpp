/*
 * Loads an image from a file or from bytes already in memory, choosing the decoder by the leading
 * bytes and not by the file name. LoadImageFile bounds the size, reads the whole file and passes
 * it to DecodeImage, which tries BMP for "BM" and PNG for everything else.
 */
#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/ui/image_codec.h"

namespace ui {

const char* ImageErrorName(ImageError error) {
    static constexpr const char* kNames[] = {"none",      "not found",   "not an image", "truncated",
                                             "malformed", "unsupported", "too large"};
    return kNames[static_cast<int>(error)];
}

ImageError DecodeImage(std::span<const std::uint8_t> data, DecodedImage& image) {
    if (data.size() >= 2 && data[0] == 'B' && data[1] == 'M') return DecodeBmp(data, image);
    return DecodePng(data, image);
}

ImageError LoadImageFile(const std::string& path, DecodedImage& image) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return ImageError::NotFound;
    // Skin images are small; anything beyond the largest surface's raw size is refused unread.
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size < 0) return ImageError::NotFound;
    // Exactly 1073741824 bytes still passes; one byte more is refused before the buffer is
    // allocated.
    if (size > std::streamoff{1} << 30) return ImageError::TooLarge;
    file.seekg(0);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    // An empty file gets through here with zero bytes read, and DecodePng then answers NotAnImage.
    if (!file.read(reinterpret_cast<char*>(data.data()), size)) return ImageError::NotFound;
    return DecodeImage(data, image);
}

}  // namespace ui
