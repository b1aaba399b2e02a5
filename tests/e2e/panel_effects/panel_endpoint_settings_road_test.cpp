// The endpoint setting pages' whole road: the installed program shows a
// microphone switch, the boost, the channel settings and the sample rate
// pages of a headset the rows describe; a person's input reaches the device
// in order, and changes made behind the panel show on the page.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "panel/skin/ix_skin_text_box.h"
#include "tests/e2e/panel_effects/panel_road_rows.h"

namespace {

using panel_effects_road::PanelEffectsTest;
using panel_effects_road::PanelRowsRoadTest;
using panel_effects_road::RoadInput;
using panel_effects_road::RoadRow;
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

const RoadRow kEndpointRoadRows[] = {
    // Echo cancellation on turns noise cancellation off.
    {"echo cancellation with noise cancellation on", {}, "MicInAEC",
     {{RoadInput::Click, u"BtnEnableAEC", {"2,Enable_AEC_LFX", "2,Enable_ENC_LFX"}}},
     {{2, u"Enable_AEC_LFX", "1"}, {2, u"Enable_ENC_LFX", "0"}}},
    {"boost drag", {}, "MicInBoost", {{RoadInput::Drag, u"Boost", {"2,BoostControl"}}}, {}},
    // More than two channels turn the brand surround off.
    {"six channels with the surround on", {}, "SpeakerSetting",
     {{RoadInput::Click, u"Channels6",
       {"3,DevChannelNumControl", "3,Enable_TOVREN_HPSPK_LFX", "3,GFSControl"}}},
     {{3, u"DevChannelNumControl", "6"}, {3, u"Enable_TOVREN_HPSPK_LFX", "0"}, {3, u"GFSControl", "0"}}},
    {"S/PDIF out by keys", {}, "HeadPhoneSetting",
     {{RoadInput::Click, u"OutputTerminalTypeControl", {}},
      {RoadInput::ChooseSecond, u"OutputTerminalTypeControl", {"1,OutputTerminalTypeControl"}}},
     {{1, u"OutputTerminalTypeControl", "3"}}},
    {"an amplifier level", {}, "HeadPhoneSetting",
     {{RoadInput::Click, u"Amplifier", {}},
      {RoadInput::ChooseSecond, u"Amplifier", {"1,HPAmplifierControl"}}},
     {{1, u"HPAmplifierControl", "2"}}},
    {"96 kHz then 24 bits", {}, "SpeakerSamplingRate",
     {{RoadInput::Click, u"Hz96000", {"3,DevSampleRateControl"}},
      {RoadInput::Click, u"BitDepth24", {"3,DevBitDepthControl"}}},
     {{3, u"DevSampleRateControl", "96000"}, {3, u"DevBitDepthControl", "24"}}},
};

class PanelEndpointRowTest : public PanelRowsRoadTest, public ::testing::WithParamInterface<size_t> {};

// Each input has 200 ms of its own.
TEST_P(PanelEndpointRowTest, ThePagesInputReachesTheDeviceInOrder) {
    ASSERT_TRUE(installed_);
    RunRoadRow(kEndpointRoadModel, kEndpointRoadRows[GetParam()], 200);
}

INSTANTIATE_TEST_SUITE_P(EndpointPages, PanelEndpointRowTest, ::testing::Range<size_t>(0, std::size(kEndpointRoadRows)),
                         panel_effects_road::RoadRowNames(kEndpointRoadRows, &RoadRow::what));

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

// A digital output (4, type 4: the channel copy, its type S/PDIF among
// Speaker and S/PDIF out) and a headset (5, type 13, its amplifier 0 to 3).
constexpr const char* kSpdifOutSettingEndpoint = R"(endpoint 4 4 0 1
deviceid "usb\vid_f1a0&pid_0220&mi_03\7&2f1c6a0&0&00003"
name "Digital Output"
features 128,0,0,0,0,0,0
format 2 16 48000
property DevChannelNumControl int 2
property Enable_Channel_COPY_LFX int 1
property OutputTerminalTypeControl int 3 key int
keyed OutputTerminalTypeControl 2 5
property VolumeScalarControl float 0.5 key int
property MuteControl int 0

)";
constexpr const char* kHeadsetSettingEndpoint = R"(endpoint 5 13 0 1
deviceid "usb\vid_f1a0&pid_0220&mi_04\7&2f1c6a0&0&00004"
name "Headset"
features 0,0,0,0,0,0,0
format 2 16 48000
property DevChannelNumControl int 2
property Enable_Channel_COPY_LFX int 0
property HPAmplifierControl int 2 key int
keyed HPAmplifierControl 1 3
keyed HPAmplifierControl 2 0
keyed HPAmplifierControl 3 1
property VolumeScalarControl float 0.5 key int
property MuteControl int 0

)";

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
    // DTS Interactive on: the rate radios are skipped, the bit depths greyed.
    {"endpoint_speaker_sampling_rate_dts_on",
     "SpeakerSamplingRate",
     {{"property DevBitDepthControl int 16",
       "property DevBitDepthControl int 16\nproperty IsSupportDTSInteractive int 1 readonly\n"
       "property DTSInteractiveControl int 1"}}},
    {"endpoint_mic_enc", "MicInENC", {}},
    {"endpoint_mic_noise_reduction", "MicInNoiseReduction", {}},
    {"endpoint_mic_beam_forming", "MicInBeamForming", {}},
    {"endpoint_headphone_sampling_rate", "HeadPhoneSamplingRate", {}},
    // The digital output's and the headset's settings, on endpoints of their
    // own beside the speaker.
    {"endpoint_spdif_out_setting",
     "SPDIFOutSetting",
     {{"endpoint 3 1 0 1", std::string(kSpdifOutSettingEndpoint) + "endpoint 3 1 0 1"}}},
    {"endpoint_headset_setting",
     "HeadsetSetting",
     {{"endpoint 3 1 0 1", std::string(kHeadsetSettingEndpoint) + "endpoint 3 1 0 1"}}},
};

class PanelEndpointGoldenTest : public PanelRowsRoadTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(PanelEndpointGoldenTest, ThePageMatchesItsPicture) {
    ASSERT_TRUE(installed_);
    ExpectRowPageMatchesPicture(GetParam(), [](size_t at) {
        const EndpointGoldenRow& row = kEndpointGoldenRows[at];
        return panel_effects_road::PagePicture{panel_effects_road::ModelWithLines(kEndpointRoadModel, row.modelLines),
                                               row.page, std::string(row.golden) + ".png"};
    });
}

INSTANTIATE_TEST_SUITE_P(EndpointPages, PanelEndpointGoldenTest,
                         ::testing::Range<size_t>(0, std::size(kEndpointGoldenRows)),
                         panel_effects_road::RoadRowNames(kEndpointGoldenRows, &EndpointGoldenRow::golden));

}  // namespace
