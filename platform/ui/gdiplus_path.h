#pragma once
// Paths and regions. A path is GDI+'s list of points with a type byte each
// (start, line, Bézier, close flag); arcs and ellipses become Bézier curves.
// A region is the whole plane, empty, or the intersection of path areas;
// the toolkit clips and fills with nothing else, so union, exclusion and
// exclusive-or answer NotImplemented.
#include <string>
#include <vector>

#include "platform/ui/gdiplus_matrix.h"
#include "platform/ui/gdiplus_types.h"

namespace Gdiplus {

class FontFamily;
class StringFormat;
class Graphics;
class Pen;

struct PathData {
    std::vector<PointF> points;
    std::vector<BYTE> types;
    FillMode fillMode = FillModeAlternate;
};

class GraphicsPath : public StatusHolder {
public:
    explicit GraphicsPath(FillMode fillMode = FillModeAlternate);
    GraphicsPath* Clone() const;

    Status Reset();
    Status StartFigure();
    Status CloseFigure();
    Status SetFillMode(FillMode fillMode);
    FillMode GetFillMode() const { return data_.fillMode; }
    INT GetPointCount() const { return static_cast<INT>(data_.points.size()); }

    Status AddLine(REAL x1, REAL y1, REAL x2, REAL y2);
    Status AddLine(INT x1, INT y1, INT x2, INT y2);
    Status AddLine(const PointF& a, const PointF& b) { return AddLine(a.X, a.Y, b.X, b.Y); }
    Status AddLines(const PointF* points, INT count);
    Status AddLines(const Point* points, INT count);
    Status AddArc(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
    Status AddArc(INT x, INT y, INT width, INT height, REAL startAngle, REAL sweepAngle);
    Status AddArc(const RectF& rect, REAL startAngle, REAL sweepAngle);
    Status AddBezier(REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4, REAL y4);
    Status AddBezier(const PointF& p1, const PointF& p2, const PointF& p3, const PointF& p4);
    Status AddPolygon(const PointF* points, INT count);
    Status AddPolygon(const Point* points, INT count);
    Status AddRectangle(const RectF& rect);
    Status AddEllipse(REAL x, REAL y, REAL width, REAL height);
    Status AddEllipse(const RectF& rect) { return AddEllipse(rect.X, rect.Y, rect.Width, rect.Height); }
    // The outlines of the text's glyphs; emSize is in world units.
    Status AddString(const WCHAR* text, INT length, const FontFamily* family, INT style, REAL emSize,
                     const PointF& origin, const StringFormat* format);
    Status AddString(const WCHAR* text, INT length, const FontFamily* family, INT style, REAL emSize,
                     const RectF& layoutRect, const StringFormat* format);
    Status Transform(const Matrix* matrix);
    Status GetBounds(RectF* bounds, const Matrix* matrix = nullptr, const Pen* pen = nullptr) const;
    Status GetBounds(Rect* bounds, const Matrix* matrix = nullptr, const Pen* pen = nullptr) const;

    const PathData& Data() const { return data_; }
    // The points and types, moved out (drawing calls that build a path of
    // their own hand it on without a copy); the path is left empty.
    PathData TakeData() &&;

private:
    void AddPoint(PointF point, BYTE type);
    // Room for `more` points before a call adds them one by one: a
    // rectangle or an ellipse then grows its two arrays once, not at every
    // doubling.
    void MakeRoom(size_t more);
    // Continues the open figure with a line to `point`, or starts one there.
    void ConnectTo(PointF point);
    Status AddStringIn(const WCHAR* text, INT length, const FontFamily* family, INT style, REAL emSize,
                       const RectF& box, const StringFormat* format);

    PathData data_;
    bool figureOpen_ = false;
};

class Region : public StatusHolder {
public:
    Region();  // the whole plane
    explicit Region(const RectF& rect);
    explicit Region(const Rect& rect);
    explicit Region(const GraphicsPath* path);
    Region* Clone() const;

    Status MakeInfinite();
    Status MakeEmpty();
    Status Intersect(const RectF& rect);
    Status Intersect(const Rect& rect) { return Intersect(RectF(rect)); }
    Status Intersect(const GraphicsPath* path);
    Status Intersect(const Region* region);
    Status Union(const Region* region);
    Status Exclude(const Region* region);
    Status Xor(const Region* region);
    Status Transform(const Matrix* matrix);
    Status Translate(REAL dx, REAL dy);
    // The smallest rectangle holding the region; empty for an empty region.
    Status GetBounds(RectF* rect, const Graphics* graphics) const;

    bool Infinite() const { return !empty_ && paths_.empty(); }
    bool Empty() const { return empty_; }
    // Areas whose intersection is the region (none for the whole plane).
    const std::vector<PathData>& Paths() const { return paths_; }
    void SetPaths(std::vector<PathData> paths, bool empty);

private:
    std::vector<PathData> paths_;
    bool empty_ = false;
};

}  // namespace Gdiplus
