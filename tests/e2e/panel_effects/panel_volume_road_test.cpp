// The volume pages' whole road, row by row: each row shows a volume page of
// a headset whose levels keep their fraction and dB views coupled, gives it
// a person's input through the window system, and reads from the library's
// call log the writes that reached the device, in order, and the device's
// values after them. Behind the panel, a level changed on the device with
// its event shows on the page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/panel_effects/panel_road_rows.h"

namespace {

using panel_effects_road::PanelRowsRoadTest;
using panel_effects_road::RoadInput;
using panel_effects_road::RoadRow;

// The headphone (1, default render, two channels from -40 to 0 dB), the
// microphone (2, default capture, with its second input), an eight-channel
// speaker (3, with its output jack) and the line input (4).
constexpr const char* kVolumeRoadModel = R"(orvanta-headset-model 1
device F1A0 0220

endpoint 1 7 0 1 default
deviceid "usb\vid_f1a0&pid_0220&mi_00\7&2f1c6a0&0&00000"
name "Headphones"
features 0,0,0,0,0,0,0
format 2 16 44100
property VolumeScalarControl float 0.5 key int
property VolumeControl float -20 key int
property GetMinVol float -40 readonly
property GetMaxVol float 0 readonly
levels VolumeScalarControl VolumeControl GetMinVol GetMaxVol 2
property MuteControl int 0

endpoint 2 2 1 1 default
deviceid "usb\vid_f1a0&pid_0220&mi_01\7&2f1c6a0&0&00001"
name "Microphone"
features 0,0,0,0,0,0,0
format 2 16 48000
property VolumeScalarControl float 0.5 key int
property VolumeControl float 0 key int
property GetMinVol float -20 readonly
property GetMaxVol float 20 readonly
levels VolumeScalarControl VolumeControl GetMinVol GetMaxVol 2
property AAVolumeScalarControl float 0.5 key int
property AAVolumeControl float 5 key int
property GetAAMinVol float -10 readonly
property GetAAMaxVol float 20 readonly
levels AAVolumeScalarControl AAVolumeControl GetAAMinVol GetAAMaxVol 2
property MuteControl int 0
property AAMuteControl int 0

endpoint 3 1 0 1
deviceid "usb\vid_f1a0&pid_0220&mi_02\7&2f1c6a0&0&00002"
name "Speakers"
features 0,0,0,0,0,0,0
format 8 16 44100
property VolumeScalarControl float 0.5 key int
property VolumeControl float -30 key int
property GetMinVol float -60 readonly
property GetMaxVol float 0 readonly
levels VolumeScalarControl VolumeControl GetMinVol GetMaxVol 8
property MuteControl int 0
property DevChannelNumControl int 8
property DeviceSpecificControl int 0 key int

endpoint 4 3 1 1
deviceid "usb\vid_f1a0&pid_0220&mi_03\7&2f1c6a0&0&00003"
name "Line In"
features 0,0,0,0,0,0,0
format 2 16 48000
property VolumeScalarControl float 0.5 key int
property VolumeControl float 0 key int
property GetMinVol float -20 readonly
property GetMaxVol float 20 readonly
levels VolumeScalarControl VolumeControl GetMinVol GetMaxVol 2
property MuteControl int 0
)";

const RoadRow kVolumeRoadRows[] = {
    // Linked from the start: each step moves the right channel too.
    {"headphone linked drag", {}, "HeadPhoneVol",
     {{RoadInput::Drag, u"LeftChannel", {"1,VolumeScalarControl", "1,VolumeScalarControl"}}},
     {{1, u"VolumeScalarControl@-1", "0.5"}},
     {}},
    {"headphone level typed", {}, "HeadPhoneVol",
     {{RoadInput::TypeAndEnter, u"LdB", {"1,VolumeControl", "1,VolumeControl"}, u"-12.5"}},
     {{1, u"VolumeControl@0", "-12.5"}, {1, u"VolumeControl@1", "-12.5"}, {1, u"VolumeScalarControl@0", "0.6875"}},
     {}},
    // Every output the headset has muted: the main window's button follows.
    {"headphone mute", {}, "HeadPhoneVol",
     {{RoadInput::Click, u"Mute", {"1,MuteControl"}}},
     {{1, u"MuteControl", "1"}},
     {{u"Mute", "on"}}},
    {"speaker master", {}, "SpeakerVol", {{RoadInput::Drag, u"MasterVol", {"3,VolumeScalarControl"}}}, {}, {}},
    // A channel and its linked peer, then the master written back as read.
    {"speaker channel", {}, "SpeakerVol",
     {{RoadInput::Drag, u"RearLeft", {"3,VolumeScalarControl", "3,VolumeScalarControl", "3,VolumeScalarControl"}}},
     {{3, u"VolumeScalarControl@-1", "0.5"}},
     {}},
    {"speaker line output", {}, "SpeakerVol",
     {{RoadInput::Click, u"BtnDeviceSpecificControlRCA", {"3,DeviceSpecificControl"}}},
     {{3, u"DeviceSpecificControl@0", "1"}},
     {{u"BtnDeviceSpecificControlRCA", "on"}, {u"BtnDeviceSpecificControlHP", "off"}}},
    {"microphone level", {}, "MicInVol",
     {{RoadInput::Drag, u"LeftChannel", {"2,VolumeScalarControl", "2,VolumeScalarControl"}}},
     {{2, u"AAVolumeScalarControl@0", "0.5"}},
     {}},
    {"microphone second level", {}, "MicInVol",
     {{RoadInput::Drag, u"AALeft", {"2,AAVolumeScalarControl", "2,AAVolumeScalarControl"}}},
     {{2, u"VolumeScalarControl@0", "0.5"}},
     {}},
};

class PanelVolumeRoadTest : public PanelRowsRoadTest {
protected:
    std::vector<std::vector<std::string>> RunVolumePage(const char* page,
                                                         const std::vector<std::function<void()>>& inputs,
                                                         const std::function<void()>& after) {
        return RunPageInputs(kVolumeRoadModel, page, inputs, after);
    }
};

class PanelVolumeRowTest : public PanelVolumeRoadTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(PanelVolumeRowTest, ThePagesInputReachesTheDeviceInOrder) {
    ASSERT_TRUE(installed_);
    RunRoadRow(kVolumeRoadModel, kVolumeRoadRows[GetParam()]);
}

INSTANTIATE_TEST_SUITE_P(VolumePages, PanelVolumeRowTest, ::testing::Range<size_t>(0, std::size(kVolumeRoadRows)),
                         panel_effects_road::RoadRowNames(kVolumeRoadRows, &RoadRow::what));

// The main window's mute button follows a mute set on the page, once the
// device has every output muted.
TEST_F(PanelVolumeRoadTest, TheMainMuteButtonFollowsTheHeadphonePage) {
    ASSERT_TRUE(installed_);
    std::string mainButton = "never looked";
    RunVolumePage("HeadPhoneVol",
                  {[this] {
                      // The speaker muted already: the headphone's mute is the last.
                      auto set = panel_effects_road::Hook<PFN_ConforaTestSetValue>("ConforaTestSetValue");
                      ASSERT_NE(set, nullptr);
                      EXPECT_EQ(set(3, u"MuteControl", u"1"), 0);
                      ClickControl(u"Mute");
                  }},
                  [&] { mainButton = Checked(u"SpeakerMute"); });
    EXPECT_EQ(mainButton, "on");
}

// The main window's master slider, found as a slider: the speaker's volume
// page has its name too.
CxSkinCtrl* MainMasterSlider(CLayerWnd* container) {
    for (CLayerWnd* child = container != nullptr ? container->GetFirstChild() : nullptr; child != nullptr;
         child = container->GetNextChild(child)) {
        auto* control = dynamic_cast<CxSkinCtrl*>(child);
        if (control == nullptr) continue;
        if (control->GetName() == u"SpeakerVol" && dynamic_cast<IxSkinSlider*>(control) != nullptr) return control;
        if (CxSkinCtrl* found = MainMasterSlider(child)) return found;
    }
    return nullptr;
}

// The speaker's master moved on its page: the main window's master slider,
// which shows the loudest output, follows it up.
TEST_F(PanelVolumeRoadTest, TheMainMasterSliderFollowsTheSpeakerPagesMaster) {
    ASSERT_TRUE(installed_);
    int before = -1, after = -1;
    RunVolumePage("SpeakerVol",
                  {[&] {
                      before = panel_effects_road::SliderPosition(MainMasterSlider(Dialog()->GetRoot()));
                      DragSlider(u"MasterVol", 40);
                  }},
                  [&] { after = panel_effects_road::SliderPosition(MainMasterSlider(Dialog()->GetRoot())); });
    EXPECT_EQ(before, 50);
    EXPECT_GT(after, 50);
}

// The line input's listen box: the library is asked to listen and the
// choice is in "setting.ini" at once.
TEST_F(PanelVolumeRoadTest, ListeningToTheLineInputStartsItAndIsSaved) {
    ASSERT_TRUE(installed_);
    std::vector<std::string> listened;
    RunVolumePage("LineInVol", {[this] { ClickControl(u"ListenToDevice"); }},
                                      [&] { listened = panel_effects_road::LogLines("Listen2Device(4"); });
    EXPECT_FALSE(listened.empty());
    std::ifstream ini(folder_ / "C" / panel_machine::kAppDataHost / "setting.ini", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("LineInListenToDevice=1"), std::string::npos) << text;
}

// A level set behind the panel, told by the library's event of type 0,
// reaches the shown page through the main window's volume message.
TEST_F(PanelVolumeRoadTest, ALevelChangedBehindThePanelShowsAfterItsEvent) {
    ASSERT_TRUE(installed_);
    int before = -1, after = -1;
    RunVolumePage(
        "HeadPhoneVol",
        {[&] {
            before = panel_effects_road::SliderPosition(Control(u"LeftChannel"));
            auto set = panel_effects_road::Hook<PFN_ConforaTestSetValue>("ConforaTestSetValue");
            ASSERT_NE(set, nullptr);
            EXPECT_EQ(set(1, u"VolumeScalarControl@0", u"0.2"), 0);
            auto raise = panel_effects_road::Hook<PFN_ConforaTestRaiseEvent>("ConforaTestRaiseEvent");
            ASSERT_NE(raise, nullptr);
            raise(1, 0, 0);
        },
         // The event comes back as the main window's volume message, which
         // it posts to itself once more: handled by the step after.
         [] {}},
        [&] { after = panel_effects_road::SliderPosition(Control(u"LeftChannel")); });
    EXPECT_EQ(before, 50);
    EXPECT_EQ(after, 20);
}

// The pages as a person sees them: the eight-channel speaker (four groups
// side by side), the two-channel speaker (the front group alone, in the
// middle) and a mono microphone with its second input (the left controls at
// the mono places, the right ones gone).
struct VolumePictureRow {
    const char* page;
    std::vector<std::pair<std::string, std::string>> modelLines;
    const char* golden;
};

class PanelVolumePictureTest : public PanelVolumeRoadTest, public ::testing::WithParamInterface<size_t> {};

const VolumePictureRow kVolumePictures[] = {
    {"SpeakerVol", {}, "speaker_vol_8.png"},
    {"SpeakerVol", {{"property DevChannelNumControl int 8", "property DevChannelNumControl int 2"}}, "speaker_vol_2.png"},
    {"MicInVol",
     {{"levels VolumeScalarControl VolumeControl GetMinVol GetMaxVol 2\nproperty AAVolumeScalarControl float 0.5 key int",
       "levels VolumeScalarControl VolumeControl GetMinVol GetMaxVol 1\nproperty AAVolumeScalarControl float 0.5 key int"}},
     "mic_vol_mono.png"},
    // Two channels each: the headphone, the microphone with its second
    // input, the line input.
    {"HeadPhoneVol", {}, "headphone_vol.png"},
    {"MicInVol", {}, "mic_vol_stereo.png"},
    {"LineInVol", {}, "line_in_vol.png"},
};

TEST_P(PanelVolumePictureTest, ThePageMatchesItsPicture) {
    ASSERT_TRUE(installed_);
    ExpectRowPageMatchesPicture(GetParam(), [](size_t at) {
        const VolumePictureRow& row = kVolumePictures[at];
        return panel_effects_road::PagePicture{panel_effects_road::ModelWithLines(kVolumeRoadModel, row.modelLines),
                                               row.page, row.golden};
    });
}

INSTANTIATE_TEST_SUITE_P(VolumePages, PanelVolumePictureTest, ::testing::Range<size_t>(0, std::size(kVolumePictures)),
                         panel_effects_road::RoadRowNames(kVolumePictures, &VolumePictureRow::golden, '.'));

}  // namespace
