/*
 * Keeps one colour in two forms, a COLORREF and rounded hue, saturation and luminance, along with
 * the marker and arrow positions that belong to it. The mouse handlers pass points to
 * TakeFieldPoint or TakeBarY, which update both forms, and a move or release then redraws and
 * reports. Draw layers the background, a cached bitmap and the arrows. PaintPicture refreshes that
 * bitmap only when the values it was painted from have changed. The bitmap is made in Create, so a
 * draw before that shows just background and arrows.
 */
#include "panel/skin/skin_color_select.h"

#include <algorithm>
#include <array>

#include "panel/framework/ihandler.h"
#include "panel/skin/color_select_math.h"
#include "panel/skin/skin_image.h"
#include "panel/skin/skin_image_slot.h"
#include "platform/ui/system_info.h"

IMPLEMENT_DYNAMIC(CxSkinColorSelect, CxSkinCtrl)

namespace {

// The painted places of the picture, control-local pixels (inclusive).
constexpr int kFieldColumns = 177;  // x 0..176
// Row i of the field is painted at y = 176 - i, so row 173 lands on y 3.
constexpr int kFieldRows = 174;     // y 3..176, saturation rising upwards
constexpr int kFieldBottom = 176;
constexpr int kBarLeft = 191, kBarRight = 200, kBarBottom = 177;
constexpr int kPreviewLeft = 221, kPreviewRight = 285, kPreviewTop = 4, kPreviewBottom = 68;
constexpr int kMiddleLuminance = 120;
constexpr Gdiplus::ARGB kArrowColor = 0xFFD3D3D3;

// The 19 x 19 cross-hair: four bars 3 pixels thick and 5 long around an
// empty 9 x 9 middle; the rows of a vertical bar, the columns of a horizontal one.
constexpr int kMarkerSize = 19;
// Cell (0, 9) lies in the upper stem and is painted; (9, 9) is in no bar, so the chosen spot stays
// visible through the middle.
bool MarkerCell(int row, int column) {
    const auto inBar = [](int i) { return i <= 4 || i >= 14; };
    const auto inStem = [](int i) { return i >= 8 && i <= 10; };
    return (inStem(column) && inBar(row)) || (inStem(row) && inBar(column));
}

// COLORREF keeps red in the low byte and ARGB keeps blue there, so the two swap places: 0x00112233
// becomes 0xFF332211.
std::uint32_t Opaque(COLORREF color) {
    return 0xFF000000u | ((color & 0xFFu) << 16) | (color & 0xFF00u) | ((color >> 16) & 0xFFu);
}

// Right and bottom are exclusive: kFieldRect accepts x 0..176 and y 3..176, exactly the painted
// field.
bool InRect(const RECT& rect, POINT point) {
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

// A straight-ARGB view of the locked picture that drops what falls outside.
class PixelSink {
public:
    // Holds a reference, so the BitmapData must outlive the sink, and Put is valid only between
    // LockBits and UnlockBits.
    explicit PixelSink(const Gdiplus::BitmapData& data) : data_(data) {}
    void Put(int x, int y, std::uint32_t argb) {
        if (x < 0 || y < 0 || x >= static_cast<int>(data_.Width) || y >= static_cast<int>(data_.Height)) return;
        static_cast<std::uint32_t*>(data_.Scan0)[static_cast<size_t>(y) * (data_.Stride / 4) + x] = argb;
    }

private:
    const Gdiplus::BitmapData& data_;
};

}  // namespace

// Going through SetColor makes marker and arrow offset agree with black from the start.
CxSkinColorSelect::CxSkinColorSelect() { SetColor(0); }

CxSkinColorSelect::~CxSkinColorSelect() = default;

BOOL CxSkinColorSelect::Create() {
    if (!CxSkinCtrl::Create(GetDeclaredRect(), GetParent(), GetControlId())) return FALSE;
    // Replaces a listener given to SetListener before Create.
    listener_ = FindListenerSource(dynamic_cast<CxSkinObject*>(owner_));
    // Only the missing side comes from the image: a declared 300 x 0 with a 286 x 178 image
    // becomes 300 x 178. The image must therefore be set before Create, and the size settled
    // before the picture is made from the client area.
    if ((width_ == 0 || height_ == 0) && backgroundImage_) {
        const SIZE image = ImageSize(backgroundImage_.get());
        if (width_ == 0) width_ = image.cx;
        if (height_ == 0) height_ = image.cy;
        SetRect(GetDeclaredRect(), FALSE);
    }
    RECT client{};
    GetClientRect(&client);
    if (client.right > 0 && client.bottom > 0)
        picture_ = std::make_unique<Gdiplus::Bitmap>(client.right, client.bottom, PixelFormat32bppARGB);
    UpdateLayout();
    return TRUE;
}

// TRUE comes back whether or not the image loads, so callers can't detect a failure from it.
BOOL CxSkinColorSelect::SetSkin(LPCWSTR path) {
    LoadImageSlot(backgroundImage_, path, SlotRule::KeepOnEmptyOrFailure, u"SetSkin: failed to load content image (%s)!");
    return TRUE;
}

// The rounded values must be computed first, since marker and offset derive from them; color_
// itself keeps the exact colour.
void CxSkinColorSelect::SetColor(COLORREF color) {
    color_ = color;
    color_select::RoundHls(color_select::RgbToHls(color), &hue_, &saturation_, &luminance_);
    markerPoint_ = color_select::MarkerPoint(hue_, saturation_);
    lumOffset_ = color_select::LuminanceOffset(luminance_);
}

// The marker takes the pointer position itself instead of one computed back from the rounded hue
// and saturation, so it doesn't jump away from the pointer.
void CxSkinColorSelect::TakeFieldPoint(CPoint point) {
    color_select::FieldPointToHueSaturation(point, &hue_, &saturation_);
    color_ = color_select::HlsToRgb(hue_, saturation_, luminance_);
    markerPoint_ = point;
}

// The colour is rebuilt from the stored hue and saturation, not from color_. A drag down to black
// and up again thus brings the same hue back.
void CxSkinColorSelect::TakeBarY(int y) {
    luminance_ = color_select::BarYToLuminance(y, &lumOffset_);
    color_ = color_select::HlsToRgb(hue_, saturation_, luminance_);
}

void CxSkinColorSelect::Report(BOOL isFinal) {
    if (listener_ != nullptr) listener_->ColorChanged(name_.c_str(), color_, isFinal);
}

// A press stores the new colour without redraw or report; the next move or the release does both.
void CxSkinColorSelect::OnLButtonDown(UINT flags, CPoint point) {
    if (InRect(kFieldRect, point)) {
        TakeFieldPoint(point);
        fieldDragging_ = true;
    } else if (InRect(kBarRect, point)) {
        TakeBarY(point.y);
        barDragging_ = true;
    }
    CxSkinCtrl::OnLButtonDown(flags, point);
}

void CxSkinColorSelect::OnMouseMove(UINT flags, CPoint point) {
    bool changed = false;
    if (fieldDragging_ && InRect(kFieldRect, point)) {
        TakeFieldPoint(point);
        changed = true;
    } else if (barDragging_) {
        TakeBarY(point.y);
        changed = true;
    }
    if (changed) {
        Redraw(FALSE);
        Report(FALSE);
    }
    CxSkinCtrl::OnMouseMove(flags, point);
}

void CxSkinColorSelect::OnLButtonUp(UINT flags, CPoint point) {
    if (fieldDragging_ || barDragging_) {
        // Cleared before the report, so a listener that asks IsDragging during the final call gets
        // false. The release point isn't used: the last colour taken stands.
        fieldDragging_ = false;
        barDragging_ = false;
        Redraw(FALSE);
        Report(TRUE);
    }
    CxSkinCtrl::OnLButtonUp(flags, point);
}

void CxSkinColorSelect::Draw(CDC* dc, const RECT* /*clip*/) {
    Gdiplus::Graphics graphics(dc->GetSafeHdc());
    ApplyTransform(graphics);
    RECT client{};
    GetClientRect(&client);
    DrawBackgroundImage(graphics, client);
    if (picture_) {
        PaintPicture();
        graphics.DrawImage(picture_.get(), Gdiplus::Rect(0, 0, client.right, client.bottom));
    }
    // The arrows stay out of the cached picture, so the luminance offset needs no place in
    // Painted.
    DrawArrows(graphics);
    ResetTransform(graphics);
}

void CxSkinColorSelect::DrawBackgroundImage(Gdiplus::Graphics& graphics, const RECT& client) {
    const BOOL disabled = !IsEnabled(TRUE);
    if (backgroundImage_) {
        if (clipPath_) {
            DrawImageFitClipped(graphics, backgroundImage_.get(), client, GetStretchMode(), transparency_, disabled,
                                clipPath_.get());
        } else {
            DrawImageFit(graphics, backgroundImage_.get(), client, GetStretchMode(), transparency_, disabled);
        }
    } else if (hasBackColor_) {
        Gdiplus::SolidBrush fill(backColor_);
        graphics.FillRectangle(&fill, 0, 0, client.right, client.bottom);
    }
}

void CxSkinColorSelect::PaintPicture() {
    // The window colour belongs to the key because the marker is drawn in it.
    const Painted now{picture_.get(), color_, markerPoint_, GetSysColor(COLOR_WINDOW)};
    if (painted_ == now) return;
    if (field_.empty()) {
        // The field never changes: hue left to right, saturation bottom to top, at middle luminance.
        field_.resize(static_cast<size_t>(kFieldColumns) * kFieldRows);
        // Integer steps reach both ends of the scale: column 88 gives hue 88 * 240 / 176 = 120,
        // and row 173 gives saturation 240.
        for (int i = 0; i < kFieldRows; ++i)
            for (int j = 0; j < kFieldColumns; ++j)
                field_[static_cast<size_t>(i) * kFieldColumns + j] =
                    Opaque(color_select::HlsToRgb(j * 240 / 176, i * 240 / 173, kMiddleLuminance));
    }
    Gdiplus::BitmapData data{};
    // Read access is needed as well because only some pixels are written; the rest must survive
    // the unlock. If locking fails, painted_ stays as it was and the next redraw tries again.
    if (picture_->LockBits(nullptr, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB,
                           &data) != Gdiplus::Ok)
        return;
    PixelSink sink(data);
    // Copying the whole field also erases the previous marker, which never reaches outside it.
    for (int i = 0; i < kFieldRows; ++i)
        for (int j = 0; j < kFieldColumns; ++j)
            sink.Put(j, kFieldBottom - i, field_[static_cast<size_t>(i) * kFieldColumns + j]);

    const std::uint32_t window = Opaque(now.window);
    const int centreX = std::clamp<int>(markerPoint_.x, 0, 177);
    const int centreY = std::clamp<int>(markerPoint_.y, 3, 175);
    for (int row = 0; row < kMarkerSize; ++row) {
        for (int column = 0; column < kMarkerSize; ++column) {
            // Half of 19 is 9, so cell (9, 9) sits on the centre. Near an edge the arms that leave
            // the field are dropped.
            const POINT at{centreX - kMarkerSize / 2 + column, centreY - kMarkerSize / 2 + row};
            if (MarkerCell(row, column) && InRect(kFieldRect, at)) sink.Put(at.x, at.y, window);
        }
    }

    // Taken from color_ rather than hue_ and saturation_, which are not in the Painted key;
    // otherwise the bar could change without a repaint.
    const color_select::Hls current = color_select::RgbToHls(color_);
    const double hue = std::min(current.hue, 240.0);
    const double saturation = std::min(current.saturation, 240.0);
    // Dividing by 173.0 makes the ends exact: luminance 0 at y 177 and 240 at y 4.
    for (int i = 0; i <= 173; ++i) {
        const std::uint32_t shade = Opaque(color_select::HlsToRgb(hue, saturation, i / 173.0 * 240));
        for (int x = kBarLeft; x <= kBarRight; ++x) sink.Put(x, kBarBottom - i, shade);
    }
    const std::uint32_t preview = Opaque(color_);
    for (int y = kPreviewTop; y <= kPreviewBottom; ++y)
        for (int x = kPreviewLeft; x <= kPreviewRight; ++x) sink.Put(x, y, preview);
    picture_->UnlockBits(&data);
    painted_ = now;
}

void CxSkinColorSelect::DrawArrows(Gdiplus::Graphics& graphics) const {
    // Offset 0 puts both tips at y 3, with the arrow bases spanning y 0..6; the tips face the bar
    // from either side.
    const int y = 3 + lumOffset_;
    const std::array<Gdiplus::Point, 3> left = {{{189, y}, {182, y - 3}, {182, y + 3}}};
    const std::array<Gdiplus::Point, 3> right = {{{202, y}, {209, y - 3}, {209, y + 3}}};
    Gdiplus::SolidBrush brush(kArrowColor);
    graphics.FillPolygon(&brush, left.data(), 3);
    graphics.FillPolygon(&brush, right.data(), 3);
}
