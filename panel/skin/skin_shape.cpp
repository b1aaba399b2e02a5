/*
 * Draws a rectangle, ellipse or triangle as an outline, in one colour or as a gradient. Draw sets
 * up the transform and hands over to DrawShape, which picks by fill type; FillShape then serves
 * both the solid fill and each gradient band. The gradient points decide only the direction of the
 * bands, while the stop offsets decide where they lie. The stops must stay in rising order,
 * because each band runs from one stop to the next.
 */
#include "panel/skin/skin_shape.h"

#include <algorithm>
#include <cstdlib>

IMPLEMENT_DYNAMIC(CxSkinShape, CxSkinCtrl)

namespace {

constexpr float kOutlineWidth = 2.0f;
// A gradient whose ends lie closer than this across runs vertically.
constexpr int kHorizontalMinimum = 2;
// Each band's brush reaches past the band so its edges take the stop colours.
constexpr int kBandGrowBefore = 1;
constexpr int kBandGrowAfter = 2;
constexpr double kCentreSpread = 0.4;

}  // namespace

BOOL CxSkinShape::Create() {
    if (!CxSkinCtrl::Create(GetDeclaredRect(), GetParent(), GetControlId())) return FALSE;
    UpdateLayout();
    return TRUE;
}

// The size as declared: the markup sets the points before the control exists.
POINT CxSkinShape::FractionPoint(double x, double y) const {
    // The cast drops the fraction: a width of 101 at x = 0.5 gives 50.
    return POINT{static_cast<LONG>(width_ * x), static_cast<LONG>(height_ * y)};
}

void CxSkinShape::SetGradientStartPoint(double x, double y) { gradientStart_ = FractionPoint(x, y); }

void CxSkinShape::SetGradientEndPoint(double x, double y) { gradientEnd_ = FractionPoint(x, y); }

BOOL CxSkinShape::AddGradientStop(double offset, Gdiplus::ARGB color) {
    // A new stop must lie beyond all those held: after 0.5, both 0.5 and 0.3 are refused, and the
    // list stays as it was. This keeps the order DrawGradient relies on without sorting.
    const bool behind = std::any_of(stops_.begin(), stops_.end(),
                                    [offset](const auto& stop) { return stop->offset >= offset; });
    if (behind) return FALSE;
    stops_.push_back(std::make_unique<CGradientStop>(offset, color));
    return TRUE;
}

void CxSkinShape::SetGradientCenter(double x) {
    if (stops_.size() != 3) return;
    // The outer stops are held within 0 and 1: x = 0.2 gives 0, 0.2 and 0.6.
    stops_[0]->offset = std::max(0.0, x - kCentreSpread);
    stops_[1]->offset = x;
    stops_[2]->offset = std::min(1.0, x + kCentreSpread);
}

bool CxSkinShape::IsGradientVertical() const {
    // Only the x distance counts, so a diagonal gradient runs horizontally and two points left at
    // their defaults give a vertical one. The subtraction is done in long long because the
    // difference of two LONGs can overflow.
    return std::abs(static_cast<long long>(gradientStart_.x) - gradientEnd_.x) < kHorizontalMinimum;
}

void CxSkinShape::Draw(CDC* dc, const RECT* /*clip*/) {
    Gdiplus::Graphics graphics(dc->GetSafeHdc());
    ApplyTransform(graphics);
    RECT client{};
    GetClientRect(&client);
    DrawShape(graphics, client);
    ResetTransform(graphics);
}

void CxSkinShape::DrawShape(Gdiplus::Graphics& graphics, const RECT& client) {
    const Gdiplus::Rect box(0, 0, client.right - 2, client.bottom - 2);
    if (fillType_ == kOutline) {
        const Gdiplus::Pen pen(Gdiplus::Color(solidColor_), kOutlineWidth);
        const Gdiplus::Point triangle[] = {{box.Width / 2, 0}, {box.Width, box.Height}, {0, box.Height}, {box.Width / 2, 0}};
        switch (shapeType_) {
            case kEllipse: graphics.DrawEllipse(&pen, box); break;
            case kTriangle: graphics.DrawPolygon(&pen, triangle, 4); break;
            default: graphics.DrawRectangle(&pen, box); break;
        }
    } else if (fillType_ == kSolid) {
        const Gdiplus::SolidBrush brush{Gdiplus::Color(solidColor_)};
        FillShape(graphics, brush, box);
    } else if (fillType_ == kGradient) {
        DrawGradient(graphics, box);
    }
}

void CxSkinShape::FillShape(Gdiplus::Graphics& graphics, const Gdiplus::Brush& brush, const Gdiplus::Rect& box) {
    if (shapeType_ == kEllipse) {
        graphics.FillEllipse(&brush, box);
    } else if (shapeType_ == kTriangle) {
        const Gdiplus::Point corners[] = {{box.X + box.Width / 2, box.Y},
                                          {box.X + box.Width, box.Y + box.Height},
                                          {box.X, box.Y + box.Height}};
        Gdiplus::GraphicsPath path;
        path.AddPolygon(corners, 3);
        const Gdiplus::Region region(&path);
        graphics.FillRegion(&brush, &region);
    } else {
        graphics.FillRectangle(&brush, box);
    }
}

// One band per pair of neighbouring stops, each clipped to its band and
// filled from the first stop's colour to the second's.
void CxSkinShape::DrawGradient(Gdiplus::Graphics& graphics, const Gdiplus::Rect& box) {
    if (stops_.size() < 2) return;
    Gdiplus::Region saved;
    // The caller's clip is kept so that each band can start from it and the end can put it back.
    graphics.GetClip(&saved);
    const bool vertical = IsGradientVertical();
    const int length = vertical ? box.Height : box.Width;
    for (size_t i = 0; i + 1 < stops_.size(); ++i) {
        const CGradientStop& from = *stops_[i];
        const CGradientStop& to = *stops_[i + 1];
        // With a length of 100 and stops at 0.1, 0.5 and 0.9 the bands are 10 to 50 and 50 to 90.
        // Nothing is painted before the first stop or after the last.
        const int start = static_cast<int>(length * from.offset);
        const int end = static_cast<int>(length * to.offset);
        const Gdiplus::Rect band = vertical ? Gdiplus::Rect(box.X, box.Y + start, box.Width, end - start)
                                            : Gdiplus::Rect(box.X + start, box.Y, end - start, box.Height);
        // The band from 10 to 50 gets a brush that starts at 9 and is 43 long. Even a band of no
        // length leaves the brush 3 pixels along the gradient.
        const int grown = end - start + kBandGrowBefore + kBandGrowAfter;
        const Gdiplus::Rect brushRect = vertical
            ? Gdiplus::Rect(box.X, box.Y + start - kBandGrowBefore, box.Width, grown)
            : Gdiplus::Rect(box.X + start - kBandGrowBefore, box.Y, grown, box.Height);
        // Setting the clip anew matters: intersecting with the previous band's clip would leave
        // nothing to paint.
        graphics.SetClip(&saved);  // the band within what the caller let us draw
        graphics.IntersectClip(band);
        const Gdiplus::LinearGradientBrush brush(
            brushRect, Gdiplus::Color(from.color), Gdiplus::Color(to.color),
            vertical ? Gdiplus::LinearGradientModeVertical : Gdiplus::LinearGradientModeHorizontal);
        // The whole shape is filled each time and the clip cuts out the band, so an ellipse or
        // triangle keeps its outline across the bands.
        FillShape(graphics, brush, box);
    }
    graphics.SetClip(&saved);
}
