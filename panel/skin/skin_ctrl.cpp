/*
 * Holds the state and behaviour that skin controls share as layers of a dialog. Most setters only
 * store declared values; Create turns these into a layer rectangle, and UpdateLayout then fits it
 * to any rotation, scale or shear and registers the tooltip. Two rectangles therefore exist side
 * by side: the declared one and rect_, which for a transformed control is the upright box around
 * the turned shape. UpdateTransformBounds derives rect_ and the matrix, and ApplyTransform hands
 * that matrix to the Graphics at drawing time. Text is measured in a font made for the call or,
 * during redraws, through a kept result.
 */
#include "panel/skin/skin_ctrl.h"

#include <algorithm>
#include <cmath>

#include "panel/skin/skin_dialog.h"
#include "panel/skin/skin_exception.h"
#include "panel/skin/skin_image.h"
#include "panel/skin/skin_tooltip.h"
#include "platform/ui/afx_app.h"
#include "platform/ui/layered_window.h"

IMPLEMENT_DYNAMIC(CxSkinCtrl, CLayerWnd)

namespace {

// Shear is held to the same tolerance: a scale of 1.0005 or a shear of 0.0005 leaves the control
// untransformed.
constexpr double kScaleTolerance = 0.001;
constexpr unsigned kMaxFontSize = 200;
constexpr double kArcDegreesToRadians = 3.14159 / 180;
// Bounds of transformed corners are rounded outwards, past float noise.
constexpr double kBoundsSlack = 1e-3;

HCURSOR ArrowCursor() { return ::LoadCursorW(nullptr, IDC_ARROW); }

// Declared positions and sizes stay within this many pixels of the origin:
// the markup reads them as large as a long holds, and a right edge, a
// parent's offset or a width taken between two such edges would overflow.
// Far beyond any screen, and far inside the coordinates' range however deep
// the layers nest.
constexpr int kDeclaredCoordinateLimit = 1 << 24;

// With both parts clamped, left + width is at most 2 * 16777216 = 33554432, well inside an int.
int DeclaredCoordinate(int value) { return std::clamp(value, -kDeclaredCoordinateLimit, kDeclaredCoordinateLimit); }

}  // namespace

CxSkinCtrl::CxSkinCtrl() : fontFamily_(DefaultFontFace()) {
    layer_ = this;
    cursor_ = ArrowCursor();
}

CxSkinCtrl::~CxSkinCtrl() {
    // The tooltip entry is keyed by this pointer and must go before the layer part does, because
    // GetSkinDialog needs that part to find the root.
    if (!toolTipText_.empty()) {
        if (CxSkinDialog* dialog = GetSkinDialog(); dialog != nullptr && dialog->GetToolTip() != nullptr)
            dialog->GetToolTip()->RemoveToolsOf(this);
    }
    backgroundCanvas_.Release();
    // The arrow is a shared system cursor, so it is recognised by its handle and left alone.
    if (cursor_ != nullptr && cursor_ != ArrowCursor()) ::DestroyCursor(cursor_);
    // The root forgets its hover, capture and focus pointers to this layer
    // as the layer part goes (CLayerWnd's destructor).
}

BOOL CxSkinCtrl::Create() {
    // The layer has to exist before UpdateLayout runs, since the transformed bounds are worked out
    // around the centre of rect_.
    const BOOL created = Create(GetDeclaredRect(), GetParent(), controlId_);
    if (created) UpdateLayout();
    return created;
}

std::u16string CxSkinCtrl::GetTypeName() const { return u"control"; }

void CxSkinCtrl::SetId(int id) { CxSkinObject::SetId(id); }

BOOL CxSkinCtrl::Create(const RECT& rect, CLayerWnd* parent, int id) { return CLayerWnd::Create(rect, parent, id); }

void CxSkinCtrl::Draw(CDC* /*dc*/, const RECT* /*clip*/) {}

// Copies the pixels under rect_ to the canvas's origin. For a transformed control rect_ is the
// outer box, so the copy covers the turned shape as well. Without a DC or a canvas nothing is
// copied.
void CxSkinCtrl::SaveBackground(CDC* dc) {
    if (dc == nullptr || !backgroundCanvas_.Create(dc, rect_.Width(), rect_.Height())) return;
    backgroundCanvas_.GetDC()->BitBlt(0, 0, rect_.Width(), rect_.Height(), dc, rect_.left, rect_.top, SRCCOPY);
}

BOOL CxSkinCtrl::IsContainer() { return FALSE; }

void CxSkinCtrl::Redraw(BOOL full) { Invalidate(full); }

void CxSkinCtrl::UpdateLayout() {
    if (IsTransformed()) UpdateTransformBounds(FALSE);
    if (toolTipText_.empty()) return;
    CxSkinDialog* dialog = GetSkinDialog();
    CxSkinToolTip* toolTip = dialog != nullptr ? dialog->GetToolTip() : nullptr;
    if (toolTip == nullptr) return;
    // A second layout replaces the entry instead of adding another.
    toolTip->RemoveToolsOf(this);
    toolTip->AddTool(this, toolTipText_.c_str(), nullptr, 0);
}

void CxSkinCtrl::SetRotateAngle(double degrees, BOOL redraw) {
    // Going back to 0 passes this test and runs UpdateTransformBounds too, which is what returns
    // rect_ to the declared size.
    if (degrees == rotation_) return;
    rotation_ = degrees;
    UpdateTransformBounds(redraw);
}

void CxSkinCtrl::SetScale(double x, double y, BOOL redraw) {
    // Small steps are dropped but not lost, as the stored scale stays put: from 1.0, a call with
    // 1.0008 is ignored and a following 1.0016 is applied.
    if (std::fabs(scaleX_ - x) <= kScaleTolerance && std::fabs(scaleY_ - y) <= kScaleTolerance) return;
    scaleX_ = x;
    scaleY_ = y;
    UpdateTransformBounds(redraw);
}

void CxSkinCtrl::SetName(LPCWSTR name) {
    name_ = name != nullptr ? name : u"";
    NoteTreeChanged();
}

std::u16string CxSkinCtrl::GetName() const { return name_; }

bool CxSkinCtrl::HasName(std::u16string_view name) const { return name_ == name; }

// These four setters leave rect_ alone. It follows at Create, or, for width and height, when
// UpdateTransformBounds next rebuilds the box around its centre.
void CxSkinCtrl::SetLeft(int left) { left_ = DeclaredCoordinate(left); }
void CxSkinCtrl::SetTop(int top) { top_ = DeclaredCoordinate(top); }
void CxSkinCtrl::SetWidth(int width) { width_ = DeclaredCoordinate(width); }
void CxSkinCtrl::SetHeight(int height) { height_ = DeclaredCoordinate(height); }
void CxSkinCtrl::SetText(LPCWSTR text) { text_ = text != nullptr ? text : u""; }

void CxSkinCtrl::SetBackColor(Gdiplus::ARGB color) {
    backColor_ = color;
    // The flag is needed because no colour value can mean "none": the default, opaque black, is a
    // colour that markup may ask for.
    hasBackColor_ = TRUE;
}

void CxSkinCtrl::SetForeColor(Gdiplus::ARGB color) { foreColor_ = color; }
void CxSkinCtrl::SetDisableForeColor(Gdiplus::ARGB color) { disabledForeColor_ = color; }

void CxSkinCtrl::SetFontSize(int size) {
    // One unsigned comparison refuses negative sizes too.
    if (static_cast<unsigned>(size) > kMaxFontSize)
        ThrowSkinException(u"CxSkinCtrl::SetFontSize: font size is invalid (nFontSize=%d)!", size);
    fontSize_ = size;
}

void CxSkinCtrl::SetFontStyle(int style) { fontStyle_ = style; }
void CxSkinCtrl::SetFontFamily(LPCWSTR face) { fontFamily_ = face != nullptr ? face : u""; }
void CxSkinCtrl::SetTag(LPCWSTR tag) { tag_ = tag != nullptr ? tag : u""; }
std::u16string CxSkinCtrl::GetTag() const { return tag_; }
void CxSkinCtrl::SetToolTip(LPCWSTR text) { toolTipText_ = text != nullptr ? text : u""; }
void CxSkinCtrl::SetTransparency(int percent) { transparency_ = percent; }
void CxSkinCtrl::SetTextAlign(int align) { textAlign_ = align; }
void CxSkinCtrl::SetTextVAlign(int align) { textVAlign_ = align; }
// Unlike SetScale, these two store the factor alone; the matrix and rect_ catch up when
// UpdateTransformBounds next runs, for instance from UpdateLayout.
void CxSkinCtrl::SetScaleX(double scale) { scaleX_ = scale; }
void CxSkinCtrl::SetScaleY(double scale) { scaleY_ = scale; }

// A system cursor is loaded with a null instance, any other from the application's module. The
// arrow is compared as a pointer, because IDC_ARROW is a resource number and not a string.
void CxSkinCtrl::SetCursor(LPCWSTR name, BOOL system) {
    HCURSOR previous = cursor_;
    if (name == IDC_ARROW) {
        cursor_ = ArrowCursor();
    } else {
        HINSTANCE instance = nullptr;
        if (!system) {
            CWinApp* app = AfxGetApp();
            instance = app != nullptr ? app->m_hInstance : nullptr;
        }
        HCURSOR loaded = ::LoadCursorW(instance, name);
        // A cursor that cannot be loaded leaves the arrow, never no cursor.
        cursor_ = loaded != nullptr ? loaded : ArrowCursor();
    }
    // The old cursor is destroyed only after cursor_ has moved on, so the member never names a
    // dead handle. Loading the same resource again can return the same handle, which must then
    // survive.
    if (previous != nullptr && previous != cursor_ && previous != ArrowCursor()) ::DestroyCursor(previous);
}

void CxSkinCtrl::SetFreeze(BOOL freeze) { frozen_ = freeze; }

void CxSkinCtrl::EnableWindow(BOOL enable, BOOL redraw) {
    // Both sides are reduced to true or false first, so enabling with 1 and then with 2 counts as
    // no change and causes no redraw.
    if ((enabled_ != FALSE) == (enable != FALSE)) return;
    enabled_ = enable != FALSE;
    if (redraw) Redraw(TRUE);
    if (!enable) SetHandCursor(FALSE);
}

// The angle falls into three ranges. A negative one is stored but leaves the path and the screen
// as they are; above 179, which includes the initial 361, there is no path; from 0 to 179 a path
// is built with its apex at the bottom middle.
void CxSkinCtrl::SetClipAngle(int degrees, BOOL redraw) {
    if (degrees == clipAngle_) return;
    clipAngle_ = degrees;
    if (degrees < 0) return;
    if (degrees > 179) {
        clipPath_.reset();
    } else {
        CRect client;
        GetClientRect(&client);
        const double w = client.Width();
        const double h = client.Height();
        // At 0 degrees t is very large but finite, because 3.14159 falls just short of pi. The
        // triangle branch is then taken with e at 0, giving a shape without width.
        const double t = std::tan((180 - degrees) / 2.0 * kArcDegreesToRadians);
        const double e = std::tan(degrees / 2.0 * kArcDegreesToRadians);
        if (!clipPath_) clipPath_ = std::make_unique<Gdiplus::GraphicsPath>();
        else clipPath_->Reset();
        const Gdiplus::PointF apex(static_cast<float>(width_ / 2), static_cast<float>(height_));
        if (t * w > h) {
            // e * h is half the opening at the top edge. At 60 degrees on a 100 by 60 control e is
            // 0.577, so the triangle spans x 15.4 to 84.6 at the top and ends at (50, 60).
            const Gdiplus::PointF wedge[] = {{static_cast<float>(w / 2 - e * h), 0}, apex,
                                             {static_cast<float>(w / 2 + e * h), 0}};
            clipPath_->AddPolygon(wedge, 3);
        } else {
            const auto side = static_cast<float>(h - t * w);
            const Gdiplus::PointF pentagon[] = {{0, 0}, {0, side}, apex, {static_cast<float>(w), side},
                                                {static_cast<float>(w), 0}};
            clipPath_->AddPolygon(pentagon, 5);
        }
    }
    if (redraw) Redraw(FALSE);
}

void CxSkinCtrl::GetBoundsRect(LPRECT rect) {
    // rect_ would give the outer box of a turned control, so the declared rectangle is reported
    // instead.
    if (IsTransformed()) *rect = GetDeclaredRect();
    else GetRect(rect);
}

void CxSkinCtrl::OnLButtonDown(UINT flags, CPoint point) {
    SetFocus();
    // The capture lasts until the button goes up: the dialog's move and release handlers address
    // the capture child directly, even when the pointer has left it. A right press below takes the
    // focus only.
    SetCapture();
    CLayerWnd::OnLButtonDown(flags, point);
}

void CxSkinCtrl::OnRButtonDown(UINT flags, CPoint point) {
    SetFocus();
    CLayerWnd::OnRButtonDown(flags, point);
}

// A frozen control reports a miss wherever the point lies; its drawing is not affected here.
BOOL CxSkinCtrl::HitTest(CPoint point, int flag) { return CLayerWnd::HitTest(point, flag) && !frozen_; }

// The base has no copy to offer, so callers must expect null unless a control overrides this.
CxSkinCtrl* CxSkinCtrl::Clone() { return nullptr; }

void CxSkinCtrl::CopyTo(CxSkinCtrl* target) {
    if (target == nullptr) return;
    // The target needs its layer before the setters run, since they are virtual and a control may
    // act on them. Name, tag, tooltip, rotation and scale are not carried over. A font size of
    // 10.5 arrives as 10.
    target->Create(rect_, parent_, 1);
    target->SetText(text_.c_str());
    target->SetForeColor(foreColor_);
    target->SetFontSize(static_cast<int>(fontSize_));
    target->SetFontFamily(fontFamily_.c_str());
    target->SetFontStyle(fontStyle_);
    target->SetTextAlign(textAlign_);
    target->SetTextVAlign(textVAlign_);
    target->SetWidth(width_);
    target->SetHeight(height_);
}

void CxSkinCtrl::DrawBackground(CDC* /*dc*/, const RECT* /*clip*/) {}

void CxSkinCtrl::SetHandCursor(BOOL show) {
    // A control that has only the arrow has nothing to switch, and its shown flag stays as it was.
    if (cursor_ == ArrowCursor()) return;
    ::SetCursor(show ? cursor_ : ArrowCursor());
    handCursorShown_ = show;
}

// The caller owns the returned font and should expect that even the fallback can carry a failed
// status.
Gdiplus::Font* CxSkinCtrl::CreateSkinFont(LPCWSTR face, double size, int style, Gdiplus::Unit unit) {
    Gdiplus::FontFamily named(face != nullptr ? face : u"");
    const bool haveNamed = named.GetLastStatus() == Gdiplus::Ok && named.IsAvailable();
    const Gdiplus::FontFamily* family = haveNamed ? &named : Gdiplus::FontFamily::GenericSansSerif();
    auto* font = new Gdiplus::Font(family, static_cast<Gdiplus::REAL>(size), style, unit);
    // A family can exist and still lack the requested style, so a failed font gets a second try in
    // the generic family. That family object is shared by GDI+ and is not deleted.
    if (font->GetLastStatus() != Gdiplus::Ok && haveNamed) {
        delete font;
        font = new Gdiplus::Font(Gdiplus::FontFamily::GenericSansSerif(), static_cast<Gdiplus::REAL>(size), style, unit);
    }
    return font;
}

BOOL CxSkinCtrl::IsTransformed() const {
    return animationTransform_ != nullptr || rotation_ != 0 || std::fabs(scaleX_ - 1) > kScaleTolerance ||
           std::fabs(scaleY_ - 1) > kScaleTolerance || std::fabs(shearX_) > kScaleTolerance ||
           std::fabs(shearY_) > kScaleTolerance;
}

void CxSkinCtrl::ApplyTransform(Gdiplus::Graphics& graphics) {
    graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    if (!text_.empty()) graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
    if (!IsTransformed()) return;
    // An animation matrix replaces the whole transform, pivot included, so it must already contain
    // any movement about a centre.
    if (animationTransform_ != nullptr) {
        graphics.SetTransform(animationTransform_);
        return;
    }
    const auto pivotX = static_cast<Gdiplus::REAL>(width_ * pivotX_);
    const auto pivotY = static_cast<Gdiplus::REAL>(height_ * pivotY_);
    // GDI+ prepends by default, so a point meets these calls in reverse: moved by minus the pivot,
    // transformed, then moved back. The pivot is local to the control: (50, 20) for a 100 by 40
    // control at the default 0.5.
    graphics.TranslateTransform(pivotX, pivotY);
    if (transform_) graphics.MultiplyTransform(transform_.get());
    graphics.TranslateTransform(-pivotX, -pivotY);
}

void CxSkinCtrl::ResetTransform(Gdiplus::Graphics& graphics) { graphics.ResetTransform(); }

void CxSkinCtrl::UpdateTransformBounds(BOOL redraw) {
    // The upright box is rebuilt at the declared size around the centre of rect_. For a 100 by 40
    // control whose rect_ is (100, 100, 140, 200), the centre (120, 150) gives (70, 130, 170,
    // 170). Turned by 90 degrees about its middle, that box becomes (100, 100, 140, 200) again.
    const int x0 = (rect_.left + rect_.right) / 2 - width_ / 2;
    const int y0 = (rect_.top + rect_.bottom) / 2 - height_ / 2;
    CRect bounds(x0, y0, x0 + width_, y0 + height_);
    if (IsTransformed()) {
        const double pivotX = width_ * pivotX_ + x0;
        const double pivotY = height_ * pivotY_ + y0;
        if (!transform_) transform_ = std::make_unique<Gdiplus::Matrix>();
        else transform_->Reset();
        // Any rotation but 0 turns the control, negative ones included.
        if (rotation_ != 0) transform_->Rotate(static_cast<Gdiplus::REAL>(rotation_), Gdiplus::MatrixOrderAppend);
        // Appending puts the scale after the rotation, so it stretches along the parent's axes. A
        // 100 by 40 control turned by 90 degrees is 40 by 100, and a horizontal scale of 2 makes
        // it 80 by 100.
        if (std::fabs(scaleX_ - 1) > kScaleTolerance || std::fabs(scaleY_ - 1) > kScaleTolerance)
            transform_->Scale(static_cast<Gdiplus::REAL>(scaleX_), static_cast<Gdiplus::REAL>(scaleY_),
                              Gdiplus::MatrixOrderAppend);
        if (std::fabs(shearX_) > kScaleTolerance || std::fabs(shearY_) > kScaleTolerance)
            transform_->Shear(static_cast<Gdiplus::REAL>(shearX_), static_cast<Gdiplus::REAL>(shearY_),
                              Gdiplus::MatrixOrderAppend);
        const double* m = transform_->Elements();
        double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
        // Corners are taken relative to the pivot because the matrix turns about the origin; the
        // pivot is added back below. All four are needed, as a rotation can make any of them the
        // extreme one.
        for (const CPoint corner : {bounds.TopLeft(), CPoint(bounds.right, bounds.top), bounds.BottomRight(),
                                    CPoint(bounds.left, bounds.bottom)}) {
            const double x = corner.x - pivotX;
            const double y = corner.y - pivotY;
            const double tx = m[0] * x + m[2] * y + m[4];
            const double ty = m[1] * x + m[3] * y + m[5];
            minX = std::min(minX, tx);
            minY = std::min(minY, ty);
            maxX = std::max(maxX, tx);
            maxY = std::max(maxY, ty);
        }
        // A right edge computed as 140.0000001 would round up to 141; less the slack it stays 140,
        // while a true 140.2 still becomes 141. The left and top edges are eased the other way.
        bounds = CRect(static_cast<int>(std::floor(minX + pivotX + kBoundsSlack)),
                       static_cast<int>(std::floor(minY + pivotY + kBoundsSlack)),
                       static_cast<int>(std::ceil(maxX + pivotX - kBoundsSlack)),
                       static_cast<int>(std::ceil(maxY + pivotY - kBoundsSlack)));
    }
    // Reached without a transform too, which restores the plain declared size.
    rect_ = bounds;
    if (redraw) Redraw(FALSE);
}

template <typename Measure>
auto CxSkinCtrl::MeasureInFont(Measure measure) {
    CDC* ownerDc = GetOwnerDC();
    HDC hdc = ownerDc != nullptr ? ownerDc->GetSafeHdc() : ::GetDC(nullptr);
    // The inner function ends the life of the Graphics and the font before the DC they use is
    // released.
    auto result = [&] {
        // Not the kept size: a control measures while it is created, when a
        // redraw on another thread may already reach it; only redraws, one at
        // a time under the dialog's lock, use what MeasureTextOn keeps.
        Gdiplus::Graphics graphics(hdc);
        const std::unique_ptr<Gdiplus::Font> font(
            CreateSkinFont(fontFamily_.c_str(), fontSize_, fontStyle_, Gdiplus::UnitPoint));
        return measure(graphics, font.get());
    }();
    if (ownerDc != nullptr) ReleaseOwnerDC(ownerDc);
    else ::ReleaseDC(nullptr, hdc);
    return result;
}

CSize CxSkinCtrl::MeasureText() {
    if (text_.empty()) return CSize(0, 0);
    return MeasureInFont([&](Gdiplus::Graphics& graphics, const Gdiplus::Font* font) {
        return MeasureSkinText(graphics, text_.c_str(), font, 5);
    });
}

BOOL CxSkinCtrl::TextShowsWhole(const std::u16string& text, const Gdiplus::StringFormat& format, SIZE size) {
    if (text.empty()) return TRUE;
    return MeasureInFont([&](Gdiplus::Graphics& graphics, const Gdiplus::Font* font) {
        return SkinTextShowsWhole(graphics, text.c_str(), font, format, size) ? TRUE : FALSE;
    });
}

// The font must match the control's own face, size and style: the kept result is keyed by those
// fields, not by the font passed in.
CSize CxSkinCtrl::MeasureTextOn(HDC hdc, const Gdiplus::Font* font) {
    if (text_.empty()) return CSize(0, 0);
    Gdiplus::Graphics graphics(hdc);
    const bool usable = graphics.GetLastStatus() == Gdiplus::Ok;
    const Gdiplus::REAL dpi = graphics.GetDpiY();
    const MeasuredText* kept = measuredText_ ? &*measuredText_ : nullptr;
    // Every input is compared instead of being cleared by the setters, so a changed field can
    // never bring back a stale size. The resolution counts because a size in points covers more
    // pixels at a higher one.
    if (usable && kept != nullptr && kept->text == text_ && kept->fontFamily == fontFamily_ &&
        kept->fontSize == fontSize_ && kept->fontStyle == fontStyle_ && kept->dpi == dpi) {
        return kept->size;
    }
    const CSize size = MeasureSkinText(graphics, text_.c_str(), font, 5);
    // Only a measurement that worked is kept: a failed one is made again.
    if (usable && graphics.GetLastStatus() == Gdiplus::Ok) {
        measuredText_ = MeasuredText{text_, fontFamily_, fontSize_, fontStyle_, dpi, size};
    }
    return size;
}

void CxSkinCtrl::AutoSizeToText() {
    const CSize size = MeasureText();
    // The declared size and rect_ change together so that they agree. The top left corner stays,
    // and an empty text shrinks the control to nothing.
    width_ = size.cx;
    height_ = size.cy;
    rect_ = CRect(rect_.TopLeft(), size);
}

// toolTipText_ is not changed, so a later UpdateLayout registers the stored text again in place of
// this one.
void CxSkinCtrl::UpdateToolTipText(LPCWSTR text) {
    CxSkinDialog* dialog = GetSkinDialog();
    if (dialog != nullptr && dialog->GetToolTip() != nullptr) dialog->GetToolTip()->UpdateToolText(this, text);
}

CxSkinDialog* CxSkinCtrl::GetSkinDialog() { return dynamic_cast<CxSkinDialog*>(GetRootLayer()); }
