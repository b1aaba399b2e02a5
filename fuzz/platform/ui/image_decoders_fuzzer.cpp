// Both skin image decoders on the same bytes: each must end with a status,
// never a crash, and a decoded image must be as large as it claims.
#include <cstdint>
#include <span>

#include "platform/ui/image_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    for (auto decode : {&ui::DecodePng, &ui::DecodeBmp}) {
        ui::DecodedImage image;
        if (decode(bytes, image) == ui::ImageError::None &&
            image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
            __builtin_trap();
    }
    return 0;
}
