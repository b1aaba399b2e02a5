#include "tests/fakes/golden_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/ui/image_codec.h"
#include "platform/ui/raster_surface.h"

namespace golden {

namespace {

int Channel(std::uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFFu); }

int LargestDifference(std::uint32_t a, std::uint32_t b) {
    int largest = 0;
    for (int shift : {0, 8, 16, 24}) largest = std::max(largest, std::abs(Channel(a, shift) - Channel(b, shift)));
    return largest;
}

// Premultiplied source over destination.
std::uint32_t Over(std::uint32_t source, std::uint32_t destination) {
    const std::uint32_t keep = 255 - (source >> 24);
    std::uint32_t out = 0;
    for (int shift : {0, 8, 16, 24}) {
        const std::uint32_t s = (source >> shift) & 0xFFu;
        const std::uint32_t d = (destination >> shift) & 0xFFu;
        out |= std::min<std::uint32_t>(255, s + (d * keep + 127) / 255) << shift;
    }
    return out;
}

}  // namespace

void DrawOver(ui::Snapshot& screen, const ui::Snapshot& picture, int left, int top) {
    for (int y = 0; y < picture.height; ++y) {
        const int screenY = top + y;
        if (screenY < 0 || screenY >= screen.height) continue;
        for (int x = 0; x < picture.width; ++x) {
            const int screenX = left + x;
            if (screenX < 0 || screenX >= screen.width) continue;
            std::uint32_t& pixel = screen.pixels[static_cast<size_t>(screenY) * screen.width + screenX];
            pixel = Over(picture.At(x, y), pixel);
        }
    }
}

Comparison Compare(const ui::Snapshot& actual, const ui::Snapshot& expected, const Tolerance& tolerance) {
    Comparison result;
    result.sameSize = actual.width == expected.width && actual.height == expected.height &&
                      actual.pixels.size() == expected.pixels.size();
    if (!result.sameSize) return result;
    result.total = static_cast<std::int64_t>(actual.pixels.size());
    // Most pictures equal their goldens: runs of equal pixels are passed over
    // whole, each differing run looked at pixel by pixel.
    constexpr size_t kRun = 64;
    for (size_t start = 0; start < actual.pixels.size(); start += kRun) {
        const size_t end = std::min(start + kRun, actual.pixels.size());
        if (std::memcmp(&actual.pixels[start], &expected.pixels[start], (end - start) * sizeof(std::uint32_t)) == 0)
            continue;
        for (size_t i = start; i < end; ++i) {
            const int difference = LargestDifference(actual.pixels[i], expected.pixels[i]);
            result.worst = std::max(result.worst, difference);
            if (difference > tolerance.channel) ++result.beyond;
        }
    }
    return result;
}

ui::Snapshot DiffPicture(const ui::Snapshot& actual, const ui::Snapshot& expected, const Tolerance& tolerance) {
    ui::Snapshot diff{actual.width, actual.height, std::vector<std::uint32_t>(actual.pixels.size(), 0xFF808080u)};
    if (actual.width != expected.width || actual.height != expected.height) return diff;
    for (size_t i = 0; i < actual.pixels.size(); ++i) {
        if (LargestDifference(actual.pixels[i], expected.pixels[i]) > tolerance.channel) diff.pixels[i] = 0xFFFF0000u;
    }
    return diff;
}

std::optional<ui::Snapshot> LoadPng(const std::string& path) {
    ui::DecodedImage image;
    if (ui::LoadImageFile(path, image) != ui::ImageError::None) return std::nullopt;
    return ui::Snapshot{image.width, image.height, std::move(image.pixels)};
}

bool SavePng(const ui::Snapshot& picture, const std::string& path) {
    std::shared_ptr<ui::Surface> surface = ui::Surface::Create(picture.width, picture.height);
    if (!surface || picture.pixels.size() != static_cast<size_t>(picture.width) * picture.height) return false;
    std::memcpy(surface->Bits(), picture.pixels.data(), picture.pixels.size() * 4);
    surface->MarkDirty();
    return ui::WritePngFile(*surface, path);
}

}  // namespace golden
