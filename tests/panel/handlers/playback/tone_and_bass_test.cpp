// The tone page (hardware bass and treble) and the bass-management page,
// which share the "BassLevel" slider's lookup.
#include <gtest/gtest.h>

#include "panel/handlers/playback/lowdrift_handler.h"
#include "panel/handlers/playback/speaker_hweq_handler.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/ix_skin_combo_box.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/skin_ctrl.h"
#include "tests/panel/handlers/playback/effect_page_fixture.h"

namespace effect_test {
namespace {

using shell_fake::RecordingDriverInstance;

const char kToneMarkup[] =
    "<Slider Name=\"BassLevel\" Width=\"100\" Height=\"16\" Orientation=\"Horizontal\" Minimum=\"-12\" Maximum=\"12\"/>"
    "<Slider Name=\"TrebleLevel\" Top=\"20\" Width=\"100\" Height=\"16\" Orientation=\"Horizontal\" Minimum=\"-12\" "
    "Maximum=\"12\"/>";

class TonePageTest : public EffectPageTest {
protected:
    TonePageTest() {
        app_->driver.device = {{u"HWEQBassControl", RecordingDriverInstance::Bits(1.5f)},
                               {u"HWEQTrebleControl", RecordingDriverInstance::Bits(-2.0f)}};
    }
};

TEST_F(TonePageTest, EverySliderStepWritesTheUnroundedToneAndReportsIt) {
    auto* page = dynamic_cast<CSpeakerHWEQHandler*>(OpenPage("HeadPhoneHWEQ", kToneMarkup));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetName(), u"SpeakerHWEQ");
    EXPECT_FLOAT_EQ(CLowdriftHandler::FindBassLevelSlider(*page)->GetPos(), 1.5f);
    EXPECT_FLOAT_EQ(page->FindTrebleSlider()->GetPos(), -2.0f);
    const struct {
        const char16_t* slider;
        float value;
        bool writable;
        BOOL answer;
        const char* write;
        const char* report;
    } rows[] = {
        {u"BassLevel", 2.5f, true, TRUE, "Set HWEQBassControl=2.5", "report HWEQBassControl 0"},
        {u"TrebleLevel", -3.25f, true, TRUE, "Set HWEQTrebleControl=-3.25", "report HWEQTrebleControl 0"},
        {u"TrebleLevel", 1.0f, false, TRUE, "Set HWEQTrebleControl=1", nullptr},
        {u"Volume", 1.0f, true, FALSE, nullptr, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(shell_test::Narrow(row.slider));
        ExpectSliderStep(*page, row.slider, row.value, row.writable ? nullptr : u"HWEQTrebleControl", row.answer,
                         row.write, row.report);
    }
}

TEST_F(TonePageTest, AChangeOfThreeHundredthsOrMoreIsAModification) {
    auto* page = dynamic_cast<CSpeakerHWEQHandler*>(OpenPage("SpeakerHWEQ", kToneMarkup));
    ASSERT_NE(page, nullptr);
    const struct {
        float bass;
        bool modified;
    } rows[] = {{1.52f, false}, {1.48f, false}, {1.55f, true}, {1.45f, true}};
    for (const auto& row : rows) {
        app_->driver.device[u"HWEQBassControl"] = RecordingDriverInstance::Bits(row.bass);
        EXPECT_EQ(page->IsModified(), row.modified) << row.bass;
    }
}

std::string LowdriftMarkup() {
    std::string markup = "<Canvas Name=\"MainContent\" Width=\"400\" Height=\"300\">"
                         "<Button Name=\"BtnEnableLowdrift\" Width=\"20\" Height=\"20\"/>"
                         "<Slider Name=\"CutFrequency\" Width=\"100\" Height=\"16\" Orientation=\"Horizontal\" "
                         "Minimum=\"40\" Maximum=\"200\"/>"
                         "<Slider Name=\"BassLevel\" Top=\"20\" Width=\"100\" Height=\"16\" Orientation=\"Horizontal\" "
                         "Minimum=\"-12\" Maximum=\"12\"/>";
    for (const char* image : {"FrontL", "Center", "FrontR", "SideLS", "SideRS", "BackLB", "BackRB", "ImgWoofer"}) {
        markup += std::string("<Image Name=\"") + image + "\" Width=\"10\" Height=\"10\"/>";
        if (std::string(image) != "ImgWoofer")
            markup += std::string("<Image Name=\"") + image + "_LARGE\" Width=\"10\" Height=\"10\"/>";
    }
    for (const char* combo : {"FrontLR", "CenterCombox", "SideLR", "BackLR"})
        markup += std::string("<ComboBox Name=\"") + combo +
                  "\" Width=\"60\" Height=\"20\"><ComboBoxItem Content=\"Small\"/><ComboBoxItem Content=\"Large\"/>"
                  "</ComboBox>";
    for (const char* title : {"ComboxTitle_C", "ComboxTitle_LsRs", "ComboxTitle_LbRb", "LD_Logo"})
        markup += std::string("<TextBlock Name=\"") + title + "\" Width=\"20\" Height=\"20\" Text=\"t\"/>";
    return markup + "</Canvas>";
}

class LowdriftPageTest : public EffectPageTest {
protected:
    LowdriftPageTest() {
        app_->driver.device = {{u"Enable_BM_GFX", 1},       {u"BM_Slider_Frequency", 80},
                               {u"BM_Slider_BassLevel", 12}, {u"BM_LargeSpeaker", 0},
                               {u"DevChannelNumControl", 8}};
    }
    CLowdriftHandler* Open() {
        page_ = dynamic_cast<CLowdriftHandler*>(OpenPage("SpeakerLowdrift", LowdriftMarkup()));
        return page_;
    }
    bool Visible(const char16_t* name) { return page_->FindControl(name)->IsVisible() != FALSE; }

    CLowdriftHandler* page_ = nullptr;
};

TEST_F(LowdriftPageTest, TheBassLevelIsTheDevicesLessTwelve) {
    ASSERT_NE(Open(), nullptr);
    EXPECT_FLOAT_EQ(CLowdriftHandler::FindBassLevelSlider(*page_)->GetPos(), 0.0f);
    app_->driver.Clear();
    page_->ValueChanged(u"BassLevel", -12.0f, FALSE);
    page_->ValueChanged(u"CutFrequency", 120.7f, TRUE);
    EXPECT_EQ(app_->driver.Lines("Set "),
              (std::vector<std::string>{"Set BM_Slider_BassLevel=0", "Set BM_Slider_Frequency=120"}));
    EXPECT_EQ(Reports(), (std::vector<std::string>{"report BM_Slider_BassLevel 0", "report BM_Slider_Frequency 0"}));
}

TEST_F(LowdriftPageTest, APairOfGroupsIsWrittenLeftThenRightAndARefusedMaskIsNotCarried) {
    ASSERT_NE(Open(), nullptr);
    app_->driver.Clear();
    page_->SelectionChanged(u"FrontLR", 1);
    EXPECT_EQ(app_->driver.Lines("Set "),
              (std::vector<std::string>{"Set BM_LargeSpeaker=1", "Set BM_LargeSpeaker=3"}));
    EXPECT_TRUE(Visible(u"FrontR_LARGE"));
    EXPECT_FALSE(Visible(u"FrontR"));
    // The centre's mask is refused: the next mask does not hold it.
    app_->driver.unwritable = {u"BM_LargeSpeaker"};
    EXPECT_EQ(page_->SetCenterLarge(1), 0);
    app_->driver.unwritable.clear();
    app_->driver.Clear();
    EXPECT_EQ(page_->SetLargeSpeaker(5, 1), 1);
    EXPECT_EQ(app_->driver.Lines("Set "), std::vector<std::string>{"Set BM_LargeSpeaker=19"});
    EXPECT_EQ(page_->SetLargeSpeaker(7, 1), 0);
    EXPECT_EQ(app_->driver.Lines("Set ").size(), 1u);
}

TEST_F(LowdriftPageTest, TheGroupsAndCombosShownFollowTheChannelCount) {
    const struct {
        LONG channels;
        bool back, centre, side, woofer;
    } rows[] = {
        {2, false, false, false, false},
        {4, true, false, false, false},
        {6, true, true, false, true},
        {8, true, true, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.channels);
        app_->driver.device[u"DevChannelNumControl"] = row.channels;
        ASSERT_NE(Open(), nullptr);
        EXPECT_TRUE(Visible(u"FrontL"));
        EXPECT_TRUE(Visible(u"FrontLR"));
        EXPECT_EQ(Visible(u"BackLB"), row.back);
        EXPECT_EQ(Visible(u"BackLR"), row.back);
        EXPECT_EQ(Visible(u"ComboxTitle_LbRb"), row.back);
        EXPECT_EQ(Visible(u"Center"), row.centre);
        EXPECT_EQ(Visible(u"CenterCombox"), row.centre);
        EXPECT_EQ(Visible(u"SideLS"), row.side);
        EXPECT_EQ(Visible(u"SideLR"), row.side);
        EXPECT_EQ(Visible(u"ImgWoofer"), row.woofer);
    }
}

TEST_F(LowdriftPageTest, TheSwitchTakesAValueAndOnlyMainContentFollowsIt) {
    ASSERT_NE(Open(), nullptr);
    page_->Click(u"BtnEnableLowdrift");
    EXPECT_EQ(app_->driver.device[u"Enable_BM_GFX"], 0);
    EXPECT_FALSE(page_->FindControl(u"MainContent")->GetEnabledFlag());
    EXPECT_EQ(Reports(), std::vector<std::string>{"report Enable_BM_GFX 1"});
    app_->driver.unwritable = {u"Enable_BM_GFX"};
    EXPECT_EQ(page_->Enable(1), 0);
    EXPECT_EQ(page_->GetEnabled(), 0);
}

TEST_F(LowdriftPageTest, TheChangeTestComparesTheCurrentEndpointsChannelsThenTheSwitch) {
    ASSERT_NE(Open(), nullptr);
    EXPECT_FALSE(page_->IsModified());
    app_->driver.device[u"DevChannelNumControl"] = 6;
    EXPECT_TRUE(page_->IsModified());
    page_->RefreshPage();
    app_->driver.device[u"Enable_BM_GFX"] = 0;
    app_->driver.cache[u"Enable_BM_GFX"] = 0;
    app_->driver.device[u"BM_LargeSpeaker"] = 3;
    EXPECT_FALSE(page_->IsModified());
    app_->driver.device[u"Enable_BM_GFX"] = 1;
    app_->driver.cache[u"Enable_BM_GFX"] = 1;
    EXPECT_TRUE(page_->IsModified());
}

TEST_F(LowdriftPageTest, DefaultsAreWrittenOnlyWithoutTheSwitch) {
    app_->driver.byType[1] = {};
    CLowdriftHandler::InitEndpointDefaults(1);
    EXPECT_EQ(app_->driver.Lines("SetByType"),
              (std::vector<std::string>{"SetByType 1 Enable_BM_GFX=0", "SetByType 1 BM_Slider_Frequency=100",
                                        "SetByType 1 BM_Slider_BassLevel=12", "SetByType 1 BM_LargeSpeaker=0"}));
}

}  // namespace
}  // namespace effect_test
