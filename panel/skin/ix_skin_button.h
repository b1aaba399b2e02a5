#pragma once
// The button family's interfaces: how markup elements and page handlers set
// a button's, check box's or radio button's images and read its state.
#include <string>

#include "panel/skin/ix_skin_ctrl.h"

class IxSkinButton : public virtual IxSkinCtrl {
public:
    // The checked set in this order: normal, down, over, disabled. An empty
    // path keeps that image; a failed load throws after the earlier ones are set.
    virtual void SetPowerSkin(LPCWSTR normal, LPCWSTR down, LPCWSTR over, LPCWSTR disabled) = 0;
    // Content images (an icon on the face); an empty path keeps the image.
    virtual void SetContentSkin(LPCWSTR path) = 0;
    virtual void SetContentDownSkin(LPCWSTR path) = 0;
    virtual void SetContentOverSkin(LPCWSTR path) = 0;
    virtual void SetContentDisableSkin(LPCWSTR path) = 0;
    // Unchecked faces: the old image goes first, so an empty path clears it.
    virtual void SetNormalSkin(LPCWSTR path) = 0;
    virtual void SetOverSkin(LPCWSTR path) = 0;
    virtual void SetDisableSkin(LPCWSTR path) = 0;
    virtual void SetDownSkin(LPCWSTR path) = 0;
    // Checked normal and checked over alone; an empty path keeps the image.
    virtual void SetPowerSkin(LPCWSTR normal) = 0;
    virtual void SetPowerOverSkin(LPCWSTR path) = 0;
    // Draw the face in three slices (15 pixels left and right).
    virtual void SetStretch(BOOL stretch) = 0;
    virtual BOOL GetCheck() = 0;
    virtual void SetCheck(BOOL check, BOOL redraw) = 0;
    virtual BOOL GetState() = 0;
    virtual void SetState(BOOL check, BOOL redraw) = 0;
    // 0..2 (1 left, otherwise centred); anything else throws.
    virtual void SetContentImageAlign(int align) = 0;
    // The tooltip shown while checked (markup "Tooltip.Check").
    virtual void SetCheckToolTip(LPCWSTR text) = 0;

protected:
    ~IxSkinButton() = default;
};

// The check box's names for the button's image setters.
class IxSkinCheckbox {
public:
    virtual void SetUncheckNormal(std::u16string path) = 0;
    virtual void SetUncheckDown(std::u16string path) = 0;
    virtual void SetUncheckOver(std::u16string path) = 0;
    virtual void SetUncheckDisable(std::u16string path) = 0;
    virtual void SetCheckNormal(std::u16string path) = 0;
    virtual void SetCheckDown(std::u16string path) = 0;
    virtual void SetCheckOver(std::u16string path) = 0;
    virtual void SetCheckDisable(std::u16string path) = 0;

protected:
    ~IxSkinCheckbox() = default;
};

class IxSkinRadioButton {
public:
    virtual void SetGroupName(LPCWSTR name) = 0;
    virtual std::u16string GetGroupName() = 0;

protected:
    ~IxSkinRadioButton() = default;
};
