// The microphone boost page over the real device road: the range and step
// the device reports and the mode they give, the steps a device may report
// that nothing can be divided by, slider steps, the check box, the Windows
// versions before Vista, and the change test's tolerance.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "panel/handlers/endpoint/mic_in_handlers.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/ix_skin_text_box.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/base/text_conversion.h"
#include "tests/panel/handlers/endpoint/endpoint_page_model.h"

namespace endpoint_test {
namespace {

// Drives the microphone boost page against a started device model and checks both the screen and
// what the device ends up holding. The markup here gives the page its controls; the fixture then
// starts the device, opens the page and reads the controls by name. Tests change what the device
// reports, call RefreshPage or act on a control, and compare. Reports that must affect the first
// read are set between StartDevice and Open. A forced failure set for writes is lifted again
// before the next step that should succeed.
std::string BoostPageMarkup() {
    EndpointMarkup markup;
    markup.Canvas("ShowSlider").Canvas("ShowCheckBox").Check("BtnEnableBoost");
    markup.Add("Slider", "Boost", " Orientation=\"Horizontal\" Minimum=\"0\" Maximum=\"100\"");
    markup.Label("BoostLowValue").Label("BoostHighValue").Add("TextBox", "BoostValue");
    return markup.Text();
}

class BoostPageTest : public effect_test::EffectPageFixture {
protected:
    // Null means that the device did not start or that the page is of another class. Tests that
    // must change the device before the page first reads it call StartDevice and Open themselves.
    CMicInBoostHandler* Start() {
        if (StartDevice(EndpointPageModel()) == nullptr) return nullptr;
        return Open();
    }
    // What the device reports for a selector of "BoostControl" (a float
    // written as the device keeps it: "nan", "1e+12").
    void SetBoostReport(LONG selector, float value) {
        // The selector is the property's key: 1 is the upper end, 2 the lower end and 3 the step.
        // Value and key are four bytes each.
        ASSERT_EQ(driver_->SetProperty(u"BoostControl", &value, 2, 4, &selector, 0, 4), 0);
    }
    CMicInBoostHandler* Open() { return dynamic_cast<CMicInBoostHandler*>(OpenPage("MicInBoost", BoostPageMarkup())); }
    // A control that is missing counts as hidden, so a false answer does not prove that the markup
    // has it.
    bool Shown(const char16_t* name) const { return Control(name) != nullptr && Control(name)->IsVisible() != FALSE; }
    bool Checked(const char16_t* name) const {
        auto* button = dynamic_cast<IxSkinButton*>(Control(name));
        return button != nullptr && button->GetCheck() != FALSE;
    }
    // A text box is read through its own class and any other control through the base one. The
    // name must exist in the markup, because the fallback uses the control without a test.
    std::u16string Text(const char16_t* name) const {
        auto* box = dynamic_cast<IxSkinTextBox*>(Control(name));
        return box != nullptr ? box->GetText() : Control(name)->GetText();
    }
};

// The rows expect a slider from two whole steps up: 20 / 10 = 2 gives the slider, while 20 / 20 =
// 1 gives the check box. The inverted range, 0 - 20 = -20, falls on the check box side too.
TEST_F(BoostPageTest, TheRangeAndStepTheDeviceReportsChooseSliderOrCheckBox) {
    CMicInBoostHandler* page = Start();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetName(), u"MicInBoostHandler");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        float upper, lower, step;
        int shownUpper, shownLower, shownStep;
        bool checkBox;
    } rows[] = {
        {"0 to 30 in steps of 1", 30, 0, 1, 30, 0, 1, false},
        {"two steps make a slider", 20, 0, 10, 20, 0, 10, false},
        {"one step makes a check box", 20, 0, 20, 20, 0, 20, true},
        {"0 to 1 in steps of 1", 1, 0, 1, 1, 0, 1, true},
        // A step that cannot be divided by is a failed read: the step stays 1.
        {"step 0", 12, 0, 0, 12, 0, 1, false},
        {"step 0.5 truncates to 0", 12, 0, 0.5f, 12, 0, 1, false},
        {"step not a number", 12, 0, nan, 12, 0, 1, false},
        {"step beyond 32 bits", 12, 0, 1e12f, 12, 0, 1, false},
        {"negative step", 12, 0, -3, 12, 0, 1, false},
        {"upper beyond 32 bits keeps 30", 1e12f, 0, 2, 30, 0, 2, false},
        // An inverted range holds no step: the check box, and nothing hangs.
        {"upper below lower", 0, 20, 1, 0, 20, 1, true},
    };
    // One page serves every row, so RefreshPage has to start from the defaults each time. The row
    // with upper 1e12 shows this: it expects 30, not the 12 that the row before it left.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SetBoostReport(1, row.upper);
        SetBoostReport(2, row.lower);
        SetBoostReport(3, row.step);
        page->RefreshPage();
        EXPECT_EQ(page->GetUpper(), row.shownUpper);
        EXPECT_EQ(page->GetLower(), row.shownLower);
        EXPECT_EQ(page->GetStep(), row.shownStep);
        EXPECT_EQ(page->InCheckBoxMode(), row.checkBox);
        EXPECT_EQ(Shown(u"ShowCheckBox"), row.checkBox);
        EXPECT_EQ(Shown(u"ShowSlider"), !row.checkBox);
        // The slider's step and the upper label are compared only in slider mode. The label shows
        // the upper end as a whole number.
        if (!row.checkBox) {
            auto* slider = dynamic_cast<IxSkinSlider*>(Control(u"Boost"));
            EXPECT_EQ(slider->GetSmallChange(), row.shownStep);
            EXPECT_EQ(Control(u"BoostHighValue")->GetText(), std::u16string(base::Utf8ToUtf16(std::to_string(row.shownUpper))));
        }
    }
}

TEST_F(BoostPageTest, ARangeThatCannotBeReadIsZeroToThirtyInStepsOfOne) {
    ASSERT_NE(StartDevice(EndpointPageModel()), nullptr);
    // Set before the page opens, because opening it does the reads.
    FailProperty(u"BoostControl", 1, 0, 3);  // the three range reads
    CMicInBoostHandler* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetUpper(), 30);
    EXPECT_EQ(page->GetLower(), 0);
    EXPECT_EQ(page->GetStep(), 1);
    // The forced failures are used up by the range, so the read of the boost itself succeeds and
    // gives the model's 10.
    EXPECT_EQ(page->GetCurrent(), 10);
    EXPECT_FALSE(page->InCheckBoxMode());
}

TEST_F(BoostPageTest, SliderStepsWriteTheValueAndShowItTruncated) {
    CMicInBoostHandler* page = Start();
    ASSERT_NE(page, nullptr);
    // The rows build on each other: the first leaves 12.7 on the device and 12 on screen, and the
    // later ones expect exactly that to remain. Keep the accepted value first.
    const struct {
        const char* name;
        float value;
        bool refused;
        BOOL answer;
        std::string device;
        std::u16string shown;
    } rows[] = {
        {"12.7", 12.7f, false, TRUE, "12.7", u"12"},
        {"refused keeps the shown value", 20.0f, true, FALSE, "12.7", u"12"},
        {"not a number is never written", std::numeric_limits<float>::quiet_NaN(), false, FALSE, "12.7", u"12"},
        {"beyond 32 bits is never written", 1e12f, false, FALSE, "12.7", u"12"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Only this row has the device refuse. In the two rows after it the device would accept a
        // write, so the FALSE answer comes from the page's own check of the number.
        if (row.refused) FailProperty(u"BoostControl", 2);
        EXPECT_EQ(page->ValueChanged(u"Boost", row.value, FALSE), row.answer);
        FailProperty(u"BoostControl", 2, 0, 0);
        EXPECT_EQ(DeviceValue(kMicrophoneEndpoint, u"BoostControl"), row.device);
        EXPECT_EQ(Text(u"BoostValue"), row.shown);
    }
    // A control name the page does not handle is answered with FALSE.
    EXPECT_EQ(page->ValueChanged(u"Other", 3.0f, FALSE), FALSE);
}

TEST_F(BoostPageTest, TheCheckBoxSwitchesBetweenTheRangeEndsAndARefusalShowsWhatTheDeviceKept) {
    CMicInBoostHandler* page = Start();
    ASSERT_NE(page, nullptr);
    // The range 0 to 20 in steps of 20 holds a single step, which puts the page in check box mode.
    // The current value is set to the lower end so that the box starts unchecked.
    SetBoostReport(1, 20);
    SetBoostReport(2, 0);
    SetBoostReport(3, 20);
    SetDeviceValue(kMicrophoneEndpoint, u"BoostControl", u"0");
    page->RefreshPage();
    ASSERT_TRUE(page->InCheckBoxMode());
    EXPECT_FALSE(Checked(u"BtnEnableBoost"));
    ASSERT_TRUE(ClickControl(u"BtnEnableBoost"));
    EXPECT_EQ(DeviceValue(kMicrophoneEndpoint, u"BoostControl"), "20");
    EXPECT_TRUE(Checked(u"BtnEnableBoost"));
    // The box flips itself on a click, so without a correction by the page it would now show
    // unchecked while the device still holds 20.
    FailProperty(u"BoostControl", 2);
    ASSERT_TRUE(ClickControl(u"BtnEnableBoost"));
    FailProperty(u"BoostControl", 2, 0, 0);
    EXPECT_EQ(DeviceValue(kMicrophoneEndpoint, u"BoostControl"), "20");
    EXPECT_TRUE(Checked(u"BtnEnableBoost"));  // the click toggled it; the device kept 20
    ASSERT_TRUE(ClickControl(u"BtnEnableBoost"));
    EXPECT_EQ(DeviceValue(kMicrophoneEndpoint, u"BoostControl"), "0");
    EXPECT_FALSE(Checked(u"BtnEnableBoost"));
    // A read that fails writes 0.
    SetDeviceValue(kMicrophoneEndpoint, u"BoostControl", u"20");
    FailProperty(u"BoostControl", 1, 0, 1);
    page->ToggleBoost();
    EXPECT_EQ(DeviceValue(kMicrophoneEndpoint, u"BoostControl"), "0");
}

TEST_F(BoostPageTest, BeforeVistaTheBoostIsASwitchShownAsTwenty) {
    ASSERT_NE(StartDevice(EndpointPageModel()), nullptr);
    // Changed before the page opens. The model's range alone would give a slider, (30 - 0) / 10 =
    // 3 steps, so the check box mode below comes from this flag.
    app_->vistaOrLater = FALSE;
    SetDeviceValue(kMicrophoneEndpoint, u"BoostControl", u"1");
    CMicInBoostHandler* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->InCheckBoxMode());
    // The device holds 1 here, a switch and not a level; the page presents it as 20 and 0 as 0.
    EXPECT_EQ(page->GetCurrent(), 20);
    EXPECT_TRUE(Checked(u"BtnEnableBoost"));
    ClearDeviceLog();
    ASSERT_TRUE(ClickControl(u"BtnEnableBoost"));
    EXPECT_EQ(DeviceValue(kMicrophoneEndpoint, u"BoostControl"), "0");
    EXPECT_EQ(page->GetCurrent(), 0);
    // The defaults reset a value other than 0 or 1.
    SetDeviceValue(kMicrophoneEndpoint, u"BoostControl", u"5");
    // A static call that needs no page; 2 is the microphone's endpoint number.
    CMicInBoostHandler::InitEndpointDefaults(2);
    EXPECT_EQ(DeviceValue(kMicrophoneEndpoint, u"BoostControl"), "0");
}

TEST_F(BoostPageTest, TheChangeTestCountsADifferenceOfThreeHundredthsOrMore) {
    CMicInBoostHandler* page = Start();
    ASSERT_NE(page, nullptr);
    const struct {
        const char16_t* device;
        bool modified;
    } rows[] = {{u"12", false}, {u"12.02", false}, {u"12.05", true}, {u"11.9", true}};
    SetDeviceValue(kMicrophoneEndpoint, u"BoostControl", u"12");
    page->RefreshPage();
    // The page is not refreshed between rows, so each value is compared with the 12 read before
    // the loop. A difference of 0.02 passes as unchanged and 0.05 does not; 11.9 shows that the
    // sign does not matter.
    for (const auto& row : rows) {
        SCOPED_TRACE(base::Utf16ToUtf8(row.device));
        SetDeviceValue(kMicrophoneEndpoint, u"BoostControl", row.device);
        EXPECT_EQ(page->IsModified(), row.modified);
    }
}

}  // namespace
}  // namespace endpoint_test
