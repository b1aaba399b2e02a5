#pragma once
// CxSkinRadioButton: one member of a group (by group name) of which one is
// checked. A click on an unchecked member checks it and unchecks the others,
// then reports the click; the checked member ignores presses and clicks
// unless RepeatClick is set. With auto-toggle cleared the click is reported
// without checking, so the handler alone decides.
#include <string>

#include "panel/skin/skin_checkbox.h"

class CxSkinRadioButton : public CxSkinCheckbox, public IxSkinRadioButton {
    DECLARE_DYNAMIC(CxSkinRadioButton)
public:
    CxSkinRadioButton() = default;
    ~CxSkinRadioButton() override = default;

    void SetGroupName(LPCWSTR name) override;
    std::u16string GetGroupName() override { return groupName_; }
    // Markup "RepeatClick" exactly "True".
    void SetRepeatClick(BOOL repeatClick) { repeatClick_ = repeatClick; }
    BOOL GetRepeatClick() const { return repeatClick_; }

    // Under the layer of the nearest skin object with a handler, and in the
    // scrolling panels below it: the radios of this group named like this one
    // are checked, the others unchecked. Nothing without such a layer.
    void CheckInGroup(BOOL redraw);

    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnLButtonUp(UINT flags, CPoint point) override;

private:
    BOOL IgnoresClicks();
    std::u16string groupName_;
    BOOL repeatClick_ = FALSE;
};
