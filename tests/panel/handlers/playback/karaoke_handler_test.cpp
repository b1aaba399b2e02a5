// The karaoke page: key shift and vocal cancellation, their levels, resets,
// unsupported columns, change test and defaults.
#include <gtest/gtest.h>

#include "panel/handlers/playback/karaoke_handler.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/skin_ctrl.h"
#include "tests/panel/handlers/playback/effect_page_fixture.h"

namespace effect_test {
namespace {

std::string KaraokePageMarkup() {
    std::string markup;
    for (const char* button : {"BtnEnableKeyShifting", "BtnEnableVocalCanellation", "BtnKSReset", "BtnVCReset"})
        markup += std::string("<Button Name=\"") + button + "\" Width=\"20\" Height=\"20\"/>";
    for (const char* slider : {"KeyShifting", "VocalCanellation"})
        markup += std::string("<Slider Name=\"") + slider +
                  "\" Width=\"100\" Height=\"16\" Orientation=\"Horizontal\" Minimum=\"-10\" Maximum=\"100\"/>";
    for (const char* text : {"KeyShiftValue", "VocalCancelValue", "Tick1", "Tick6", "Low", "NoVoice", "Cantrix_Logo"})
        markup += std::string("<TextBlock Name=\"") + text + "\" Width=\"20\" Height=\"20\" Text=\"x\"/>";
    return markup;
}

class KaraokePageTest : public EffectPageTest {
protected:
    KaraokePageTest() {
        app_->driver.device = {{u"Enable_KEYSHIFT_GFX", 0},
                               {u"Enable_VOCALCANCEL_GFX", 1},
                               {u"KEYSHIFT_LEVEL", 2},
                               {u"VOCALCANCEL_LEVEL", 40}};
        app_->driver.supported = {u"PitchShifter", u"VocalFading"};
    }
    CKaraokeHandler* Open() {
        page_ = dynamic_cast<CKaraokeHandler*>(OpenPage("HeadPhoneUlvoCantrix", KaraokePageMarkup()));
        return page_;
    }
    CxSkinCtrl* Control(const char16_t* name) { return page_->FindControl(name); }
    bool Checked(const char16_t* name) {
        auto* button = dynamic_cast<IxSkinButton*>(Control(name));
        return button != nullptr && button->GetCheck() != FALSE;
    }
    float SliderPos(const char16_t* name) { return dynamic_cast<IxSkinSlider*>(Control(name))->GetPos(); }

    CKaraokeHandler* page_ = nullptr;
};

TEST_F(KaraokePageTest, EverySliderStepWritesTheTruncatedLevelAndShowsIt) {
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(page_->GetName(), u"HeadPhoneKaraokeHandler");
    const struct {
        const char16_t* slider;
        float value;
        bool writable;
        BOOL answer;
        const char* write;
        const char* report;
        const char16_t* text;
        const char16_t* shown;
    } rows[] = {
        {u"KeyShifting", 3.8f, true, TRUE, "Set KEYSHIFT_LEVEL=3", "report KEYSHIFT_LEVEL 0", u"KeyShiftValue", u"3"},
        {u"KeyShifting", -2.5f, true, TRUE, "Set KEYSHIFT_LEVEL=-2", "report KEYSHIFT_LEVEL 0", u"KeyShiftValue", u"-2"},
        {u"VocalCanellation", 70.0f, true, TRUE, "Set VOCALCANCEL_LEVEL=70", "report VOCALCANCEL_LEVEL 0",
         u"VocalCancelValue", u"70"},
        // A refused level is neither reported nor shown.
        {u"VocalCanellation", 10.0f, false, TRUE, "Set VOCALCANCEL_LEVEL=10", nullptr, u"VocalCancelValue", u"70"},
        {u"Other", 1.0f, true, FALSE, nullptr, nullptr, u"KeyShiftValue", u"-2"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(shell_test::Narrow(row.slider));
        ExpectSliderStep(*page_, row.slider, row.value, row.writable ? nullptr : u"VOCALCANCEL_LEVEL", row.answer,
                         row.write, row.report);
        EXPECT_EQ(Control(row.text)->GetText(), row.shown);
    }
}

TEST_F(KaraokePageTest, ResetsWriteTheirLevelAndMoveTheSlider) {
    ASSERT_NE(Open(), nullptr);
    page_->ValueChanged(u"VocalCanellation", 80.0f, TRUE);
    app_->driver.Clear();
    log_.clear();
    EXPECT_EQ(page_->Click(u"BtnVCReset"), TRUE);
    EXPECT_EQ(app_->driver.Lines("Set "), std::vector<std::string>{"Set VOCALCANCEL_LEVEL=50"});
    EXPECT_EQ(Reports(), std::vector<std::string>{"report VOCALCANCEL_LEVEL 0"});
    EXPECT_FLOAT_EQ(SliderPos(u"VocalCanellation"), 50.0f);
    EXPECT_EQ(Control(u"VocalCancelValue")->GetText(), u"50");
    page_->Click(u"BtnKSReset");
    EXPECT_EQ(page_->GetLevel(CKaraokeHandler::kKeyShift), 0);
    EXPECT_FLOAT_EQ(SliderPos(u"KeyShifting"), 0.0f);
}

TEST_F(KaraokePageTest, SwitchesToggleReportAndAFailedOneStaysAsItWas) {
    ASSERT_NE(Open(), nullptr);
    EXPECT_TRUE(Control(u"Cantrix_Logo")->GetEnabledFlag());  // vocal cancellation is on
    app_->driver.unwritable = {u"Enable_KEYSHIFT_GFX"};
    EXPECT_EQ(page_->EnableKeyShift(), 0);
    EXPECT_EQ(page_->GetEnabled(CKaraokeHandler::kKeyShift), 0);
    EXPECT_TRUE(Reports().empty());
    app_->driver.unwritable.clear();
    page_->Click(u"BtnEnableKeyShifting");
    EXPECT_EQ(page_->GetEnabled(CKaraokeHandler::kKeyShift), 1);
    EXPECT_TRUE(Checked(u"BtnEnableKeyShifting"));
    EXPECT_TRUE(Control(u"KeyShifting")->GetEnabledFlag());
    page_->Click(u"BtnEnableVocalCanellation");
    EXPECT_FALSE(Control(u"VocalCanellation")->GetEnabledFlag());
    EXPECT_FALSE(Control(u"NoVoice")->GetEnabledFlag());
    // Key shift alone keeps the logo lit.
    EXPECT_TRUE(Control(u"Cantrix_Logo")->GetEnabledFlag());
    EXPECT_EQ(Reports(), (std::vector<std::string>{"report Enable_KEYSHIFT_GFX 1", "report Enable_VOCALCANCEL_GFX 1"}));
}

TEST_F(KaraokePageTest, AColumnTheDeviceLacksShowsOffAndDisabled) {
    app_->driver.supported = {u"PitchShifter"};
    ASSERT_NE(Open(), nullptr);
    EXPECT_FALSE(Checked(u"BtnEnableVocalCanellation"));
    EXPECT_FALSE(Control(u"BtnEnableVocalCanellation")->GetEnabledFlag());
    EXPECT_FALSE(Control(u"BtnVCReset")->GetEnabledFlag());
    EXPECT_FALSE(Control(u"Cantrix_Logo")->GetEnabledFlag());
    EXPECT_TRUE(app_->driver.Lines("Set ").empty());  // shown off, never written off
    EXPECT_EQ(app_->driver.device[u"Enable_VOCALCANCEL_GFX"], 1);
}

TEST_F(KaraokePageTest, TheChangeTestLooksAtALevelOnlyWhileItsSwitchIsOn) {
    ASSERT_NE(Open(), nullptr);
    const struct {
        const char* name;
        std::u16string property;
        LONG value;
        bool modified;
    } rows[] = {
        {"key shift off, its level changed", u"KEYSHIFT_LEVEL", 7, false},
        {"vocal cancellation on, its level changed", u"VOCALCANCEL_LEVEL", 45, true},
        {"a switch changed", u"Enable_KEYSHIFT_GFX", 1, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        page_->RefreshPage();  // the cache takes the device's values
        const LONG before = app_->driver.device[row.property];
        app_->driver.device[row.property] = row.value;
        EXPECT_EQ(page_->IsModified(), row.modified);
        app_->driver.device[row.property] = before;
    }
}

TEST_F(KaraokePageTest, DefaultsAreWrittenOnlyWithoutTheKeyShiftSwitch) {
    app_->driver.byType[1] = {{u"Enable_KEYSHIFT_GFX", 0}};
    CKaraokeHandler::InitEndpointDefaults(1);
    EXPECT_TRUE(app_->driver.Lines("SetByType").empty());
    app_->driver.byType[1] = {};
    CKaraokeHandler::InitEndpointDefaults(1);
    EXPECT_EQ(app_->driver.Lines("SetByType"),
              (std::vector<std::string>{"SetByType 1 Enable_KEYSHIFT_GFX=0", "SetByType 1 Enable_VOCALCANCEL_GFX=0",
                                        "SetByType 1 VOCALCANCEL_LEVEL=50", "SetByType 1 KEYSHIFT_LEVEL=0"}));
}

}  // namespace
}  // namespace effect_test
