#pragma once
// CxSkinCtrl: the base of every skin control. It is at once a layer in the
// window's layer tree, a skin object that markup builds, and the generic
// control interface (IxSkinCtrl, inherited virtually so that every control
// interface can extend it). It keeps what all controls share: name, tag,
// text, font, colours, geometry, rotation, scale and shear, transparency, a
// clip wedge, a cursor, a tooltip and the pixels saved under the control.
#include <memory>
#include <optional>
#include <string>

#include "panel/skin/ix_skin_ctrl.h"
#include "panel/skin/layer_wnd.h"
#include "panel/skin/mem_canvas.h"
#include "panel/skin/skin_object.h"
#include "platform/ui/gdiplus.h"

class CxSkinDialog;

class CxSkinCtrl : public CLayerWnd, public CxSkinObject, public virtual IxSkinCtrl {
    DECLARE_DYNAMIC(CxSkinCtrl)
public:
    CxSkinCtrl();
    // Frees the clip path and transform, removes the control's tooltip
    // entries, releases the saved pixels and a loaded cursor, and clears the
    // root's focus and capture pointers that name it.
    ~CxSkinCtrl() override;

    // IxSkinObject
    // The layer from (left, top, left + width, top + height) under the
    // owner's layer, then UpdateLayout. Controls extend it (size defaults,
    // listener lookup).
    BOOL Create() override;
    std::u16string GetTypeName() const override;
    void SetId(int id) override;

    // IxSkinCtrl (and the layer operations of the same names)
    BOOL Create(const RECT& rect, CLayerWnd* parent, int id) override;
    void Draw(CDC* dc, const RECT* clip) override;
    void SaveBackground(CDC* dc) override;
    BOOL IsContainer() override;
    void Redraw(BOOL full) override;
    void UpdateLayout() override;
    void SetRotateAngle(double degrees, BOOL redraw) override;
    void SetScale(double x, double y, BOOL redraw) override;
    void SetName(LPCWSTR name) override;
    std::u16string GetName() const override;
    // The name compared in place (a search of a tree asks every control).
    bool HasName(std::u16string_view name) const;
    void SetLeft(int left) override;
    void SetTop(int top) override;
    void SetWidth(int width) override;
    void SetHeight(int height) override;
    void SetText(LPCWSTR text) override;
    void SetBackColor(Gdiplus::ARGB color) override;
    void SetForeColor(Gdiplus::ARGB color) override;
    void SetDisableForeColor(Gdiplus::ARGB color) override;
    void SetFontSize(int size) override;
    void SetFontStyle(int style) override;
    void SetFontFamily(LPCWSTR face) override;
    void SetTag(LPCWSTR tag) override;
    std::u16string GetTag() const override;
    void SetToolTip(LPCWSTR text) override;
    void SetTransparency(int percent) override;
    void SetTextAlign(int align) override;
    void SetTextVAlign(int align) override;
    void SetScaleX(double scale) override;
    void SetScaleY(double scale) override;
    void SetCursor(LPCWSTR name, BOOL system) override;
    void SetFreeze(BOOL freeze) override;
    void EnableWindow(BOOL enable, BOOL redraw) override;
    void SetClipAngle(int degrees, BOOL redraw) override;

    // Layer operations.
    void GetBoundsRect(LPRECT rect) override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnRButtonDown(UINT flags, CPoint point) override;
    BOOL HitTest(CPoint point, int flag) override;

    // 34-38.
    virtual CxSkinCtrl* Clone();
    // Creates target at this control's rectangle under the same parent (id
    // 1) and copies text, colours, font (size truncated), alignment and size.
    virtual void CopyTo(CxSkinCtrl* target);
    virtual void DrawBackground(CDC* dc, const RECT* clip);
    virtual void SetHandCursor(BOOL show);

    // A GDI+ font of the face, else of the generic sans-serif family.
    static Gdiplus::Font* CreateSkinFont(LPCWSTR face, double size, int style, Gdiplus::Unit unit);
    void ApplyTransform(Gdiplus::Graphics& graphics);
    void ResetTransform(Gdiplus::Graphics& graphics);
    void UpdateTransformBounds(BOOL redraw);
    BOOL IsTransformed() const;
    // (0, 0) without text; else (5 + width, height) in the control's font.
    CSize MeasureText();
    // The same size for a redraw, measured on the DC it draws on with the
    // font it made (opening the owner window's DC and making the font again
    // only cost). A text measured before in the same font at the same
    // resolution is not measured again: a static measures its text on every
    // redraw. Redraws alone call it (they run one at a time).
    CSize MeasureTextOn(HDC hdc, const Gdiplus::Font* font);
    // Whether the text, in the control's font, laid out with format in a
    // box of size, shows whole (SkinTextShowsWhole); true without text.
    BOOL TextShowsWhole(const Gdiplus::StringFormat& format, SIZE size) { return TextShowsWhole(text_, format, size); }
    // The same for another text the control shows (a combo's label).
    BOOL TextShowsWhole(const std::u16string& text, const Gdiplus::StringFormat& format, SIZE size);
    void AutoSizeToText();
    // Replaces the text of this control's entry in its dialog's tooltip.
    void UpdateToolTipText(LPCWSTR text);
    // The skinned dialog this control is drawn in, or null.
    CxSkinDialog* GetSkinDialog();

    std::u16string GetText() const { return text_; }
    std::u16string GetToolTipText() const { return toolTipText_; }
    std::u16string GetToolTipKey() const { return toolTipKey_; }
    void SetToolTipKey(LPCWSTR key) { toolTipKey_ = key != nullptr ? key : u""; }
    BOOL GetTranslateText() const { return translateText_; }
    void SetTranslateText(BOOL translate) { translateText_ = translate; }
    BOOL GetSizeToText() const { return sizeToText_; }
    void SetSizeToText(BOOL sizeToText) { sizeToText_ = sizeToText; }
    BOOL HasBackColor() const { return hasBackColor_; }
    void ClearBackColor() { hasBackColor_ = FALSE; }
    Gdiplus::ARGB GetBackColor() const { return backColor_; }
    Gdiplus::ARGB GetForeColor() const { return foreColor_; }
    Gdiplus::ARGB GetDisableForeColor() const { return disabledForeColor_; }
    double GetFontSize() const { return fontSize_; }
    std::u16string GetFontFamily() const { return fontFamily_; }
    int GetFontStyle() const { return fontStyle_; }
    int GetTextAlign() const { return textAlign_; }
    int GetTextVAlign() const { return textVAlign_; }
    int GetTransparency() const { return transparency_; }
    BOOL IsFrozen() const { return frozen_; }
    double GetRotateAngle() const { return rotation_; }
    double GetScaleX() const { return scaleX_; }
    double GetScaleY() const { return scaleY_; }
    void SetShear(double x, double y) { shearX_ = x; shearY_ = y; }
    double GetShearX() const { return shearX_; }
    double GetShearY() const { return shearY_; }
    // Fractions of the width and height the transform turns about (markup "TransformOrigin").
    void SetTransformOrigin(double x, double y) { pivotX_ = x; pivotY_ = y; }
    double GetPivotX() const { return pivotX_; }
    double GetPivotY() const { return pivotY_; }
    int GetClipAngle() const { return clipAngle_; }
    Gdiplus::GraphicsPath* GetClipPath() const { return clipPath_.get(); }
    CRect GetDeclaredRect() const { return CRect(left_, top_, left_ + width_, top_ + height_); }
    int GetDeclaredWidth() const { return width_; }
    int GetDeclaredHeight() const { return height_; }
    HCURSOR GetControlCursor() const { return cursor_; }
    BOOL IsHandCursorShown() const { return handCursorShown_; }
    CMemCanvas& GetBackgroundCanvas() { return backgroundCanvas_; }

    // The face every new control starts with: "Tahoma", or the registry's
    // substitute for "MS Shell Dlg 2"; read once per process.
    static std::u16string DefaultFontFace();

protected:
    std::u16string name_;
    int left_ = 0;
    int top_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::unique_ptr<Gdiplus::Matrix> transform_;
    double rotation_ = 0;
    double scaleX_ = 1.0;
    double scaleY_ = 1.0;
    double shearX_ = 0;
    double shearY_ = 0;
    double pivotX_ = 0.5;
    double pivotY_ = 0.5;
    int transparency_ = 0;
    std::unique_ptr<Gdiplus::GraphicsPath> clipPath_;
    int clipAngle_ = 361;
    HCURSOR cursor_ = nullptr;
    BOOL handCursorShown_ = FALSE;
    std::u16string toolTipText_;
    std::u16string tag_;
    std::u16string text_;
    BOOL frozen_ = FALSE;
    BOOL hasBackColor_ = FALSE;
    Gdiplus::ARGB backColor_ = 0xFF000000;
    Gdiplus::ARGB foreColor_ = 0xFFD3D3D3;
    Gdiplus::ARGB disabledForeColor_ = 0xFF808080;
    double fontSize_ = 10.0;
    std::u16string fontFamily_;
    int fontStyle_ = 0;
    int textAlign_ = 1;
    int textVAlign_ = 1;
    CMemCanvas backgroundCanvas_;
    BOOL translateText_ = TRUE;  // a language change may replace the text
    BOOL sizeToText_ = FALSE;
    std::u16string toolTipKey_;  // the language key the tooltip came from

    // The last size MeasureTextOn measured and everything it came from.
    struct MeasuredText {
        std::u16string text;
        std::u16string fontFamily;
        double fontSize = 0;
        int fontStyle = 0;
        Gdiplus::REAL dpi = 0;
        CSize size;
    };
    std::optional<MeasuredText> measuredText_;

private:
    // measure (graphics, font) on the owner window's DC (the screen's without
    // one) in a font made from the control's face, size and style.
    template <typename Measure>
    auto MeasureInFont(Measure measure);
};
