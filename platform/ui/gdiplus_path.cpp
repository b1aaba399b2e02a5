/*
 * Builds paths as parallel arrays of points and type bytes, and regions as lists of such paths.
 * Shapes reach the arrays through ConnectTo and AddPoint, with arcs and ellipses cut into Bézier
 * pieces, while text is laid out, traced by cairo and read back as points. figureOpen_ decides
 * whether the next segment joins the last point or starts a new figure, so closed shapes clear it
 * before and after they add points. A region copies the paths it is given and keeps them side by
 * side; their intersection is never computed as an outline.
 */
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "platform/ui/gdiplus_internal.h"

namespace Gdiplus {
namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

// The parametric angle of the ellipse point that lies in direction `degrees`
// from the centre: GDI+ measures arc angles geometrically.
double ParametricAngle(double degrees, double a, double b) {
    // The result is the t for which (a cos t, b sin t) lies in the given direction. For a = 2, b =
    // 1 and 45 degrees, t is atan2(2, 1), about 63.4 degrees, and the point is about (0.89, 0.89),
    // which does lie at 45 degrees.
    const double radians = degrees * kRadiansPerDegree;
    // Keep whole turns so a sweep of 360 degrees stays a full turn.
    const double turns = std::floor(radians / (2 * std::numbers::pi));
    const double rest = radians - turns * 2 * std::numbers::pi;
    double t = std::atan2(a * std::sin(rest), b * std::cos(rest));
    // atan2 answers between -pi and pi. Moving it to 0 to 2 pi before the turns go back on keeps
    // the result growing with the input: -90 degrees splits into -1 turn and 270, and comes back
    // as -90.
    if (t < 0) t += 2 * std::numbers::pi;
    return t + turns * 2 * std::numbers::pi;
}

}  // namespace

GraphicsPath::GraphicsPath(FillMode fillMode) { data_.fillMode = fillMode; }

// The caller owns the copy. figureOpen_ goes along, so a figure still open here can be continued
// in the copy.
GraphicsPath* GraphicsPath::Clone() const {
    auto* copy = new GraphicsPath(data_.fillMode);
    copy->data_ = data_;
    copy->figureOpen_ = figureOpen_;
    return copy;
}

Status GraphicsPath::Reset() {
    data_.points.clear();
    data_.types.clear();
    // The fill mode goes back to alternate too, even if the path was constructed with another one.
    data_.fillMode = FillModeAlternate;
    figureOpen_ = false;
    return Ok;
}

Status GraphicsPath::StartFigure() {
    // The figure before stays unclosed; the next ConnectTo adds a start point instead of a joining
    // line.
    figureOpen_ = false;
    return Ok;
}

Status GraphicsPath::CloseFigure() {
    // The flag is added to the last point's type, which keeps its line or Bézier kind. On an empty
    // path there is nothing to mark.
    if (!data_.types.empty()) data_.types.back() |= PathPointTypeCloseSubpath;
    figureOpen_ = false;
    return Ok;
}

Status GraphicsPath::SetFillMode(FillMode fillMode) {
    data_.fillMode = fillMode;
    return Ok;
}

PathData GraphicsPath::TakeData() && {
    figureOpen_ = false;
    // The replacement is built before data_ is moved from, so the emptied path keeps its fill
    // mode.
    return std::exchange(data_, PathData{.fillMode = data_.fillMode});
}

void GraphicsPath::MakeRoom(size_t more) {
    const size_t needed = data_.points.size() + more;
    if (needed <= data_.points.capacity()) return;
    // Growing to at least double keeps many small additions cheap; reserving just the needed size
    // would reallocate on nearly every call. With capacity 8 and 9 points needed, room is made for
    // 16.
    const size_t capacity = std::max(needed, 2 * data_.points.capacity());
    data_.points.reserve(capacity);
    data_.types.reserve(capacity);
}

void GraphicsPath::AddPoint(PointF point, BYTE type) {
    // Points and types are added in pairs: entry i of one describes entry i of the other, and the
    // two must stay equally long.
    data_.points.push_back(point);
    data_.types.push_back(type);
}

void GraphicsPath::ConnectTo(PointF point) {
    if (!figureOpen_) {
        AddPoint(point, PathPointTypeStart);
        figureOpen_ = true;
        return;
    }
    // An open figure has at least one point, because figureOpen_ is set only after a start point
    // is added, and Reset and TakeData clear it. back() relies on this.
    const PointF last = data_.points.back();
    // A segment that begins where the last one ended shares its point. AddLine from (0, 0) to (10,
    // 0) and then from (10, 0) to (10, 10) gives three points, not four.
    if (last.X != point.X || last.Y != point.Y) AddPoint(point, PathPointTypeLine);
}

Status GraphicsPath::AddLine(REAL x1, REAL y1, REAL x2, REAL y2) {
    ConnectTo(PointF(x1, y1));
    // The end point is added even when it equals the start, so a line of no length still has two
    // points.
    AddPoint(PointF(x2, y2), PathPointTypeLine);
    return Ok;
}

Status GraphicsPath::AddLine(INT x1, INT y1, INT x2, INT y2) {
    return AddLine(static_cast<REAL>(x1), static_cast<REAL>(y1), static_cast<REAL>(x2), static_cast<REAL>(y2));
}

Status GraphicsPath::AddLines(const PointF* points, INT count) {
    // One point is enough here: it starts a figure, or extends the open one.
    if (points == nullptr || count < 1) return SetStatus(InvalidParameter);
    MakeRoom(static_cast<size_t>(count));
    ConnectTo(points[0]);
    for (INT i = 1; i < count; ++i) AddPoint(points[i], PathPointTypeLine);
    return Ok;
}

Status GraphicsPath::AddLines(const Point* points, INT count) {
    if (points == nullptr || count < 1) return SetStatus(InvalidParameter);
    std::vector<PointF> converted(points, points + count);
    return AddLines(converted.data(), count);
}

Status GraphicsPath::AddArc(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle) {
    if (width <= 0 || height <= 0) return SetStatus(InvalidParameter);
    const double a = width / 2.0, b = height / 2.0, cx = x + a, cy = y + b;
    // More than a full turn would only retrace the ellipse. The sign is kept, as it gives the
    // direction of the sweep.
    const double sweep = std::clamp(static_cast<double>(sweepAngle), -360.0, 360.0);
    auto at = [&](double t) { return PointF(static_cast<REAL>(cx + a * std::cos(t)), static_cast<REAL>(cy + b * std::sin(t))); };
    const double tStart = ParametricAngle(startAngle, a, b);
    // Both ends are converted separately, since on an ellipse that is not a circle equal steps in
    // direction are not equal steps in t.
    const double tEnd = ParametricAngle(startAngle + sweep, a, b);
    // Each piece spans at most a quarter turn, where a cubic follows the arc closely. The 1e-9
    // stops rounding from making a fifth piece out of a full turn, and a sweep of zero still gives
    // one piece.
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(tEnd - tStart) / (std::numbers::pi / 2) - 1e-9)));
    double t1 = tStart;
    // One point for the start and three for each piece: 13 for a full ellipse.
    MakeRoom(1 + 3 * static_cast<size_t>(pieces));
    ConnectTo(at(t1));
    for (int i = 1; i <= pieces; ++i) {
        // Each end is worked out from tStart rather than by adding steps, so rounding errors don't
        // pile up and the last piece ends at tEnd.
        const double t2 = tStart + (tEnd - tStart) * i / pieces;
        // k is the length of the control arms along the tangents, about 0.5523 for a quarter turn.
        // It is negative for a negative sweep, which points the arms the other way.
        const double k = 4.0 / 3.0 * std::tan((t2 - t1) / 4.0);
        AddPoint(PointF(static_cast<REAL>(cx + a * (std::cos(t1) - k * std::sin(t1))),
                        static_cast<REAL>(cy + b * (std::sin(t1) + k * std::cos(t1)))),
                 PathPointTypeBezier);
        AddPoint(PointF(static_cast<REAL>(cx + a * (std::cos(t2) + k * std::sin(t2))),
                        static_cast<REAL>(cy + b * (std::sin(t2) - k * std::cos(t2)))),
                 PathPointTypeBezier);
        AddPoint(at(t2), PathPointTypeBezier);
        t1 = t2;
    }
    return Ok;
}

Status GraphicsPath::AddArc(INT x, INT y, INT width, INT height, REAL startAngle, REAL sweepAngle) {
    return AddArc(static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width), static_cast<REAL>(height),
                  startAngle, sweepAngle);
}

Status GraphicsPath::AddArc(const RectF& rect, REAL startAngle, REAL sweepAngle) {
    return AddArc(rect.X, rect.Y, rect.Width, rect.Height, startAngle, sweepAngle);
}

Status GraphicsPath::AddBezier(REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4, REAL y4) {
    ConnectTo(PointF(x1, y1));
    AddPoint(PointF(x2, y2), PathPointTypeBezier);
    AddPoint(PointF(x3, y3), PathPointTypeBezier);
    AddPoint(PointF(x4, y4), PathPointTypeBezier);
    return Ok;
}

Status GraphicsPath::AddBezier(const PointF& p1, const PointF& p2, const PointF& p3, const PointF& p4) {
    return AddBezier(p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y, p4.X, p4.Y);
}

Status GraphicsPath::AddPolygon(const PointF* points, INT count) {
    if (points == nullptr || count < 3) return SetStatus(InvalidParameter);
    // Without this an open figure would be joined to the polygon by a line and closed along with
    // it.
    figureOpen_ = false;
    AddLines(points, count);
    return CloseFigure();
}

Status GraphicsPath::AddPolygon(const Point* points, INT count) {
    if (points == nullptr || count < 3) return SetStatus(InvalidParameter);
    std::vector<PointF> converted(points, points + count);
    return AddPolygon(converted.data(), count);
}

Status GraphicsPath::AddRectangle(const RectF& rect) {
    // Negative sizes count as empty too and give Ok, while AddEllipse answers InvalidParameter for
    // them.
    if (rect.Width <= 0 || rect.Height <= 0) return Ok;  // GDI+ adds nothing for an empty rectangle
    const PointF corners[4] = {{rect.X, rect.Y}, {rect.GetRight(), rect.Y}, {rect.GetRight(), rect.GetBottom()},
                               {rect.X, rect.GetBottom()}};
    return AddPolygon(corners, 4);
}

Status GraphicsPath::AddEllipse(REAL x, REAL y, REAL width, REAL height) {
    if (width <= 0 || height <= 0) return SetStatus(InvalidParameter);
    figureOpen_ = false;
    // The arc begins and ends at the rightmost point. The close flag then makes it a closed
    // outline, so a stroke has a join there instead of two ends.
    AddArc(x, y, width, height, 0, 360);
    return CloseFigure();
}

Status GraphicsPath::AddString(const WCHAR* text, INT length, const FontFamily* family, INT style, REAL emSize,
                               const PointF& origin, const StringFormat* format) {
    // The point form is laid out as a box of no width or height at the origin.
    return AddStringIn(text, length, family, style, emSize, RectF(origin.X, origin.Y, 0, 0), format);
}

Status GraphicsPath::AddString(const WCHAR* text, INT length, const FontFamily* family, INT style, REAL emSize,
                               const RectF& layoutRect, const StringFormat* format) {
    return AddStringIn(text, length, family, style, emSize, layoutRect, format);
}

Status GraphicsPath::AddStringIn(const WCHAR* text, INT length, const FontFamily* family, INT style, REAL emSize,
                                 const RectF& box, const StringFormat* format) {
    if (text == nullptr || family == nullptr || emSize <= 0) return SetStatus(InvalidParameter);
    auto font = ui::ResolveFont(*family, style, emSize);
    if (!font) return SetStatus(FontFamilyNotFound);
    // A negative length means the text runs up to its terminating null.
    const std::u16string_view view = length < 0 ? std::u16string_view(text) : std::u16string_view(text, static_cast<size_t>(length));
    const ui::TextLayout layout = ui::LayOutText(*font, view, ui::TextBox{box.X, box.Y, box.Width, box.Height},
                                                 ui::OptionsFor(format, emSize));
    ui::CairoContext context = ui::NewScratchContext();
    for (const ui::LaidLine& line : layout.lines)
        for (const ui::GlyphRun& run : line.runs)
            if (!run.glyphs.empty()) {
                // A run carries its own font, so it is selected before that run's glyphs are
                // traced. cairo_glyph_path appends, which gathers the outlines of the whole text
                // in one path.
                run.font->Select(context.get(), CAIRO_ANTIALIAS_GRAY);
                cairo_glyph_path(context.get(), run.glyphs.data(), static_cast<int>(run.glyphs.size()));
            }
    const PathData glyphs = ui::PathFromCairo(context.get());
    // The glyphs bring their own start points, so they are appended as they are. Clearing the flag
    // keeps a segment added later from joining on to the last glyph.
    figureOpen_ = false;
    data_.points.insert(data_.points.end(), glyphs.points.begin(), glyphs.points.end());
    data_.types.insert(data_.types.end(), glyphs.types.begin(), glyphs.types.end());
    return Ok;
}

Status GraphicsPath::Transform(const Matrix* matrix) {
    // A null matrix counts as no transform here, whereas Region::Transform refuses it.
    if (matrix == nullptr) return Ok;
    for (PointF& point : data_.points) point = matrix->Apply(point.X, point.Y);
    return Ok;
}

Status GraphicsPath::GetBounds(RectF* bounds, const Matrix* matrix, const Pen* pen) const {
    if (bounds == nullptr) return SetStatus(InvalidParameter);
    *bounds = RectF();
    if (data_.points.empty()) return Ok;
    ui::CairoContext context = ui::NewScratchContext();
    // The matrix is applied to a copy, as the path itself must not change.
    PathData transformed = data_;
    if (matrix != nullptr)
        for (PointF& point : transformed.points) point = matrix->Apply(point.X, point.Y);
    ui::AppendPath(context.get(), transformed);
    double x1, y1, x2, y2;
    cairo_path_extents(context.get(), &x1, &y1, &x2, &y2);
    // Half the pen's width goes on each side: a width of 4 moves the left and top edges out by 2
    // and adds 4 to the width and height. The pen's width is not put through the matrix.
    const double grow = pen != nullptr ? pen->GetWidth() / 2.0 : 0.0;
    *bounds = RectF(static_cast<REAL>(x1 - grow), static_cast<REAL>(y1 - grow), static_cast<REAL>(x2 - x1 + 2 * grow),
                    static_cast<REAL>(y2 - y1 + 2 * grow));
    return Ok;
}

Status GraphicsPath::GetBounds(Rect* bounds, const Matrix* matrix, const Pen* pen) const {
    if (bounds == nullptr) return SetStatus(InvalidParameter);
    RectF exact;
    const Status status = GetBounds(&exact, matrix, pen);
    // The box is rounded outwards so that it still holds the exact one: from 1.2 to 3.5 gives a
    // left of 1 and a width of 4 - 1 = 3.
    const auto left = static_cast<INT>(std::floor(exact.X)), top = static_cast<INT>(std::floor(exact.Y));
    *bounds = Rect(left, top, static_cast<INT>(std::ceil(exact.GetRight())) - left,
                   static_cast<INT>(std::ceil(exact.GetBottom())) - top);
    return status;
}

// Regions.

Region::Region() = default;
// The region starts as the whole plane, so intersecting it with the rectangle leaves just the
// rectangle.
Region::Region(const RectF& rect) { Intersect(rect); }
Region::Region(const Rect& rect) { Intersect(RectF(rect)); }
Region::Region(const GraphicsPath* path) {
    // A null path leaves the whole plane.
    if (path != nullptr) paths_.push_back(path->Data());
}

Region* Region::Clone() const {
    auto* copy = new Region();
    copy->paths_ = paths_;
    copy->empty_ = empty_;
    return copy;
}

Status Region::MakeInfinite() {
    // No paths and empty_ false stands for the whole plane; MakeEmpty clears the list as well, and
    // only the flag tells the two apart.
    paths_.clear();
    empty_ = false;
    return Ok;
}

Status Region::MakeEmpty() {
    paths_.clear();
    empty_ = true;
    return Ok;
}

Status Region::Intersect(const RectF& rect) {
    GraphicsPath path;
    path.AddRectangle(rect);
    // A rectangle without area must empty the region. AddRectangle adds no points for it and still
    // answers Ok, so the size is tested here.
    if (rect.Width <= 0 || rect.Height <= 0) return MakeEmpty();
    return Intersect(&path);
}

Status Region::Intersect(const GraphicsPath* path) {
    if (path == nullptr) return SetStatus(InvalidParameter);
    // An empty region stays empty whatever it is intersected with. The path's data is copied, so
    // later changes to the path do not reach the region.
    if (!empty_) paths_.push_back(path->Data());
    return Ok;
}

Status Region::Intersect(const Region* region) {
    if (region == nullptr) return SetStatus(InvalidParameter);
    if (region->empty_) return MakeEmpty();
    // Joining the two lists gives the intersection, as a point must lie in every path listed. A
    // whole-plane region has no paths and so changes nothing.
    if (!empty_) paths_.insert(paths_.end(), region->paths_.begin(), region->paths_.end());
    return Ok;
}

Status Region::Union(const Region* region) {
    // Just the unions that need no new outline are answered: with the whole plane, with an empty
    // region, or into an empty region, which takes over the other's paths. Other cases, null among
    // them, leave the region as it was and report NotImplemented.
    if (region != nullptr && region->Infinite()) return MakeInfinite();
    if (region != nullptr && region->empty_) return Ok;
    if (empty_ && region != nullptr) {
        paths_ = region->paths_;
        empty_ = false;
        return Ok;
    }
    return SetStatus(NotImplemented);
}

Status Region::Exclude(const Region* region) {
    // Taking away nothing changes nothing; this is the one case answered.
    if (region != nullptr && region->empty_) return Ok;
    return SetStatus(NotImplemented);
}

Status Region::Xor(const Region* region) {
    // As with Exclude, an empty operand leaves the region as it is.
    if (region != nullptr && region->empty_) return Ok;
    return SetStatus(NotImplemented);
}

Status Region::Transform(const Matrix* matrix) {
    if (matrix == nullptr) return SetStatus(InvalidParameter);
    for (PathData& path : paths_)
        for (PointF& point : path.points) point = matrix->Apply(point.X, point.Y);
    return Ok;
}

Status Region::Translate(REAL dx, REAL dy) {
    Matrix shift(1, 0, 0, 1, dx, dy);
    return Transform(&shift);
}

Status Region::GetBounds(RectF* rect, const Graphics*) const {
    if (rect == nullptr) return SetStatus(InvalidParameter);
    *rect = RectF();
    if (empty_) return Ok;
    constexpr REAL kPlane = 4194304.0f;  // the whole plane, as GDI+ reports it
    // Starts from the whole plane and narrows it path by path. With no paths the answer stays at
    // -4194304 with a size of 8388608.
    REAL left = -kPlane, top = -kPlane, right = kPlane, bottom = kPlane;
    for (const PathData& path : paths_) {
        // A path without points encloses nothing, so the intersection is empty and the zero
        // rectangle set above stands.
        if (path.points.empty()) return Ok;
        REAL x1 = path.points[0].X, y1 = path.points[0].Y, x2 = x1, y2 = y1;
        // Bézier control points are counted too. A curve lies within the hull of its control
        // points, so the box is sure to hold it.
        for (const PointF& point : path.points) {
            x1 = std::min(x1, point.X);
            x2 = std::max(x2, point.X);
            y1 = std::min(y1, point.Y);
            y2 = std::max(y2, point.Y);
        }
        // The intersection lies inside every path's bounds.
        left = std::max(left, x1);
        top = std::max(top, y1);
        right = std::min(right, x2);
        bottom = std::min(bottom, y2);
    }
    // Paths that lie apart leave the edges crossed: 0 to 10 and 20 to 30 give left 20 and right
    // 10, and the result stays empty.
    if (right > left && bottom > top) *rect = RectF(left, top, right - left, bottom - top);
    return Ok;
}

void Region::SetPaths(std::vector<PathData> paths, bool empty) {
    // Both values are taken unchecked, so the caller must keep them in step: an empty region has
    // no paths, and no paths without the flag means the whole plane.
    paths_ = std::move(paths);
    empty_ = empty;
}

}  // namespace Gdiplus
