#include <cmath>

#include "platform/ui/gdiplus_internal.h"

namespace Gdiplus {

Status SolidBrush::GetColor(Color* color) const {
    if (color == nullptr) return SetStatus(InvalidParameter);
    *color = color_;
    return Ok;
}

Status SolidBrush::SetColor(const Color& color) {
    color_ = color;
    return Ok;
}

LinearGradientBrush::LinearGradientBrush(const PointF& point1, const PointF& point2, const Color& color1,
                                         const Color& color2)
    : Brush(BrushTypeLinearGradient), start_(point1), end_(point2), colors_{color1, color2},
      rect_(std::min(point1.X, point2.X), std::min(point1.Y, point2.Y), std::abs(point2.X - point1.X),
            std::abs(point2.Y - point1.Y)) {}

LinearGradientBrush::LinearGradientBrush(const Point& point1, const Point& point2, const Color& color1,
                                         const Color& color2)
    : LinearGradientBrush(PointF(point1), PointF(point2), color1, color2) {}

LinearGradientBrush::LinearGradientBrush(const RectF& rect, const Color& color1, const Color& color2,
                                         LinearGradientMode mode)
    : Brush(BrushTypeLinearGradient), colors_{color1, color2}, rect_(rect) {
    const REAL w = rect.Width, h = rect.Height;
    start_ = PointF(rect.X, rect.Y);
    switch (mode) {
    case LinearGradientModeHorizontal: end_ = PointF(rect.GetRight(), rect.Y); break;
    case LinearGradientModeVertical: end_ = PointF(rect.X, rect.GetBottom()); break;
    case LinearGradientModeForwardDiagonal:
    case LinearGradientModeBackwardDiagonal: {
        // Colour is constant along the other diagonal: the gradient runs
        // perpendicular to it, reaching the second colour at the far corner.
        const REAL scale = 2 * w * h / (w * w + h * h);
        if (mode == LinearGradientModeForwardDiagonal) {
            end_ = PointF(rect.X + scale * h, rect.Y + scale * w);
        } else {
            start_ = PointF(rect.GetRight(), rect.Y);
            end_ = PointF(rect.GetRight() - scale * h, rect.Y + scale * w);
        }
        break;
    }
    default: SetStatus(InvalidParameter); end_ = PointF(rect.GetRight(), rect.Y); break;
    }
    if (w <= 0 || h <= 0) SetStatus(InvalidParameter);
}

LinearGradientBrush::LinearGradientBrush(const Rect& rect, const Color& color1, const Color& color2,
                                         LinearGradientMode mode)
    : LinearGradientBrush(RectF(rect), color1, color2, mode) {}

Status LinearGradientBrush::SetLinearColors(const Color& color1, const Color& color2) {
    colors_[0] = color1;
    colors_[1] = color2;
    return Ok;
}

Status LinearGradientBrush::GetLinearColors(Color* colors) const {
    if (colors == nullptr) return SetStatus(InvalidParameter);
    colors[0] = colors_[0];
    colors[1] = colors_[1];
    return Ok;
}

Status LinearGradientBrush::GetRectangle(RectF* rect) const {
    if (rect == nullptr) return SetStatus(InvalidParameter);
    *rect = rect_;
    return Ok;
}

Status LinearGradientBrush::SetWrapMode(WrapMode mode) {
    if (mode == WrapModeClamp) return SetStatus(InvalidParameter);  // GDI+ refuses clamping on this brush
    wrapMode_ = mode;
    return Ok;
}

Pen::Pen(const Brush* brush, REAL width) : width_(width) {
    if (brush == nullptr) {
        SetStatus(InvalidParameter);
        return;
    }
    brush_.reset(brush->Clone());
    if (brush->GetType() == BrushTypeSolidColor) static_cast<const SolidBrush*>(brush)->GetColor(&color_);
}

Pen::Pen(const Pen& other) : StatusHolder(), color_(other.color_), width_(other.width_) {
    if (other.brush_) brush_.reset(other.brush_->Clone());
}

Status Pen::SetColor(const Color& color) {
    color_ = color;
    brush_.reset();
    return Ok;
}

Status Pen::GetColor(Color* color) const {
    if (color == nullptr) return SetStatus(InvalidParameter);
    *color = color_;
    return Ok;
}

Status Pen::SetWidth(REAL width) {
    width_ = width;
    return Ok;
}

}  // namespace Gdiplus

namespace ui {

void SetColorSource(cairo_t* context, Gdiplus::ARGB argb) {
    const Gdiplus::Color color(argb);
    cairo_set_source_rgba(context, color.GetR() / 255.0, color.GetG() / 255.0, color.GetB() / 255.0,
                          color.GetA() / 255.0);
}

void SetBrushSource(cairo_t* context, const Gdiplus::Brush& brush) {
    if (brush.GetType() == Gdiplus::BrushTypeSolidColor) {
        Gdiplus::Color color;
        static_cast<const Gdiplus::SolidBrush&>(brush).GetColor(&color);
        SetColorSource(context, color.GetValue());
        return;
    }
    const auto& gradient = static_cast<const Gdiplus::LinearGradientBrush&>(brush);
    Gdiplus::Color colors[2];
    gradient.GetLinearColors(colors);
    CairoPattern pattern(cairo_pattern_create_linear(gradient.Start().X, gradient.Start().Y, gradient.End().X,
                                                     gradient.End().Y));
    for (int i = 0; i < 2; ++i)
        cairo_pattern_add_color_stop_rgba(pattern.get(), i, colors[i].GetR() / 255.0, colors[i].GetG() / 255.0,
                                          colors[i].GetB() / 255.0, colors[i].GetA() / 255.0);
    switch (gradient.GetWrapMode()) {
    case Gdiplus::WrapModeTile: cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_REPEAT); break;
    case Gdiplus::WrapModeClamp: cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD); break;
    default: cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_REFLECT); break;
    }
    cairo_set_source(context, pattern.get());
}

}  // namespace ui
