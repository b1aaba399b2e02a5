#pragma once
// Brushes (solid colour and linear gradient) and pens.
#include <memory>

#include "platform/ui/gdiplus_types.h"

namespace Gdiplus {

class Brush : public StatusHolder {
public:
    virtual ~Brush() = default;
    virtual Brush* Clone() const = 0;
    BrushType GetType() const { return type_; }

protected:
    explicit Brush(BrushType type) : type_(type) {}
    Brush(const Brush&) = default;

private:
    BrushType type_;
};

class SolidBrush : public Brush {
public:
    explicit SolidBrush(const Color& color) : Brush(BrushTypeSolidColor), color_(color) {}
    Brush* Clone() const override { return new SolidBrush(*this); }
    Status GetColor(Color* color) const;
    Status SetColor(const Color& color);

private:
    Color color_;
};

class LinearGradientBrush : public Brush {
public:
    LinearGradientBrush(const PointF& point1, const PointF& point2, const Color& color1, const Color& color2);
    LinearGradientBrush(const Point& point1, const Point& point2, const Color& color1, const Color& color2);
    LinearGradientBrush(const RectF& rect, const Color& color1, const Color& color2, LinearGradientMode mode);
    LinearGradientBrush(const Rect& rect, const Color& color1, const Color& color2, LinearGradientMode mode);
    Brush* Clone() const override { return new LinearGradientBrush(*this); }

    Status SetLinearColors(const Color& color1, const Color& color2);
    Status GetLinearColors(Color* colors) const;
    Status GetRectangle(RectF* rect) const;
    Status SetWrapMode(WrapMode mode);
    WrapMode GetWrapMode() const { return wrapMode_; }

    // The colours run from Start() (first colour) to End() (second colour).
    PointF Start() const { return start_; }
    PointF End() const { return end_; }

private:
    PointF start_, end_;
    Color colors_[2];
    RectF rect_;
    WrapMode wrapMode_ = WrapModeTile;
};

class Pen : public StatusHolder {
public:
    explicit Pen(const Color& color, REAL width = 1.0f) : color_(color), width_(width) {}
    Pen(const Brush* brush, REAL width = 1.0f);
    Pen(const Pen& other);
    Pen* Clone() const { return new Pen(*this); }

    Status SetColor(const Color& color);
    Status GetColor(Color* color) const;
    Status SetWidth(REAL width);
    REAL GetWidth() const { return width_; }
    // Null for a pen of one colour.
    const Brush* GetBrushOrNull() const { return brush_.get(); }

private:
    Color color_;
    REAL width_;
    std::unique_ptr<Brush> brush_;
};

}  // namespace Gdiplus
