#pragma once
// CxSkinStatic: label and picture. It draws a content image fitted by the
// stretch mode (or a background colour), up to four one-pixel border lines
// and its text. It can be cloned (a handler copies a template static per row
// of a list), and as an eyedropper it reports the screen colour under the
// pointer while the left button is held on it.
//
// It refuses the window-drag hit test, so a press on a static that is not an
// eyedropper drags the window.
#include <memory>
#include <string>

#include "panel/framework/skin_listeners.h"
#include "panel/skin/ix_skin_static.h"
#include "panel/skin/skin_ctrl.h"

class CxSkinStatic : public CxSkinCtrl, public virtual IxSkinStatic {
    DECLARE_DYNAMIC(CxSkinStatic)
public:
    CxSkinStatic() = default;
    ~CxSkinStatic() override = default;

    static constexpr int kNoWrap = 0x1000;

    // IxSkinObject: the layer, the listener, the measured text; a missing
    // width or height comes from the content image or the text.
    BOOL Create() override;
    using CxSkinCtrl::Create;

    // IxSkinStatic
    BOOL SetSkin(LPCWSTR path) override;
    BOOL SetWrap(int flags) override;

    void SetBorderColor(Gdiplus::ARGB color) { borderColor_ = color; }
    // Four comma-separated integers (left, top, right, bottom; non-zero draws
    // that edge); any other number of pieces changes nothing.
    void SetBorderLines(LPCWSTR text);
    // Copies the saved background to the DC; false when there is none.
    BOOL DrawSavedBackground(CDC* dc);
    // Written by the markup element ("PickColorControl").
    void SetPickColorEnabled(BOOL enabled) { pickColorEnabled_ = enabled; }

    // Stores the text only when it differs (no redraw).
    void SetText(LPCWSTR text) override;
    // No whenever the flag is set (the window-drag test).
    BOOL HitTest(CPoint point, int flag) override;
    CxSkinCtrl* Clone() override;
    // The base copy plus wrap flags, border colour and borders (the border
    // text is applied again, so the clone draws them); not the content image.
    void CopyTo(CxSkinCtrl* target) override;

    void Draw(CDC* dc, const RECT* clip) override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnMouseMove(UINT flags, CPoint point) override;
    void OnLButtonUp(UINT flags, CPoint point) override;

    // Whether the text shows whole in the control, laid out as Draw lays it
    // out (no line wider or lower than the control, no word broken).
    BOOL TextFitsClient();

    int GetWrap() const { return stringFormatFlags_; }
    Gdiplus::ARGB GetBorderColor() const { return borderColor_; }
    std::u16string GetBorderText() const { return borderText_; }
    RECT GetBorders() const { return RECT{borderLeft_, borderTop_, borderRight_, borderBottom_}; }
    BOOL IsPicking() const { return picking_; }
    const Gdiplus::Bitmap* GetContentImage() const { return contentImage_.get(); }

    // The program's eyedropper cursor resource.
    static constexpr WORD kPickCursorResource = 129;

private:
    BOOL InsideClient(CPoint point);
    Gdiplus::StringFormat TextFormat() const;
    std::unique_ptr<Gdiplus::Bitmap> contentImage_;
    int stringFormatFlags_ = kNoWrap;
    Gdiplus::ARGB borderColor_ = 0xFFFFFFFF;
    std::u16string borderText_;
    int borderLeft_ = 0;
    int borderTop_ = 0;
    int borderRight_ = 0;
    int borderBottom_ = 0;
    BOOL pickColorEnabled_ = FALSE;
    IxSkinStaticListener* listener_ = nullptr;
    BOOL picking_ = FALSE;
};
