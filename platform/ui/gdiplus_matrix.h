#pragma once
// A 3 x 2 affine matrix as GDI+ has it: a point (x, y) maps to
// (m11 x + m21 y + dx, m12 x + m22 y + dy). Prepending applies the new
// operation before the existing transform, appending after it.
#include "platform/ui/gdiplus_types.h"

namespace Gdiplus {

class Matrix : public StatusHolder {
public:
    Matrix();
    Matrix(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy);
    Matrix* Clone() const;

    Status GetElements(REAL* m) const;
    Status SetElements(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy);
    REAL OffsetX() const { return static_cast<REAL>(e_[4]); }
    REAL OffsetY() const { return static_cast<REAL>(e_[5]); }
    Status Reset();
    Status Multiply(const Matrix* matrix, MatrixOrder order = MatrixOrderPrepend);
    Status Translate(REAL offsetX, REAL offsetY, MatrixOrder order = MatrixOrderPrepend);
    Status Scale(REAL scaleX, REAL scaleY, MatrixOrder order = MatrixOrderPrepend);
    Status Rotate(REAL angle, MatrixOrder order = MatrixOrderPrepend);
    Status Shear(REAL shearX, REAL shearY, MatrixOrder order = MatrixOrderPrepend);
    Status Invert();
    Status TransformPoints(PointF* points, INT count = 1) const;
    Status TransformPoints(Point* points, INT count = 1) const;
    BOOL IsIdentity() const;
    BOOL IsInvertible() const;

    // Full precision for the raster code: m11, m12, m21, m22, dx, dy.
    const double* Elements() const { return e_; }
    void SetElementsExact(const double* e);
    PointF Apply(REAL x, REAL y) const;

private:
    Status Combine(const double* operation, MatrixOrder order);
    double e_[6];
};

}  // namespace Gdiplus
