#include "panel/skin/skin_static.h"

#include <algorithm>
#include <vector>

#include "panel/framework/ihandler.h"
#include "panel/skin/skin_image_slot.h"
#include "panel/skin/skin_image.h"
#include "panel/skin/skin_parse.h"

IMPLEMENT_DYNAMIC(CxSkinStatic, CxSkinCtrl)

BOOL CxSkinStatic::Create() {
    if (!CxSkinCtrl::Create(GetDeclaredRect(), GetParent(), GetControlId())) return FALSE;
    IHandler* handler = FindListenerSource(dynamic_cast<CxSkinObject*>(owner_));
    listener_ = handler;
    std::optional<CSize> measured;
    if (stringFormatFlags_ == kNoWrap && !text_.empty()) measured = MeasureText();
    if (width_ == 0 || height_ == 0) {
        if (contentImage_) {
            const SIZE image = ImageSize(contentImage_.get());
            if (width_ == 0) width_ = image.cx;
            if (height_ == 0) height_ = image.cy;
        } else if (!text_.empty()) {
            if (!measured) measured = MeasureText();
            if (width_ == 0) width_ = measured->cx;
            if (height_ == 0) height_ = measured->cy;
            sizeToText_ = TRUE;
        }
        SetRect(GetDeclaredRect(), FALSE);
    }
    UpdateLayout();
    return TRUE;
}

BOOL CxSkinStatic::SetSkin(LPCWSTR path) {
    LoadImageSlot(contentImage_, path, SlotRule::KeepOnEmptyOrFailure, u"SetSkin: failed to load content image (%s)!");
    return TRUE;
}

BOOL CxSkinStatic::SetWrap(int flags) {
    stringFormatFlags_ = flags;
    return TRUE;
}

void CxSkinStatic::SetBorderLines(LPCWSTR text) {
    const std::vector<std::u16string> pieces = SplitString(text != nullptr ? text : u"", u",");
    if (pieces.size() != 4) return;
    borderLeft_ = ParseSkinInteger(pieces[0]);
    borderTop_ = ParseSkinInteger(pieces[1]);
    borderRight_ = ParseSkinInteger(pieces[2]);
    borderBottom_ = ParseSkinInteger(pieces[3]);
    borderText_ = text;
}

BOOL CxSkinStatic::DrawSavedBackground(CDC* dc) {
    CDC* saved = GetBackgroundCanvas().GetDC();
    if (saved == nullptr || dc == nullptr) return FALSE;
    RECT client{};
    GetClientRect(&client);
    dc->BitBlt(0, 0, client.right, client.bottom, saved, 0, 0, SRCCOPY);
    return TRUE;
}

void CxSkinStatic::SetText(LPCWSTR text) {
    const std::u16string_view wanted = text != nullptr ? text : u"";
    if (wanted != text_) text_ = wanted;
}

BOOL CxSkinStatic::HitTest(CPoint point, int flag) {
    if (flag != 0) return FALSE;
    return CxSkinCtrl::HitTest(point, flag);
}

CxSkinCtrl* CxSkinStatic::Clone() {
    auto* clone = new CxSkinStatic();
    CopyTo(clone);
    return clone;
}

void CxSkinStatic::CopyTo(CxSkinCtrl* target) {
    CxSkinCtrl::CopyTo(target);
    auto* copy = dynamic_cast<CxSkinStatic*>(target);
    if (copy == nullptr) return;
    copy->stringFormatFlags_ = stringFormatFlags_;
    copy->borderColor_ = borderColor_;
    // The border flags come from the text, so a clone gets them by applying it again.
    copy->SetBorderLines(borderText_.c_str());
}

void CxSkinStatic::Draw(CDC* dc, const RECT* clip) {
    DrawBackground(dc, clip);
    Gdiplus::Graphics graphics(dc->GetSafeHdc());
    ApplyTransform(graphics);
    RECT client{};
    GetClientRect(&client);
    const BOOL disabled = !IsEnabled(TRUE);
    if (contentImage_) {
        if (clipPath_) {
            DrawImageFitClipped(graphics, contentImage_.get(), client, GetStretchMode(), transparency_, disabled,
                                clipPath_.get());
        } else {
            DrawImageFit(graphics, contentImage_.get(), client, GetStretchMode(), transparency_, disabled);
        }
    } else if (hasBackColor_) {
        Gdiplus::SolidBrush fill(backColor_);
        graphics.FillRectangle(&fill, 0, 0, client.right, client.bottom);
    }
    if (borderLeft_ || borderTop_ || borderRight_ || borderBottom_) {
        Gdiplus::Pen pen(borderColor_, 1.0f);
        const INT right = client.right - 1;
        const INT bottom = client.bottom - 1;
        if (borderLeft_) graphics.DrawLine(&pen, 0, 0, 0, bottom);
        if (borderTop_) graphics.DrawLine(&pen, 0, 0, right, 0);
        if (borderRight_) graphics.DrawLine(&pen, right, 0, right, bottom);
        if (borderBottom_) graphics.DrawLine(&pen, 0, bottom, right, bottom);
    }
    if (!text_.empty()) {
        std::unique_ptr<Gdiplus::Font> font(CreateSkinFont(fontFamily_.c_str(), fontSize_, fontStyle_, Gdiplus::UnitPoint));
        Gdiplus::SolidBrush brush(disabled ? disabledForeColor_ : foreColor_);
        const Gdiplus::StringFormat format = TextFormat();
        // Unwrapped text never gets a box smaller than itself.
        SIZE box{client.right, client.bottom};
        const SIZE* size = nullptr;
        if (stringFormatFlags_ == kNoWrap) {
            const CSize measured = MeasureTextOn(dc->GetSafeHdc(), font.get());
            if (measured.cx > box.cx || measured.cy > box.cy) {
                box = SIZE{std::max(box.cx, measured.cx), std::max(box.cy, measured.cy)};
                size = &box;
            }
        }
        DrawTextImage(graphics, text_.c_str(), client, font.get(), &brush, &format, size);
    }
    ResetTransform(graphics);
}

Gdiplus::StringFormat CxSkinStatic::TextFormat() const {
    Gdiplus::StringFormat format(stringFormatFlags_);
    format.SetAlignment(static_cast<Gdiplus::StringAlignment>(textAlign_));
    format.SetLineAlignment(static_cast<Gdiplus::StringAlignment>(textVAlign_));
    return format;
}

BOOL CxSkinStatic::TextFitsClient() {
    RECT client{};
    GetClientRect(&client);
    return TextShowsWhole(TextFormat(), SIZE{client.right, client.bottom});
}

BOOL CxSkinStatic::InsideClient(CPoint point) {
    RECT client{};
    GetClientRect(&client);
    return CRect(client).PtInRect(point);
}

void CxSkinStatic::OnLButtonDown(UINT flags, CPoint point) {
    if (pickColorEnabled_ && InsideClient(point)) {
        SetCapture();
        HCURSOR pick = LoadCursorW(nullptr, MAKEINTRESOURCEW(kPickCursorResource));
        ::SetCursor(pick != nullptr ? pick : LoadCursorW(nullptr, IDC_CROSS));
        picking_ = TRUE;
    }
    CxSkinCtrl::OnLButtonDown(flags, point);
}

namespace {

// The screen pixel at a point: a 2 x 2 copy from (x - 1, y - 1), pixel (1, 1).
COLORREF ReadScreenPixel(POINT at) {
    HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 2, 2);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, 2, 2, screen, at.x - 1, at.y - 1, SRCCOPY | CAPTUREBLT);
    const COLORREF color = GetPixel(memory, 1, 1);
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    DeleteDC(screen);
    return color;
}

}  // namespace

void CxSkinStatic::OnMouseMove(UINT flags, CPoint point) {
    if (pickColorEnabled_ && picking_) {
        POINT cursor{};
        GetCursorPos(&cursor);
        const COLORREF color = ReadScreenPixel(cursor);
        if (listener_ != nullptr) listener_->ColorPicked(name_.c_str(), color);
    }
    CLayerWnd::OnMouseMove(flags, point);
}

void CxSkinStatic::OnLButtonUp(UINT flags, CPoint point) {
    if (pickColorEnabled_ && picking_) {
        ReleaseCapture();
        picking_ = FALSE;
        if (listener_ != nullptr) listener_->PickEnded(name_.c_str(), 0);
    }
    CLayerWnd::OnLButtonUp(flags, point);
}
