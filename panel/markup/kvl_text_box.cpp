#include "panel/markup/kvl_text_box.h"

#include "panel/skin/ix_skin_text_box.h"
#include "panel/skin/skin_parse.h"

namespace {

// "True" 1, "False" 0; any other word leaves the switch.
template <typename Set>
void ApplySwitch(LPCWSTR value, Set set) {
    if (IsKvlWord(value, u"True")) set(1);
    if (IsKvlWord(value, u"False")) set(0);
}

}  // namespace

const KvlAttributeRow<CKvlTextbox> CKvlTextbox::kAttributes[] = {
    // A background that does not load leaves the box without one; the box
    // says so by its answer, and nothing more is to be done.
    {u"BackgroundImage",
     [](CKvlTextbox& e, LPCWSTR v) { e.Control().textBox->SetBackgroundImage(e.SkinPath(v).c_str()); }},
    {u"ClearText",
     [](CKvlTextbox& e, LPCWSTR v) { ApplySwitch(v, [&](int on) { e.Control().textBox->SetClearText(on); }); }},
    {u"Password",
     [](CKvlTextbox& e, LPCWSTR v) { ApplySwitch(v, [&](int on) { e.Control().textBox->SetPassword(on); }); }},
    {u"IsNumberOnly",
     [](CKvlTextbox& e, LPCWSTR v) { ApplySwitch(v, [&](int on) { e.Control().textBox->SetNumberOnly(on); }); }},
    {u"IsNatural",
     [](CKvlTextbox& e, LPCWSTR v) { ApplySwitch(v, [&](int on) { e.Control().textBox->SetNatural(on); }); }},
    {u"IsReadOnly",
     [](CKvlTextbox& e, LPCWSTR v) { ApplySwitch(v, [&](int on) { e.Control().textBox->SetReadOnly(on); }); }},
    {u"MaxLength", [](CKvlTextbox& e, LPCWSTR v) { e.Control().textBox->SetMaxLength(ParseSkinInteger(v)); }},
    {u"InputHintText",
     [](CKvlTextbox& e, LPCWSTR v) { e.Control().textBox->SetInputHintText(e.Translate(v).c_str()); }},
    {u"SelectedBackColor",
     [](CKvlTextbox& e, LPCWSTR v) { e.Control().textBox->SetSelectedBackColor(ParseColorName(v)); }},
    {u"CaretColor", [](CKvlTextbox& e, LPCWSTR v) { e.Control().textBox->SetCaretColor(ParseColorName(v)); }},
    // The frame round the field, all four sides.
    {u"BorderLineColor", [](CKvlTextbox& e, LPCWSTR v) { e.Control().fields->SetBorderColor(ParseColorName(v)); }},
};

IKvlObject* CKvlTextbox::CreateInstance(const KvlContext& context) {
    return MakeKvlElement<CKvlTextbox>(context, KvlControlKind::TextBox);
}

BOOL CKvlTextbox::ApplyOwnAttribute(LPCWSTR name, LPCWSTR value) {
    return Control().textBox != nullptr && ApplyKvlAttributeRow(kAttributes, *this, name, value);
}
