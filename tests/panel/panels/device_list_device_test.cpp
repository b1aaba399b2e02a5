// The device list over the real device road: the outside stand-ins answer
// from a headset model, so the entries' states and the lighting entry come
// from what the libraries report.
#include <gtest/gtest.h>

#include <string>

#include "panel/panels/device_list_handler.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/skin_ctrl.h"
#include "tests/fakes/effect_page_fixture.h"
#include "tests/panel/panels/device_list_markup.h"

namespace device_list_test {
namespace {

// A headphone (active, the default output), speakers that are unplugged, a
// microphone (the default input), no HDMI; with or without lighting.
std::string DeviceListModel(bool lighting) {
    return std::string("orvanta-headset-model 1\ndevice F1A0 0220\nlighting ") + (lighting ? "1" : "0") +
           "\nendpoint 1 7 0 1 default\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_00\"\nname \"Headphones\"\nfeatures 0,0,0,0,0,0,0\n"
           "property MuteControl int 0\n"
           "endpoint 3 1 0 8\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_02\"\nname \"Speakers\"\nfeatures 0,0,0,0,0,0,0\n"
           "property MuteControl int 0\n"
           "endpoint 2 2 1 1 default\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_01\"\nname \"Microphone\"\nfeatures 0,0,0,0,0,0,0\n";
}

class DeviceListDeviceTest : public effect_test::EffectPageFixture, public ::testing::WithParamInterface<bool> {
protected:
    bool Shown(const char16_t* name) const { return Control(name) != nullptr && Control(name)->IsVisible(); }
    bool Enabled(const char16_t* name) const { return Control(name)->GetEnabledFlag() != FALSE; }
    bool Checked(const char16_t* name) const {
        auto* button = dynamic_cast<IxSkinButton*>(Control(name));
        return button != nullptr && button->GetCheck() != FALSE;
    }
    int Top(const char16_t* name) const {
        RECT rect{};
        Control(name)->GetRect(&rect);
        return rect.top;
    }
};

TEST_P(DeviceListDeviceTest, EntriesFollowTheDeviceAndTheLightingShowsOnlyWhenItIsThere) {
    const bool lighting = GetParam();
    ASSERT_NE(StartDevice(DeviceListModel(lighting)), nullptr);
    ASSERT_EQ(driver_->GetEndpointCount(), 3) << DeviceLog();
    auto* list = dynamic_cast<CPanelDeviceListHandler*>(
        OpenPage("PanelDeviceList", DeviceListEntries("Width=\"120\" Height=\"200\" Page.cy=\"200\"")));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetLightingSupport(), lighting ? 1 : 0);
    EXPECT_EQ(Shown(u"PanelLEDLight"), lighting);
    EXPECT_TRUE(Shown(u"PanelSpeaker"));
    EXPECT_FALSE(Enabled(u"PanelSpeaker"));
    EXPECT_TRUE(Shown(u"PanelHeadPhone"));
    EXPECT_TRUE(Enabled(u"PanelHeadPhone"));
    EXPECT_TRUE(Shown(u"PanelMicIn"));
    EXPECT_FALSE(Shown(u"PanelHDMI"));
    EXPECT_FALSE(Shown(u"PanelSpeakerQuarter"));
    // Three or four entries centred in 200, in row order.
    const int count = lighting ? 4 : 3;
    EXPECT_EQ(Top(u"PanelSpeaker"), (200 - count * 40) / 2);
    EXPECT_EQ(Top(u"PanelHeadPhone"), Top(u"PanelSpeaker") + 40);
    EXPECT_EQ(Top(u"PanelMicIn"), Top(u"PanelSpeaker") + 80);
    if (lighting) {
        EXPECT_EQ(Top(u"PanelLEDLight"), Top(u"PanelSpeaker") + 120);
    }
    // The marks show the device's defaults.
    EXPECT_TRUE(Checked(u"DefaultHeadPhone"));
    EXPECT_TRUE(Checked(u"DefaultMicIn"));
    EXPECT_FALSE(Checked(u"DefaultSpeakers"));
}

INSTANTIATE_TEST_SUITE_P(Lighting, DeviceListDeviceTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& lightingParam) { return lightingParam.param ? "On" : "Off"; });

}  // namespace
}  // namespace device_list_test
