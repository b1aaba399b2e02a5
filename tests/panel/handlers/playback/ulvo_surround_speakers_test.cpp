// The brand's surround for two speakers: speaker rendering, expansion and
// angle, and the gate.
#include <gtest/gtest.h>

#include "panel/handlers/playback/ulvo_surround_speakers_handler.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/skin_ctrl.h"
#include "tests/panel/handlers/playback/effect_page_fixture.h"

namespace effect_test {
namespace {

const char kSpeakersMarkup[] =
    "<Canvas Name=\"GreyMainContent\" Width=\"400\" Height=\"300\">"
    "<Button Name=\"BtnEnableUlvoSurroundSpeakers\" Width=\"20\" Height=\"20\"/>"
    "<Button Name=\"ChannelCopy\" Width=\"20\" Height=\"20\"/><Button Name=\"BtnSpeakerTest\" Width=\"20\" Height=\"20\"/>"
    "<Button Name=\"ImgLF\" Width=\"20\" Height=\"20\"/>"
    "<Slider Name=\"SFExpansion\" Width=\"100\" Height=\"16\" Orientation=\"Horizontal\" Minimum=\"0\" Maximum=\"100\"/>"
    "<Slider Name=\"SPKAngle\" Top=\"20\" Width=\"100\" Height=\"16\" Orientation=\"Horizontal\" Minimum=\"5\" "
    "Maximum=\"30\"/>"
    "<RadioButton Name=\"BtnUlvoMusic\" Width=\"20\" Height=\"20\" GroupName=\"Mode\"/>"
    "<RadioButton Name=\"BtnUlvoMovie\" Width=\"20\" Height=\"20\" GroupName=\"Mode\"/>"
    "<TextBlock Name=\"Tick1\" Width=\"20\" Height=\"20\" Text=\"t\"/>"
    "<Image Name=\"Speaker_Diagram_On\" Width=\"20\" Height=\"20\"/><Image Name=\"Speaker_Diagram_Off\" Width=\"20\" "
    "Height=\"20\"/></Canvas><Canvas Name=\"WarningContent\" Width=\"100\" Height=\"20\" Visibility=\"Hidden\"/>";

class SpeakersPageTest : public EffectPageTest {
protected:
    SpeakersPageTest() {
        app_->driver.device = {{u"Enable_TOVREN_HPSPK_LFX", 1}, {u"TOVREN_HPSPK_USEHP", 0},
                               {u"Enable_Channel_COPY_LFX", 0},  {u"TOVREN_HPSPK_SFX", 40},
                               {u"TOVREN_HPSPK_SPKANGLE", 4},    {u"TOVREN_HPSPK_MODE", 1},
                               {u"DevChannelNumControl", 2},     {u"Enable_SS_LFX", 0}};
    }
    CUlvoSurroundSpeakersHandler* Open(const std::string& page = "HeadPhoneUlvoSurroundSpeakers") {
        page_ = dynamic_cast<CUlvoSurroundSpeakersHandler*>(OpenPage(page, kSpeakersMarkup));
        return page_;
    }
    float SliderPos(const char16_t* name) { return dynamic_cast<IxSkinSlider*>(page_->FindControl(name))->GetPos(); }

    CUlvoSurroundSpeakersHandler* page_ = nullptr;
};

TEST_F(SpeakersPageTest, TheAngleGoesToTheDeviceAsAStepWithinItsRange) {
    const struct {
        float position;
        LONG step;
        float shown;
    } rows[] = {{5, 0, 5}, {10, 1, 10}, {14.9f, 1, 10}, {15, 2, 15}, {20, 3, 20}, {25, 4, 30}, {30, 4, 30},
                {0, 0, 5},  {4.9f, 0, 5}, {35, 4, 30},  {90, 4, 30}};
    for (const auto& row : rows) {
        EXPECT_EQ(CUlvoSurroundSpeakersHandler::AngleToStep(row.position), row.step) << row.position;
        EXPECT_FLOAT_EQ(CUlvoSurroundSpeakersHandler::StepToAngle(row.step), row.shown) << row.position;
    }
}

TEST_F(SpeakersPageTest, SlidersWriteEveryStepAndKeepTheUnroundedPosition) {
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(page_->GetName(), u"HeadPhoneUlvoSurroundSpeakers");
    EXPECT_FLOAT_EQ(SliderPos(u"SPKAngle"), 30.0f);
    ExpectSliderStep(*page_, u"SFExpansion", 12.7f, nullptr, TRUE, "Set TOVREN_HPSPK_SFX=12",
                     "report TOVREN_HPSPK_SFX 0");
    EXPECT_FLOAT_EQ(page_->GetExpansion(), 12.7f);
    ExpectSliderStep(*page_, u"SPKAngle", 25.0f, nullptr, TRUE, "Set TOVREN_HPSPK_SPKANGLE=4",
                     "report TOVREN_HPSPK_SPKANGLE 0");
    ExpectSliderStep(*page_, u"SPKAngle", 10.0f, u"TOVREN_HPSPK_SPKANGLE", FALSE, "Set TOVREN_HPSPK_SPKANGLE=1",
                     nullptr);
    EXPECT_FLOAT_EQ(page_->GetAngle(), 25.0f);
    page_->RefreshPage();
    EXPECT_FLOAT_EQ(SliderPos(u"SPKAngle"), 30.0f);
}

TEST_F(SpeakersPageTest, HeadphoneRenderingShowsThePageOffAndSwitchingOnSetsSpeakerRendering) {
    app_->driver.device[u"TOVREN_HPSPK_USEHP"] = 1;
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(page_->GetEnabled(), 0);
    EXPECT_FALSE(page_->FindControl(u"SFExpansion")->GetEnabledFlag());
    EXPECT_FALSE(page_->FindControl(u"Tick1")->GetEnabledFlag());
    app_->driver.Clear();
    log_.clear();
    EXPECT_EQ(page_->Click(u"BtnEnableUlvoSurroundSpeakers"), TRUE);
    EXPECT_EQ(app_->driver.Lines("Set "),
              (std::vector<std::string>{"Set Enable_TOVREN_HPSPK_LFX=1", "Set Enable_DHDVS_LFX=0",
                                        "Set Enable_SURRSENS_LFX=0", "Set GFSControl=1", "Set TOVREN_HPSPK_USEHP=0"}));
    EXPECT_EQ(page_->GetEnabled(), 1);
    EXPECT_TRUE(page_->FindControl(u"SFExpansion")->GetEnabledFlag());
    const std::vector<std::string> reports = Reports();
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(reports.end() - 3, reports.end()),
              (std::vector<std::string>{"report Enable_TOVREN_HPSPK_LFX 1", "report TOVREN_HPSPK_USEHP 1",
                                        "report Enable_Channel_COPY_LFX 1"}));
    app_->driver.unwritable = {u"Enable_TOVREN_HPSPK_LFX"};
    EXPECT_EQ(page_->Enable(), 0);
    EXPECT_EQ(page_->GetEnabled(), 1);
}

TEST_F(SpeakersPageTest, OnlyTwoChannelsLeaveThePageUsable) {
    for (const LONG channels : {2, 4, 6, 8}) {
        SCOPED_TRACE(channels);
        app_->driver.device[u"DevChannelNumControl"] = channels;
        ASSERT_NE(Open("SpeakerUlvoSurroundSpeakers"), nullptr);
        EXPECT_EQ(page_->FindControl(u"WarningContent")->IsVisible() != FALSE, channels != 2);
        EXPECT_TRUE(dynamic_cast<IxSkinButton*>(page_->FindControl(u"BtnUlvoMovie"))->GetCheck());
    }
}

TEST_F(SpeakersPageTest, DefaultsLeaveTheExpansionAlone) {
    app_->driver.byType[1] = {};
    CUlvoSurroundSpeakersHandler::InitEndpointDefaults(1);
    EXPECT_EQ(app_->driver.Lines("SetByType"),
              (std::vector<std::string>{"SetByType 1 Enable_TOVREN_HPSPK_LFX=0", "SetByType 1 TOVREN_HPSPK_USEHP=0",
                                        "SetByType 1 Enable_Channel_COPY_LFX=0", "SetByType 1 TOVREN_HPSPK_SPKANGLE=0",
                                        "SetByType 1 TOVREN_HPSPK_MODE=0"}));
}

}  // namespace
}  // namespace effect_test
