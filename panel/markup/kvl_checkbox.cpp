#include "panel/markup/kvl_checkbox.h"

#include "panel/skin/ix_skin_button.h"

const KvlAttributeRow<CKvlCheckbox> CKvlCheckbox::kAttributes[] = {
    {u"Image.Uncheck.Normal",
     [](CKvlCheckbox& e, LPCWSTR v) { e.Control().checkbox->SetUncheckNormal(e.SkinPath(v)); }},
    {u"Image.Uncheck.MouseOver",
     [](CKvlCheckbox& e, LPCWSTR v) { e.Control().checkbox->SetUncheckOver(e.SkinPath(v)); }},
    {u"Image.Check.Normal", [](CKvlCheckbox& e, LPCWSTR v) { e.Control().checkbox->SetCheckNormal(e.SkinPath(v)); }},
    {u"Image.Check.MouseOver",
     [](CKvlCheckbox& e, LPCWSTR v) { e.Control().checkbox->SetCheckOver(e.SkinPath(v)); }},
};

IKvlObject* CKvlCheckbox::CreateInstance(const KvlContext& context) {
    return MakeKvlElement<CKvlCheckbox>(context, KvlControlKind::CheckBox);
}

BOOL CKvlCheckbox::ApplyOwnAttribute(LPCWSTR name, LPCWSTR value) {
    if (CKvlButton::ApplyOwnAttribute(name, value)) return TRUE;
    return Control().checkbox != nullptr && ApplyKvlAttributeRow(kAttributes, *this, name, value);
}
