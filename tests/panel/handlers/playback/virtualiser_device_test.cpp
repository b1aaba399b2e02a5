// The virtualiser pages over the real driver instance and the outside
// stand-ins: the switch's writes and reports in order with what the device
// holds at each report, a refused switch-off, the gate on a stereo current
// endpoint while the default render endpoint has eight channels, and the
// reduced page's room through the virtual surround's keyed property.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/handlers/playback/headphone_virtualiser_handler.h"
#include "panel/handlers/playback/surround_sensation_handler.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/skin_ctrl.h"
#include "tests/fakes/effect_page_fixture.h"

namespace effect_test {
namespace {

// A stereo headphone (1) with the virtualisers and their rivals, and the
// eight-channel speaker (3) as the default render endpoint, its virtual
// surround being the headphone virtualiser (switch off, room 1).
std::string VirtualiserDeviceModel() {
    return "orvanta-headset-model 1\ndevice F1A0 0220\ntestsound 500\n"
           "endpoint 1 7 0 1\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_00\"\nname \"Headphones\"\n"
           "features 0,0,0,0,1154,0,0\nformat 2 16 44100\n"
           "property Enable_DHDVS_LFX int 0\nproperty DHDVS_USEDH int 1\nproperty DH_Mode int 0\n"
           "property DVS_Mode int 0\nproperty Enable_SURRSENS_LFX int 1\nproperty Enable_SURRSENS_USEHP int 1\n"
           "property Enable_TOVREN_HPSPK_LFX int 1\nproperty GFSControl int 1\nproperty DevChannelNumControl int 2\n"
           "endpoint 3 1 0 1 default\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_02\"\nname \"Speakers\"\n"
           "features 1,0,0,0,0,0,0\nformat 8 16 44100\nproperty DevChannelNumControl int 8\n"
           "property VirtualSurroundEffectControl int 0 key bytes 12\n"
           "keyed VirtualSurroundEffectControl 01000000ffffffff00000000 \"{D0456018-89C4-4D6E-8134-D45F4A711CC1}\"\n"
           "keyed VirtualSurroundEffectControl 04000000ffffffff00000000 0\n"
           "keyed VirtualSurroundEffectControl 040000000000000000000000 1\n";
}

std::string VirtualiserDeviceMarkup() {
    // Side by side, so a click finds each.
    std::string markup = "<Canvas Name=\"MainContent\" Width=\"500\" Height=\"300\">";
    int left = 0;
    for (const char* button : {"BtnEnableDolbySurroundEffect", "BtnEnableHP", "BtnEnableVS", "BtnHPDH1", "BtnHPDH2",
                               "BtnHPDH3", "BtnVSSmall", "BtnVSLarge"})
        markup += std::string("<Button Name=\"") + button + "\" Left=\"" + std::to_string(left += 24) +
                  "\" Top=\"0\" Width=\"20\" Height=\"20\"/>";
    left = 0;
    for (const char* label : {"TitleCheckDolbyHPVS", "BSDHP", "BSDVS", "ImgHPDH1", "ImgHPDH2", "ImgHPDH3"})
        markup += std::string("<TextBlock Name=\"") + label + "\" Left=\"" + std::to_string(left += 24) +
                  "\" Top=\"40\" Width=\"20\" Height=\"20\" Text=\"t\"/>";
    return markup + "</Canvas><TextBlock Name=\"WarningContent\" Width=\"20\" Height=\"20\" Text=\"t\"/>";
}

constexpr ULONG kVirtualiserHeadphone = 1;

class VirtualiserDeviceTest : public EffectPageFixture {
protected:
    void SetUp() override { ASSERT_NE(StartDevice(VirtualiserDeviceModel()), nullptr); }
    template <typename Handler>
    Handler* Open(const std::string& page) {
        return dynamic_cast<Handler*>(OpenPage(page, VirtualiserDeviceMarkup()));
    }
    bool Checked(const char16_t* name) const {
        auto* button = dynamic_cast<IxSkinButton*>(Control(name));
        return button != nullptr && button->GetCheck() != FALSE;
    }
    bool Shown(const char16_t* name) const { return Control(name) != nullptr && Control(name)->IsVisible() != FALSE; }
    void Clean() {
        ClearDeviceLog();
        log_.clear();
    }
};

TEST_F(VirtualiserDeviceTest, SwitchingOnTurnsTheRivalsOffBeforeItReportsAndARefusedSwitchOffShowsItOn) {
    auto* page = Open<CDolbyHPVSHandler>("HeadPhoneDolbyHPVS");
    ASSERT_NE(page, nullptr);
    // The speakers, the default render endpoint, have eight channels: the
    // page goes by the endpoint it shows.
    EXPECT_TRUE(Shown(u"MainContent"));
    EXPECT_FALSE(Shown(u"WarningContent"));
    Clean();
    ASSERT_TRUE(ClickControl(u"BtnEnableDolbySurroundEffect"));
    EXPECT_EQ(DeviceWrites(), (std::vector<std::string>{"Enable_DHDVS_LFX=0", "Enable_SURRSENS_LFX=0",
                                                        "Enable_TOVREN_HPSPK_LFX=0", "GFSControl=0"}));
    EXPECT_EQ(Reports(), (std::vector<std::string>{"report Enable_SURRSENS_LFX 1 = 0",
                                                   "report Enable_TOVREN_HPSPK_LFX 1 = 0",
                                                   "report Enable_DHDVS_LFX 1 = 1"}));
    EXPECT_TRUE(Checked(u"BtnEnableDolbySurroundEffect"));
    EXPECT_TRUE(Shown(u"MainContent"));
    // The device refuses the switch-off: the effect runs and the page says so.
    FailProperty(u"Enable_DHDVS_LFX", 2, 0, 1);
    Clean();
    ASSERT_TRUE(ClickControl(u"BtnEnableDolbySurroundEffect"));
    EXPECT_EQ(DeviceValue(kVirtualiserHeadphone, u"Enable_DHDVS_LFX"), "1");
    EXPECT_TRUE(Checked(u"BtnEnableDolbySurroundEffect"));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(VirtualiserDeviceTest, SurroundSensationOnTurnsTheHeadphoneVirtualiserOff) {
    SetDeviceValue(kVirtualiserHeadphone, u"Enable_SURRSENS_LFX", u"0");
    SetDeviceValue(kVirtualiserHeadphone, u"Enable_DHDVS_LFX", u"1");
    auto* page = dynamic_cast<CDTSSSHandler*>(
        OpenPage("HeadPhoneDTSSS", "<Canvas Name=\"MainContent\" Width=\"100\" Height=\"40\">"
                                   "<Button Name=\"EnableDTSSS\" Width=\"20\" Height=\"20\"/></Canvas>"));
    ASSERT_NE(page, nullptr);
    Clean();
    EXPECT_EQ(page->Enable(), 0);
    EXPECT_EQ(DeviceWrites(), (std::vector<std::string>{"Enable_SURRSENS_LFX=0", "Enable_DHDVS_LFX=0",
                                                        "Enable_TOVREN_HPSPK_LFX=0", "GFSControl=0"}));
    EXPECT_EQ(DeviceValue(kVirtualiserHeadphone, u"Enable_DHDVS_LFX"), "0");
    // A refused switch answers the library's code and leaves the page.
    FailProperty(u"Enable_SURRSENS_LFX", 2, 0, 1);
    Clean();
    EXPECT_NE(page->Enable(), 0);
    EXPECT_TRUE(Checked(u"EnableDTSSS"));
    EXPECT_TRUE(Reports().empty());
}

// The reduced page's switch and room are virtual-surround names the device
// layer sends as one keyed property.
TEST_F(VirtualiserDeviceTest, TheReducedPagesRoomAndSwitchGoThroughTheVirtualSurround) {
    auto* page = Open<CVirtualDolbyHPVSHandler>("SpeakerVirtualDolbyHPVS");
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(Checked(u"BtnEnableDolbySurroundEffect"));
    EXPECT_TRUE(Checked(u"BtnHPDH2"));
    EXPECT_TRUE(Shown(u"ImgHPDH2"));
    Clean();
    ASSERT_TRUE(ClickControl(u"BtnHPDH3"));
    EXPECT_EQ(DeviceWrites(), std::vector<std::string>{"VirtualSurroundEffectControl=0"});
    EXPECT_EQ(Reports(), std::vector<std::string>{"report VirtualSurroundRoomSize 1"});
    EXPECT_TRUE(Checked(u"BtnHPDH3"));
    EXPECT_TRUE(Shown(u"ImgHPDH3"));
    EXPECT_FALSE(Shown(u"ImgHPDH2"));
    Clean();
    ASSERT_TRUE(ClickControl(u"BtnEnableDolbySurroundEffect"));
    EXPECT_EQ(DeviceWrites(), std::vector<std::string>{"VirtualSurroundEffectControl=0"});
    EXPECT_TRUE(Checked(u"BtnEnableDolbySurroundEffect"));
    EXPECT_TRUE(Control(u"BSDHP")->GetEnabledFlag());
}

}  // namespace
}  // namespace effect_test
