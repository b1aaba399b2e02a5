#include "panel/skin/skin_image.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "panel/skin/skin_image_cache.h"
#include "panel/skin/skin_text_image_cache.h"

namespace {

using Gdiplus::RectF;

RectF ToRectF(const RECT& rect) {
    return RectF(static_cast<float>(rect.left), static_cast<float>(rect.top), static_cast<float>(rect.right - rect.left),
                 static_cast<float>(rect.bottom - rect.top));
}

// One draw at the given opacity. Each draw builds its own colour matrix:
// other threads may draw at the same time (a repeat button's timer).
void DrawWithOpacity(Gdiplus::Graphics& graphics, Gdiplus::Image* image, const RectF& destination,
                     const RectF& source, int transparency, BOOL disabled) {
    if (!disabled && transparency < 1) {
        graphics.DrawImage(image, destination, source.X, source.Y, source.Width, source.Height, Gdiplus::UnitPixel);
        return;
    }
    Gdiplus::ColorMatrix matrix{};
    for (int i = 0; i < 5; ++i) matrix.m[i][i] = 1.0f;
    matrix.m[3][3] = SkinImageAlpha(transparency, disabled);
    Gdiplus::ImageAttributes attributes;
    attributes.SetColorMatrix(&matrix, Gdiplus::ColorMatrixFlagsDefault, Gdiplus::ColorAdjustTypeDefault);
    graphics.DrawImage(image, destination, source.X, source.Y, source.Width, source.Height, Gdiplus::UnitPixel,
                       &attributes);
}

}  // namespace

Gdiplus::Bitmap* LoadSkinBitmap(LPCWSTR path) {
    if (path == nullptr || path[0] == u'\0') return nullptr;
    if (Gdiplus::Bitmap* shared = CopySharedSkinImage(path)) return shared;
    auto* bitmap = new Gdiplus::Bitmap(path);
    if (bitmap->GetLastStatus() != Gdiplus::Ok || bitmap->GetWidth() == 0) {
        delete bitmap;
        return nullptr;
    }
    OfferSharedSkinImage(path, *bitmap);
    return bitmap;
}

float SkinImageAlpha(int transparency, BOOL disabled) {
    const float base = disabled ? 0.4f : 1.0f;
    if (!disabled && transparency < 1) return 1.0f;
    if (transparency > 0) return static_cast<float>(100 - transparency) * base / 100.0f;
    return base;
}

void DrawSkinImage(Gdiplus::Graphics& graphics, Gdiplus::Image* image, const RECT& rect, int transparency,
                   BOOL disabled, BOOL stretch, int leftWidth, int rightWidth) {
    if (image == nullptr) return;
    const auto w = static_cast<float>(image->GetWidth());
    const auto h = static_cast<float>(image->GetHeight());
    const auto width = static_cast<float>(rect.right - rect.left);
    const auto height = static_cast<float>(rect.bottom - rect.top);
    if (!stretch || width == w) {
        DrawWithOpacity(graphics, image, ToRectF(rect), RectF(0, 0, w, h), transparency, disabled);
        return;
    }
    // Neither outer slice is wider than the rectangle or the image: one
    // wider than the rectangle would start outside it and cover whatever
    // lies there.
    const float most = std::min(width, w);
    const float left = std::clamp(static_cast<float>(leftWidth), 0.0f, most);
    const float right = std::clamp(static_cast<float>(rightWidth), 0.0f, most);
    const auto x0 = static_cast<float>(rect.left);
    const auto y0 = static_cast<float>(rect.top);
    const auto x1 = static_cast<float>(rect.right);
    DrawWithOpacity(graphics, image, RectF(x0, y0, left, height), RectF(0, 0, left, h), transparency, disabled);
    DrawWithOpacity(graphics, image, RectF(x0 + left, y0, width - left - right, height),
                    RectF(left, 0, w - left - right, h), transparency, disabled);
    DrawWithOpacity(graphics, image, RectF(x1 - right, y0, right, height), RectF(w - right, 0, right, h), transparency,
                    disabled);
}

void DrawImageFit(Gdiplus::Graphics& graphics, Gdiplus::Image* image, const RECT& rect, int mode, int transparency,
                  BOOL disabled) {
    if (image == nullptr) return;
    const auto w = static_cast<float>(image->GetWidth());
    const auto h = static_cast<float>(image->GetHeight());
    if (w <= 0 || h <= 0) return;
    const RectF area = ToRectF(rect);
    RectF destination = area;
    RectF source(0, 0, w, h);
    switch (mode) {
    case kStretchNone:
        destination = RectF(area.X, area.Y, std::min(w, area.Width), std::min(h, area.Height));
        break;
    case kStretchUniform: {
        const float scale = std::min(area.Width / w, area.Height / h);
        destination = RectF(area.X + (area.Width - w * scale) / 2, area.Y + (area.Height - h * scale) / 2, w * scale,
                            h * scale);
        break;
    }
    case kStretchUniformToFill: {
        const float scale = std::max(area.Width / w, area.Height / h);
        if (scale <= 0) return;
        const float sourceWidth = area.Width / scale;
        const float sourceHeight = area.Height / scale;
        source = RectF((w - sourceWidth) / 2, (h - sourceHeight) / 2, sourceWidth, sourceHeight);
        break;
    }
    default: break;
    }
    DrawWithOpacity(graphics, image, destination, source, transparency, disabled);
}

void DrawImageFitClipped(Gdiplus::Graphics& graphics, Gdiplus::Image* image, const RECT& rect, int mode,
                         int transparency, BOOL disabled, const Gdiplus::GraphicsPath* clipPath) {
    if (image == nullptr) return;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return;
    Gdiplus::Bitmap supersampled(width * 3, height * 3, &graphics);
    {
        Gdiplus::Graphics offscreen(&supersampled);
        offscreen.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        offscreen.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
        const Gdiplus::Matrix threeTimes(3, 0, 0, 3, -3, -3);
        offscreen.SetTransform(&threeTimes);
        if (clipPath != nullptr) offscreen.SetClip(clipPath);
        DrawImageFit(offscreen, image, RECT{0, 0, width, height}, mode, transparency, disabled);
    }
    graphics.DrawImage(&supersampled, ToRectF(rect));
}

void DrawTextImage(Gdiplus::Graphics& graphics, LPCWSTR text, const RECT& rect, const Gdiplus::Font* font,
                   const Gdiplus::Brush* brush, const Gdiplus::StringFormat* format, const SIZE* size) {
    const int rectWidth = rect.right - rect.left;
    const int rectHeight = rect.bottom - rect.top;
    const int width = size != nullptr ? size->cx : rectWidth;
    const int height = size != nullptr ? size->cy : rectHeight;
    const std::shared_ptr<Gdiplus::Bitmap> image = SkinTextImage(text, width, height, font, brush, format);
    if (!image) return;
    graphics.DrawImage(image.get(), Gdiplus::Rect(rect.left, rect.top, rectWidth, rectHeight), 0, 0, rectWidth,
                       rectHeight, Gdiplus::UnitPixel);
}

bool SkinTextShowsWhole(Gdiplus::Graphics& graphics, LPCWSTR text, const Gdiplus::Font* font,
                        const Gdiplus::StringFormat& format, SIZE size) {
    if (text == nullptr || *text == u'\0') return true;
    // Measured sizes are fractions; a hair over the box is rounding, not text.
    constexpr float kSlack = 0.01f;
    const auto fits = [&](float measured, LONG room) { return measured <= static_cast<float>(room) + kSlack; };
    Gdiplus::StringFormat unwrapped(format);
    unwrapped.SetFormatFlags(format.GetFormatFlags() | Gdiplus::StringFormatFlagsNoWrap);
    RectF bounds;
    if ((format.GetFormatFlags() & Gdiplus::StringFormatFlagsNoWrap) != 0) {
        graphics.MeasureString(text, -1, font, Gdiplus::PointF(0, 0), &unwrapped, &bounds);
        return fits(bounds.Width, size.cx) && fits(bounds.Height, size.cy);
    }
    const std::u16string_view all(text);
    for (size_t begin = 0; begin < all.size();) {
        const size_t end = std::min(all.find_first_of(u" \t\r\n", begin), all.size());
        if (end > begin) {
            graphics.MeasureString(all.data() + begin, static_cast<INT>(end - begin), font, Gdiplus::PointF(0, 0),
                                   &unwrapped, &bounds);
            if (!fits(bounds.Width, size.cx)) return false;
        }
        begin = end + 1;
    }
    graphics.MeasureString(text, -1, font, RectF(0, 0, static_cast<float>(size.cx), 0), &format, &bounds);
    return fits(bounds.Height, size.cy);
}

CSize MeasureSkinText(Gdiplus::Graphics& graphics, LPCWSTR text, const Gdiplus::Font* font, int extra) {
    if (text == nullptr) return CSize(0, 0);
    RectF bounds;
    graphics.MeasureString(text, -1, font, Gdiplus::PointF(0, 0), &bounds);
    return CSize(static_cast<int>(static_cast<float>(extra) + bounds.Width), static_cast<int>(bounds.Height));
}

namespace {

// The glow: the shape stroked and filled on a fifth-size bitmap, then drawn
// stretched back over rect.
void DrawGlowPath(Gdiplus::Graphics& graphics, const Gdiplus::Rect& rect, float scale, bool smoothSmall,
                  const Gdiplus::GraphicsPath& path, Gdiplus::ARGB color, float penWidth) {
    const int smallWidth = rect.Width / 5;
    const int smallHeight = rect.Height / 5;
    if (smallWidth <= 0 || smallHeight <= 0) return;
    Gdiplus::Bitmap small(smallWidth, smallHeight, &graphics);
    {
        Gdiplus::Graphics offscreen(&small);
        offscreen.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        if (smoothSmall) offscreen.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
        const Gdiplus::Matrix shrink(scale, 0, 0, scale, -0.2f, -0.2f);
        offscreen.SetTransform(&shrink);
        const Gdiplus::Pen pen(Gdiplus::Color(color), penWidth);
        offscreen.DrawPath(&pen, &path);
        const Gdiplus::SolidBrush brush{Gdiplus::Color(color)};
        offscreen.FillPath(&brush, &path);
    }
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    graphics.DrawImage(&small, rect);
}

}  // namespace

void DrawGlowText(Gdiplus::Graphics& graphics, const Gdiplus::Rect& rect, LPCWSTR text, LPCWSTR face, float size,
                  Gdiplus::ARGB color, float penWidth) {
    if (text == nullptr) return;
    Gdiplus::FontFamily family(face != nullptr ? face : u"");
    const Gdiplus::FontFamily* used = family.GetLastStatus() == Gdiplus::Ok ? &family : Gdiplus::FontFamily::GenericSansSerif();
    Gdiplus::GraphicsPath path;
    path.AddString(text, -1, used, Gdiplus::FontStyleBold, size + 3,
                   Gdiplus::PointF(0, static_cast<float>(rect.Height) / 5), nullptr);
    DrawGlowPath(graphics, rect, 0.202f, false, path, color, penWidth);
}

void DrawGlowImage(Gdiplus::Graphics& graphics, const Gdiplus::Rect& rect, Gdiplus::Bitmap* image,
                   Gdiplus::ARGB color, float penWidth) {
    Gdiplus::GraphicsPath* shape = CreatePathFromColorKey(image);
    if (shape == nullptr) return;
    DrawGlowPath(graphics, rect, 0.2f, true, *shape, color, penWidth);
    delete shape;
    graphics.ResetTransform();
}

Gdiplus::ColorMatrix LuminanceGreyMatrix(float alphaScale) {
    Gdiplus::ColorMatrix m{};
    for (int out = 0; out < 3; ++out) {
        m.m[0][out] = 0.299f;
        m.m[1][out] = 0.587f;
        m.m[2][out] = 0.114f;
    }
    m.m[3][3] = alphaScale;
    m.m[4][4] = 1.0f;
    return m;
}
