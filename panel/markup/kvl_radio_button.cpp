/*
 * Adds the group name and the repeat-click flag to the check box's attributes; the base class is
 * asked first, so a name it takes never reaches this table.
 */
#include "panel/markup/kvl_radio_button.h"

#include "panel/skin/ix_skin_button.h"

const KvlAttributeRow<CKvlRadioButton> CKvlRadioButton::kAttributes[] = {
    {u"GroupName", [](CKvlRadioButton& e, LPCWSTR v) { e.Control().radio->SetGroupName(v); }},
    {u"RepeatClick",
     [](CKvlRadioButton& e, LPCWSTR v) { e.Control().fields->SetRepeatClick(IsKvlWord(v, u"True")); }},
};

IKvlObject* CKvlRadioButton::CreateInstance(const KvlContext& context) {
    return MakeKvlElement<CKvlRadioButton>(context, KvlControlKind::RadioButton);
}

BOOL CKvlRadioButton::ApplyOwnAttribute(LPCWSTR name, LPCWSTR value) {
    if (CKvlCheckbox::ApplyOwnAttribute(name, value)) return TRUE;
    // The radio pointer is tested first because the "GroupName" row dereferences it.
    return Control().radio != nullptr && ApplyKvlAttributeRow(kAttributes, *this, name, value);
}
