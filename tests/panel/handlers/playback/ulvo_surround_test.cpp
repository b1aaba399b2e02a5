// The brand's headphone surround pages: the gate, the effect switch with
// its exclusions, room and mode, the speaker test and the change test.
#include <gtest/gtest.h>

#include <fstream>

#include "panel/handlers/playback/speaker_test.h"
#include "panel/handlers/playback/ulvo_surround_handler.h"
#include "panel/shell/main_window_messages.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/ui/window_api.h"
#include "tests/panel/handlers/playback/effect_page_fixture.h"

namespace effect_test {
namespace {

std::string SurroundPageMarkup() {
    std::string markup = "<Canvas Name=\"GreyMainContent\" Width=\"400\" Height=\"300\">";
    for (const char* button : {"BtnEnableUlvoSurroundHeadPhone", "ChannelCopy", "BtnSpeakerTest", "ChannelsSetting",
                               "ImgLF", "ImgRF", "ImgLB", "ImgRB", "ImgCenter", "ImgWoofer", "ImgLS", "ImgRS"})
        markup += std::string("<Button Name=\"") + button + "\" Width=\"20\" Height=\"20\"/>";
    for (const char* radio : {"RoomSizeL", "RoomSizeM", "RoomSizeS"})
        markup += std::string("<RadioButton Name=\"") + radio + "\" Width=\"20\" Height=\"20\" GroupName=\"Room\"/>";
    for (const char* radio : {"BtnUlvoMusic", "BtnUlvoMovie"})
        markup += std::string("<RadioButton Name=\"") + radio + "\" Width=\"20\" Height=\"20\" GroupName=\"Mode\"/>";
    for (const char* label : {"ChannelCopy_Text", "Headphone_Logo", "RoomTitle", "BtnUlvoMusic_Text",
                              "BtnUlvoMovie_Text", "Headphone_Diagram_On", "Headphone_Diagram_Off"})
        markup += std::string("<TextBlock Name=\"") + label + "\" Width=\"20\" Height=\"20\" Text=\"t\"/>";
    return markup + "</Canvas><Canvas Name=\"WarningContent\" Width=\"100\" Height=\"20\" Visibility=\"Hidden\"/>";
}

class SurroundPageTest : public EffectPageTest {
protected:
    SurroundPageTest() {
        app_->driver.device = {{u"Enable_TOVREN_HPSPK_LFX", 0}, {u"TOVREN_HPSPK_USEHP", 1},
                               {u"Enable_Channel_COPY_LFX", 0},  {u"TOVREN_HPSPK_ROOMSIZE", 1},
                               {u"TOVREN_HPSPK_MODE", 0},        {u"DevChannelNumControl", 2},
                               {u"Enable_SS_LFX", 0},            {u"EnableVirtualSurroundEffect", 1},
                               {u"VirtualSurroundRoomSize", 2},  {u"VirtualSurroundMode", 1}};
        app_->driver.playResult = 1;
        const auto sounds = folder_ / "C" / "Program Files" / "Orvanta" / "sound";
        std::filesystem::create_directories(sounds);
        for (const char* file : {"L-Front.wav", "R-Front.wav", "L-BackSurround.wav", "R-BackSurround.wav", "Center.wav",
                                 "Subwoofer.wav", "L-Surround.wav", "R-Surround.wav"})
            std::ofstream(sounds / file) << "RIFF";
    }
    CSurroundPageBase* Open(const std::string& page = "HeadPhoneUlvoSurroundHeadPhone") {
        page_ = dynamic_cast<CSurroundPageBase*>(OpenPage(page, SurroundPageMarkup()));
        return page_;
    }
    CxSkinCtrl* Control(const char16_t* name) { return page_->FindControl(name); }
    bool Checked(const char16_t* name) {
        auto* button = dynamic_cast<IxSkinButton*>(Control(name));
        return button != nullptr && button->GetCheck() != FALSE;
    }

    CSurroundPageBase* page_ = nullptr;
};

TEST_F(SurroundPageTest, AnyCountButTheOnePagesGreysItYetFillsIt) {
    const struct {
        const char* page;
        LONG channels;
        bool greyed;
        const char16_t* checkedRoom;
    } rows[] = {
        {"HeadPhoneUlvoSurroundHeadPhone", 2, false, u"RoomSizeM"},
        {"HeadPhoneUlvoSurroundHeadPhone", 6, true, u"RoomSizeM"},
        {"HeadPhoneUlvoSurroundHeadPhone", 8, true, u"RoomSizeM"},
        {"SpeakerVirtualUlvoSurroundHeadPhone", 8, false, u"RoomSizeS"},
        {"SpeakerVirtualUlvoSurroundHeadPhone", 2, true, u"RoomSizeS"},
        {"SpeakerVirtualUlvoSurroundHeadPhone", 4, true, u"RoomSizeS"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.page) + " at " + std::to_string(row.channels));
        app_->driver.device[u"DevChannelNumControl"] = row.channels;
        ASSERT_NE(Open(row.page), nullptr);
        EXPECT_EQ(Control(u"WarningContent")->IsVisible() != FALSE, row.greyed);
        EXPECT_EQ(Control(u"GreyMainContent")->GetEnabledFlag() == FALSE, row.greyed);
        EXPECT_TRUE(Checked(row.checkedRoom));
    }
    app_->driver.device.erase(u"DevChannelNumControl");  // unreadable: 0 channels
    ASSERT_NE(Open(), nullptr);
    EXPECT_TRUE(Control(u"WarningContent")->IsVisible());
}

TEST_F(SurroundPageTest, TheEffectRunningForSpeakersShowsTheHeadphonePageOff) {
    app_->driver.device[u"Enable_TOVREN_HPSPK_LFX"] = 1;
    app_->driver.device[u"TOVREN_HPSPK_USEHP"] = 0;
    app_->driver.supported = {u"HeadPhoneUlvoSurroundSpeakers"};
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(page_->GetEnabled(), 0);
    EXPECT_FALSE(Control(u"Headphone_Diagram_On")->IsVisible());
    EXPECT_FALSE(Control(u"RoomSizeS")->GetEnabledFlag());
    app_->driver.supported.clear();
    page_->RefreshPage();
    EXPECT_EQ(page_->GetEnabled(), 1);
    EXPECT_TRUE(Control(u"RoomSizeS")->GetEnabledFlag());
}

TEST_F(SurroundPageTest, SwitchingTheEffectRunsItsExclusionsAndReportsThreeSwitches) {
    ASSERT_NE(Open(), nullptr);
    app_->driver.Clear();
    EXPECT_EQ(page_->Click(u"BtnEnableUlvoSurroundHeadPhone"), TRUE);
    EXPECT_EQ(app_->driver.Lines("Set "),
              (std::vector<std::string>{"Set Enable_TOVREN_HPSPK_LFX=1", "Set Enable_DHDVS_LFX=0",
                                        "Set Enable_SURRSENS_LFX=0", "Set GFSControl=1", "Set TOVREN_HPSPK_USEHP=1"}));
    EXPECT_EQ(Reports(), (std::vector<std::string>{"report Enable_DHDVS_LFX 1", "report Enable_SURRSENS_LFX 1",
                                                   "report Enable_TOVREN_HPSPK_LFX 1", "report TOVREN_HPSPK_USEHP 1",
                                                   "report Enable_Channel_COPY_LFX 1"}));
    speaker_test::Toggle(*page_);
    ASSERT_TRUE(Checked(u"BtnSpeakerTest"));
    app_->driver.Clear();
    log_.clear();
    page_->Click(u"BtnEnableUlvoSurroundHeadPhone");
    EXPECT_EQ(app_->driver.Lines("Set "), (std::vector<std::string>{"Set Enable_TOVREN_HPSPK_LFX=0",
                                                                    "Set GFSControl=0", "Set Enable_Channel_COPY_LFX=0"}));
    EXPECT_FALSE(Checked(u"BtnSpeakerTest"));
    EXPECT_FALSE(Checked(u"ImgLF"));
    // A refused switch leaves the page as the device has it.
    app_->driver.unwritable = {u"Enable_TOVREN_HPSPK_LFX"};
    EXPECT_EQ(page_->Enable(), 0);
    EXPECT_EQ(page_->GetEnabled(), 0);
}

TEST_F(SurroundPageTest, TheVirtualPageSwitchesAloneAndReportsItsOwnThree) {
    ASSERT_NE(Open("SpeakerVirtualUlvoSurroundHeadPhone"), nullptr);
    app_->driver.Clear();
    page_->Click(u"BtnEnableUlvoSurroundHeadPhone");
    EXPECT_EQ(app_->driver.Lines("Set "), std::vector<std::string>{"Set EnableVirtualSurroundEffect=0"});
    EXPECT_EQ(Reports(), (std::vector<std::string>{"report EnableVirtualSurroundEffect 1",
                                                   "report VirtualSurroundMode 1", "report VirtualSurroundRoomSize 1"}));
    EXPECT_FALSE(page_->IsModified());
}

TEST_F(SurroundPageTest, RoomAndModeReportOrShowTheDevicesAgain) {
    // Each page reports its room and mode with its own flag: the virtual
    // page's refresh the status panel, the headphone page's do not.
    const struct {
        const char* page;
        LONG channels;
        std::vector<std::string> sets, reports;
    } rows[] = {
        {"HeadPhoneUlvoSurroundHeadPhone", 2,
         {"Set TOVREN_HPSPK_ROOMSIZE=2", "Set TOVREN_HPSPK_MODE=1"},
         {"report TOVREN_HPSPK_ROOMSIZE 0", "report TOVREN_HPSPK_MODE 0"}},
        {"SpeakerVirtualUlvoSurroundHeadPhone", 8,
         {"Set VirtualSurroundRoomSize=2", "Set VirtualSurroundMode=1"},
         {"report VirtualSurroundRoomSize 1", "report VirtualSurroundMode 1"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.page);
        app_->driver.device[u"DevChannelNumControl"] = row.channels;
        ASSERT_NE(Open(row.page), nullptr);
        app_->driver.Clear();
        log_.clear();
        page_->Click(u"RoomSizeS");
        page_->Click(u"BtnUlvoMovie");
        EXPECT_EQ(app_->driver.Lines("Set "), row.sets);
        EXPECT_EQ(Reports(), row.reports);
    }
    app_->driver.device[u"DevChannelNumControl"] = 2;
    ASSERT_NE(Open(), nullptr);
    // Refused: the radios show what the device keeps.
    app_->driver.unwritable = {u"TOVREN_HPSPK_ROOMSIZE"};
    log_.clear();
    dynamic_cast<IxSkinButton*>(Control(u"RoomSizeL"))->SetCheck(TRUE, FALSE);
    EXPECT_EQ(page_->SetRoomSize(0), 1);
    EXPECT_TRUE(Checked(u"RoomSizeS"));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(SurroundPageTest, TheSpeakerTestWalksTheEightChannelsAndLightsEachImage) {
    ASSERT_NE(Open(), nullptr);
    IMainPageServices* main = page_->GetMainPageServices();
    ASSERT_NE(main, nullptr);
    page_->Click(u"BtnSpeakerTest");
    EXPECT_TRUE(Checked(u"BtnSpeakerTest"));
    EXPECT_TRUE(Checked(u"ImgLF"));
    std::vector<std::string> expected;
    for (const char* file : {"L-Front.wav 0", "Center.wav 4", "R-Front.wav 1", "R-Surround.wav 7",
                             "R-BackSurround.wav 3", "L-BackSurround.wav 2", "L-Surround.wav 6", "Subwoofer.wav 5"})
        expected.push_back(std::string("PlayTestSound ") + file);
    main->SoundPlayer().OnSoundEnded();
    EXPECT_FALSE(Checked(u"ImgLF"));
    EXPECT_TRUE(Checked(u"ImgCenter"));
    for (int i = 1; i < 8; ++i) main->SoundPlayer().OnSoundEnded();
    EXPECT_EQ(app_->driver.Lines("PlayTestSound"), expected);
    EXPECT_FALSE(Checked(u"BtnSpeakerTest"));
    EXPECT_FALSE(Checked(u"ImgWoofer"));
    // One image plays its channel alone; the test button stops whatever plays.
    page_->Click(u"ImgRS");
    EXPECT_TRUE(Checked(u"ImgRS"));
    EXPECT_EQ(app_->driver.Lines("PlayTestSound").back(), "PlayTestSound R-Surround.wav 7");
    page_->Click(u"BtnSpeakerTest");
    EXPECT_FALSE(Checked(u"BtnSpeakerTest"));
    EXPECT_FALSE(Checked(u"ImgRS"));
    page_->Click(u"BtnSpeakerTest");
    EXPECT_TRUE(Checked(u"BtnSpeakerTest"));
    page_->Click(u"BtnSpeakerTest");
    EXPECT_FALSE(Checked(u"BtnSpeakerTest"));
}

TEST_F(SurroundPageTest, ChannelsSettingOpensThePageOfTheEndpointShown) {
    app_->driver.currentType = u"Headset";
    ASSERT_NE(Open("HeadsetUlvoSurroundHeadphone"), nullptr);
    EXPECT_EQ(page_->GetName(), u"HeadPhoneUlvoSurroundHeadPhoneHandler");
    Pump();
    page_->Click(u"ChannelsSetting");
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, dialog_->m_hWnd, kMsgOpenSettingPage, kMsgOpenSettingPage, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 13u);
}

TEST_F(SurroundPageTest, TheChangeTestSkipsSettingsWhileTheEffectIsOffButNotTheChannelCount) {
    ASSERT_NE(Open(), nullptr);
    app_->driver.device[u"TOVREN_HPSPK_ROOMSIZE"] = 0;
    EXPECT_FALSE(page_->IsModified());
    app_->driver.device[u"DevChannelNumControl"] = 6;
    EXPECT_TRUE(page_->IsModified());
    app_->driver.device[u"DevChannelNumControl"] = 2;
    app_->driver.device[u"Enable_TOVREN_HPSPK_LFX"] = 1;
    app_->driver.cache[u"Enable_TOVREN_HPSPK_LFX"] = 1;
    EXPECT_TRUE(page_->IsModified());
}

TEST_F(SurroundPageTest, DefaultsAndTheImagesOfTheChannels) {
    app_->driver.byType[7] = {};
    CUlvoSurroundHeadPhoneHandler::InitEndpointDefaults(7);
    EXPECT_EQ(app_->driver.Lines("SetByType"),
              (std::vector<std::string>{"SetByType 7 Enable_TOVREN_HPSPK_LFX=0", "SetByType 7 TOVREN_HPSPK_USEHP=1",
                                        "SetByType 7 Enable_Channel_COPY_LFX=0", "SetByType 7 TOVREN_HPSPK_ROOMSIZE=1",
                                        "SetByType 7 TOVREN_HPSPK_MODE=0"}));
    EXPECT_EQ(UpdateSpeakerTestImages(4), u"ImgCenter");
    EXPECT_EQ(UpdateSpeakerTestImages(8), u"");
    EXPECT_EQ(UpdateSpeakerTestImages(-1), u"");
}

}  // namespace
}  // namespace effect_test
