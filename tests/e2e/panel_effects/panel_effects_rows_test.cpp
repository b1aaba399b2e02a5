// The effect pages' whole road, row by row: each row shows a page of a
// headset the row describes, gives it a person's input through the window
// system, and reads from the library's call log the writes that reached the
// device, in order, and the device's values after them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/kernel/debug_print.h"
#include "platform/ui/file_api.h"
#include "tests/e2e/panel_effects/panel_road_rows.h"

namespace {

using panel_effects_road::PanelEffectsTest;
using panel_effects_road::PanelRowsRoadTest;
using panel_effects_road::RoadInput;
using panel_effects_road::RoadRow;
using panel_machine::PanelStep;
using panel_machine::StepKind;

// A headset with every endpoint the effect pages reach: the headphone
// (1, type 7, the default render endpoint, with both surrounds, two
// effects the surround turns off running), the microphone (2, with the
// singing echo and the voice changer, the voice on), an eight-channel
// speaker (3, type 1: karaoke, tone, bass management on, the virtual
// surround and Orbiqa, its surround processing on), an S/PDIF
// output (4) and a speaker quarter (5), so the master volume and mute show
// their two orders.
constexpr const char* kEffectRowsModel = R"(orvanta-headset-model 1
device F1A0 0220
testsound 500

endpoint 1 7 0 1 default
deviceid "usb\vid_f1a0&pid_0220&mi_00\7&2f1c6a0&0&00000"
name "Headphones"
features 101,0,0,0,0,0,2
format 2 16 44100
property Enable_EQ_GFX int 0
property EQ_Slider1 int 0
property EQ_Slider2 int 0
property EQ_Slider3 int 0
property EQ_Slider4 int 0
property EQ_Slider5 int 0
property EQ_Slider6 int 0
property EQ_Slider7 int 0
property EQ_Slider8 int 0
property EQ_Slider9 int 0
property EQ_Slider10 int 0
property Enable_TOVREN_HPSPK_LFX int 0
property TOVREN_HPSPK_USEHP int 0
property TOVREN_HPSPK_ROOMSIZE int 1
property TOVREN_HPSPK_MODE int 0
property TOVREN_HPSPK_SFX int 0
property TOVREN_HPSPK_SPKANGLE int 0
property GFSControl int 0
property Enable_SS_LFX int 0
property Enable_DHDVS_LFX int 1
property Enable_SURRSENS_LFX int 1
property Enable_Channel_COPY_LFX int 0
property VolumeScalarControl float 0.5 key int
property MuteControl int 0
property DevChannelNumControl int 2
property IsSupportUlvoSurround71 int 1 readonly

endpoint 2 2 1 1 default
deviceid "usb\vid_f1a0&pid_0220&mi_01\7&2f1c6a0&0&00001"
name "Microphone"
features 171520,0,0,0,0,0,0
format 1 16 48000
property Enable_MICECHO int 0
property MICECHO_Level int 1
property Enable_MIMICRA int 1
property Mimicra_Selection int 0
property VolumeControl float 0 key int

endpoint 3 1 0 1
deviceid "usb\vid_f1a0&pid_0220&mi_02\7&2f1c6a0&0&00002"
name "Speakers"
features 24808,0,0,0,0,0,0
format 8 16 44100
property Enable_KEYSHIFT_GFX int 0
property KEYSHIFT_LEVEL int 0
property Enable_VOCALCANCEL_GFX int 0
property VOCALCANCEL_LEVEL int 50
property HWEQBassControl float 0
property HWEQTrebleControl float 0
property Enable_BM_GFX int 1
property BM_Slider_Frequency int 100
property BM_Slider_BassLevel int 12
property BM_LargeSpeaker int 0
property Enable_TOVREN_HPSPK_LFX int 0
property TOVREN_HPSPK_USEHP int 1
property TOVREN_HPSPK_ROOMSIZE int 1
property TOVREN_HPSPK_MODE int 0
property TOVREN_HPSPK_SFX int 0
property TOVREN_HPSPK_SPKANGLE int 0
property GFSControl int 1
property Enable_SS_LFX int 0
property Enable_DHDVS_LFX int 0
property Enable_SURRSENS_LFX int 0
property Enable_Channel_COPY_LFX int 0
property VolumeScalarControl float 0.5 key int
property MuteControl int 0
property DevChannelNumControl int 8
property IsSupportUlvoSurround71 int 1 readonly
property VirtualSurroundEffectControl int 0 key bytes 12
keyed VirtualSurroundEffectControl 01000000ffffffff00000000 "{C7600B33-1AA6-4383-918D-30D848BBAD3E}"
keyed VirtualSurroundEffectControl 04000000ffffffff00000000 0
keyed VirtualSurroundEffectControl 040000000100000000000000 0
keyed VirtualSurroundEffectControl 040000000000000000000000 1

endpoint 4 4 0 1
deviceid "usb\vid_f1a0&pid_0220&mi_03\7&2f1c6a0&0&00003"
name "Digital Output"
features 0,0,0,0,0,0,0
format 2 16 48000
property VolumeScalarControl float 0.5 key int
property MuteControl int 0

endpoint 5 12 0 1
deviceid "usb\vid_f1a0&pid_0220&mi_04\7&2f1c6a0&0&00004"
name "Rear Speakers"
features 0,0,0,0,0,0,0
format 2 16 48000
property VolumeScalarControl float 0.5 key int
property MuteControl int 0
)";

const RoadRow kEffectRoadRows[] = {
    {"key shift", {}, "SpeakerKaraoke",
     {{RoadInput::Click, u"BtnEnableKeyShifting", {"3,Enable_KEYSHIFT_GFX"}},
      {RoadInput::Drag, u"KeyShifting", {"3,KEYSHIFT_LEVEL"}}},
     {{3, u"Enable_KEYSHIFT_GFX", "1"}, {3, u"Enable_VOCALCANCEL_GFX", "0"}}},
    // The voice runs: the echo switches it off first.
    {"echo with the voice on", {}, "MicInKaraoke",
     {{RoadInput::Click, u"BtnEnableMircophoneEffects", {"2,Enable_MIMICRA", "2,Enable_MICECHO"}}},
     {{2, u"Enable_MIMICRA", "0"}, {2, u"Enable_MICECHO", "1"}}},
    {"bass", {}, "SpeakerHWEQ", {{RoadInput::Drag, u"BassLevel", {"3,HWEQBassControl"}}}, {{3, u"HWEQTrebleControl", "0"}}},
    // On: the conflicting effects off, the surround's processing on, then
    // the headphone as its target.
    {"headphone surround on", {}, "HeadPhoneUlvoSurroundHeadPhone",
     {{RoadInput::Click, u"BtnEnableUlvoSurroundHeadPhone",
       {"1,Enable_TOVREN_HPSPK_LFX", "1,Enable_DHDVS_LFX", "1,Enable_SURRSENS_LFX", "1,GFSControl",
        "1,TOVREN_HPSPK_USEHP"}}},
     {{1, u"Enable_TOVREN_HPSPK_LFX", "1"},
      {1, u"Enable_DHDVS_LFX", "0"},
      {1, u"Enable_SURRSENS_LFX", "0"},
      {1, u"GFSControl", "1"},
      {1, u"TOVREN_HPSPK_USEHP", "1"}}},
    // The same engine for the speakers: its target becomes them.
    {"speaker surround on",
     {{"property TOVREN_HPSPK_USEHP int 0", "property TOVREN_HPSPK_USEHP int 1"}},
     "HeadPhoneUlvoSurroundSpeakers",
     {{RoadInput::Click, u"BtnEnableUlvoSurroundSpeakers",
       {"1,Enable_TOVREN_HPSPK_LFX", "1,Enable_DHDVS_LFX", "1,Enable_SURRSENS_LFX", "1,GFSControl",
        "1,TOVREN_HPSPK_USEHP"}}},
     {{1, u"Enable_TOVREN_HPSPK_LFX", "1"}, {1, u"Enable_DHDVS_LFX", "0"}, {1, u"TOVREN_HPSPK_USEHP", "0"}}},
    {"virtual surround on", {}, "SpeakerVirtualUlvoSurroundHeadPhone",
     {{RoadInput::Click, u"BtnEnableUlvoSurroundHeadPhone", {"3,VirtualSurroundEffectControl"}}},
     {{3, u"GFSControl", "1"}}},
    // The angle follows the switch: a surround already on.
    {"speaker angle",
     {{"property Enable_TOVREN_HPSPK_LFX int 0", "property Enable_TOVREN_HPSPK_LFX int 1"}},
     "HeadPhoneUlvoSurroundSpeakers",
     {{RoadInput::Drag, u"SPKAngle", {"1,TOVREN_HPSPK_SPKANGLE"}}},
     {{1, u"Enable_TOVREN_HPSPK_LFX", "1"}}},
    // The copy on: the surround's processing, read on, goes off.
    {"Orbiqa on", {}, "SpeakerOrbiqa",
     {{RoadInput::Click, u"BtnEnableOQ", {"3,Enable_Channel_COPY_LFX", "3,GFSControl"}}},
     {{3, u"Enable_Channel_COPY_LFX", "1"}, {3, u"GFSControl", "0"}}},
    // Large front speakers: the left's flag, then both.
    {"bass management's front pair large", {}, "SpeakerLowdrift",
     {{RoadInput::Click, u"FrontLR", {}}, {RoadInput::ChooseSecond, u"FrontLR", {"3,BM_LargeSpeaker", "3,BM_LargeSpeaker"}}},
     {{3, u"BM_LargeSpeaker", "3"}}},
    // Every output endpoint moves, in the master volume's order (speaker,
    // headphone, S/PDIF, speaker quarter).
    {"master slider", {}, "HeadPhoneEQ",
     {{RoadInput::Drag, u"SpeakerVol",
       {"3,VolumeScalarControl", "1,VolumeScalarControl", "4,VolumeScalarControl", "5,VolumeScalarControl"}}},
     {}},
    // Mute goes in its own order: speaker, speaker quarter, headphone, S/PDIF.
    {"mute", {}, "HeadPhoneEQ",
     {{RoadInput::Click, u"SpeakerMute", {"3,MuteControl", "5,MuteControl", "1,MuteControl", "4,MuteControl"}}},
     {{1, u"MuteControl", "1"}, {3, u"MuteControl", "1"}, {4, u"MuteControl", "1"}, {5, u"MuteControl", "1"}}},
};

// Each row in a run of its own: a fresh start of the program on the row's
// headset.
class PanelEffectsRowTest : public PanelRowsRoadTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(PanelEffectsRowTest, ThePagesInputReachesTheDeviceInOrder) {
    ASSERT_TRUE(installed_);
    RunRoadRow(kEffectRowsModel, kEffectRoadRows[GetParam()]);
}

INSTANTIATE_TEST_SUITE_P(EffectPages, PanelEffectsRowTest, ::testing::Range<size_t>(0, std::size(kEffectRoadRows)),
                         panel_effects_road::RoadRowNames(kEffectRoadRows, &RoadRow::what));

// The headphone's user equaliser file as the machine's disk holds it.
std::filesystem::path HeadphoneEqFileOnDisk(const std::filesystem::path& machineFolder) {
    return machineFolder / "C" / panel_machine::kAppDataHost / "EffectPlugins" / "HeadphoneEQProfile.dat";
}

std::string FileBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// One record of a user equaliser file: the name's length in UTF-16 units,
// the name, ten gains; little-endian.
std::string EqRecordBytes(uint32_t units, const std::u16string& name, const std::vector<float>& gains) {
    std::string bytes(reinterpret_cast<const char*>(&units), 4);
    for (char16_t unit : name) bytes.append(reinterpret_cast<const char*>(&unit), 2);
    for (float gain : gains) bytes.append(reinterpret_cast<const char*>(&gain), 4);
    return bytes;
}

// The headphone equaliser's profile list as a new start of the program
// shows it.
std::string ProfilesListedByANewRun() {
    panel_machine::PanelRun run;
    run.steps = {{StepKind::Wait, "", 600}, {StepKind::Page, "HeadPhoneEQ"}, {StepKind::Wait, "", 100}, {StepKind::Exit, ""}};
    std::string listed = "never looked";
    run.report = [&](const PanelStep& step, const std::string&) {
        if (step.kind == StepKind::Wait && step.milliseconds == 100)
            listed = panel_effects_road::ProfileNames(panel_effects_road::PanelEffectsTest::Control(u"EQProfileList"));
    };
    EXPECT_EQ(panel_machine::RunPanel(run), 0);
    return listed;
}

// The headphone's bands set on the device, no preset's: the name typed and
// saved lands in the hidden file as exactly one record of those bands, and
// a new start of the program lists it.
TEST_F(PanelEffectsTest, ASavedNamesHiddenFileIsListedByANewRun) {
    ASSERT_TRUE(installed_);
    const std::vector<float> bands = {3, -2, 0, 5, 1, -4, 2, 0, 6, -1};
    std::vector<std::pair<std::string, std::string>> lines = {{"property Enable_EQ_GFX int 0", "property Enable_EQ_GFX int 1"}};
    for (size_t band = 0; band < bands.size(); ++band)
        lines.push_back({"property EQ_Slider" + std::to_string(band + 1) + " int 0",
                         "property EQ_Slider" + std::to_string(band + 1) + " int " +
                             std::to_string(static_cast<int>(bands[band]))});
    ASSERT_TRUE(UseModel(panel_effects_road::ModelWithLines(panel_machine::DefaultModel(), lines)));

    panel_machine::PanelRun save;
    save.steps = {{StepKind::Wait, "", 600}, {StepKind::Page, "HeadPhoneEQ"}, {StepKind::Wait, "", 100},
                  {StepKind::Wait, "", 100}, {StepKind::Exit, ""}};
    std::string boxOverThePanel;
    size_t index = 0;
    save.report = [&](const PanelStep&, const std::string&) {
        const size_t at = index++;
        if (at == 2) {
            ClickControl(u"EQProfileName");
            for (char16_t c : std::u16string(u"My mix")) input_.TypeCharacter(c);
            ClickControl(u"BtnSave");
        }
        if (at == 3) boxOverThePanel = IsWindowEnabled(Dialog()->m_hWnd) ? "none" : "shown";
    };
    EXPECT_EQ(panel_machine::RunPanel(save), 0);
    EXPECT_EQ(boxOverThePanel, "none");
    EXPECT_EQ(FileBytes(HeadphoneEqFileOnDisk(folder_)), EqRecordBytes(6, u"My mix", bands));
    const DWORD attributes = GetFileAttributesW(u"C:\\ProgramData\\Orvanta RGB 7.1\\EffectPlugins\\HeadphoneEQProfile.dat");
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);

    EXPECT_EQ(ProfilesListedByANewRun(), "My mix");
}

// A file whose second record claims a name longer than any the page
// writes: the whole file is refused, the list stays empty, the refusal is
// logged with where it lies, and the file stays as it was.
TEST_F(PanelEffectsTest, AMalformedEqualiserFileListsNothingAndIsLogged) {
    ASSERT_TRUE(installed_);
    const std::filesystem::path file = HeadphoneEqFileOnDisk(folder_);
    std::filesystem::create_directories(file.parent_path());
    const std::string malformed =
        EqRecordBytes(4, u"Kept", std::vector<float>(10, 1.0f)) + EqRecordBytes(256, std::u16string(256, u'x'), std::vector<float>(10, 0.0f));
    std::ofstream(file, std::ios::binary) << malformed;
    ASSERT_TRUE(UseModel(panel_effects_road::ModelWithLines(panel_machine::DefaultModel(),
                                                             {{"property Enable_EQ_GFX int 0", "property Enable_EQ_GFX int 1"}})));

    EXPECT_EQ(ProfilesListedByANewRun(), "");
    EXPECT_TRUE(machine_.Get<kernel::DebugOutput>().Contains(
        "EffectPlugins\\HeadphoneEQProfile.dat\" are refused: name longer than 255 units at record 1, offset 52; "
        "the list stays empty"));
    EXPECT_EQ(FileBytes(file), malformed);
}

}  // namespace
