#include "panel/skin/skin_button.h"

#include <algorithm>

#include "panel/framework/ihandler.h"
#include "panel/framework/wide_format.h"
#include "panel/skin/skin_exception.h"
#include "panel/skin/skin_image_slot.h"
#include "panel/skin/skin_image.h"
#include "panel/skin/skin_drawing.h"

IMPLEMENT_DYNAMIC(CxSkinButton, CxSkinCtrl)

namespace {

constexpr int kCaptionPadX = 6;
constexpr int kCaptionPadY = 4;

}  // namespace

BOOL CxSkinButton::Create() {
    if (width_ == 0 || height_ == 0) {
        const SIZE image = ImageSize(normal_.get());
        if (normal_) {
            width_ = image.cx;
            height_ = image.cy;
        }
        if (!text_.empty()) {
            const CSize caption = MeasureText();
            if (normal_ && (image.cx != 0 || image.cy != 0)) {
                width_ = std::max<int>(width_, caption.cx + kCaptionPadX);
                height_ = std::max<int>(height_, caption.cy + kCaptionPadY);
            } else {
                width_ = caption.cx + kCaptionPadX;
                height_ = caption.cy + kCaptionPadY;
            }
        }
    }
    if (!CxSkinCtrl::Create()) return FALSE;
    IHandler* handler = FindListenerSource(dynamic_cast<CxSkinObject*>(owner_));
    listener_ = handler;
    return TRUE;
}

void CxSkinButton::SetPowerSkin(LPCWSTR normal, LPCWSTR down, LPCWSTR over, LPCWSTR disabled) {
    LoadImageSlot(checkedNormal_, normal, SlotRule::KeepOnEmptyOrFailure, u"SetPowerSkin: failed to load power skin (%s)!");
    LoadImageSlot(checkedDown_, down, SlotRule::KeepOnEmptyOrFailure, u"SetPowerSkin: failed to load down image (%s)!");
    LoadImageSlot(checkedOver_, over, SlotRule::KeepOnEmptyOrFailure, u"SetPowerSkin: failed to load over image (%s)!");
    LoadImageSlot(checkedDisabled_, disabled, SlotRule::KeepOnEmptyOrFailure,
                  u"SetPowerSkin: failed to load disabled image (%s)!");
}

void CxSkinButton::SetPowerSkin(LPCWSTR normal) {
    LoadImageSlot(checkedNormal_, normal, SlotRule::KeepOnEmptyOrFailure, u"SetPowerSkin: failed to load power skin (%s)!");
}

void CxSkinButton::SetPowerOverSkin(LPCWSTR path) {
    LoadImageSlot(checkedOver_, path, SlotRule::KeepOnEmptyOrFailure, u"SetPowerSkin: failed to load over image (%s)!");
}

void CxSkinButton::SetPowerDownSkin(LPCWSTR path) {
    LoadImageSlot(checkedDown_, path, SlotRule::KeepOnEmptyOrFailure, u"SetPowerSkin: failed to load down image (%s)!");
}

void CxSkinButton::SetPowerDisableSkin(LPCWSTR path) {
    LoadImageSlot(checkedDisabled_, path, SlotRule::KeepOnEmptyOrFailure,
                  u"SetPowerSkin: failed to load disabled image (%s)!");
}

void CxSkinButton::SetContentSkin(LPCWSTR path) {
    LoadImageSlot(contentNormal_, path, SlotRule::KeepOnEmptyOrFailure,
                  u"SetContentSkin: failed to load content skin (%s)!");
}

void CxSkinButton::SetContentDownSkin(LPCWSTR path) {
    LoadImageSlot(contentDown_, path, SlotRule::KeepOnEmptyOrFailure,
                  u"SetContentDownSkin: failed to load content down skin (%s)!");
}

void CxSkinButton::SetContentOverSkin(LPCWSTR path) {
    LoadImageSlot(contentOver_, path, SlotRule::KeepOnEmptyOrFailure,
                  u"SetContentOverSkin: failed to load content over skin (%s)!");
}

void CxSkinButton::SetContentDisableSkin(LPCWSTR path) {
    LoadImageSlot(contentDisable_, path, SlotRule::KeepOnEmptyOrFailure,
                  u"SetContentDisableSkin: failed to load content disable skin (%s)!");
}

void CxSkinButton::SetNormalSkin(LPCWSTR path) {
    LoadImageSlot(normal_, path, SlotRule::ClearFirst, u"SetNormalSkin: failed to load normal skin (%s)!");
}

void CxSkinButton::SetOverSkin(LPCWSTR path) {
    LoadImageSlot(over_, path, SlotRule::ClearFirst, u"SetSkin: failed to load over image (%s)!");
}

void CxSkinButton::SetDisableSkin(LPCWSTR path) {
    LoadImageSlot(disabled_, path, SlotRule::ClearFirst, u"SetSkin: failed to load disabled image (%s)!");
}

void CxSkinButton::SetDownSkin(LPCWSTR path) {
    LoadImageSlot(down_, path, SlotRule::ClearFirst, u"SetSkin: failed to load down image (%s)!");
}

void CxSkinButton::SetState(BOOL check, BOOL redraw) {
    const BOOL checked = check ? TRUE : FALSE;
    if (checked == checked_) return;
    checked_ = checked;
    if (redraw) Redraw(FALSE);
    if (!toolTipText_.empty() && !checkToolTip_.empty()) {
        UpdateToolTipText(checked_ ? checkToolTip_.c_str() : toolTipText_.c_str());
    }
}

void CxSkinButton::SetContentImageAlign(int align) {
    if (static_cast<unsigned>(align) > 2) {
        throw new CxSkinControlsException(
            FormatWideString(u"SetContentImageAlign: nAlign is invalid (nAlign=%d)!", align).c_str());
    }
    contentAlign_ = align;
}

CxSkinButton::Look CxSkinButton::ChooseLook() {
    Gdiplus::Bitmap* atRest = checked_ && checkedNormal_ ? checkedNormal_.get() : normal_.get();
    Look look{atRest, contentNormal_.get(), foreColor_, FALSE};
    if (IsEnabled(TRUE)) {
        if (pointerOver_) {
            Gdiplus::Bitmap* over = checked_ && checkedOver_ ? checkedOver_.get() : over_.get();
            look.face = over != nullptr ? over : atRest;
            if (contentOver_) look.content = contentOver_.get();
        }
    } else {
        Gdiplus::Bitmap* own = checked_ ? checkedDisabled_.get() : disabled_.get();
        look.face = own != nullptr ? own : atRest;
        if (contentDisable_) look.content = contentDisable_.get();
        look.textColor = disabledForeColor_;
        look.dimmed = own == nullptr;
    }
    if (look.face != nullptr && look.face == normal_.get() && down_) look.face = down_.get();
    return look;
}

void CxSkinButton::Draw(CDC* dc, const RECT* clip) {
    DrawBackground(dc, clip);
    Gdiplus::Graphics graphics(dc->GetSafeHdc());
    ApplyTransform(graphics);
    const Look look = ChooseLook();
    const RECT face{0, 0, width_, height_};
    if (look.face != nullptr) {
        DrawSkinImage(graphics, look.face, face, transparency_, look.dimmed, stretch_, skin::kSliceWidth, skin::kSliceWidth);
    }
    if (look.content != nullptr) {
        const SIZE size = ImageSize(look.content);
        const int x = contentAlign_ == 1 ? 3 : (width_ - size.cx) / 2;
        const int y = (height_ - size.cy + 1) / 2;
        graphics.DrawImage(look.content, x, y, static_cast<INT>(size.cx), static_cast<INT>(size.cy));
    }
    if (!text_.empty()) {
        std::unique_ptr<Gdiplus::Font> font(CreateSkinFont(fontFamily_.c_str(), fontSize_, fontStyle_, Gdiplus::UnitPoint));
        Gdiplus::SolidBrush brush(look.textColor);
        const Gdiplus::StringFormat format = CaptionFormat();
        DrawTextImage(graphics, text_.c_str(), CaptionRect(look.content), font.get(), &brush, &format, nullptr);
    }
    ResetTransform(graphics);
}

RECT CxSkinButton::CaptionRect(const Gdiplus::Bitmap* content) const {
    RECT caption{2, 0, width_ - 2, height_};
    if (content != nullptr && contentAlign_ == 1) caption.left += ImageSize(content).cx + 5;
    return caption;
}

Gdiplus::StringFormat CxSkinButton::CaptionFormat() const {
    Gdiplus::StringFormat format;
    format.SetAlignment(static_cast<Gdiplus::StringAlignment>(textAlign_));
    format.SetLineAlignment(static_cast<Gdiplus::StringAlignment>(textVAlign_));
    return format;
}

BOOL CxSkinButton::CaptionFits() {
    const RECT caption = CaptionRect(ChooseLook().content);
    return TextShowsWhole(CaptionFormat(), SIZE{caption.right - caption.left, caption.bottom - caption.top});
}

BOOL CxSkinButton::ContainsPoint(CPoint point) const {
    return point.x >= 0 && point.y >= 0 && point.x < width_ && point.y < height_;
}

void CxSkinButton::OnMouseMove(UINT flags, CPoint point) {
    const BOOL enabled = IsEnabled(TRUE);
    if (enabled) SetHandCursor(TRUE);
    if (enabled && ContainsPoint(point) && listener_ != nullptr && lastEnteredName_ != name_) {
        lastEnteredName_ = name_;
        listener_->MouseEnter(name_.c_str());
    }
    // A captured button dragged outside stays lit until the release.
    if (!pointerOver_) {
        pointerOver_ = TRUE;
        Redraw(FALSE);
    }
    CLayerWnd::OnMouseMove(flags, point);
}

void CxSkinButton::OnMouseOut() {
    if (pointerOver_ || pressed_) {
        pointerOver_ = FALSE;
        pressed_ = FALSE;
        lastEnteredName_.clear();
        Redraw(FALSE);
    }
    SetHandCursor(FALSE);
    CLayerWnd::OnMouseOut();
}

void CxSkinButton::OnLButtonDown(UINT flags, CPoint point) {
    CxSkinCtrl::OnLButtonDown(flags, point);
    pressed_ = TRUE;
}

void CxSkinButton::ReportClick() {
    if (listener_ != nullptr && IsEnabled(TRUE)) listener_->Click(name_.c_str());
}

void CxSkinButton::OnLButtonUp(UINT flags, CPoint point) {
    pressed_ = FALSE;
    pointerOver_ = FALSE;
    Redraw(FALSE);
    CLayerWnd::OnLButtonUp(flags, point);
    if (!clickArmed_) {
        clickArmed_ = TRUE;
        return;
    }
    if (ContainsPoint(point)) ReportClick();
}

void CxSkinButton::OnLButtonDblClk(UINT, CPoint point) {
    if (ContainsPoint(point) && IsEnabled(TRUE) && listener_ != nullptr) listener_->DoubleClick(name_.c_str());
}

void CxSkinButton::OnRButtonUp(UINT flags, CPoint point) {
    if (ContainsPoint(point) && IsEnabled(TRUE) && listener_ != nullptr) listener_->RightClick(name_.c_str());
    pressed_ = FALSE;
    CLayerWnd::OnRButtonUp(flags, point);
}
