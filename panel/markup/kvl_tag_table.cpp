/*
 * Turns a markup tag into the function that makes its element, through one constant table.
 * FindKvlTag walks the rows from the top and hands back the row itself, whose make the caller can
 * then run with a context; KvlTagTable exposes the same rows as a span. Nothing here creates an
 * element or changes state, so a new tag needs only its include and a row.
 */
#include "panel/markup/kvl_tag_table.h"

#include "panel/markup/kvl_button.h"
#include "panel/markup/kvl_canvas.h"
#include "panel/markup/kvl_checkbox.h"
#include "panel/markup/kvl_color_select.h"
#include "panel/markup/kvl_combo_box.h"
#include "panel/markup/kvl_combo_box_item.h"
#include "panel/markup/kvl_embed.h"
#include "panel/markup/kvl_menu.h"
#include "panel/markup/kvl_menu_item.h"
#include "panel/markup/kvl_panel_vs.h"
#include "panel/markup/kvl_radio_button.h"
#include "panel/markup/kvl_repeat_button.h"
#include "panel/markup/kvl_shape.h"
#include "panel/markup/kvl_slider.h"
#include "panel/markup/kvl_static.h"
#include "panel/markup/kvl_text_box.h"

namespace {

// In the order the tags are tested; "Window" is reached only after every
// other row failed, and makes nothing.
constexpr KvlTagRow kKvlTags[] = {
    {u"Button", &CKvlButton::CreateInstance},
    {u"Canvas", &CKvlCanvas::CreateNew},
    {u"Panel", &CKvlCanvas::CreateNew},
    {u"CheckBox", &CKvlCheckbox::CreateInstance},
    {u"ComboBox", &CKvlComboBox::CreateInstance},
    {u"ComboBoxItem", &CKvlComboBoxItem::CreateInstance},
    {u"Image", &CKvlStatic::CreateInstance},
    {u"TextBlock", &CKvlStatic::CreateInstance},
    {u"SkinMenu", &CKvlMenu::CreateNew},
    {u"SkinMenuItem", &CKvlMenuItem::CreateInstance},
    {u"RadioButton", &CKvlRadioButton::CreateInstance},
    {u"Shape", &CKvlShape::CreateInstance},
    {u"Slider", &CKvlSlider::CreateInstance},
    {u"TextBox", &CKvlTextbox::CreateInstance},
    {u"Embed", &CKvlEmbed::CreateInstance},
    {u"PanelVS", &CKvlPanelVS::CreateInstance},
    {u"RepeatButton", &CKvlRepeatButton::CreateInstance},
    {u"ColorSelect", &CKvlColorSelect::CreateInstance},
};

}  // namespace

std::span<const KvlTagRow> KvlTagTable() { return kKvlTags; }

// Names are compared whole, so "ComboBoxItem" never matches the "ComboBox" row, and "button" finds
// nothing. The rows are static, so the returned pointer stays valid for the whole run.
const KvlTagRow* FindKvlTag(std::u16string_view tag) {
    for (const KvlTagRow& row : kKvlTags)
        if (row.tag == tag) return &row;
    return nullptr;
}
