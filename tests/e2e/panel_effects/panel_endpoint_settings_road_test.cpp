// The endpoint setting pages' whole road: the installed program shows a
// microphone switch, the boost, the channel settings and the sample rate
// pages of a headset the rows describe; a person's input reaches the device
// in order, and changes made behind the panel show on the page.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "panel/skin/ix_skin_text_box.h"
#include "tests/e2e/panel_effects/panel_effects_fixture.h"

namespace {

using panel_effects_road::PanelEffectsTest;
using panel_machine::PanelStep;
using panel_machine::StepKind;

// The headphone (1, type 7: terminal types Speaker and S/PDIF out, its
// amplifier 0 to 6 in steps of 2), the microphone (2: the four switches,
// noise cancellation on, the boost 0 to 30 dB) and an eight-channel speaker
// (3, type 1: the brand surround on, rates 44.1, 48 and 96 kHz, 24 bits at
// 96 kHz).
constexpr const char* kEndpointRoadModel = R"(orvanta-headset-model 1
device F1A0 0220
testsound 500

endpoint 1 7 0 1 default
deviceid "usb\vid_f1a0&pid_0220&mi_00\7&2f1c6a0&0&00000"
name "Headphones"
features 128,0,0,0,0,0,0
format 2 16 44100
format 2 16 48000
property DevChannelNumControl int 2
property Enable_Channel_COPY_LFX int 0
property OutputTerminalTypeControl int 1 key int
keyed OutputTerminalTypeControl 2 5
property HPAmplifierControl int 0 key int
keyed HPAmplifierControl 1 6
keyed HPAmplifierControl 2 0
keyed HPAmplifierControl 3 2
property VolumeScalarControl float 0.5 key int
property MuteControl int 0

endpoint 2 2 1 1 default
deviceid "usb\vid_f1a0&pid_0220&mi_01\7&2f1c6a0&0&00001"
name "Microphone"
features 7680,0,0,0,0,0,0
format 1 16 48000
property Enable_AEC_LFX int 0
property Enable_ENC_LFX int 1
property Enable_NOISEREDUCTION_LFX int 0
property Enable_MICARRAY_LFX int 0
property BoostControl float 15 key int
keyed BoostControl 1 30
keyed BoostControl 2 0
keyed BoostControl 3 1
property VolumeControl float 0 key int

endpoint 3 1 0 1
deviceid "usb\vid_f1a0&pid_0220&mi_02\7&2f1c6a0&0&00002"
name "Speakers"
features 128,0,0,0,0,0,0
format 8 16 44100
format 8 16 48000
format 8 16 96000
format 8 24 96000
format 2 16 44100
format 2 16 96000
format 2 24 96000
property DevChannelNumControl int 2
property Enable_Channel_COPY_LFX int 0
property Enable_SwapLfeCn_LFX int 0
property Enable_SwapSrBk_LFX int 0
property Enable_TOVREN_HPSPK_LFX int 1
property GFSControl int 1
property OutputTerminalTypeControl int 1 key int
keyed OutputTerminalTypeControl 2 1
property DevSampleRateControl int 48000
property DevBitDepthControl int 16
property VolumeScalarControl float 0.5 key int
property MuteControl int 0
)";

// A click on the control's centre, a drag of its thumb, or the second item
// of a combo box's list (opened by the click before) chosen by keys.
enum class EndpointInput { Click, Drag, ChooseSecond };

struct EndpointAction {
    EndpointInput input;
    const char16_t* control;
    // "<endpoint>,<property>" in order; a drag repeats them whole.
    std::vector<std::string> writes;
};

struct EndpointValue {
    ULONG endpoint;
    const char16_t* property;
    const char* value;
};

struct EndpointRoadRow {
    const char* what;
    std::vector<std::pair<std::string, std::string>> modelLines;
    const char* page;
    std::vector<EndpointAction> actions;
    std::vector<EndpointValue> after;
};

const EndpointRoadRow kEndpointRoadRows[] = {
    // Echo cancellation on turns noise cancellation off.
    {"echo cancellation with noise cancellation on", {}, "MicInAEC",
     {{EndpointInput::Click, u"BtnEnableAEC", {"2,Enable_AEC_LFX", "2,Enable_ENC_LFX"}}},
     {{2, u"Enable_AEC_LFX", "1"}, {2, u"Enable_ENC_LFX", "0"}}},
    {"boost drag", {}, "MicInBoost", {{EndpointInput::Drag, u"Boost", {"2,BoostControl"}}}, {}},
    // More than two channels turn the brand surround off.
    {"six channels with the surround on", {}, "SpeakerSetting",
     {{EndpointInput::Click, u"Channels6",
       {"3,DevChannelNumControl", "3,Enable_TOVREN_HPSPK_LFX", "3,GFSControl"}}},
     {{3, u"DevChannelNumControl", "6"}, {3, u"Enable_TOVREN_HPSPK_LFX", "0"}, {3, u"GFSControl", "0"}}},
    {"S/PDIF out by keys", {}, "HeadPhoneSetting",
     {{EndpointInput::Click, u"OutputTerminalTypeControl", {}},
      {EndpointInput::ChooseSecond, u"OutputTerminalTypeControl", {"1,OutputTerminalTypeControl"}}},
     {{1, u"OutputTerminalTypeControl", "3"}}},
    {"an amplifier level", {}, "HeadPhoneSetting",
     {{EndpointInput::Click, u"Amplifier", {}},
      {EndpointInput::ChooseSecond, u"Amplifier", {"1,HPAmplifierControl"}}},
     {{1, u"HPAmplifierControl", "2"}}},
    {"96 kHz then 24 bits", {}, "SpeakerSamplingRate",
     {{EndpointInput::Click, u"Hz96000", {"3,DevSampleRateControl"}},
      {EndpointInput::Click, u"BitDepth24", {"3,DevBitDepthControl"}}},
     {{3, u"DevSampleRateControl", "96000"}, {3, u"DevBitDepthControl", "24"}}},
};

std::string EndpointWriteLine(const std::string& write) { return "PropertyControl(" + write + ",write)=0"; }

bool EndpointWritesAreCycles(const std::vector<std::string>& writes, const std::vector<std::string>& cycle, bool repeats) {
    if (cycle.empty()) return writes.empty();
    if (writes.size() < cycle.size() || writes.size() % cycle.size() != 0) return false;
    if (!repeats && writes.size() != cycle.size()) return false;
    for (size_t i = 0; i < writes.size(); ++i)
        if (writes[i] != EndpointWriteLine(cycle[i % cycle.size()])) return false;
    return true;
}

class PanelEndpointRowTest : public PanelEffectsTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(PanelEndpointRowTest, ThePagesInputReachesTheDeviceInOrder) {
    ASSERT_TRUE(installed_);
    const EndpointRoadRow& row = kEndpointRoadRows[GetParam()];
    ASSERT_TRUE(UseModel(panel_effects_road::ModelWithLines(kEndpointRoadModel, row.modelLines)));
    panel_machine::PanelRun run;
    run.steps = {{StepKind::Wait, "", 600}, {StepKind::Page, row.page}, {StepKind::Wait, "", 100}};
    for (size_t i = 0; i < row.actions.size(); ++i) run.steps.push_back({StepKind::Wait, "", 200});
    run.steps.push_back({StepKind::Exit, ""});
    std::vector<std::vector<std::string>> writes;
    std::vector<std::string> after;
    size_t index = 0;
    bool pending = false;
    run.report = [&](const PanelStep&, const std::string&) {
        const size_t at = index++;
        if (at < 2) return;
        if (pending) writes.push_back(panel_effects_road::LogLines(",write)"));
        pending = false;
        if (at - 2 < row.actions.size()) {
            const EndpointAction& action = row.actions[at - 2];
            panel_effects_road::ClearLog();
            if (action.input == EndpointInput::Click) ClickControl(action.control);
            if (action.input == EndpointInput::Drag) DragSlider(action.control, 40);
            if (action.input == EndpointInput::ChooseSecond) {
                input_.PressKey(VK_DOWN);
                input_.PressKey(VK_RETURN);
            }
            pending = true;
            return;
        }
        if (after.empty())
            for (const EndpointValue& value : row.after)
                after.push_back(panel_effects_road::DeviceValue(value.endpoint, value.property));
    };
    EXPECT_EQ(panel_machine::RunPanel(run), 0);
    ASSERT_EQ(writes.size(), row.actions.size());
    for (size_t i = 0; i < row.actions.size(); ++i) {
        const EndpointAction& action = row.actions[i];
        EXPECT_TRUE(EndpointWritesAreCycles(writes[i], action.writes, action.input == EndpointInput::Drag))
            << base::Utf16ToUtf8(action.control) << " wrote:\n"
            << ::testing::PrintToString(writes[i]);
    }
    std::vector<std::string> expectedAfter;
    for (const EndpointValue& value : row.after) expectedAfter.push_back(value.value);
    EXPECT_EQ(after, expectedAfter);
}

INSTANTIATE_TEST_SUITE_P(EndpointPages, PanelEndpointRowTest, ::testing::Range<size_t>(0, std::size(kEndpointRoadRows)),
                         [](const ::testing::TestParamInfo<size_t>& rowInfo) {
                             std::string name;
                             for (const char* c = kEndpointRoadRows[rowInfo.param].what; *c != '\0'; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

// The speaker test on eight channels plays each speaker once, clockwise,
// each sound started as the one before ends.
TEST_F(PanelEffectsTest, TheEightChannelSpeakerTestPlaysEachSpeakerInTurn) {
    ASSERT_TRUE(installed_);
    ASSERT_TRUE(UseModel(panel_effects_road::ModelWithLines(
        kEndpointRoadModel, {{"property DevChannelNumControl int 2\nproperty Enable_Channel_COPY_LFX int 0\n"
                              "property Enable_SwapLfeCn_LFX int 0",
                              "property DevChannelNumControl int 8\nproperty Enable_Channel_COPY_LFX int 0\n"
                              "property Enable_SwapLfeCn_LFX int 0"}})));
    panel_machine::PanelRun run;
    // Each wait lets one sound end and the next start.
    run.steps = {{StepKind::Wait, "", 600}, {StepKind::Page, "SpeakerSetting"}, {StepKind::Wait, "", 100}};
    for (int sound = 0; sound < 9; ++sound) run.steps.push_back({StepKind::Wait, "", 500});
    run.steps.push_back({StepKind::Exit, ""});
    std::vector<std::string> played;
    size_t index = 0;
    run.report = [&](const PanelStep&, const std::string&) {
        const size_t at = index++;
        if (at == 2) {
            panel_effects_road::ClearLog();
            ClickControl(u"BtnSpeakerTest");
        }
        if (at == 11) played = panel_effects_road::LogLines("PlayTestSound(");
    };
    EXPECT_EQ(panel_machine::RunPanel(run), 0);
    // Each sound to its own speaker's mask.
    const std::pair<const char*, const char*> sounds[] = {
        {"0x1", "L-Front.wav"},          {"0x4", "Center.wav"},           {"0x2", "R-Front.wav"},
        {"0x400", "R-Surround.wav"},     {"0x20", "R-BackSurround.wav"}, {"0x10", "L-BackSurround.wav"},
        {"0x200", "L-Surround.wav"},     {"0x8", "Subwoofer.wav"}};
    std::vector<std::string> expected;
    for (const auto& [mask, file] : sounds)
        expected.push_back(std::string("PlayTestSound(3,") + mask + ",C:\\Program Files\\Orvanta RGB 7.1\\sound\\" +
                           file + ")=0");
    EXPECT_EQ(played, expected);
}

// Changes made behind the panel: a boost with its device event shows on the
// boost page; a channel count shows on the speaker's page at the next tick.
TEST_F(PanelEffectsTest, BoostAndChannelCountChangedBehindThePanelShow) {
    ASSERT_TRUE(installed_);
    ASSERT_TRUE(UseModel(kEndpointRoadModel));
    auto set = panel_effects_road::Hook<PFN_ConforaTestSetValue>;
    auto raise = panel_effects_road::Hook<PFN_ConforaTestRaiseEvent>;
    panel_machine::PanelRun run;
    run.steps = {{StepKind::Wait, "", 600},         {StepKind::Page, "MicInBoost"},      {StepKind::Wait, "", 100},
                 {StepKind::Wait, "", 100},         {StepKind::Page, "SpeakerSetting"}, {StepKind::Wait, "", 100},
                 {StepKind::Wait, "", 600},         {StepKind::Exit, ""}};
    std::string boostShown, channelsBefore, channelsAfter;
    size_t index = 0;
    run.report = [&](const PanelStep&, const std::string&) {
        const size_t at = index++;
        if (at == 2) {
            set("ConforaTestSetValue")(2, u"BoostControl", u"20");
            raise("ConforaTestRaiseEvent")(2, 5, 0);
        }
        if (at == 3) {
            auto* box = dynamic_cast<IxSkinTextBox*>(PanelEffectsTest::Control(u"BoostValue"));
            boostShown = box != nullptr ? base::Utf16ToUtf8(box->GetText()) : "missing";
        }
        if (at == 5) {
            channelsBefore = Checked(u"Channels6");
            set("ConforaTestSetValue")(3, u"DevChannelNumControl", u"6");
            raise("ConforaTestRaiseEvent")(3, 12, 0);
        }
        if (at == 6) channelsAfter = Checked(u"Channels6");
    };
    EXPECT_EQ(panel_machine::RunPanel(run), 0);
    EXPECT_EQ(boostShown, "20");
    EXPECT_EQ(channelsBefore, "off");
    EXPECT_EQ(channelsAfter, "on");
}

}  // namespace

namespace {

// Each endpoint setting page as the program shows it on the rows' headset
// (and a mode the model line gives it), against its reviewed picture.
struct EndpointGoldenRow {
    const char* golden;
    const char* page;
    std::vector<std::pair<std::string, std::string>> modelLines;
};
const EndpointGoldenRow kEndpointGoldenRows[] = {
    {"endpoint_mic_aec", "MicInAEC", {}},
    {"endpoint_mic_boost", "MicInBoost", {}},
    // One step between the range's ends: the check box.
    {"endpoint_mic_boost_check_box", "MicInBoost", {{"keyed BoostControl 3 1", "keyed BoostControl 3 30"}}},
    {"endpoint_headphone_setting", "HeadPhoneSetting", {}},
    {"endpoint_speaker_setting_two_channels", "SpeakerSetting", {}},
    {"endpoint_speaker_sampling_rate", "SpeakerSamplingRate", {}},
};

class PanelEndpointGoldenTest : public PanelEffectsTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(PanelEndpointGoldenTest, ThePageMatchesItsPicture) {
    ASSERT_TRUE(installed_);
    const EndpointGoldenRow& row = kEndpointGoldenRows[GetParam()];
    ASSERT_TRUE(UseModel(panel_effects_road::ModelWithLines(kEndpointRoadModel, row.modelLines)));
    const std::string picture =
        (std::filesystem::path(::testing::TempDir()) / (std::string(row.golden) + ".png")).string();
    panel_machine::PanelRun run;
    run.steps = {{StepKind::Wait, "", 600}, {StepKind::Page, row.page}, {StepKind::Wait, "", 600},
                 {StepKind::Snapshot, picture}, {StepKind::Exit, ""}};
    run.report = [&](const PanelStep& step, const std::string& outcome) {
        if (step.kind != StepKind::Snapshot) return;
        EXPECT_EQ(outcome, panel_machine::kSnapshotWritten);
        const std::optional<ui::Snapshot> shot = golden::LoadPng(step.text);
        ASSERT_TRUE(shot.has_value());
        ExpectPictureMatchesGolden(*shot, std::filesystem::path(ORV_PANEL_EFFECTS_DIR) / "goldens" /
                                              (std::string(row.golden) + ".png"));
    };
    EXPECT_EQ(panel_machine::RunPanel(run), 0);
}

INSTANTIATE_TEST_SUITE_P(EndpointPages, PanelEndpointGoldenTest,
                         ::testing::Range<size_t>(0, std::size(kEndpointGoldenRows)),
                         [](const ::testing::TestParamInfo<size_t>& rowInfo) {
                             std::string name;
                             for (const char* c = kEndpointGoldenRows[rowInfo.param].golden; *c != '\0'; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

}  // namespace
