#include "panel/skin/skin_checkbox.h"

IMPLEMENT_DYNAMIC(CxSkinCheckbox, CxSkinButton)

void CxSkinCheckbox::OnLButtonUp(UINT flags, CPoint point) {
    // Toggle first, so the handler's Click reads the new state.
    if (ContainsPoint(point) && autoToggle_) SetCheck(!GetCheck(), TRUE);
    CxSkinButton::OnLButtonUp(flags, point);
}
