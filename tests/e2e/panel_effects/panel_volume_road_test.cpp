// The volume pages' whole road, row by row: each row shows a volume page of
// a headset whose levels keep their fraction and dB views coupled, gives it
// a person's input through the window system, and reads from the library's
// call log the writes that reached the device, in order, and the device's
// values after them. Behind the panel, a level changed on the device with
// its event shows on the page.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/panel_effects/panel_effects_fixture.h"
#include "tests/fakes/golden_image.h"

namespace {

using panel_effects_road::PanelEffectsTest;
using panel_machine::PanelStep;
using panel_machine::StepKind;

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

// A click on the control's centre, a drag of its thumb, or a click on a
// text box followed by the row's text and Enter.
enum class VolumeInput { Click, Drag, TypeAndEnter };

struct VolumeRoadAction {
    VolumeInput input;
    const char16_t* control;
    // The writes as "<endpoint>,<property>": once for a click or an entry,
    // whole repeats for a drag.
    std::vector<std::string> writes;
    const char16_t* text = nullptr;
};

struct VolumeValueRow {
    ULONG endpoint;
    const char16_t* property;
    const char* value;
};

struct VolumeRoadRow {
    const char* what;
    const char* page;
    std::vector<VolumeRoadAction> actions;
    std::vector<VolumeValueRow> after;
    // Main-window controls and their check afterwards ("on", "off").
    std::vector<std::pair<const char16_t*, const char*>> checks;
};

const VolumeRoadRow kVolumeRoadRows[] = {
    // Linked from the start: each step moves the right channel too.
    {"headphone linked drag", "HeadPhoneVol",
     {{VolumeInput::Drag, u"LeftChannel", {"1,VolumeScalarControl", "1,VolumeScalarControl"}}},
     {{1, u"VolumeScalarControl@-1", "0.5"}},
     {}},
    {"headphone level typed", "HeadPhoneVol",
     {{VolumeInput::TypeAndEnter, u"LdB", {"1,VolumeControl", "1,VolumeControl"}, u"-12.5"}},
     {{1, u"VolumeControl@0", "-12.5"}, {1, u"VolumeControl@1", "-12.5"}, {1, u"VolumeScalarControl@0", "0.6875"}},
     {}},
    // Every output the headset has muted: the main window's button follows.
    {"headphone mute", "HeadPhoneVol",
     {{VolumeInput::Click, u"Mute", {"1,MuteControl"}}},
     {{1, u"MuteControl", "1"}},
     {{u"Mute", "on"}}},
    {"speaker master", "SpeakerVol", {{VolumeInput::Drag, u"MasterVol", {"3,VolumeScalarControl"}}}, {}, {}},
    // A channel and its linked peer, then the master written back as read.
    {"speaker channel", "SpeakerVol",
     {{VolumeInput::Drag, u"RearLeft", {"3,VolumeScalarControl", "3,VolumeScalarControl", "3,VolumeScalarControl"}}},
     {{3, u"VolumeScalarControl@-1", "0.5"}},
     {}},
    {"speaker line output", "SpeakerVol",
     {{VolumeInput::Click, u"BtnDeviceSpecificControlRCA", {"3,DeviceSpecificControl"}}},
     {{3, u"DeviceSpecificControl@0", "1"}},
     {{u"BtnDeviceSpecificControlRCA", "on"}, {u"BtnDeviceSpecificControlHP", "off"}}},
    {"microphone level", "MicInVol",
     {{VolumeInput::Drag, u"LeftChannel", {"2,VolumeScalarControl", "2,VolumeScalarControl"}}},
     {{2, u"AAVolumeScalarControl@0", "0.5"}},
     {}},
    {"microphone second level", "MicInVol",
     {{VolumeInput::Drag, u"AALeft", {"2,AAVolumeScalarControl", "2,AAVolumeScalarControl"}}},
     {{2, u"VolumeScalarControl@0", "0.5"}},
     {}},
};

std::string VolumeWriteLine(const std::string& write) { return "PropertyControl(" + write + ",write)=0"; }

bool VolumeWritesRepeat(const std::vector<std::string>& writes, const std::vector<std::string>& cycle, bool repeats) {
    if (writes.empty() || writes.size() % cycle.size() != 0 || (!repeats && writes.size() != cycle.size())) return false;
    for (size_t i = 0; i < writes.size(); ++i)
        if (writes[i] != VolumeWriteLine(cycle[i % cycle.size()])) return false;
    return true;
}

class PanelVolumeRoadTest : public PanelEffectsTest {
protected:
    // Shows `page` on the road's headset, gives each step of `inputs` its
    // own moment, and calls `after` once they are all handled; each input's
    // writes come back in order.
    std::vector<std::vector<std::string>> RunVolumePage(const char* page,
                                                         const std::vector<std::function<void()>>& inputs,
                                                         const std::function<void()>& after) {
        std::vector<std::vector<std::string>> writes;
        if (!UseModel(kVolumeRoadModel)) return writes;
        panel_machine::PanelRun run;
        run.steps = {{StepKind::Wait, "", 600}, {StepKind::Page, page}, {StepKind::Wait, "", 100}};
        for (size_t i = 0; i < inputs.size(); ++i) run.steps.push_back({StepKind::Wait, "", 100});
        run.steps.push_back({StepKind::Exit, ""});
        size_t index = 0;
        bool pending = false;
        run.report = [&](const PanelStep&, const std::string&) {
            const size_t at = index++;
            if (at < 2) return;
            if (pending) writes.push_back(panel_effects_road::LogLines(",write)"));
            pending = false;
            if (at - 2 < inputs.size()) {
                panel_effects_road::ClearLog();
                inputs[at - 2]();
                pending = true;
                return;
            }
            if (at - 2 == inputs.size()) after();
        };
        EXPECT_EQ(panel_machine::RunPanel(run), 0);
        return writes;
    }
    void TypeAndEnter(const char16_t* box, const char16_t* text) {
        ClickControl(box);
        input_.KeyDown(VK_END);
        input_.KeyUp(VK_END);
        for (int i = 0; i < 8; ++i) input_.PressKey(VK_BACK);
        for (const char16_t* c = text; *c != u'\0'; ++c) input_.TypeCharacter(*c);
        input_.PressKey(VK_RETURN);
    }
};

class PanelVolumeRowTest : public PanelVolumeRoadTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(PanelVolumeRowTest, ThePagesInputReachesTheDeviceInOrder) {
    ASSERT_TRUE(installed_);
    const VolumeRoadRow& row = kVolumeRoadRows[GetParam()];
    std::vector<std::function<void()>> inputs;
    for (const VolumeRoadAction& action : row.actions)
        inputs.push_back([this, &action] {
            if (action.input == VolumeInput::Click) ClickControl(action.control);
            if (action.input == VolumeInput::Drag) DragSlider(action.control, 40);
            if (action.input == VolumeInput::TypeAndEnter) TypeAndEnter(action.control, action.text);
        });
    std::vector<std::string> after, checks;
    const auto writes = RunVolumePage(row.page, inputs, [&] {
        for (const VolumeValueRow& value : row.after)
            after.push_back(panel_effects_road::DeviceValue(value.endpoint, value.property));
        for (const auto& [control, state] : row.checks) checks.push_back(Checked(control));
    });
    ASSERT_EQ(writes.size(), row.actions.size());
    for (size_t i = 0; i < row.actions.size(); ++i)
        EXPECT_TRUE(VolumeWritesRepeat(writes[i], row.actions[i].writes, row.actions[i].input == VolumeInput::Drag))
            << base::Utf16ToUtf8(row.actions[i].control) << " wrote:\n"
            << ::testing::PrintToString(writes[i]);
    std::vector<std::string> expectedAfter, expectedChecks;
    for (const VolumeValueRow& value : row.after) expectedAfter.push_back(value.value);
    for (const auto& [control, state] : row.checks) expectedChecks.push_back(state);
    EXPECT_EQ(after, expectedAfter);
    EXPECT_EQ(checks, expectedChecks);
}

INSTANTIATE_TEST_SUITE_P(VolumePages, PanelVolumeRowTest, ::testing::Range<size_t>(0, std::size(kVolumeRoadRows)),
                         [](const ::testing::TestParamInfo<size_t>& rowInfo) {
                             std::string name;
                             for (const char* c = kVolumeRoadRows[rowInfo.param].what; *c != '\0'; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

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
const std::filesystem::path kVolumeGoldens = std::filesystem::path(ORV_PANEL_EFFECTS_DIR) / "goldens";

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
};

TEST_P(PanelVolumePictureTest, ThePageMatchesItsPicture) {
    ASSERT_TRUE(installed_);
    const VolumePictureRow& row = kVolumePictures[GetParam()];
    ASSERT_TRUE(UseModel(panel_effects_road::ModelWithLines(kVolumeRoadModel, row.modelLines)));
    const std::string picture = (std::filesystem::path(::testing::TempDir()) / row.golden).string();
    panel_machine::PanelRun run;
    run.steps = {{StepKind::Wait, "", 600}, {StepKind::Page, row.page}, {StepKind::Wait, "", 600},
                 {StepKind::Snapshot, picture}, {StepKind::Exit, ""}};
    bool compared = false;
    run.report = [&](const PanelStep& step, const std::string& outcome) {
        if (step.kind != StepKind::Snapshot) return;
        EXPECT_EQ(outcome, panel_machine::kSnapshotWritten);
        const std::optional<ui::Snapshot> shot = golden::LoadPng(step.text);
        ASSERT_TRUE(shot.has_value());
        ExpectPictureMatchesGolden(*shot, kVolumeGoldens / row.golden);
        compared = true;
    };
    EXPECT_EQ(panel_machine::RunPanel(run), 0);
    EXPECT_TRUE(compared);
}

INSTANTIATE_TEST_SUITE_P(VolumePages, PanelVolumePictureTest, ::testing::Range<size_t>(0, std::size(kVolumePictures)),
                         [](const ::testing::TestParamInfo<size_t>& rowInfo) {
                             std::string name;
                             for (const char* c = kVolumePictures[rowInfo.param].golden; *c != '.'; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

}  // namespace
