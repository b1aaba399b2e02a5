/*
 * Moves the check within a radio group when one of its members is clicked. No member list is kept:
 * each change walks the layers under the handler's layer afresh, comparing group names. A radio
 * that IgnoresClicks turns away passes neither press nor release to the base button.
 */
#include "panel/skin/skin_radio_button.h"

#include <vector>

#include "panel/skin/skin_panel.h"

IMPLEMENT_DYNAMIC(CxSkinRadioButton, CxSkinCheckbox)

// Out of line: inlined into a caller with a literal, GCC 12 reports the
// string's copy as overlapping itself.
void CxSkinRadioButton::SetGroupName(LPCWSTR name) {
    if (name == nullptr) {
        groupName_.clear();
    } else {
        groupName_ = name;
    }
}

namespace {

void CollectRadios(CLayerWnd* container, const std::u16string& group, std::vector<CxSkinRadioButton*>& out) {
    for (CLayerWnd* child = container->GetFirstChild(); child != nullptr; child = container->GetNextChild(child)) {
        if (auto* radio = dynamic_cast<CxSkinRadioButton*>(child)) {
            if (radio->GetGroupName() == group) out.push_back(radio);
        } else if (dynamic_cast<CxSkinPanel*>(child) != nullptr) {
            // Only panels are searched further; a radio inside another kind of layer is not found.
            CollectRadios(child, group, out);
        }
    }
}

}  // namespace

BOOL CxSkinRadioButton::IgnoresClicks() { return !clickArmed_ || (!repeatClick_ && GetCheck()); }

void CxSkinRadioButton::OnLButtonDown(UINT flags, CPoint point) {
    if (IgnoresClicks()) return;
    CxSkinButton::OnLButtonDown(flags, point);
}

void CxSkinRadioButton::OnLButtonUp(UINT flags, CPoint point) {
    if (IgnoresClicks()) return;
    // The group is settled before the base gets the release, so a Click handler already sees the
    // new checks.
    if (ContainsPoint(point) && autoToggle_ && !GetCheck()) CheckInGroup(TRUE);
    CxSkinButton::OnLButtonUp(flags, point);
}

void CxSkinRadioButton::CheckInGroup(BOOL redraw) {
    CLayerWnd* scope = FindHandlerLayer(this);
    if (scope == nullptr) return;
    std::vector<CxSkinRadioButton*> group;
    CollectRadios(scope, groupName_, group);
    for (CxSkinRadioButton* radio : group) radio->SetCheck(radio->GetName() == name_, redraw);
}
