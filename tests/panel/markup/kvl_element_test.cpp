// Element attributes against the recording fake: one table of (element,
// attribute, value) -> the answer and the exact calls on the control.
#include <gtest/gtest.h>

#include "panel/markup/kvl_tag_table.h"
#include "panel/markup/kvl_window.h"
#include "tests/panel/markup/kvl_test_support.h"

namespace markup_test {
namespace {

using markup_fake::FakeKind;
using markup_fake::FakeSkinControl;

struct AttributeCase {
    const char* element;  // a tag, or "Window" for the dialog wrapper
    const char16_t* name;
    const char16_t* value;
    BOOL result;
    const char* calls;
};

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

class KvlElementTest : public KvlFakeTest {
protected:
    KvlElementTest() {
        host_.handlerNames = {u"Page", u"Main"};
        host_.dotsPerInch = 96;
    }
    // A new element of the tag and its control.
    std::pair<IKvlObject*, FakeSkinControl*> Make(const std::string& tag) {
        IKvlObject* element = nullptr;
        if (tag == "Window") {
            element = CKvlWindow::CreateInstance(context_, factory_.MakeTarget(FakeKind::Dialog));
        } else {
            element = FindKvlTag(base::Utf8ToUtf16(tag))->make(context_);
        }
        return {element, factory_.Find(element->GetControl())};
    }
};

TEST_F(KvlElementTest, AttributesGiveExactlyTheirCalls) {
    for (const AttributeCase& row : kAttributeCases) {
        SCOPED_TRACE(std::string(row.element) + " " + base::Utf16ToUtf8(row.name) + "=" +
                     base::Utf16ToUtf8(row.value));
        auto [element, control] = Make(row.element);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(element->SetAttribute(row.name, row.value), row.result);
        EXPECT_EQ(Joined(control->Calls()), row.calls);
        element->Release();
    }
}

TEST_F(KvlElementTest, FontSizeDividesByTheApplicationsDensity) {
    host_.dotsPerInch = 120;
    auto [element, control] = Make("TextBlock");
    element->SetAttribute(u"FontSize", u"12");
    EXPECT_EQ(Joined(control->Calls()), "SetFontSize(9)");
    element->Release();
}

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
    const std::pair<const char*, const char16_t*> kFailing[] = {
        {"Button", u"Image.Normal"},   {"CheckBox", u"Image.Check.Normal"}, {"RadioButton", u"Image.Down"},
        {"Image", u"Source"},          {"Slider", u"Image.Bar.Normal"},     {"Slider", u"Image.Thumb.Normal"},
        {"Button", u"Image.Selected"},
    };
    for (const auto& [tag, attribute] : kFailing) {
        SCOPED_TRACE(std::string(tag) + " " + base::Utf16ToUtf8(attribute));
        auto [element, control] = Make(tag);
        EXPECT_TRUE(element->SetAttribute(attribute, u"missing.png"));
        EXPECT_TRUE(element->SetAttribute(u"Name", u"after"));
        EXPECT_EQ(control->Calls().back(), "SetName(after)");
        element->Release();
    }
    EXPECT_TRUE(Logged("LoadImage: failed to load C:\\docs\\missing.png"));
}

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
    factory_.failCreate = {KvlControlKind::Slider};
    auto [parent, panel] = Make("Canvas");
    auto [element, slider] = Make("Slider");
    element->SetParent(parent);
    EXPECT_EQ(element->Create(), 0);
    parent->Release();
    EXPECT_TRUE(slider->destroyed);
    EXPECT_TRUE(panel->destroyed);  // made for the element, never under an owner
    EXPECT_TRUE(Logged("Create: fake refused"));
}

TEST_F(KvlElementTest, AJoinedControlStaysWithItsLayerTree) {
    auto [parent, panel] = Make("Canvas");
    auto [element, button] = Make("Button");
    element->SetParent(parent);
    element->Create();
    parent->Release();
    EXPECT_FALSE(button->destroyed);
    EXPECT_EQ(Joined(button->Calls()), "SetOwner(Panel#1) | Create()");
}

TEST_F(KvlElementTest, ReleasingTheRootLeavesTheJoinedControls) {
    auto [root, panel] = Make("Canvas");
    for (const char* tag : {"Button", "Image", "Slider"}) {
        auto [child, control] = Make(tag);
        child->SetParent(root);
        child->Create();
    }
    root->Release();
    for (const auto& control : factory_.Controls())
        EXPECT_EQ(control->destroyed, control.get() == panel) << control->Label();
}

TEST_F(KvlElementTest, AWindowWithoutADialogIgnoresEverything) {
    IKvlObject* window = CKvlWindow::CreateInstance(context_, nullptr);
    EXPECT_FALSE(window->SetAttribute(u"Name", u"Main"));
    EXPECT_EQ(window->GetTypeName(), u"");
    window->EndLoad();
    window->Release();
    EXPECT_TRUE(factory_.log.lines.empty());
}

}  // namespace
}  // namespace markup_test
