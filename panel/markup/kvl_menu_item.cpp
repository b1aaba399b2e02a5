#include "panel/markup/kvl_menu_item.h"

#include "panel/markup/kvl_common_values.h"
#include "panel/markup/kvl_host.h"
#include "panel/skin/skin_parse.h"

namespace {

constexpr int kSeparator = 2048;
constexpr int kChecked = 8;
constexpr int kDisabledFlag = 2;

// The item's states under their name prefixes.
struct StatePrefix {
    std::u16string_view prefix;
    int state;
};
constexpr StatePrefix kStatePrefixes[] = {{u"Normal.", 0}, {u"Over.", 1}};

struct StateRow {
    std::u16string_view rest;
    void (*apply)(CKvlMenuItem& element, int state, LPCWSTR value);
};

IKvlMenuItemView& Item(CKvlMenuItem& e) { return *e.Control().menuItem; }

const StateRow kStateRows[] = {
    {u"Background", [](CKvlMenuItem& e, int s, LPCWSTR v) { Item(e).SetBackColor(s, ParseColorName(v)); }},
    {u"Image.Background",
     [](CKvlMenuItem& e, int s, LPCWSTR v) { Item(e).SetBackgroundImage(s, e.SkinPath(v).c_str()); }},
    {u"Image.Content", [](CKvlMenuItem& e, int s, LPCWSTR v) { Item(e).SetContentImage(s, e.SkinPath(v).c_str()); }},
    {u"Text.Foreground", [](CKvlMenuItem& e, int s, LPCWSTR v) { Item(e).SetTextColor(s, ParseColorName(v)); }},
    {u"Text.FontName", [](CKvlMenuItem& e, int s, LPCWSTR v) { Item(e).SetFontName(s, v); }},
    {u"Text.FontWeight",
     [](CKvlMenuItem& e, int s, LPCWSTR v) { Item(e).SetFontWeight(s, IsKvlWord(v, u"Bold") ? 1 : 0); }},
    {u"Text.FontHeight",
     [](CKvlMenuItem& e, int s, LPCWSTR v) {
         Item(e).SetFontHeight(s, MarkupFontSize(ParseDoubleString(v), e.Host().GetDotsPerInch()));
     }},
    // One glow colour for the item, whichever state names it.
    {u"LightColor", [](CKvlMenuItem& e, int, LPCWSTR v) { Item(e).SetGlowColor(ParseColorName(v)); }},
};

// Separator before Checked before Disabled: substrings, case-sensitive; a
// value with none of them leaves the flags.
void ApplyFlags(CKvlMenuItem& e, LPCWSTR value) {
    const std::u16string_view text(value);
    if (text.find(u"Separator") != std::u16string_view::npos) {
        Item(e).SetFlags(kSeparator);
    } else if (text.find(u"Checked") != std::u16string_view::npos) {
        Item(e).SetFlags(kChecked);
    } else if (text.find(u"Disabled") != std::u16string_view::npos) {
        Item(e).SetFlags(kDisabledFlag);
    }
}

int EffectOf(LPCWSTR value) {
    if (IsKvlWord(value, u"Image")) return 1;
    if (IsKvlWord(value, u"ColorMasking")) return 2;
    return 3;
}

}  // namespace

const KvlAttributeRow<CKvlMenuItem> CKvlMenuItem::kAttributes[] = {
    {u"Name", [](CKvlMenuItem& e, LPCWSTR v) { Item(e).SetName(v); }},
    {u"Flags", &ApplyFlags},
    {u"Content", [](CKvlMenuItem& e, LPCWSTR v) { Item(e).SetText(e.Translate(v).c_str()); }},
    {u"Height", [](CKvlMenuItem& e, LPCWSTR v) { Item(e).SetHeight(ParseSkinInteger(v)); }},
    {u"TitleWidth", [](CKvlMenuItem& e, LPCWSTR v) { Item(e).SetTitleWidth(ParseSkinInteger(v)); }},
    {u"SkipTitleDrawing", [](CKvlMenuItem& e, LPCWSTR v) { Item(e).SetSkipTitleDrawing(IsKvlWord(v, u"True")); }},
    {u"DrawTextContent", [](CKvlMenuItem& e, LPCWSTR v) { Item(e).SetDrawTextContent(IsKvlWord(v, u"True")); }},
    {u"Effect", [](CKvlMenuItem& e, LPCWSTR v) { Item(e).SetEffect(EffectOf(v)); }},
    {u"Image.Icon", [](CKvlMenuItem& e, LPCWSTR v) { Item(e).SetIconImage(e.SkinPath(v).c_str()); }},
    {u"Image.Check", [](CKvlMenuItem& e, LPCWSTR v) { Item(e).SetCheckImage(e.SkinPath(v).c_str()); }},
    {u"Image.SubMenu", [](CKvlMenuItem& e, LPCWSTR v) { Item(e).SetSubMenuImage(e.SkinPath(v).c_str()); }},
    {u"Image.Separator", [](CKvlMenuItem& e, LPCWSTR v) { Item(e).SetSeparatorImage(e.SkinPath(v).c_str()); }},
};

IKvlObject* CKvlMenuItem::CreateInstance(const KvlContext& context) {
    return MakeKvlElement<CKvlMenuItem>(context, KvlControlKind::MenuItem);
}

BOOL CKvlMenuItem::ApplyAttribute(LPCWSTR name, LPCWSTR value) {
    if (Control().menuItem == nullptr) return FALSE;
    const std::u16string_view wanted(name);
    for (const StatePrefix& prefix : kStatePrefixes) {
        if (!wanted.starts_with(prefix.prefix)) continue;
        ApplyStateAttribute(prefix.state, wanted.substr(prefix.prefix.size()), value);
        return TRUE;  // an unknown rest changes nothing, yet is the item's
    }
    return ApplyKvlAttributeRow(kAttributes, *this, name, value);
}

void CKvlMenuItem::ApplyStateAttribute(int state, std::u16string_view rest, LPCWSTR value) {
    for (const StateRow& row : kStateRows) {
        if (row.rest != rest) continue;
        row.apply(*this, state, value);
        return;
    }
}

int CKvlMenuItem::Create() {
    if (parent_ == nullptr || Control().menuItem == nullptr) return 1;
    IxSkinObject* menuObject = parent_->GetControl();
    const KvlControl parent = context_.factory->Wrap(menuObject);
    if (parent.menu == nullptr) return 1;  // not under a menu: the element frees the item
    Guarded([&] { Control().menuItem->JoinMenu(menuObject, *parent.menu); });
    return 1;
}
