/*
 * Applies a button's markup attributes through a name table: ApplyOwnAttribute looks the name up
 * and the matching row hands the converted value to the skin button.
 */
#include "panel/markup/kvl_button.h"

#include "panel/skin/ix_skin_button.h"

// Image values go through SkinPath, the tooltip through Translate. Rows use the button pointer
// unchecked, so the caller must test it.
const KvlAttributeRow<CKvlButton> CKvlButton::kAttributes[] = {
    {u"Image.Normal", [](CKvlButton& e, LPCWSTR v) { e.Control().button->SetNormalSkin(e.SkinPath(v).c_str()); }},
    {u"Image.MouseOver", [](CKvlButton& e, LPCWSTR v) { e.Control().button->SetOverSkin(e.SkinPath(v).c_str()); }},
    // The checked face alone: the checked over, down and disabled faces stay.
    {u"Image.Selected",
     [](CKvlButton& e, LPCWSTR v) { e.Control().button->SetPowerSkin(e.SkinPath(v).c_str(), u"", u"", u""); }},
    {u"Image.Down", [](CKvlButton& e, LPCWSTR v) { e.Control().button->SetDownSkin(e.SkinPath(v).c_str()); }},
    {u"Image.Disable", [](CKvlButton& e, LPCWSTR v) { e.Control().button->SetDisableSkin(e.SkinPath(v).c_str()); }},
    {u"Image.Content", [](CKvlButton& e, LPCWSTR v) { e.Control().button->SetContentSkin(e.SkinPath(v).c_str()); }},
    {u"Tooltip.Check",
     [](CKvlButton& e, LPCWSTR v) { e.Control().button->SetCheckToolTip(e.Translate(v).c_str()); }},
};

IKvlObject* CKvlButton::CreateInstance(const KvlContext& context) {
    return MakeKvlElement<CKvlButton>(context, KvlControlKind::Button);
}

BOOL CKvlButton::ApplyOwnAttribute(LPCWSTR name, LPCWSTR value) {
    // The null test must stay first. FALSE means no button or no such row: "image.down" misses, as
    // case counts.
    return Control().button != nullptr && ApplyKvlAttributeRow(kAttributes, *this, name, value);
}
