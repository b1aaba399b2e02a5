// The channel settings pages over the real device road: channel counts and
// what they switch off, the three toggles, the terminal type combo, the
// headphone amplifier, the speaker layout and its test, and the test
// button's throttle across the tick counter's wrap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/handlers/endpoint/setting_handler.h"
#include "panel/shell/sound_player.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/ix_skin_combo_box.h"
#include "panel/skin/skin_button.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/base/text_conversion.h"
#include "platform/ui/timer_api.h"
#include "tests/panel/handlers/endpoint/endpoint_page_model.h"

namespace endpoint_test {
namespace {

constexpr const char* kSpeakerImageNames[] = {"ImgLF", "ImgRF", "ImgLB", "ImgRB",
                                              "ImgCenter", "ImgWoofer", "ImgLS", "ImgRS"};

std::string SettingPageMarkup(bool headphone) {
    EndpointMarkup markup;
    markup.Radio(headphone ? "HeadPhone" : "Channels2", "Channels");
    for (const char* radio : {"Channels4", "Channels6", "Channels8"}) markup.Radio(radio, "Channels");
    for (const char* canvas : {"Canvas_Channels4", "Canvas_Channels6", "Canvas_Channels8", "Canvas_ChannelCopy",
                               "Canvas_WooferCenterSwap"})
        markup.Canvas(canvas);
    markup.Check("ChannelCopy").Label("ChannelCopy_Text").Check("WooferCenterSwap").Check("SideBackSwap");
    markup.Check("BtnSpeakerTest");
    for (const char* image : kSpeakerImageNames) markup.Check(image);
    markup.Add("ComboBox", "OutputTerminalTypeControl").Label("OutputType_Text");
    if (headphone) {
        std::string items;
        for (int level = 0; level < 6; ++level) items += "<ComboBoxItem Content=\"L" + std::to_string(level) + "\"/>";
        markup.Add("ComboBox", "Amplifier", {}, items.c_str()).Label("AmplifierTB");
    }
    return markup.Text();
}

class SettingPageTest : public effect_test::EffectPageFixture {
protected:
    bool Start(const std::string& speakerFormats = kSpeakerFormats) {
        return StartDevice(EndpointPageModel({}, kBoostRange0To30Step10, {}, speakerFormats)) != nullptr;
    }
    CSpeakerSettingHandler* OpenSpeaker() {
        return dynamic_cast<CSpeakerSettingHandler*>(OpenPage("SpeakerSetting", SettingPageMarkup(false)));
    }
    CHeadPhoneSettingHandler* OpenHeadphone() {
        return dynamic_cast<CHeadPhoneSettingHandler*>(OpenPage("HeadPhoneSetting", SettingPageMarkup(true)));
    }
    bool Checked(const char16_t* name) const {
        auto* button = dynamic_cast<IxSkinButton*>(Control(name));
        return button != nullptr && button->GetCheck() != FALSE;
    }
    bool Shown(const char16_t* name) const { return Control(name) != nullptr && Control(name)->IsVisible() != FALSE; }
    IxSkinComboBox* Combo(const char16_t* name) const { return dynamic_cast<IxSkinComboBox*>(Control(name)); }
    std::vector<std::u16string> Items(const char16_t* name) const {
        std::vector<std::u16string> items;
        IxSkinComboBox* combo = Combo(name);
        for (int index = 0; combo != nullptr && index < combo->GetCount(); ++index)
            items.push_back(combo->GetItemText(index));
        return items;
    }
    // A keyed value as the device answers it for `selector`.
    void SetKeyed(const char16_t* name, LONG selector, LONG value) {
        ASSERT_EQ(driver_->SetProperty(name, &value, 0, 4, &selector, 0, 4), 0);
    }
    void Clean() {
        ClearDeviceLog();
        log_.clear();
    }
    // The files the test sounds played since the log was cleared.
    std::vector<std::string> PlayedFiles() {
        std::vector<std::string> files;
        const std::string log = DeviceLog();
        for (size_t at = log.find("PlayTestSound("); at != std::string::npos; at = log.find("PlayTestSound(", at + 1)) {
            const size_t close = log.find(')', at);
            const size_t slash = log.rfind('\\', close);
            files.push_back(log.substr(slash + 1, close - slash - 1));
        }
        return files;
    }
    // The machine's GetTickCount made `tickCount` now.
    void SetTickCountNow(DWORD tickCount) {
        ui::SetTickCountOffset(machine_, 0);
        ui::SetTickCountOffset(machine_, tickCount - GetTickCount());
    }
};

TEST_F(SettingPageTest, AChannelCountWritesOnceAndMoreThanTwoTurnTheSurroundOff) {
    ASSERT_TRUE(Start());
    CSpeakerSettingHandler* page = OpenSpeaker();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetName(), u"SpeakerSettingHandler");
    EXPECT_TRUE(Checked(u"Channels2"));
    EXPECT_FALSE(Shown(u"ImgCenter"));
    Clean();
    ASSERT_TRUE(ClickControl(u"Channels6"));
    EXPECT_EQ(DeviceWrites(), (std::vector<std::string>{"DevChannelNumControl=0", "Enable_TOVREN_HPSPK_LFX=0",
                                                       "GFSControl=0"}));
    EXPECT_EQ(Reports(), (std::vector<std::string>{"report Enable_TOVREN_HPSPK_LFX 1 = 0",
                                                  "report DevChannelNumControl 1 = 6"}));
    EXPECT_EQ(page->GetChannelNumber(), 6);
    for (const char16_t* shown : {u"ImgCenter", u"ImgWoofer", u"ImgLB", u"ImgRB", u"Canvas_WooferCenterSwap"})
        EXPECT_TRUE(Shown(shown)) << base::Utf16ToUtf8(shown);
    EXPECT_FALSE(Shown(u"ImgLS"));
    // The count in force writes nothing.
    Clean();
    page->SetChannelNumber(6);
    EXPECT_TRUE(DeviceWrites().empty());
    EXPECT_TRUE(Reports().empty());
    // Two channels leave the surround as it is.
    SetDeviceValue(kSpeakerEndpoint, u"Enable_TOVREN_HPSPK_LFX", u"1");
    ASSERT_TRUE(ClickControl(u"Channels2"));
    EXPECT_EQ(DeviceWrites(), std::vector<std::string>{"DevChannelNumControl=0"});
    EXPECT_EQ(DeviceValue(kSpeakerEndpoint, u"Enable_TOVREN_HPSPK_LFX"), "1");
}

// The radio checks itself when clicked; a count the device refused shows
// the count in force again.
TEST_F(SettingPageTest, ARefusedChannelCountShowsTheCountInForce) {
    ASSERT_TRUE(Start());
    CSpeakerSettingHandler* page = OpenSpeaker();
    ASSERT_NE(page, nullptr);
    Clean();
    FailProperty(u"DevChannelNumControl", 2);
    ASSERT_TRUE(ClickControl(u"Channels8"));
    FailProperty(u"DevChannelNumControl", 2, 0, 0);
    EXPECT_TRUE(Checked(u"Channels2"));
    EXPECT_FALSE(Checked(u"Channels8"));
    EXPECT_EQ(page->GetChannelNumber(), 2);
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(DeviceValue(kSpeakerEndpoint, u"Enable_TOVREN_HPSPK_LFX"), "1");
}

TEST_F(SettingPageTest, TogglesInvertTheDeviceAndRefusalsOrUnreadSwitchesLeaveItAsItWas) {
    ASSERT_TRUE(Start());
    ASSERT_NE(OpenSpeaker(), nullptr);
    const struct {
        const char16_t* box;
        const char16_t* property;
    } switches[] = {{u"ChannelCopy", u"Enable_Channel_COPY_LFX"},
                    {u"WooferCenterSwap", u"Enable_SwapLfeCn_LFX"},
                    {u"SideBackSwap", u"Enable_SwapSrBk_LFX"}};
    for (const auto& toggle : switches) {
        SCOPED_TRACE(base::Utf16ToUtf8(toggle.box));
        const std::string property = base::Utf16ToUtf8(toggle.property);
        SetDeviceValue(kSpeakerEndpoint, toggle.property, u"0");
        Clean();
        ASSERT_TRUE(ClickControl(toggle.box));
        EXPECT_EQ(DeviceValue(kSpeakerEndpoint, toggle.property), "1");
        EXPECT_TRUE(Checked(toggle.box));
        std::vector<std::string> reports;
        if (property == "Enable_Channel_COPY_LFX")
            reports = {"report Enable_PLIIX_LFX 1 = 0", "report Enable_NEOPC_LFX 1 = 0"};
        reports.push_back("report " + property + " 1 = 1");
        EXPECT_EQ(Reports(), reports);
        // Refused: the box shows the device's state again.
        Clean();
        FailProperty(toggle.property, 2);
        ASSERT_TRUE(ClickControl(toggle.box));
        FailProperty(toggle.property, 2, 0, 0);
        EXPECT_EQ(DeviceValue(kSpeakerEndpoint, toggle.property), "1");
        EXPECT_TRUE(Checked(toggle.box));
        EXPECT_TRUE(Reports().empty());
        // Unread: nothing is written and the box shows off.
        Clean();
        FailProperty(toggle.property, 1, 0, 1);
        ASSERT_TRUE(ClickControl(toggle.box));
        EXPECT_TRUE(DeviceWrites().empty());
        EXPECT_FALSE(Checked(toggle.box));
        EXPECT_EQ(DeviceValue(kSpeakerEndpoint, toggle.property), "1");
    }
}

TEST_F(SettingPageTest, TheTerminalTypeComboListsTheAvailableTypesAndRaisesNothingOnARefusal) {
    ASSERT_TRUE(Start());
    CHeadPhoneSettingHandler* page = OpenHeadphone();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Items(u"OutputTerminalTypeControl"), (std::vector<std::u16string>{u"Speaker", u"HeadPhone"}));
    EXPECT_EQ(Combo(u"OutputTerminalTypeControl")->GetCurSel(), 1);
    EXPECT_EQ(page->GetTerminalTypeMask(), 3);
    Clean();
    page->SelectionChanged(u"OutputTerminalTypeControl", 0);
    EXPECT_EQ(DeviceValue(kHeadphoneEndpoint, u"OutputTerminalTypeControl"), "1");
    EXPECT_EQ(app_->terminalTypeChanges, 1);
    // Refused: the combo shows the device's type again.
    SetDeviceValue(kHeadphoneEndpoint, u"OutputTerminalTypeControl", u"2");
    FailProperty(u"OutputTerminalTypeControl", 2);
    page->SelectionChanged(u"OutputTerminalTypeControl", 0);
    FailProperty(u"OutputTerminalTypeControl", 2, 0, 0);
    EXPECT_EQ(Combo(u"OutputTerminalTypeControl")->GetCurSel(), 1);
    EXPECT_EQ(DeviceValue(kHeadphoneEndpoint, u"OutputTerminalTypeControl"), "2");
    EXPECT_EQ(app_->terminalTypeChanges, 1);  // a refused type changed nothing
    // A code no record has selects "Speaker"; a mask of 0 hides the combo.
    SetDeviceValue(kHeadphoneEndpoint, u"OutputTerminalTypeControl", u"7");
    page->RefreshPage();
    EXPECT_EQ(Combo(u"OutputTerminalTypeControl")->GetCurSel(), 0);
    SetKeyed(u"OutputTerminalTypeControl", 2, 0);
    page->RefreshPage();
    EXPECT_FALSE(Shown(u"OutputTerminalTypeControl"));
    EXPECT_TRUE(Items(u"OutputTerminalTypeControl").empty());
}

TEST_F(SettingPageTest, AMaskOfFiveListsSpeakerAndSpdifOut) {
    ASSERT_TRUE(Start());
    ASSERT_NE(OpenSpeaker(), nullptr);
    EXPECT_EQ(Items(u"OutputTerminalTypeControl"), (std::vector<std::u16string>{u"Speaker", u"SPDIF Out"}));
    EXPECT_EQ(Combo(u"OutputTerminalTypeControl")->GetCurSel(), 0);
}

TEST_F(SettingPageTest, TheHeadphonePageKeepsTwoChannelsAndTheAmplifierFollowsItsRange) {
    ASSERT_TRUE(Start());
    SetDeviceValue(kHeadphoneEndpoint, u"DevChannelNumControl", u"6");
    CHeadPhoneSettingHandler* page = OpenHeadphone();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(DeviceValue(kHeadphoneEndpoint, u"DevChannelNumControl"), "2");
    EXPECT_TRUE(Checked(u"HeadPhone"));
    // Minimum 0, maximum 6, step 2: four levels, the device's 2 selected.
    EXPECT_EQ(Combo(u"Amplifier")->GetCount(), 4);
    EXPECT_EQ(Combo(u"Amplifier")->GetCurSel(), 1);
    page->SelectionChanged(u"Amplifier", 3);
    EXPECT_EQ(DeviceValue(kHeadphoneEndpoint, u"HPAmplifierControl"), "6");
    // Refused: the level the device kept is selected again.
    FailProperty(u"HPAmplifierControl", 2);
    Combo(u"Amplifier")->SetCurSel(0, FALSE);
    page->SelectionChanged(u"Amplifier", 0);
    FailProperty(u"HPAmplifierControl", 2, 0, 0);
    EXPECT_EQ(Combo(u"Amplifier")->GetCurSel(), 3);
    const struct {
        const char* name;
        LONG maximum, minimum, step;
    } hiding[] = {{"step 0", 6, 0, 0}, {"negative step", 6, 0, -2}, {"maximum below minimum", 0, 6, 2}};
    for (const auto& row : hiding) {
        SCOPED_TRACE(row.name);
        SetKeyed(u"HPAmplifierControl", 1, row.maximum);
        SetKeyed(u"HPAmplifierControl", 2, row.minimum);
        SetKeyed(u"HPAmplifierControl", 3, row.step);
        page->RefreshPage();
        EXPECT_FALSE(Shown(u"Amplifier"));
        EXPECT_FALSE(Shown(u"AmplifierTB"));
        Clean();
        page->SelectionChanged(u"Amplifier", 1);
        EXPECT_TRUE(DeviceWrites().empty());
    }
}

// A label goes with its control: the channel copy's with the box a
// headphone without the copy does not show, the output type's with the
// list a device that cannot tell its type does not show.
TEST_F(SettingPageTest, TheHeadphonePagesLabelsGoWithTheirControls) {
    std::string model = EndpointPageModel();
    const std::string withCopy = "features 128,0,0,0,0,0,0\nformat 2 16 44100";
    ASSERT_NE(model.find(withCopy), std::string::npos);
    model.replace(model.find(withCopy), withCopy.size(), "features 0,0,0,0,0,0,0\nformat 2 16 44100");
    ASSERT_NE(StartDevice(model), nullptr);
    FailProperty(u"OutputTerminalTypeControl", 1);
    CHeadPhoneSettingHandler* page = OpenHeadphone();
    ASSERT_NE(page, nullptr);
    const struct {
        const char* when;
        bool typeRead;
    } rows[] = {{"type unread", false}, {"type read", true}, {"type unread again", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.when);
        FailProperty(u"OutputTerminalTypeControl", 1, 0, row.typeRead ? 0 : -1);
        page->RefreshPage();
        EXPECT_FALSE(Shown(u"ChannelCopy"));
        EXPECT_FALSE(Shown(u"ChannelCopy_Text"));
        EXPECT_EQ(Shown(u"OutputTerminalTypeControl"), row.typeRead);
        EXPECT_EQ(Shown(u"OutputType_Text"), row.typeRead);
    }
}

TEST_F(SettingPageTest, TheSpeakerTestPlaysTheSpeakersTheLayoutShowsAsEachSoundEnds) {
    ASSERT_TRUE(Start());
    WriteTestSounds();
    CSpeakerSettingHandler* page = OpenSpeaker();
    ASSERT_NE(page, nullptr);
    const struct {
        const char16_t* channels;
        std::vector<std::string> files;
    } rows[] = {
        {u"2", {"L-Front.wav", "R-Front.wav"}},
        {u"4", {"L-Front.wav", "R-Front.wav", "R-BackSurround.wav", "L-BackSurround.wav"}},
        {u"6", {"L-Front.wav", "Center.wav", "R-Front.wav", "R-BackSurround.wav", "L-BackSurround.wav", "Subwoofer.wav"}},
        {u"8",
         {"L-Front.wav", "Center.wav", "R-Front.wav", "R-Surround.wav", "R-BackSurround.wav", "L-BackSurround.wav",
          "L-Surround.wav", "Subwoofer.wav"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(base::Utf16ToUtf8(row.channels));
        SetDeviceValue(kSpeakerEndpoint, u"DevChannelNumControl", row.channels);
        page->RefreshPage();
        Advance(600);  // past the test button's throttle
        Clean();
        ASSERT_TRUE(ClickControl(u"BtnSpeakerTest"));
        EXPECT_TRUE(Player().IsPlaying());
        EXPECT_FALSE(dynamic_cast<CxSkinButton*>(Control(u"ImgLF"))->IsClickArmed());
        ASSERT_TRUE(AdvanceUntil([&] { return !Player().IsPlaying(); }, 5000));
        EXPECT_EQ(PlayedFiles(), row.files);
        EXPECT_FALSE(Checked(u"BtnSpeakerTest"));
        // The last "ended" re-arms the images.
        EXPECT_TRUE(dynamic_cast<CxSkinButton*>(Control(u"ImgLF"))->IsClickArmed());
    }
}

TEST_F(SettingPageTest, TestClicksWithinHalfASecondAreDroppedAcrossTheCountersWrap) {
    ASSERT_TRUE(Start());
    WriteTestSounds();
    CSpeakerSettingHandler* page = OpenSpeaker();
    ASSERT_NE(page, nullptr);
    SetTickCountNow(0xFFFFFF00u);
    ASSERT_TRUE(ClickControl(u"BtnSpeakerTest"));  // t: starts
    EXPECT_TRUE(Player().IsPlaying());
    EXPECT_EQ(page->GetLastTestClick(), 0xFFFFFF00u);
    Advance(400);
    ASSERT_TRUE(ClickControl(u"BtnSpeakerTest"));  // t + 400: dropped, still playing
    EXPECT_TRUE(Player().IsPlaying());
    EXPECT_EQ(page->GetLastTestClick(), 0xFFFFFF00u);
    Advance(200);
    ASSERT_TRUE(Player().IsPlaying());             // the second sound plays
    ASSERT_TRUE(ClickControl(u"BtnSpeakerTest"));  // t + 600, past the wrap: stops
    EXPECT_FALSE(Player().IsPlaying());
    EXPECT_EQ(page->GetLastTestClick(), 0xFFFFFF00u + 600u);
    // The throttle alone: 0xFFFFFF00 then 0x200 are 768 ms apart.
    SetTickCountNow(0xFFFFFF00u);
    EXPECT_TRUE(page->AcceptTestClick());
    Advance(0x300);
    EXPECT_EQ(GetTickCount(), 0x200u);
    EXPECT_TRUE(page->AcceptTestClick());
    EXPECT_FALSE(page->AcceptTestClick());
}

TEST_F(SettingPageTest, ADeviceThatCannotTellItsChannelLimitHidesNoChoice) {
    ASSERT_TRUE(Start(""));
    ASSERT_NE(OpenSpeaker(), nullptr);
    for (const char16_t* canvas : {u"Canvas_Channels4", u"Canvas_Channels6", u"Canvas_Channels8"})
        EXPECT_TRUE(Shown(canvas)) << base::Utf16ToUtf8(canvas);
}

TEST_F(SettingPageTest, ASixChannelDeviceHidesTheEightChannelChoice) {
    ASSERT_TRUE(Start("format 6 16 44100\n"));
    ASSERT_NE(OpenSpeaker(), nullptr);
    EXPECT_TRUE(Shown(u"Canvas_Channels4"));
    EXPECT_TRUE(Shown(u"Canvas_Channels6"));
    EXPECT_FALSE(Shown(u"Canvas_Channels8"));
}

TEST_F(SettingPageTest, TheDefaultsWriteTheChannelSettingsOnlyWhenTheCountCannotBeRead) {
    ASSERT_TRUE(Start());
    SetDeviceValue(kSpeakerEndpoint, u"Enable_SwapSrBk_LFX", u"1");
    CSettingHandler::InitEndpointDefaults(1);
    EXPECT_EQ(DeviceValue(kSpeakerEndpoint, u"Enable_SwapSrBk_LFX"), "1");
    FailProperty(u"DevChannelNumControl", 1, 0, 1);
    CSettingHandler::InitEndpointDefaults(1);
    EXPECT_EQ(DeviceValue(kSpeakerEndpoint, u"Enable_SwapSrBk_LFX"), "0");
    EXPECT_EQ(DeviceValue(kSpeakerEndpoint, u"OutputTerminalTypeControl"), "1");
}

// The device read against what the refresh kept: a page that shows what
// the device holds is not refreshed again at every tick.
TEST_F(SettingPageTest, TheChangeTestFindsWhatChangedElsewhere) {
    ASSERT_TRUE(Start());
    const struct {
        const char* page;
        ULONG endpoint;
        const char16_t* property;
        const char16_t* value;
    } rows[] = {
        {"SpeakerSetting", kSpeakerEndpoint, u"DevChannelNumControl", u"6"},
        {"SpeakerSetting", kSpeakerEndpoint, u"Enable_SwapSrBk_LFX", u"1"},
        {"SpeakerSetting", kSpeakerEndpoint, u"Enable_Channel_COPY_LFX", u"1"},
        // Read without a selector: the amplifier's level.
        {"HeadPhoneSetting", kHeadphoneEndpoint, u"HPAmplifierControl", u"4"},
        {"HeadPhoneSetting", kHeadphoneEndpoint, u"Enable_Channel_COPY_LFX", u"1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.page) + " " + base::Utf16ToUtf8(row.property));
        IHandler* page = OpenPage(row.page, SettingPageMarkup(std::string(row.page) == "HeadPhoneSetting"));
        ASSERT_NE(page, nullptr);
        EXPECT_FALSE(page->IsModified());
        const std::string before = DeviceValue(row.endpoint, row.property);
        SetDeviceValue(row.endpoint, row.property, row.value);
        EXPECT_TRUE(page->IsModified());
        page->RefreshPage();
        EXPECT_FALSE(page->IsModified());
        SetDeviceValue(row.endpoint, row.property, base::Utf8ToUtf16(before).c_str());
    }
}

// A settings page makes itself the sequencer's listener at each refresh,
// playing or not. Dropped while idle, as the main window drops a page it
// leaves, it must not stay the listener: the next sound's end would reach
// a page that is gone.
TEST_F(SettingPageTest, APageDroppedWhileIdleIsNoLongerTheSoundsListener) {
    ASSERT_TRUE(Start());
    for (const bool headphone : {false, true}) {
        SCOPED_TRACE(headphone ? "HeadPhoneSetting" : "SpeakerSetting");
        const char16_t* name = headphone ? u"HeadPhoneSetting" : u"SpeakerSetting";
        auto* page = dynamic_cast<CSettingHandler*>(headphone ? static_cast<IHandler*>(OpenHeadphone())
                                                              : static_cast<IHandler*>(OpenSpeaker()));
        ASSERT_NE(page, nullptr);
        EXPECT_FALSE(Player().IsPlaying());
        EXPECT_EQ(Player().GetListener(), static_cast<ISoundPlayListener*>(page));
        CxSkinCtrl* layer = Control(name);
        ASSERT_NE(layer, nullptr);
        ASSERT_NE(layer->GetParent(), nullptr);
        layer->GetParent()->RemoveChild(layer);
        layer->DestroyChildren();
        delete layer;
        EXPECT_EQ(Control(name), nullptr);
        EXPECT_EQ(Player().GetListener(), nullptr);
    }
}

}  // namespace
}  // namespace endpoint_test
