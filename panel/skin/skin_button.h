#pragma once
// CxSkinButton: the image button. Its face is chosen by state (normal,
// pointer over, down, disabled; each also in a checked set used while the
// button is selected), with an optional content image (an icon) and a
// caption. Clicks, right clicks, double clicks and the pointer's entry go to
// the button listener of the page handler above it.
//
// The down image is never shown for a press: when both a normal and a down
// image exist, the down image stands in for the normal one at rest (the skins
// rely on it), and a button with a down image but no normal one shows no
// face at rest.
#include <memory>
#include <string>

#include "panel/framework/skin_listeners.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/skin_ctrl.h"

class CxSkinButton : public CxSkinCtrl, public virtual IxSkinButton {
    DECLARE_DYNAMIC(CxSkinButton)
public:
    CxSkinButton() = default;
    ~CxSkinButton() override = default;

    // IxSkinObject: a size of 0 comes from the normal image and the caption.
    BOOL Create() override;
    using CxSkinCtrl::Create;

    // IxSkinButton
    void SetPowerSkin(LPCWSTR normal, LPCWSTR down, LPCWSTR over, LPCWSTR disabled) override;
    void SetContentSkin(LPCWSTR path) override;
    void SetContentDownSkin(LPCWSTR path) override;
    void SetContentOverSkin(LPCWSTR path) override;
    void SetContentDisableSkin(LPCWSTR path) override;
    void SetNormalSkin(LPCWSTR path) override;
    void SetOverSkin(LPCWSTR path) override;
    void SetDisableSkin(LPCWSTR path) override;
    void SetDownSkin(LPCWSTR path) override;
    void SetPowerSkin(LPCWSTR normal) override;
    void SetPowerOverSkin(LPCWSTR path) override;
    void SetStretch(BOOL stretch) override { stretch_ = stretch; }
    BOOL GetCheck() override { return GetState(); }
    void SetCheck(BOOL check, BOOL redraw) override { SetState(check, redraw); }
    BOOL GetState() override { return checked_; }
    void SetState(BOOL check, BOOL redraw) override;
    void SetContentImageAlign(int align) override;
    void SetCheckToolTip(LPCWSTR text) override { checkToolTip_ = text != nullptr ? text : u""; }
    // Checked down and checked disabled alone (the check box's setters).
    void SetPowerDownSkin(LPCWSTR path);
    void SetPowerDisableSkin(LPCWSTR path);

    // The button's listener is found at Create; a control that owns its
    // buttons (the drop list's scroll buttons) listens itself.
    void SetListener(IxSkinButtonListener* listener) { listener_ = listener; }
    // While clear, the next left release reports no click and only arms the
    // button again (the repeat button disarms it while repeating).
    void SetClickArmed(BOOL armed) { clickArmed_ = armed; }
    BOOL IsClickArmed() const { return clickArmed_; }
    std::u16string GetCheckToolTip() const { return checkToolTip_; }
    BOOL IsPointerOver() const { return pointerOver_; }
    BOOL IsPressed() const { return pressed_; }

    // Whether the caption shows whole in the caption rectangle, laid out as
    // Draw lays it out (no line wider or lower than it, no word broken).
    BOOL CaptionFits();

    // Layer operations.
    void Draw(CDC* dc, const RECT* clip) override;
    void OnMouseMove(UINT flags, CPoint point) override;
    void OnMouseOut() override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnLButtonUp(UINT flags, CPoint point) override;
    void OnLButtonDblClk(UINT flags, CPoint point) override;
    void OnRButtonUp(UINT flags, CPoint point) override;

protected:
    using Image = std::unique_ptr<Gdiplus::Bitmap>;
    BOOL ContainsPoint(CPoint point) const;
    void ReportClick();
    // The face and content the current state draws.
    struct Look {
        Gdiplus::Bitmap* face;
        Gdiplus::Bitmap* content;
        Gdiplus::ARGB textColor;
        BOOL dimmed;
    };
    Look ChooseLook();
    // Where the caption goes beside the content image drawn with it, and how.
    RECT CaptionRect(const Gdiplus::Bitmap* content) const;
    Gdiplus::StringFormat CaptionFormat() const;

    std::u16string lastEnteredName_;
    BOOL pointerOver_ = FALSE;
    BOOL pressed_ = FALSE;
    IxSkinButtonListener* listener_ = nullptr;
    Image contentNormal_, contentDown_, contentOver_, contentDisable_;
    Image normal_, down_, disabled_, over_;
    Image checkedNormal_, checkedDown_, checkedOver_, checkedDisabled_;
    int contentAlign_ = 2;
    std::u16string checkToolTip_;
    BOOL clickArmed_ = TRUE;
    BOOL checked_ = FALSE;
    BOOL stretch_ = FALSE;
};
