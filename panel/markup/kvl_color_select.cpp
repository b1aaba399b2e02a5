#include "panel/markup/kvl_color_select.h"

#include "panel/skin/ix_skin_color_select.h"

const KvlAttributeRow<CKvlColorSelect> CKvlColorSelect::kAttributes[] = {
    {u"Source", [](CKvlColorSelect& e, LPCWSTR v) { e.Control().colorSelect->SetSkin(e.SkinPath(v).c_str()); }},
};

IKvlObject* CKvlColorSelect::CreateInstance(const KvlContext& context) {
    return MakeKvlElement<CKvlColorSelect>(context, KvlControlKind::ColorSelect);
}

BOOL CKvlColorSelect::ApplyOwnAttribute(LPCWSTR name, LPCWSTR value) {
    return Control().colorSelect != nullptr && ApplyKvlAttributeRow(kAttributes, *this, name, value);
}
