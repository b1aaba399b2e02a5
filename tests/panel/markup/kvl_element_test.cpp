// Element attributes against the recording fake: one table of (element,
// attribute, value) -> the answer and the exact calls on the control. The
// same table then runs over the skin toolkit's own controls.
#include <gtest/gtest.h>

#include "panel/markup/kvl_menu.h"
#include "panel/markup/kvl_tag_table.h"
#include "panel/markup/kvl_toolkit_factory.h"
#include "panel/markup/kvl_window.h"
#include "panel/skin/skin_dialog.h"
#include "panel/skin/skin_menu.h"
#include "platform/ui/afx_dialog.h"
#include "platform/ui/gdiplus.h"
#include "tests/panel/markup/kvl_test_support.h"

namespace markup_test {
namespace {

using markup_fake::FakeKind;
using markup_fake::FakeSkinControl;

// Two tests read these rows. The run over the fake checks both result and calls, the run over the
// toolkit only result. Rows must not depend on one another: the first run makes a new element for
// each row, while the second puts all window rows on one dialog and all menu rows on one menu.
struct AttributeCase {
    const char* element;  // a tag, or "Window" for the dialog wrapper
    // Names are matched with their case: Image.C sets a speaker picture while Image.c is refused,
    // and Normal.Background works where normal.Background does not. A button takes both Tooltip
    // and ToolTip.
    const char16_t* name;
    // An empty value is refused, but text that is no number counts as 0, as in Height "x".
    // Keywords are matched with their case, and what a misspelt one does depends on the attribute:
    // "true" turns RepeatClick off, makes no call for IsReadOnly, and "false" turns
    // Droplist.DynamicWidth on.
    const char16_t* value;
    // TRUE means the element knows the attribute, not that the control changed: Width "-5" answers
    // TRUE and makes no call. Rows that expect FALSE also expect no call, so a refused attribute
    // must leave the control untouched.
    BOOL result;
    // The control's log, joined with " | " in the order of the calls. The order is part of the
    // check: a Canvas sets its name and then attaches the handler, a Window attaches first. An
    // empty string asserts that nothing was called.
    const char* calls;
};

// Some rows need working out. SmallChange "1.25" has two decimals, so the precision is 10 * 10 =
// 100 and the step 1.25 * 100 = 125; "3." has no decimals and sets no precision. Twelve decimals
// stop at a precision of 1000000000, and the step, which would round to nothing, is held at 1.
// Lists drop empty pieces: Ticks "1,,2,x" gives 1, 2 and, for the x, 0. A point needs exactly two
// pieces, so "1,,0.25" is taken and "1,0.5,2" makes no call.
const AttributeCase kAttributeCases[] = {
    // Common attributes.
    {"Button", u"Name", u"b1", TRUE, "SetName(b1)"},
    {"Button", u"Left", u"-7", TRUE, "SetLeft(-7)"},
    {"Button", u"Width", u"40", TRUE, "SetWidth(40)"},
    {"Button", u"Width", u"-5", TRUE, ""},
    {"Button", u"Height", u"x", TRUE, "SetHeight(0)"},
    {"Button", u"Width", u"", FALSE, ""},
    {"Button", u"Foo", u"1", FALSE, ""},
    {"Button", u"Opacity", u"1.5", TRUE, "SetTransparency(0)"},
    {"Button", u"Opacity", u"0", TRUE, "SetTransparency(100)"},
    {"Button", u"ScaleX", u"0.05", TRUE, "SetScaleX(1)"},
    {"Button", u"ScaleY", u"12", TRUE, "SetScaleY(10)"},
    {"Button", u"RotateAngle", u"400", TRUE, "SetRotateAngle(360,0)"},
    {"Button", u"SkewAngleX", u"-60", TRUE, "fields.SetShearX(1)"},
    {"Button", u"SkewAngleY", u"-30", TRUE, "fields.SetShearY(-0.666667)"},
    {"Button", u"FontSize", u"12", TRUE, "SetFontSize(12)"},
    {"Button", u"FontSize", u"500", TRUE, "SetFontSize(100)"},
    {"Button", u"FontSize", u"0.5", TRUE, "SetFontSize(1)"},
    {"Button", u"FontWeight", u"Bold", TRUE, "SetFontStyle(1)"},
    {"Button", u"FontWeight", u"bold", TRUE, "SetFontStyle(0)"},
    {"Button", u"FontItalic", u"True", TRUE, "SetFontStyle(2)"},
    {"Button", u"FontUnderline", u"True", TRUE, "SetFontStyle(4)"},
    {"Button", u"Visibility", u"hidden", TRUE, "fields.SetVisible(1,1)"},
    {"Button", u"Visibility", u"Hidden", TRUE, "fields.SetVisible(0,1)"},
    {"Button", u"Text.HorizontalAlignment", u"Center", TRUE, ""},
    {"Button", u"Text.HorizontalAlignment", u"Right", TRUE, "SetTextAlign(2)"},
    {"Button", u"Text.VerticalAlignment", u"Top", TRUE, "SetTextVAlign(0)"},
    {"Button", u"Text", u"ml_hello", TRUE, "SetText(Hello)"},
    // A key the dictionary lacks stays a key: the next language may have it.
    {"Button", u"Text", u"ml_nokey", TRUE, "SetText(ml_nokey)"},
    {"Button", u"Text", u"Plain", TRUE, "SetText(Plain) | fields.SetTranslateText(0)"},
    {"Button", u"Tooltip", u"ml_hello", TRUE, "SetToolTip(Hello) | fields.SetToolTipKey(ml_hello)"},
    {"Button", u"ToolTip", u"plain", TRUE, "SetToolTip(plain)"},
    {"Button", u"Tag", u"ml_hello", TRUE, "SetTag(Hello)"},
    {"Button", u"TransformOrigin", u"2,-1", TRUE, "fields.SetTransformOrigin(1,0)"},
    {"Button", u"TransformOrigin", u"0.5", TRUE, ""},
    {"Button", u"Cursor", u"Hand", TRUE, "SetCursor(32649,1)"},
    {"Button", u"Cursor", u"hand", TRUE, "SetCursor(32512,1)"},
    {"Button", u"Cursor", u"None", TRUE, "SetCursor(301,0)"},
    {"Button", u"Background", u"Transparent", TRUE, "fields.ClearBackColor()"},
    {"Button", u"Background", u"#FF0000", TRUE, "SetBackColor(#FFFF0000)"},
    {"Button", u"Foreground", u"nonsense", TRUE, "SetForeColor(#FFFFFFFF)"},
    {"Button", u"Freeze", u"False", TRUE, ""},
    {"Button", u"Freeze", u"True", TRUE, "SetFreeze(1)"},
    // Button family.
    {"Button", u"Image.Normal", u"n.png", TRUE, "SetNormalSkin(C:\\docs\\n.png)"},
    {"Button", u"Image.MouseOver", u"o.png", TRUE, "SetOverSkin(C:\\docs\\o.png)"},
    {"Button", u"Image.Selected", u"s.png", TRUE, "SetPowerSkin(C:\\docs\\s.png,,,)"},
    {"Button", u"Image.Down", u"D:\\d.png", TRUE, "SetDownSkin(D:\\d.png)"},
    {"Button", u"Image.Disable", u"x.png", TRUE, "SetDisableSkin(C:\\docs\\x.png)"},
    {"Button", u"Image.Content", u"c.png", TRUE, "SetContentSkin(C:\\docs\\c.png)"},
    {"Button", u"Tooltip.Check", u"ml_hello", TRUE, "SetCheckToolTip(Hello)"},
    {"Button", u"Image.Normal", u"missing.png", TRUE, "SetNormalSkin(C:\\docs\\missing.png)"},
    {"Button", u"GroupName", u"g", FALSE, ""},
    {"CheckBox", u"Image.Normal", u"n.png", TRUE, "SetNormalSkin(C:\\docs\\n.png)"},
    {"CheckBox", u"Image.Uncheck.Normal", u"n.png", TRUE, "SetUncheckNormal(C:\\docs\\n.png)"},
    {"CheckBox", u"Image.Uncheck.MouseOver", u"o.png", TRUE, "SetUncheckOver(C:\\docs\\o.png)"},
    {"CheckBox", u"Image.Check.Normal", u"c.png", TRUE, "SetCheckNormal(C:\\docs\\c.png)"},
    {"CheckBox", u"Image.Check.MouseOver", u"co.png", TRUE, "SetCheckOver(C:\\docs\\co.png)"},
    {"RadioButton", u"Image.Check.Normal", u"c.png", TRUE, "SetCheckNormal(C:\\docs\\c.png)"},
    {"RadioButton", u"GroupName", u"g", TRUE, "SetGroupName(g)"},
    {"RadioButton", u"RepeatClick", u"True", TRUE, "fields.SetRepeatClick(1)"},
    {"RadioButton", u"RepeatClick", u"true", TRUE, "fields.SetRepeatClick(0)"},
    // Static.
    {"Image", u"Source", u"i.png", TRUE, "SetSkin(C:\\docs\\i.png)"},
    {"TextBlock", u"Stretch", u"Fill", TRUE, ""},
    {"TextBlock", u"Stretch", u"UniformToFill", TRUE, "fields.SetStretchMode(3)"},
    {"TextBlock", u"TextWrapping", u"Wrap", TRUE, "SetWrap(0)"},
    {"TextBlock", u"TextWrapping", u"NoWrap", TRUE, "SetWrap(4096)"},
    {"TextBlock", u"BorderLine", u"1,2,3", TRUE, ""},
    {"TextBlock", u"BorderLine", u"1,2,3,4", TRUE, "fields.SetBorderLines(1,2,3,4)"},
    {"TextBlock", u"BorderLineColor", u"Red", TRUE, "fields.SetBorderColor(#FFFF0000)"},
    {"Image", u"PickColorControl", u"True", TRUE, "fields.SetPickColorEnabled(1)"},
    {"Image", u"PickColorControl", u"yes", TRUE, "fields.SetPickColorEnabled(0)"},
    // Slider.
    {"Slider", u"Orientation", u"Horizontal", TRUE, "SetOrientation(1)"},
    {"Slider", u"Orientation", u"horizontal", TRUE, "SetOrientation(0)"},
    {"Slider", u"Type", u"ProgressBar", TRUE, "SetStyle(1)"},
    {"Slider", u"Image.Bar.Normal", u"b.png", TRUE, "SetBarNormalImage(C:\\docs\\b.png)"},
    {"Slider", u"Image.Bar.Color", u"c.png", TRUE, "SetBarColorImage(C:\\docs\\c.png)"},
    {"Slider", u"Image.Bar.Disable", u"d.png", TRUE, "SetBarDisableImage(C:\\docs\\d.png)"},
    {"Slider", u"Image.Thumb.Normal", u"t.png", TRUE, "SetThumbNormalImage(C:\\docs\\t.png)"},
    {"Slider", u"Minimum", u"-10", TRUE, "SetMin(-10)"},
    {"Slider", u"Maximum", u"10", TRUE, "SetMax(10)"},
    {"Slider", u"SmallChange", u"0.05", TRUE, "fields.SetPrecision(100) | SetSmallChange(5)"},
    {"Slider", u"SmallChange", u"1.25", TRUE, "fields.SetPrecision(100) | SetSmallChange(125)"},
    {"Slider", u"SmallChange", u"3.", TRUE, "SetSmallChange(3)"},
    {"Slider", u"SmallChange", u"2", TRUE, "SetSmallChange(2)"},
    {"Slider", u"SmallChange", u"0.000000000001", TRUE, "fields.SetPrecision(1000000000) | SetSmallChange(1)"},
    {"Slider", u"Pos", u"2.5", TRUE, "fields.StorePos(2.5)"},
    {"Slider", u"Tooltip.Show", u"True", TRUE, "SetShowValueTip(1)"},
    {"Slider", u"Ticks", u"1,,2,x", TRUE, "SetTicks(1 2 0)"},
    // Shape.
    {"Shape", u"Left", u"4", TRUE, "SetLeft(4)"},
    {"Shape", u"Type", u"Ellipse", TRUE, "SetShapeType(1)"},
    {"Shape", u"Type", u"Triangle", TRUE, "SetShapeType(2)"},
    {"Shape", u"Type", u"ellipse", TRUE, "SetShapeType(0)"},
    {"Shape", u"Fill", u"Gradient", TRUE, "SetFillType(2)"},
    {"Shape", u"Fill", u"Solid", TRUE, "SetFillType(1)"},
    {"Shape", u"Fill", u"solid", TRUE, "SetFillType(0)"},
    {"Shape", u"Solid.Color", u"Lime", TRUE, "SetSolidColor(#FF00FF00)"},
    {"Shape", u"Gradient.StartPoint", u"0.5,0", TRUE, "SetGradientStartPoint(0.5,0)"},
    {"Shape", u"Gradient.EndPoint", u"1,,0.25", TRUE, "SetGradientEndPoint(1,0.25)"},
    {"Shape", u"Gradient.EndPoint", u"1,0.5,2", TRUE, ""},
    {"Shape", u"Gradient.StartPoint", u"0.5", TRUE, ""},
    // Three pieces, one with three parts: two stops.
    {"Shape", u"Gradient.Stops", u"0,Red;0.5,Lime,x;1,Blue", TRUE,
     "AddGradientStop(0,#FFFF0000) | AddGradientStop(1,#FF0000FF)"},
    {"Shape", u"Gradient.Stops", u";;0.25,#10203040;", TRUE, "AddGradientStop(0.25,#10203040)"},
    {"Shape", u"Source", u"s.png", FALSE, ""},
    // Colour select.
    {"ColorSelect", u"Source", u"wheel.png", TRUE, "SetSkin(C:\\docs\\wheel.png)"},
    {"ColorSelect", u"Width", u"286", TRUE, "SetWidth(286)"},
    {"ColorSelect", u"Stretch", u"None", FALSE, ""},
    // Speaker panel: the parts C 0, L 1, Lb 2, Ls 3, R 4, Rb 5, Rs 6, Sw 7,
    // Head 100.
    {"PanelVS", u"Image.Bg", u"bg.png", TRUE, "SetBarNormalSkin(C:\\docs\\bg.png)"},
    {"PanelVS", u"Image.Bg.Disable", u"bgd.png", TRUE, "SetBarDisableSkin(C:\\docs\\bgd.png)"},
    {"PanelVS", u"Image.Head", u"h.png", TRUE, "SetItemImage(100,C:\\docs\\h.png)"},
    {"PanelVS", u"Image.C", u"c.png", TRUE, "SetItemImage(0,C:\\docs\\c.png)"},
    {"PanelVS", u"Image.Lb", u"D:\\lb.png", TRUE, "SetItemImage(2,D:\\lb.png)"},
    {"PanelVS", u"Image.Sw", u"sw.png", TRUE, "SetItemImage(7,C:\\docs\\sw.png)"},
    {"PanelVS", u"Image.Rs.Disable", u"rs.png", TRUE, "SetItemDisableImage(6,C:\\docs\\rs.png)"},
    {"PanelVS", u"Image.Head.Disable", u"hd.png", TRUE, "SetItemDisableImage(100,C:\\docs\\hd.png)"},
    {"PanelVS", u"Tooltip.R", u"ml_hello", TRUE, "fields.SetSpeakerToolTip(4,Hello)"},
    {"PanelVS", u"Tooltip.Ls", u"Side", TRUE, "fields.SetSpeakerToolTip(3,Side)"},
    {"PanelVS", u"Tooltip", u"ml_hello", TRUE, "SetToolTip(Hello) | fields.SetToolTipKey(ml_hello)"},
    {"PanelVS", u"Image.c", u"c.png", FALSE, ""},
    {"PanelVS", u"Image.Disable", u"d.png", FALSE, ""},
    {"PanelVS", u"Image.X.Disable", u"d.png", FALSE, ""},
    {"PanelVS", u"Tooltip.Head.Disable", u"x", FALSE, ""},
    {"PanelVS", u"Image.L", u"", FALSE, ""},
    // Canvas.
    {"Canvas", u"Name", u"Page", TRUE, "SetName(Page) | fields.AttachHandler(Page)"},
    {"Panel", u"Name", u"Nobody", TRUE, "SetName(Nobody)"},
    {"Canvas", u"Stretch", u"None", TRUE, "fields.SetStretchMode(1)"},
    {"Canvas", u"Scroll.cx", u"30", TRUE, "SetScrollSize(30,0)"},
    {"Canvas", u"Scroll.cy", u"300", TRUE, "SetScrollSize(300,1)"},
    {"Canvas", u"Page.cx", u"40", TRUE, "SetPageSize(40,0)"},
    {"Canvas", u"Page.cy", u"50", TRUE, "SetPageSize(50,1)"},
    {"Canvas", u"Animate.Style", u"D3D", TRUE, "SetAnimateStyle(2)"},
    {"Canvas", u"Animate.Style", u"2D", TRUE, "SetAnimateStyle(1)"},
    {"Canvas", u"Animate.Style", u"3D", TRUE, "SetAnimateStyle(0)"},
    {"Canvas", u"Visibility", u"Hidden", TRUE, "fields.SetVisible(0,1) | fields.SetVisible(0,1)"},
    {"Canvas", u"Background.Image", u"missing.png", TRUE, ""},
    // Repeat button: exactly the button's attributes.
    {"RepeatButton", u"Image.Normal", u"n.png", TRUE, "SetNormalSkin(C:\\docs\\n.png)"},
    {"RepeatButton", u"Image.Selected", u"s.png", TRUE, "SetPowerSkin(C:\\docs\\s.png,,,)"},
    {"RepeatButton", u"Left", u"3", TRUE, "SetLeft(3)"},
    {"RepeatButton", u"Image.Uncheck.Normal", u"n.png", FALSE, ""},
    // Combo box.
    {"ComboBox", u"Width", u"120", TRUE, "SetWidth(120)"},
    {"ComboBox", u"Image.Background", u"bg.png", TRUE, "SetLabelBkImage(C:\\docs\\bg.png)"},
    {"ComboBox", u"Label.Left", u"4", TRUE, "SetLabelLeft(4)"},
    {"ComboBox", u"Label.Top", u"2", TRUE, "SetLabelTop(2)"},
    {"ComboBox", u"Label.Width", u"90", TRUE, "SetLabelWidth(90)"},
    {"ComboBox", u"Label.Height", u"x", TRUE, "SetLabelHeight(0)"},
    {"ComboBox", u"Label.Text.Color", u"Red", TRUE, "SetLabelTextColor(#FFFF0000)"},
    {"ComboBox", u"Dropbutton.Left", u"100", TRUE, "SetDropButtonLeft(100)"},
    {"ComboBox", u"Dropbutton.Top", u"1", TRUE, "SetDropButtonTop(1)"},
    {"ComboBox", u"Dropbutton.Width", u"16", TRUE, "SetDropButtonWidth(16)"},
    {"ComboBox", u"Dropbutton.Height", u"18", TRUE, "SetDropButtonHeight(18)"},
    {"ComboBox", u"Dropbutton.Image.Normal", u"dn.png", TRUE, "SetDropButtonNormalImage(C:\\docs\\dn.png)"},
    {"ComboBox", u"Dropbutton.Image.Selected", u"ds.png", TRUE, "SetDropButtonSelectedImage(C:\\docs\\ds.png)"},
    {"ComboBox", u"Dropbutton.Image.MouseOver", u"do.png", TRUE, "SetDropButtonMouseOverImage(C:\\docs\\do.png)"},
    {"ComboBox", u"Dropbutton.Image.Disable", u"dd.png", TRUE, "SetDropButtonDisableImage(C:\\docs\\dd.png)"},
    {"ComboBox", u"Droplist.Margin", u"1,2,3,4", TRUE, "SetDropListMargin(1,2,3,4)"},
    {"ComboBox", u"Droplist.Margin", u"1,2", TRUE, "SetDropListMargin(1,0,0,2)"},
    {"ComboBox", u"Droplist.Width", u"0", TRUE, "SetDropListWidth(0)"},
    {"ComboBox", u"Droplist.DynamicWidth", u"False", TRUE, "SetDropListDynamicWidth(0)"},
    {"ComboBox", u"Droplist.DynamicWidth", u"false", TRUE, "SetDropListDynamicWidth(1)"},
    {"ComboBox", u"Droplist.Height", u"200", TRUE, "SetDropListHeight(200)"},
    {"ComboBox", u"Droplist.Background", u"#102030", TRUE, "SetItemBackColor(0,#FF102030)"},
    {"ComboBox", u"Droplist.Image.Background", u"l.png", TRUE, "SetDropListBackgroundImage(C:\\docs\\l.png)"},
    {"ComboBox", u"Droplist.Image.BottomHeight", u"7", TRUE, "SetDropListBottomHeight(7)"},
    {"ComboBox", u"Item.Height", u"20", TRUE, "SetItemHeight(20)"},
    {"ComboBox", u"Item.Image.Normal", u"in.png", TRUE, "SetItemImage(0,C:\\docs\\in.png)"},
    {"ComboBox", u"Item.Image.Selected", u"is.png", TRUE, "SetItemImage(1,C:\\docs\\is.png)"},
    // Kept as written: the same state as Droplist.Background.
    {"ComboBox", u"Item.Background.Selected", u"#102030", TRUE, "SetItemBackColor(0,#FF102030)"},
    {"ComboBox", u"Item.Text.Color.Normal", u"Blue", TRUE, "SetItemTextColor(0,#FF0000FF)"},
    {"ComboBox", u"Item.Text.Color.Selected", u"Blue", TRUE, "SetItemTextColor(1,#FF0000FF)"},
    {"ComboBox", u"Item.Text.FontName", u"Arial", TRUE, "SetItemFontName(0,Arial) | SetItemFontName(1,Arial)"},
    {"ComboBox", u"Item.Text.FontWeight", u"Bold", TRUE, "SetItemFontStyle(0,1) | SetItemFontStyle(1,1)"},
    {"ComboBox", u"Item.Text.FontWeight", u"bold", TRUE, "SetItemFontStyle(0,0) | SetItemFontStyle(1,0)"},
    {"ComboBox", u"Item.Text.FontHeight", u"500", TRUE, "SetItemFontHeight(0,100) | SetItemFontHeight(1,100)"},
    {"ComboBox", u"Scroll.Image.Background", u"sb.png", TRUE, "SetScrollBackgroundImage(C:\\docs\\sb.png)"},
    {"ComboBox", u"Scroll.Image.Thumb", u"st.png", TRUE, "SetScrollThumbImage(C:\\docs\\st.png)"},
    {"ComboBox", u"ScrollButton.Top.Image.Normal", u"u.png", TRUE, "SetScrollButtonImage(C:\\docs\\u.png,1,0)"},
    {"ComboBox", u"ScrollButton.Top.Image.Disable", u"u.png", TRUE, "SetScrollButtonImage(C:\\docs\\u.png,1,3)"},
    {"ComboBox", u"ScrollButton.Bottom.Image.MouseOver", u"d.png", TRUE,
     "SetScrollButtonImage(C:\\docs\\d.png,0,1)"},
    {"ComboBox", u"ScrollButton.Bottom.Image.Selected", u"d.png", TRUE,
     "SetScrollButtonImage(C:\\docs\\d.png,0,2)"},
    {"ComboBox", u"Droplist.Foo", u"1", FALSE, ""},
    // Text box.
    {"TextBox", u"Text", u"Plain", TRUE, "SetText(Plain) | fields.SetTranslateText(0)"},
    {"TextBox", u"BackgroundImage", u"missing.png", TRUE, "SetBackgroundImage(C:\\docs\\missing.png)"},
    {"TextBox", u"ClearText", u"True", TRUE, "SetClearText(1)"},
    {"TextBox", u"Password", u"False", TRUE, "SetPassword(0)"},
    {"TextBox", u"IsNumberOnly", u"True", TRUE, "SetNumberOnly(1)"},
    {"TextBox", u"IsNatural", u"False", TRUE, "SetNatural(0)"},
    {"TextBox", u"IsReadOnly", u"True", TRUE, "SetReadOnly(1)"},
    {"TextBox", u"IsReadOnly", u"true", TRUE, ""},
    {"TextBox", u"Password", u"1", TRUE, ""},
    {"TextBox", u"MaxLength", u"12", TRUE, "SetMaxLength(12)"},
    {"TextBox", u"InputHintText", u"ml_hello", TRUE, "SetInputHintText(Hello)"},
    {"TextBox", u"SelectedBackColor", u"#80112233", TRUE, "SetSelectedBackColor(#80112233)"},
    {"TextBox", u"CaretColor", u"Black", TRUE, "SetCaretColor(#FF000000)"},
    // Menu: no common attribute.
    {"SkinMenu", u"Left", u"10", FALSE, ""},
    {"SkinMenu", u"Background", u"#112233", TRUE, "SetBackColor(#FF112233)"},
    {"SkinMenu", u"Image.Background", u"m.png", TRUE, "SetBackgroundImage(C:\\docs\\m.png)"},
    {"SkinMenu", u"Margin.Background", u"6,1,2,3", TRUE, "SetBackgroundMargin(6,1,2,3)"},
    {"SkinMenu", u"Margin.Item", u"4,4,4,4", TRUE, "SetItemMargin(4,4,4,4)"},
    {"SkinMenu", u"MaxWidth", u"200", TRUE, "SetMaxWidth(200)"},
    {"SkinMenu", u"DynamicWidth", u"True", TRUE, "SetDynamicWidth(1)"},
    {"SkinMenu", u"DynamicWidth", u"true", TRUE, "SetDynamicWidth(0)"},
    {"SkinMenu", u"TrackingAlign", u"Top", TRUE, "SetTrackingAlign(1)"},
    {"SkinMenu", u"TrackingAlign", u"Bottom", TRUE, "SetTrackingAlign(0)"},
    {"SkinMenu", u"TrackingOffset", u"5,-3", TRUE, "SetTrackingOffset(5,-3)"},
    {"SkinMenu", u"Opacity", u"0.25", TRUE, "SetTransparency(75,0)"},
    {"SkinMenu", u"Border", u"2", TRUE, "SetBorder(2)"},
    {"SkinMenu", u"Border.Color", u"Gray", TRUE, "SetBorderColor(#FF808080)"},
    // Menu item: no common attribute; "Normal." and "Over." pick the state.
    {"SkinMenuItem", u"Name", u"Save", TRUE, "SetName(Save)"},
    {"SkinMenuItem", u"Left", u"1", FALSE, ""},
    {"SkinMenuItem", u"Text", u"x", FALSE, ""},
    {"SkinMenuItem", u"Content", u"", FALSE, ""},
    {"SkinMenuItem", u"Flags", u"Checked Separator", TRUE, "SetFlags(2048)"},
    {"SkinMenuItem", u"Flags", u"Disabled,Checked", TRUE, "SetFlags(8)"},
    {"SkinMenuItem", u"Flags", u"IsDisabled", TRUE, "SetFlags(2)"},
    {"SkinMenuItem", u"Flags", u"checked", TRUE, ""},
    {"SkinMenuItem", u"Content", u"ml_hello", TRUE, "SetText(Hello)"},
    {"SkinMenuItem", u"Height", u"30", TRUE, "SetHeight(30)"},
    {"SkinMenuItem", u"TitleWidth", u"20", TRUE, "SetTitleWidth(20)"},
    {"SkinMenuItem", u"SkipTitleDrawing", u"True", TRUE, "SetSkipTitleDrawing(1)"},
    {"SkinMenuItem", u"SkipTitleDrawing", u"yes", TRUE, "SetSkipTitleDrawing(0)"},
    {"SkinMenuItem", u"DrawTextContent", u"False", TRUE, "SetDrawTextContent(0)"},
    {"SkinMenuItem", u"Effect", u"Image", TRUE, "SetEffect(1)"},
    {"SkinMenuItem", u"Effect", u"ColorMasking", TRUE, "SetEffect(2)"},
    {"SkinMenuItem", u"Effect", u"Glow", TRUE, "SetEffect(3)"},
    {"SkinMenuItem", u"Image.Icon", u"i.png", TRUE, "SetIconImage(C:\\docs\\i.png)"},
    {"SkinMenuItem", u"Image.Check", u"c.png", TRUE, "SetCheckImage(C:\\docs\\c.png)"},
    {"SkinMenuItem", u"Image.SubMenu", u"s.png", TRUE, "SetSubMenuImage(C:\\docs\\s.png)"},
    {"SkinMenuItem", u"Image.Separator", u"l.png", TRUE, "SetSeparatorImage(C:\\docs\\l.png)"},
    {"SkinMenuItem", u"Normal.Background", u"White", TRUE, "SetBackColor(0,#FFFFFFFF)"},
    {"SkinMenuItem", u"Over.Image.Background", u"h.png", TRUE, "SetBackgroundImage(1,C:\\docs\\h.png)"},
    {"SkinMenuItem", u"Normal.Image.Content", u"n.png", TRUE, "SetContentImage(0,C:\\docs\\n.png)"},
    {"SkinMenuItem", u"Over.Text.Foreground", u"Red", TRUE, "SetTextColor(1,#FFFF0000)"},
    {"SkinMenuItem", u"Normal.Text.FontName", u"Arial", TRUE, "SetFontName(0,Arial)"},
    {"SkinMenuItem", u"Over.Text.FontWeight", u"Bold", TRUE, "SetFontWeight(1,1)"},
    {"SkinMenuItem", u"Normal.Text.FontWeight", u"Heavy", TRUE, "SetFontWeight(0,0)"},
    {"SkinMenuItem", u"Normal.Text.FontHeight", u"0", TRUE, "SetFontHeight(0,1)"},
    {"SkinMenuItem", u"Over.LightColor", u"#40FF0000", TRUE, "SetGlowColor(#40FF0000)"},
    {"SkinMenuItem", u"Normal.Whatever", u"1", TRUE, ""},
    {"SkinMenuItem", u"normal.Background", u"White", FALSE, ""},
    // Window: no common attribute.
    {"Window", u"Left", u"10", FALSE, ""},
    {"Window", u"Text", u"x", FALSE, ""},
    {"Window", u"Name", u"Main", TRUE, "fields.AttachHandler(Main) | SetName(Main)"},
    {"Window", u"Name", u"Nobody", TRUE, "SetName(Nobody)"},
    {"Window", u"Title", u"ml_hello", TRUE, "SetTitle(Hello)"},
    {"Window", u"Background.Image", u"bg.png", TRUE, "SetBackgroundImage(C:\\docs\\bg.png)"},
    {"Window", u"Stretch", u"Uniform", TRUE, "fields.SetStretchMode(2)"},
    {"Window", u"AllowsTransparency", u"True", TRUE, ""},
    {"Window", u"Opacity", u"0.5", TRUE, "SetTransparency(50,0)"},
    {"Window", u"Topmost", u"True", TRUE, "fields.SetTopmost(1)"},
    {"Window", u"Topmost", u"yes", TRUE, "fields.SetTopmost(0)"},
    {"Window", u"AutoHidden", u"True", TRUE, "SetAutoHidden(1)"},
    {"Window", u"Width", u"300", TRUE, "fields.SetSurfaceSize(300,0)"},
    {"Window", u"CornerRadius", u"8", TRUE, "fields.SetCornerRadius(8)"},
};

// Builds single elements over the recording factory. The base fixture supplies the host, the
// factory and the context that joins them, so a test changes behaviour by setting host_ or
// factory_ before it acts on an element.
class KvlElementTest : public KvlFakeTest {
protected:
    // Runs before each test body, as gtest makes a new fixture for each test; a test that changes
    // these host values therefore cannot affect the next one.
    KvlElementTest() {
        // Only these names have a handler. That is why the rows naming a Canvas "Page" or a Window
        // "Main" expect AttachHandler, and the rows with "Nobody" expect SetName alone.
        host_.handlerNames = {u"Page", u"Main"};
        // At 96 the font scaling is 96 / 96, so the sizes in the table show the clamping alone: 12
        // stays 12, 500 becomes 100 and 0.5 becomes 1.
        host_.dotsPerInch = 96;
    }
    // A new element of the tag and its control.
    std::pair<IKvlObject*, FakeSkinControl*> Make(const std::string& tag) {
        // The caller owns the returned element and gives it up with Release, unless it has been
        // handed to a parent. The fake control stays with the factory, so its log and its
        // destroyed flag can still be read after the element is gone.
        IKvlObject* element = nullptr;
        // A window does not come from the tag table: its wrapper is created around a dialog that
        // already exists, here a fake one made by the factory.
        if (tag == "Window") {
            element = CKvlWindow::CreateInstance(context_, factory_.MakeTarget(FakeKind::Dialog));
        } else {
            // The tag must be in the table, because the row found is used at once. Nothing has
            // been joined or created yet: the element has its control, but SetParent and Create
            // are left to the test.
            element = FindKvlTag(base::Utf8ToUtf16(tag))->make(context_);
        }
        // Looks the recording fake up by the control pointer the element holds, which gives the
        // test access to the log.
        return {element, factory_.Find(element->GetControl())};
    }
};

// The main check of the table. Each row sets one attribute on an element nobody has touched, then
// compares the answer and the whole log, so an extra or repeated call fails just as a missing one
// does.
TEST_F(KvlElementTest, AttributesGiveExactlyTheirCalls) {
    for (const AttributeCase& row : kAttributeCases) {
        // Puts the element, attribute and value in each failure message; without it the loop would
        // report the same source position for every row.
        SCOPED_TRACE(std::string(row.element) + " " + base::Utf16ToUtf8(row.name) + "=" +
                     base::Utf16ToUtf8(row.value));
        // A new element for each row keeps state from leaking. Font style bits add up on one
        // element, so with a shared button the FontItalic row would no longer log SetFontStyle(2)
        // after the Bold row.
        auto [element, control] = Make(row.element);
        // Stops the test here when no fake matches, because the log is read through this pointer
        // below.
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(element->SetAttribute(row.name, row.value), row.result);
        // Compared after SetAttribute has returned, so calls made for a value that was accepted
        // but ignored would show up as well.
        EXPECT_EQ(Joined(control->Calls()), row.calls);
        element->Release();
    }
}

// The table over the toolkit's controls, as the application builds them:
// every attribute gets the answer it gets from the fake, and an image that
// is missing or a value out of range neither stops nor breaks the control.
// Windows and menus are made by their owners and documents loaded into
// them: their rows go to a real dialog and a real menu.
class KvlToolkitElementTest : public KvlFakeTest {
protected:
    // The same number registers the dialog resource, constructs the dialog and creates its window.
    // The three uses must agree, or Create has no template to work from.
    static constexpr UINT kTemplate = 211;

    // Starts GDI+ before a test body can build a control or load an image, since GDI+ calls are
    // not valid before startup. The host values match those of the fake fixture, which the shared
    // table relies on.
    KvlToolkitElementTest() {
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&token_, &input, nullptr);
        host_.handlerNames = {u"Page", u"Main"};
        host_.dotsPerInch = 96;
        // The same host as the fake run, but with the toolkit's factory in place of the recording
        // one, so elements made from this context get real controls.
        toolkitContext_ = {&host_, &toolkit_, nullptr};
    }
    // GDI+ objects must be gone before shutdown. The test body has returned by now, and it takes
    // down its menu and dialog itself.
    ~KvlToolkitElementTest() override { Gdiplus::GdiplusShutdown(token_); }

    CKvlToolkitFactory toolkit_;
    // Holds the addresses of host_ and toolkit_ and owns neither, so elements made from it may not
    // outlive the fixture.
    KvlContext toolkitContext_;
    // Filled in by GdiplusStartup and handed back to GdiplusShutdown, which needs the same token
    // to end the session.
    ULONG_PTR token_ = 0;
};

// Looks only at the answers. The fake shows which calls an element makes; this run shows that real
// controls take the same values, missing images and out-of-range numbers included, without
// changing what SetAttribute answers.
TEST_F(KvlToolkitElementTest, AttributesAnswerAsTheyDoOnTheFake) {
    // Static storage keeps the array in place after this test returns, so the registration does
    // not depend on the scope of the test body. A popup window can exist without a parent, which
    // fits the null parent passed below.
    static const ui::DialogResource kResources[] = {{kTemplate, WS_POPUP, 0, {0, 0, 10, 10}}};
    ui::RegisterDialogResources(kResources);
    auto* dialog = new CxSkinDialog(kTemplate, nullptr);
    // The qualified name calls the Create of CDialog itself, with a template id and a parent,
    // whatever Create the derived class may declare.
    ASSERT_TRUE(dialog->CDialog::Create(kTemplate, nullptr));
    // Made after the dialog because its window is created for that dialog. It lives on the stack,
    // so its object is destroyed when the test returns, and its window is taken down explicitly
    // before that.
    CxSkinMenu menu;
    ASSERT_TRUE(menu.CreateWindowFor(dialog));
    for (const AttributeCase& row : kAttributeCases) {
        SCOPED_TRACE(std::string(row.element) + " " + base::Utf16ToUtf8(row.name) + "=" +
                     base::Utf16ToUtf8(row.value));
        // A string_view compares the text. Comparing the row's char pointer with a literal would
        // compare addresses.
        const std::string_view tag = row.element;
        // Only Window and SkinMenu wrap an object made beforehand. The other tags, SkinMenuItem
        // among them, go through the tag table and get a control from the toolkit's factory.
        IKvlObject* element = tag == "Window"     ? CKvlWindow::CreateInstance(toolkitContext_, dialog)
                              : tag == "SkinMenu" ? CKvlMenu::CreateInstance(toolkitContext_, &menu)
                                                  : FindKvlTag(base::Utf8ToUtf16(row.element))->make(toolkitContext_);
        ASSERT_NE(element, nullptr);
        // Each kind of element must expose a control here, the wrappers included. Asserting stops
        // the test before an attribute is set on an element that has nothing to act on.
        ASSERT_NE(element->GetControl(), nullptr);
        // The dialog and the menu carry the settings of earlier rows by now, so these answers must
        // depend on the attribute and its value alone.
        EXPECT_EQ(element->SetAttribute(row.name, row.value), row.result);
        // Releasing a wrapper must leave the dialog or the menu alive, because the next Window or
        // SkinMenu row wraps the same object again.
        element->Release();
    }
    // The menu's window goes first, as it was created for the dialog; the dialog's window follows,
    // and only then is the dialog object deleted.
    menu.DestroyWindow();
    dialog->DestroyWindow();
    // The test allocated the dialog, so it deletes it; releasing the wrappers did not.
    delete dialog;
}

TEST_F(KvlElementTest, FontSizeDividesByTheApplicationsDensity) {
    // Replaces the 96 set by the fixture before the element is made. The result is 12 * 96 / 120 =
    // 9.6, cut to 9.
    host_.dotsPerInch = 120;
    auto [element, control] = Make("TextBlock");
    element->SetAttribute(u"FontSize", u"12");
    EXPECT_EQ(Joined(control->Calls()), "SetFontSize(9)");
    element->Release();
}

// Weight and underline share one style value, so the element has to remember the bits between
// attributes. Bold is 1 and underline 4: the log goes 1, then 1 + 4 = 5, and Normal clears only
// the bold bit and leaves 4. Overwriting the value instead would lose the underline or the weight.
TEST_F(KvlElementTest, FontStyleBitsAccumulate) {
    auto [element, control] = Make("TextBlock");
    element->SetAttribute(u"FontWeight", u"Bold");
    element->SetAttribute(u"FontUnderline", u"True");
    element->SetAttribute(u"FontWeight", u"Normal");
    EXPECT_EQ(Joined(control->Calls()), "SetFontStyle(1) | SetFontStyle(5) | SetFontStyle(4)");
    element->Release();
}

// A failing image is skipped and logged; the next attribute still applies.
TEST_F(KvlElementTest, EveryClassGoesOnAfterAFailingImage) {
    // Slider and ComboBox appear more than once because their pictures go to different setters,
    // such as the bar and the thumb, and each of those must survive a failure. A new image
    // attribute with its own setter deserves a row here.
    const std::pair<const char*, const char16_t*> kFailing[] = {
        {"Button", u"Image.Normal"},
        {"CheckBox", u"Image.Check.Normal"},
        {"RadioButton", u"Image.Down"},
        {"RepeatButton", u"Image.Content"},
        {"Image", u"Source"},
        {"Slider", u"Image.Bar.Normal"},
        {"Slider", u"Image.Thumb.Normal"},
        {"Button", u"Image.Selected"},
        {"ComboBox", u"Image.Background"},
        {"ComboBox", u"Dropbutton.Image.Normal"},
        {"ComboBox", u"Item.Image.Selected"},
        {"ComboBox", u"ScrollButton.Bottom.Image.Disable"},
        {"TextBox", u"BackgroundImage"},
        {"SkinMenuItem", u"Image.Icon"},
        {"SkinMenuItem", u"Over.Image.Content"},
        {"SkinMenuItem", u"Normal.Image.Background"},
        {"ColorSelect", u"Source"},
        {"PanelVS", u"Image.Bg"},
        {"PanelVS", u"Image.Bg.Disable"},
    };
    for (const auto& [tag, attribute] : kFailing) {
        SCOPED_TRACE(std::string(tag) + " " + base::Utf16ToUtf8(attribute));
        auto [element, control] = Make(tag);
        // The answer stays TRUE although the image cannot be loaded: the attribute is known, and
        // only its effect is missing.
        EXPECT_TRUE(element->SetAttribute(attribute, u"missing.png"));
        // A second attribute on the same element shows that the failure neither escaped
        // SetAttribute nor left the element unusable.
        EXPECT_TRUE(element->SetAttribute(u"Name", u"after"));
        // Only the last call is compared, since the failing setter may have left its own entry in
        // the log before this one.
        EXPECT_EQ(control->Calls().back(), "SetName(after)");
        element->Release();
    }
    // Checked once after the loop, so it proves that the failure is reported with the full
    // resolved path, not that each row wrote its own line.
    EXPECT_TRUE(Logged("LoadImage: failed to load C:\\docs\\missing.png"));
}

// The limit of 100 applies to the size in the markup, before the density comes in, so a very low
// density can still hand the control a huge number. The call is made and logged, and the Width
// that follows must still arrive.
TEST_F(KvlElementTest, AFontSizeTheToolkitRefusesIsSkipped) {
    host_.dotsPerInch = 1;  // 100 points become 9600
    auto [element, control] = Make("Button");
    EXPECT_TRUE(element->SetAttribute(u"FontSize", u"100"));
    EXPECT_TRUE(element->SetAttribute(u"Width", u"3"));
    EXPECT_EQ(Joined(control->Calls()), "SetFontSize(9600) | SetWidth(3)");
    element->Release();
}

// A control whose Create threw never joined its owner: the element frees it.
TEST_F(KvlElementTest, AControlThatFailedCreateIsFreedWithItsElement) {
    // Makes Create fail for sliders only, so the canvas used as the parent is not affected.
    factory_.failCreate = {KvlControlKind::Slider};
    auto [parent, panel] = Make("Canvas");
    auto [element, slider] = Make("Slider");
    // The parent must be set before Create, which takes the owner for the control from it.
    element->SetParent(parent);
    // The failure comes back as 0 and does not escape as an exception, so a document can go on
    // loading.
    EXPECT_EQ(element->Create(), 0);
    // The child is not released separately: the parent holds it from SetParent on and lets it go
    // here. Neither element pointer may be used after this line, but the fakes can still be read.
    parent->Release();
    EXPECT_TRUE(slider->destroyed);
    EXPECT_TRUE(panel->destroyed);  // made for the element, never under an owner
    EXPECT_TRUE(Logged("Create: fake refused"));
}

// The counterpart of the failed Create: once the control has joined its owner, the layer tree is
// responsible for it, and the element must not free it. Freeing it here would leave the owner with
// a dangling control.
TEST_F(KvlElementTest, AJoinedControlStaysWithItsLayerTree) {
    auto [parent, panel] = Make("Canvas");
    auto [element, button] = Make("Button");
    element->SetParent(parent);
    element->Create();
    // Ends both elements, the canvas and its button, while the button's control has to survive.
    parent->Release();
    EXPECT_FALSE(button->destroyed);
    // The owner is set before Create, and nothing is logged after it, so releasing the elements
    // made no further call on the control. Panel#1 is the label of the canvas's control.
    EXPECT_EQ(Joined(button->Calls()), "SetOwner(Panel#1) | Create()");
}

// The same ownership rule for several children at once: markup elements are only needed for
// loading, and the controls they joined to the tree must outlive them.
TEST_F(KvlElementTest, ReleasingTheRootLeavesTheJoinedControls) {
    auto [root, panel] = Make("Canvas");
    for (const char* tag : {"Button", "Image", "Slider"}) {
        // The child needs no Release of its own, because after SetParent it goes away with the
        // root.
        auto [child, control] = Make(tag);
        child->SetParent(root);
        child->Create();
    }
    root->Release();
    // Goes through everything the factory made. Only the root's panel, which never got an owner,
    // may be destroyed; the button, image and slider must not be. The label in the message tells
    // which one broke the rule.
    for (const auto& control : factory_.Controls())
        EXPECT_EQ(control->destroyed, control.get() == panel) << control->Label();
}

// A window wrapper may be created without a dialog, and then each call used here has to be
// harmless.
TEST_F(KvlElementTest, AWindowWithoutADialogIgnoresEverything) {
    IKvlObject* window = CKvlWindow::CreateInstance(context_, nullptr);
    // "Main" has a handler and would answer TRUE with a dialog, so the FALSE comes from the
    // missing dialog and not from the name.
    EXPECT_FALSE(window->SetAttribute(u"Name", u"Main"));
    EXPECT_EQ(window->GetTypeName(), u"");
    // Loading ends with this call even when there was nothing to load into, so it must cope
    // without a dialog too.
    window->EndLoad();
    window->Release();
    // Doing nothing must also be silent: an exception that was caught and logged on the way would
    // leave a line here.
    EXPECT_TRUE(factory_.log.lines.empty());
}

}  // namespace
}  // namespace markup_test
