#pragma once
// CxSkinShape: a passive drawing control - a rectangle, an ellipse or a
// triangle in its box (width - 2, height - 2), drawn as a 2-pixel outline,
// filled with one colour, or filled band by band with a multi-stop linear
// gradient. It has no listener and takes no input of its own.
#include <memory>
#include <vector>

#include "panel/skin/ix_skin_shape.h"
#include "panel/skin/skin_ctrl.h"

// One colour stop of a shape's gradient.
class CGradientStop {
public:
    CGradientStop(double at, Gdiplus::ARGB stopColor) : offset(at), color(stopColor) {}
    virtual ~CGradientStop() = default;
    double offset;  // 0..1
    Gdiplus::ARGB color;
};

class CxSkinShape : public CxSkinCtrl, public virtual IxSkinShape {
    DECLARE_DYNAMIC(CxSkinShape)
public:
    static constexpr int kRectangle = 0, kEllipse = 1, kTriangle = 2;
    static constexpr int kOutline = 0, kSolid = 1, kGradient = 2;

    CxSkinShape() = default;
    ~CxSkinShape() override = default;

    // IxSkinObject: the layer at the declared rectangle, then UpdateLayout.
    BOOL Create() override;
    using CxSkinCtrl::Create;

    // IxSkinShape
    void SetShapeType(int type) override { shapeType_ = type; }
    void SetFillType(int type) override { fillType_ = type; }
    void SetSolidColor(Gdiplus::ARGB color) override { solidColor_ = color; }
    void SetGradientStartPoint(double x, double y) override;
    void SetGradientEndPoint(double x, double y) override;
    BOOL AddGradientStop(double offset, Gdiplus::ARGB color) override;

    // With exactly three stops: offsets max(0, x - 0.4), x, min(1, x + 0.4).
    // The caller redraws.
    void SetGradientCenter(double x);

    void Draw(CDC* dc, const RECT* clip) override;
    // The shape in the box (client width - 2, client height - 2) with what
    // graphics holds; its clip is as it was afterwards.
    void DrawShape(Gdiplus::Graphics& graphics, const RECT& client);

    int GetShapeType() const { return shapeType_; }
    int GetFillType() const { return fillType_; }
    POINT GetGradientStart() const { return gradientStart_; }
    POINT GetGradientEnd() const { return gradientEnd_; }
    bool IsGradientVertical() const;
    int GetStopCount() const { return static_cast<int>(stops_.size()); }
    const CGradientStop& GetStop(int index) const { return *stops_[static_cast<size_t>(index)]; }

private:
    POINT FractionPoint(double x, double y) const;
    void FillShape(Gdiplus::Graphics& graphics, const Gdiplus::Brush& brush, const Gdiplus::Rect& box);
    void DrawGradient(Gdiplus::Graphics& graphics, const Gdiplus::Rect& box);

    int shapeType_ = kRectangle;
    int fillType_ = kSolid;
    Gdiplus::ARGB solidColor_ = 0x00000000;
    POINT gradientStart_{0, 0};
    POINT gradientEnd_{0, 0};
    std::vector<std::unique_ptr<CGradientStop>> stops_;
};
