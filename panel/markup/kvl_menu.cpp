#include "panel/markup/kvl_menu.h"

#include <new>

#include "panel/markup/kvl_common_values.h"
#include "panel/skin/ix_skin_dialog.h"
#include "panel/skin/skin_parse.h"

namespace {

constexpr int kAlignBeside = 0;
constexpr int kAlignAbove = 1;

IKvlMenuView& Menu(CKvlMenu& e) { return *e.Control().menu; }

}  // namespace

const KvlAttributeRow<CKvlMenu> CKvlMenu::kAttributes[] = {
    {u"Background", [](CKvlMenu& e, LPCWSTR v) { Menu(e).SetBackColor(ParseColorName(v)); }},
    {u"Image.Background", [](CKvlMenu& e, LPCWSTR v) { Menu(e).SetBackgroundImage(e.SkinPath(v).c_str()); }},
    {u"Margin.Background",
     [](CKvlMenu& e, LPCWSTR v) {
         const RECT margin = ParseRectString(v);
         Menu(e).SetBackgroundMargin(margin.left, margin.top, margin.right, margin.bottom);
     }},
    {u"Margin.Item",
     [](CKvlMenu& e, LPCWSTR v) {
         const RECT margin = ParseRectString(v);
         Menu(e).SetItemMargin(margin.left, margin.top, margin.right, margin.bottom);
     }},
    {u"MaxWidth", [](CKvlMenu& e, LPCWSTR v) { Menu(e).SetMaxWidth(ParseSkinInteger(v)); }},
    {u"DynamicWidth", [](CKvlMenu& e, LPCWSTR v) { Menu(e).SetDynamicWidth(IsKvlWord(v, u"True")); }},
    {u"TrackingAlign",
     [](CKvlMenu& e, LPCWSTR v) { Menu(e).SetTrackingAlign(IsKvlWord(v, u"Top") ? kAlignAbove : kAlignBeside); }},
    {u"TrackingOffset",
     [](CKvlMenu& e, LPCWSTR v) {
         const POINT offset = ParsePointString(v);
         Menu(e).SetTrackingOffset(offset.x, offset.y);
     }},
    {u"Opacity",
     [](CKvlMenu& e, LPCWSTR v) {
         if (e.Control().dialog != nullptr)
             e.Control().dialog->SetTransparency(OpacityToTransparency(ParseDoubleString(v)), FALSE);
     }},
    {u"Border", [](CKvlMenu& e, LPCWSTR v) { Menu(e).SetBorder(ParseSkinInteger(v)); }},
    {u"Border.Color", [](CKvlMenu& e, LPCWSTR v) { Menu(e).SetBorderColor(ParseColorName(v)); }},
};

IKvlObject* CKvlMenu::CreateInstance(const KvlContext& context, IxSkinObject* existing) {
    const KvlControlOrigin origin = existing != nullptr ? KvlControlOrigin::Existing : KvlControlOrigin::MadeForElement;
    KvlControl control =
        existing != nullptr ? context.factory->Wrap(existing) : context.factory->Make(KvlControlKind::Menu);
    if (!control) return nullptr;
    if (control.menu == nullptr) {
        if (origin == KvlControlOrigin::MadeForElement) control.fields->Destroy();
        return nullptr;
    }
    return new (std::nothrow) CKvlMenu(context, std::move(control), origin);
}

BOOL CKvlMenu::ApplyAttribute(LPCWSTR name, LPCWSTR value) { return ApplyKvlAttributeRow(kAttributes, *this, name, value); }
