#include "panel/markup/kvl_combo_box.h"

#include "panel/markup/kvl_common_values.h"
#include "panel/markup/kvl_host.h"
#include "panel/skin/ix_skin_combo_box.h"
#include "panel/skin/skin_parse.h"

namespace {

constexpr int kNormalItem = 0;
constexpr int kSelected = 1;
constexpr int kBold = 1;
constexpr int kScrollUp = 1;
constexpr int kScrollDown = 0;

// Scroll button states in the order of the names' last part.
enum ScrollState { kScrollNormal = 0, kScrollOver = 1, kScrollSelected = 2, kScrollDisabled = 3 };

IxSkinComboBox& Combo(CKvlComboBox& e) { return *e.Control().comboBox; }

template <int Button, int State>
void ScrollButtonImage(CKvlComboBox& e, LPCWSTR v) {
    Combo(e).SetScrollButtonImage(e.SkinPath(v).c_str(), Button, State);
}

}  // namespace

const KvlAttributeRow<CKvlComboBox> CKvlComboBox::kAttributes[] = {
    {u"Image.Background", [](CKvlComboBox& e, LPCWSTR v) { Combo(e).SetLabelBkImage(e.SkinPath(v).c_str()); }},
    {u"Label.Left", [](CKvlComboBox& e, LPCWSTR v) { Combo(e).SetLabelLeft(ParseSkinInteger(v)); }},
    {u"Label.Top", [](CKvlComboBox& e, LPCWSTR v) { Combo(e).SetLabelTop(ParseSkinInteger(v)); }},
    {u"Label.Width", [](CKvlComboBox& e, LPCWSTR v) { Combo(e).SetLabelWidth(ParseSkinInteger(v)); }},
    {u"Label.Height", [](CKvlComboBox& e, LPCWSTR v) { Combo(e).SetLabelHeight(ParseSkinInteger(v)); }},
    {u"Label.Text.Color", [](CKvlComboBox& e, LPCWSTR v) { Combo(e).SetLabelTextColor(ParseColorName(v)); }},
    {u"Dropbutton.Left", [](CKvlComboBox& e, LPCWSTR v) { Combo(e).SetDropButtonLeft(ParseSkinInteger(v)); }},
    {u"Dropbutton.Top", [](CKvlComboBox& e, LPCWSTR v) { Combo(e).SetDropButtonTop(ParseSkinInteger(v)); }},
    {u"Dropbutton.Width", [](CKvlComboBox& e, LPCWSTR v) { Combo(e).SetDropButtonWidth(ParseSkinInteger(v)); }},
    {u"Dropbutton.Height", [](CKvlComboBox& e, LPCWSTR v) { Combo(e).SetDropButtonHeight(ParseSkinInteger(v)); }},
    {u"Dropbutton.Image.Normal",
     [](CKvlComboBox& e, LPCWSTR v) { Combo(e).SetDropButtonNormalImage(e.SkinPath(v).c_str()); }},
    {u"Dropbutton.Image.Selected",
     [](CKvlComboBox& e, LPCWSTR v) { Combo(e).SetDropButtonSelectedImage(e.SkinPath(v).c_str()); }},
    {u"Dropbutton.Image.MouseOver",
     [](CKvlComboBox& e, LPCWSTR v) { Combo(e).SetDropButtonMouseOverImage(e.SkinPath(v).c_str()); }},
    {u"Dropbutton.Image.Disable",
     [](CKvlComboBox& e, LPCWSTR v) { Combo(e).SetDropButtonDisableImage(e.SkinPath(v).c_str()); }},
    {u"Droplist.Margin",
     [](CKvlComboBox& e, LPCWSTR v) {
         const RECT margin = ParseRectString(v);
         Combo(e).SetDropListMargin(margin.left, margin.top, margin.right, margin.bottom);
     }},
    {u"Droplist.Width", [](CKvlComboBox& e, LPCWSTR v) { Combo(e).SetDropListWidth(ParseSkinInteger(v)); }},
    {u"Droplist.DynamicWidth",
     [](CKvlComboBox& e, LPCWSTR v) { Combo(e).SetDropListDynamicWidth(IsKvlWord(v, u"False") ? 0 : 1); }},
    {u"Droplist.Height", [](CKvlComboBox& e, LPCWSTR v) { Combo(e).SetDropListHeight(ParseSkinInteger(v)); }},
    {u"Droplist.Background",
     [](CKvlComboBox& e, LPCWSTR v) { Combo(e).SetItemBackColor(kNormalItem, ParseColorName(v)); }},
    {u"Droplist.Image.Background",
     [](CKvlComboBox& e, LPCWSTR v) { Combo(e).SetDropListBackgroundImage(e.SkinPath(v).c_str()); }},
    {u"Droplist.Image.BottomHeight",
     [](CKvlComboBox& e, LPCWSTR v) { Combo(e).SetDropListBottomHeight(ParseSkinInteger(v)); }},
    {u"Item.Height", [](CKvlComboBox& e, LPCWSTR v) { Combo(e).SetItemHeight(ParseSkinInteger(v)); }},
    {u"Item.Image.Normal",
     [](CKvlComboBox& e, LPCWSTR v) { Combo(e).SetItemImage(kNormalItem, e.SkinPath(v).c_str()); }},
    {u"Item.Image.Selected",
     [](CKvlComboBox& e, LPCWSTR v) { Combo(e).SetItemImage(kSelected, e.SkinPath(v).c_str()); }},
    // The same state as "Droplist.Background": the selected item's own
    // colour is never set from markup.
    {u"Item.Background.Selected",
     [](CKvlComboBox& e, LPCWSTR v) { Combo(e).SetItemBackColor(kNormalItem, ParseColorName(v)); }},
    {u"Item.Text.Color.Normal",
     [](CKvlComboBox& e, LPCWSTR v) { Combo(e).SetItemTextColor(kNormalItem, ParseColorName(v)); }},
    {u"Item.Text.Color.Selected",
     [](CKvlComboBox& e, LPCWSTR v) { Combo(e).SetItemTextColor(kSelected, ParseColorName(v)); }},
    {u"Item.Text.FontName",
     [](CKvlComboBox& e, LPCWSTR v) {
         Combo(e).SetItemFontName(kNormalItem, v);
         Combo(e).SetItemFontName(kSelected, v);
     }},
    {u"Item.Text.FontWeight",
     [](CKvlComboBox& e, LPCWSTR v) {
         const int style = IsKvlWord(v, u"Bold") ? kBold : 0;
         Combo(e).SetItemFontStyle(kNormalItem, style);
         Combo(e).SetItemFontStyle(kSelected, style);
     }},
    {u"Item.Text.FontHeight",
     [](CKvlComboBox& e, LPCWSTR v) {
         const int size = MarkupFontSize(ParseDoubleString(v), e.Host().GetDotsPerInch());
         Combo(e).SetItemFontHeight(kNormalItem, size);
         Combo(e).SetItemFontHeight(kSelected, size);
     }},
    {u"Scroll.Image.Background",
     [](CKvlComboBox& e, LPCWSTR v) { Combo(e).SetScrollBackgroundImage(e.SkinPath(v).c_str()); }},
    {u"Scroll.Image.Thumb", [](CKvlComboBox& e, LPCWSTR v) { Combo(e).SetScrollThumbImage(e.SkinPath(v).c_str()); }},
    {u"ScrollButton.Top.Image.Normal", &ScrollButtonImage<kScrollUp, kScrollNormal>},
    {u"ScrollButton.Top.Image.MouseOver", &ScrollButtonImage<kScrollUp, kScrollOver>},
    {u"ScrollButton.Top.Image.Selected", &ScrollButtonImage<kScrollUp, kScrollSelected>},
    {u"ScrollButton.Top.Image.Disable", &ScrollButtonImage<kScrollUp, kScrollDisabled>},
    {u"ScrollButton.Bottom.Image.Normal", &ScrollButtonImage<kScrollDown, kScrollNormal>},
    {u"ScrollButton.Bottom.Image.MouseOver", &ScrollButtonImage<kScrollDown, kScrollOver>},
    {u"ScrollButton.Bottom.Image.Selected", &ScrollButtonImage<kScrollDown, kScrollSelected>},
    {u"ScrollButton.Bottom.Image.Disable", &ScrollButtonImage<kScrollDown, kScrollDisabled>},
};

IKvlObject* CKvlComboBox::CreateInstance(const KvlContext& context) {
    return MakeKvlElement<CKvlComboBox>(context, KvlControlKind::ComboBox);
}

BOOL CKvlComboBox::ApplyOwnAttribute(LPCWSTR name, LPCWSTR value) {
    return Control().comboBox != nullptr && ApplyKvlAttributeRow(kAttributes, *this, name, value);
}
