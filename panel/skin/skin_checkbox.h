#pragma once
// CxSkinCheckbox: a button that toggles its checked state on a click inside
// (before its Click is reported, so the handler reads the new state), with
// setters named after the check box's two image sets.
#include "panel/skin/skin_button.h"

class CxSkinCheckbox : public CxSkinButton, public IxSkinCheckbox {
    DECLARE_DYNAMIC(CxSkinCheckbox)
public:
    CxSkinCheckbox() = default;
    ~CxSkinCheckbox() override = default;

    void SetUncheckNormal(std::u16string path) override { SetNormalSkin(path.c_str()); }
    void SetUncheckDown(std::u16string path) override { SetDownSkin(path.c_str()); }
    void SetUncheckOver(std::u16string path) override { SetOverSkin(path.c_str()); }
    void SetUncheckDisable(std::u16string path) override { SetDisableSkin(path.c_str()); }
    void SetCheckNormal(std::u16string path) override { SetPowerSkin(path.c_str()); }
    void SetCheckDown(std::u16string path) override { SetPowerDownSkin(path.c_str()); }
    void SetCheckOver(std::u16string path) override { SetPowerOverSkin(path.c_str()); }
    void SetCheckDisable(std::u16string path) override { SetPowerDisableSkin(path.c_str()); }

    // A release inside toggles (check box) or checks in the group (radio).
    void SetAutoToggle(BOOL autoToggle) { autoToggle_ = autoToggle; }
    BOOL GetAutoToggle() const { return autoToggle_; }

    void OnLButtonUp(UINT flags, CPoint point) override;

protected:
    BOOL autoToggle_ = TRUE;
};
