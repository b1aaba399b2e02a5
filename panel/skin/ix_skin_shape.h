#pragma once
// The shape's interface: what it draws and how it fills it.
#include "panel/skin/ix_skin_ctrl.h"

class IxSkinShape : public virtual IxSkinCtrl {
public:
    // 0 rectangle, 1 ellipse, 2 triangle.
    virtual void SetShapeType(int type) = 0;
    // 0 a 2-pixel outline, 1 solid, 2 a linear gradient through the stops.
    virtual void SetFillType(int type) = 0;
    virtual void SetSolidColor(Gdiplus::ARGB color) = 0;
    // Fractions of the control's size; only the x difference of the two
    // points is used (under 2 pixels the gradient runs vertically).
    virtual void SetGradientStartPoint(double x, double y) = 0;
    virtual void SetGradientEndPoint(double x, double y) = 0;
    // Stops come in increasing offset order: a stop at or before the last
    // one is refused (false).
    virtual BOOL AddGradientStop(double offset, Gdiplus::ARGB color) = 0;

protected:
    ~IxSkinShape() = default;
};
