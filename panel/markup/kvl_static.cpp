/*
 * Translates the static element's attributes into calls on its skin control and its fields,
 * through the rows of kAttributes, which run only when the element has a static control.
 */
#include "panel/markup/kvl_static.h"

#include "panel/skin/ix_skin_static.h"
#include "panel/skin/skin_parse.h"

namespace {
// Passed to SetWrap for a word other than "Wrap"; "Wrap" itself passes 0.
constexpr int kStringFormatNoWrap = 0x1000;
}

const KvlAttributeRow<CKvlStatic> CKvlStatic::kAttributes[] = {
    {u"Source", [](CKvlStatic& e, LPCWSTR v) { e.Control().staticCtrl->SetSkin(e.SkinPath(v).c_str()); }},
    {u"Stretch",
     [](CKvlStatic& e, LPCWSTR v) {
         // A word without a stretch mode leaves the current mode in place.
         if (const std::optional<int> mode = KvlStretchMode(v)) e.Control().fields->SetStretchMode(*mode);
     }},
    {u"TextWrapping",
     [](CKvlStatic& e, LPCWSTR v) { e.Control().staticCtrl->SetWrap(IsKvlWord(v, u"Wrap") ? 0 : kStringFormatNoWrap); }},
    {u"BorderLine",
     [](CKvlStatic& e, LPCWSTR v) {
         // Only the number of pieces is checked here; the text is passed on whole.
         if (SplitString(v, u",").size() == 4) e.Control().fields->SetBorderLines(v);
     }},
    {u"BorderLineColor", [](CKvlStatic& e, LPCWSTR v) { e.Control().fields->SetBorderColor(ParseColorName(v)); }},
    {u"PickColorControl",
     [](CKvlStatic& e, LPCWSTR v) { e.Control().fields->SetPickColorEnabled(IsKvlWord(v, u"True")); }},
};

IKvlObject* CKvlStatic::CreateInstance(const KvlContext& context) {
    return MakeKvlElement<CKvlStatic>(context, KvlControlKind::Static);
}

BOOL CKvlStatic::ApplyOwnAttribute(LPCWSTR name, LPCWSTR value) {
    return Control().staticCtrl != nullptr && ApplyKvlAttributeRow(kAttributes, *this, name, value);
}
