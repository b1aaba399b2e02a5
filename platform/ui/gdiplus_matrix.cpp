/*
 * Does the arithmetic for affine transforms held as six doubles, so that chains of operations lose
 * less precision than they would in REAL. Translate, Scale, Rotate and Shear each build a small
 * operation matrix, and Combine multiplies it in before or after the held one; Multiply does the
 * same with a caller's matrix. Points go through Apply, which narrows to REAL at the end.
 */
#include "platform/ui/gdiplus_matrix.h"

#include <cmath>
#include <numbers>

namespace Gdiplus {
namespace {

// r = first, then second (row vectors: r = first * second).
void MultiplyInto(double* r, const double* first, const double* second) {
    // The six results go to locals first because Combine passes e_ both as r and as an operand.
    // Writing straight into r would overwrite elements that later products still read.
    const double m11 = first[0] * second[0] + first[1] * second[2];
    const double m12 = first[0] * second[1] + first[1] * second[3];
    const double m21 = first[2] * second[0] + first[3] * second[2];
    const double m22 = first[2] * second[1] + first[3] * second[3];
    const double dx = first[4] * second[0] + first[5] * second[2] + second[4];
    const double dy = first[4] * second[1] + first[5] * second[3] + second[5];
    r[0] = m11, r[1] = m12, r[2] = m21, r[3] = m22, r[4] = dx, r[5] = dy;
}

}  // namespace

Matrix::Matrix() : e_{1, 0, 0, 1, 0, 0} {}
Matrix::Matrix(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy) : e_{m11, m12, m21, m22, dx, dy} {}

// The caller owns the copy. Its elements are copied as doubles, not through GetElements, which
// would round them to REAL.
Matrix* Matrix::Clone() const {
    auto* copy = new Matrix();
    copy->SetElementsExact(e_);
    return copy;
}

Status Matrix::GetElements(REAL* m) const {
    if (m == nullptr) return SetStatus(InvalidParameter);
    for (int i = 0; i < 6; ++i) m[i] = static_cast<REAL>(e_[i]);
    return Ok;
}

Status Matrix::SetElements(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy) {
    const double e[6] = {m11, m12, m21, m22, dx, dy};
    SetElementsExact(e);
    return Ok;
}

void Matrix::SetElementsExact(const double* e) {
    for (int i = 0; i < 6; ++i) e_[i] = e[i];
}

Status Matrix::Reset() {
    const double identity[6] = {1, 0, 0, 1, 0, 0};
    SetElementsExact(identity);
    return Ok;
}

Status Matrix::Combine(const double* operation, MatrixOrder order) {
    // With a held scale of 2, Translate(10, 0) prepended gives dx = 10 * 2 + 0 = 20, since the
    // shift is scaled too; appended it gives dx = 0 * 1 + 10 = 10.
    if (order == MatrixOrderPrepend) MultiplyInto(e_, operation, e_);
    else MultiplyInto(e_, e_, operation);
    return Ok;
}

Status Matrix::Multiply(const Matrix* matrix, MatrixOrder order) {
    if (matrix == nullptr) return SetStatus(InvalidParameter);
    return Combine(matrix->e_, order);
}

Status Matrix::Translate(REAL offsetX, REAL offsetY, MatrixOrder order) {
    const double t[6] = {1, 0, 0, 1, offsetX, offsetY};
    return Combine(t, order);
}

Status Matrix::Scale(REAL scaleX, REAL scaleY, MatrixOrder order) {
    const double s[6] = {scaleX, 0, 0, scaleY, 0, 0};
    return Combine(s, order);
}

Status Matrix::Rotate(REAL angle, MatrixOrder order) {
    const double radians = angle * std::numbers::pi / 180.0;
    const double c = std::cos(radians), s = std::sin(radians);
    // A positive angle turns the x axis towards the y axis, which looks clockwise where y points
    // down: at 90 degrees (1, 0) maps to (0, 1).
    const double r[6] = {c, s, -s, c, 0, 0};
    return Combine(r, order);
}

Status Matrix::Shear(REAL shearX, REAL shearY, MatrixOrder order) {
    // x gains shearX * y and y gains shearY * x, so shearX sits in m21 and shearY in m12.
    const double s[6] = {1, shearY, shearX, 1, 0, 0};
    return Combine(s, order);
}

Status Matrix::Invert() {
    const double det = e_[0] * e_[3] - e_[1] * e_[2];
    // A singular or overflowed matrix is refused before e_ is touched, so a failed call leaves the
    // transform as it was. IsInvertible applies the same test.
    if (det == 0 || !std::isfinite(det)) return SetStatus(InvalidParameter);
    const double m11 = e_[3] / det, m12 = -e_[1] / det, m21 = -e_[2] / det, m22 = e_[0] / det;
    // The offset is undone after the inverse linear part. For scale 2 and dx 10, m11 is 0.5 and dx
    // is -5: 3 maps to 16, and back to 8 - 5 = 3.
    const double dx = -(e_[4] * m11 + e_[5] * m21);
    const double dy = -(e_[4] * m12 + e_[5] * m22);
    const double inverse[6] = {m11, m12, m21, m22, dx, dy};
    SetElementsExact(inverse);
    return Ok;
}

PointF Matrix::Apply(REAL x, REAL y) const {
    return PointF(static_cast<REAL>(e_[0] * x + e_[2] * y + e_[4]), static_cast<REAL>(e_[1] * x + e_[3] * y + e_[5]));
}

Status Matrix::TransformPoints(PointF* points, INT count) const {
    if (points == nullptr || count < 0) return SetStatus(InvalidParameter);
    for (INT i = 0; i < count; ++i) points[i] = Apply(points[i].X, points[i].Y);
    return Ok;
}

Status Matrix::TransformPoints(Point* points, INT count) const {
    if (points == nullptr || count < 0) return SetStatus(InvalidParameter);
    for (INT i = 0; i < count; ++i) {
        const PointF p = Apply(static_cast<REAL>(points[i].X), static_cast<REAL>(points[i].Y));
        // lround takes halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
        points[i] = Point(static_cast<INT>(std::lround(p.X)), static_cast<INT>(std::lround(p.Y)));
    }
    return Ok;
}

BOOL Matrix::IsIdentity() const {
    // The comparison is exact. A rotation by 360 degrees leaves a tiny sine in m12 and m21, so it
    // does not count as the identity.
    return e_[0] == 1 && e_[1] == 0 && e_[2] == 0 && e_[3] == 1 && e_[4] == 0 && e_[5] == 0;
}

BOOL Matrix::IsInvertible() const {
    const double det = e_[0] * e_[3] - e_[1] * e_[2];
    return det != 0 && std::isfinite(det);
}

}  // namespace Gdiplus
