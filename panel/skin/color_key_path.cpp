// The hit shape of a skin image from its colour key.
#include <cstdint>

#include "panel/framework/value_compare.h"
#include "panel/skin/skin_image.h"

namespace {

// Stands in when the corner pixel cannot be read; its alpha is above kOpaqueKeyAlpha, so such an
// image gets the full rectangle as its shape.
constexpr Gdiplus::ARGB kUnreadableKey = 0xFF000000;  // opaque black
constexpr BYTE kOpaqueKeyAlpha = 0xFA;

}  // namespace

// Takes the top left pixel as the key and collects every run of pixels that differs from it. The
// caller owns the returned path; a null bitmap gives null.
Gdiplus::GraphicsPath* CreatePathFromColorKey(Gdiplus::Bitmap* bitmap) {
    if (bitmap == nullptr) return nullptr;
    auto* path = new Gdiplus::GraphicsPath;
    const INT width = static_cast<INT>(bitmap->GetWidth());
    const INT height = static_cast<INT>(bitmap->GetHeight());
    Gdiplus::Color keyColor;
    const Gdiplus::ARGB key = bitmap->GetPixel(0, 0, &keyColor) == Gdiplus::Ok ? keyColor.GetValue() : kUnreadableKey;
    // A corner with alpha 251 or more means the image has no see-through key, so the whole area is
    // the shape.
    if (Gdiplus::Color(key).GetA() > kOpaqueKeyAlpha) {
        path->AddRectangle(Gdiplus::RectF(0, 0, static_cast<float>(width), static_cast<float>(height)));
        return path;
    }
    // Read all rows at once (straight ARGB, as GetPixel answers).
    Gdiplus::BitmapData data{};
    const Gdiplus::Rect all(0, 0, width, height);
    // When the pixels cannot be locked, the path is returned empty, not null.
    if (bitmap->LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data) != Gdiplus::Ok) return path;
    for (INT y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const BYTE*>(data.Scan0) +
                                                                 static_cast<std::ptrdiff_t>(y) * data.Stride);
        INT x = 0;
        while (x < width) {
            if (SameArgbColor(row[x], key)) {
                ++x;
                continue;
            }
            // Neighbouring pixels share one rectangle, which keeps the path small: in a row six
            // wide with key pixels at 0, 1 and 5, the run starts at 2 and adds one rectangle 3
            // wide and 1 high.
            const INT start = x;
            while (x < width && !SameArgbColor(row[x], key)) ++x;
            path->AddRectangle(Gdiplus::RectF(static_cast<float>(start), static_cast<float>(y),
                                              static_cast<float>(x - start), 1));
        }
    }
    bitmap->UnlockBits(&data);
    return path;
}
