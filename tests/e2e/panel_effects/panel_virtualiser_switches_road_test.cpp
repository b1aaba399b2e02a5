// The one-switch virtualiser pages on the whole road: the headphone's second
// virtualiser and the speaker's virtual surround when it is one of the two
// headphone virtualisers (the reduced pages). A click writes the switch (or
// the room) alone, leaves every rival running, and the page shows what the
// device holds afterwards, a refused switch included.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/panel_effects/panel_road_rows.h"

namespace {

using panel_effects_road::PanelEffectsTest;
using panel_effects_road::PanelRowsRoadTest;
using panel_effects_road::RoadInput;
using panel_effects_road::RoadRow;
using panel_machine::PanelStep;
using panel_machine::StepKind;

// A speaker (3, type 1) whose virtual surround names the first headphone
// virtualiser, switched off, in the small room.
constexpr const char* kReducedPageSpeaker = R"(
endpoint 3 1 0 1
deviceid "usb\vid_f1a0&pid_0220&mi_02\7&2f1c6a0&0&00002"
name "Speakers"
features 0,0,0,0,0,0,0
format 2 16 44100
property VolumeScalarControl float 0.5 key int
property MuteControl int 0
property VirtualSurroundEffectControl int 0 key bytes 12
keyed VirtualSurroundEffectControl 01000000ffffffff00000000 "{D0456018-89C4-4D6E-8134-D45F4A711CC1}"
keyed VirtualSurroundEffectControl 04000000ffffffff00000000 0
keyed VirtualSurroundEffectControl 040000000000000000000000 0
)";

using ModelLines = std::vector<std::pair<std::string, std::string>>;

// The default headset (headphone 1 with both virtualisers and surround
// sensation, microphone 2) and the speaker above, each with the lines given
// changed (the headphone has a virtual surround of its own).
std::string SwitchPagesModel(const ModelLines& headsetLines = {}, const ModelLines& speakerLines = {}) {
    return panel_effects_road::ModelWithLines(panel_machine::DefaultModel(), headsetLines) +
           panel_effects_road::ModelWithLines(kReducedPageSpeaker, speakerLines);
}

// The rivals of the second virtualiser, running.
const ModelLines kRivalsRunning = {
    {"property Enable_DHDVS_LFX int 0", "property Enable_DHDVS_LFX int 1"},
    {"property Enable_SURRSENS_LFX int 0", "property Enable_SURRSENS_LFX int 1"},
    {"property Enable_TOVREN_HPSPK_LFX int 0", "property Enable_TOVREN_HPSPK_LFX int 1"}};

ModelLines WithSecondVirtualiserAt(const char* value) {
    ModelLines lines = kRivalsRunning;
    lines.push_back({"property Enable_DHV2_LFX int 0", std::string("property Enable_DHV2_LFX int ") + value});
    return lines;
}

const std::pair<std::string, std::string> kSecondVirtualiserEffect = {
    "keyed VirtualSurroundEffectControl 01000000ffffffff00000000 \"{D0456018-89C4-4D6E-8134-D45F4A711CC1}\"",
    "keyed VirtualSurroundEffectControl 01000000ffffffff00000000 \"{AC02E636-CB62-42EF-A97C-5F4C1CDFEC13}\""};

const RoadRow kSwitchPageRows[] = {
    // No exclusion: the rivals keep running.
    {"second virtualiser on beside its rivals", WithSecondVirtualiserAt("0"), "HeadPhoneDolbyHPV2",
     {{RoadInput::Click, u"BtnEnableDolbySurroundEffect", {"1,Enable_DHV2_LFX"}}},
     {{1, u"Enable_DHV2_LFX", "1"},
      {1, u"Enable_DHDVS_LFX", "1"},
      {1, u"Enable_SURRSENS_LFX", "1"},
      {1, u"Enable_TOVREN_HPSPK_LFX", "1"}},
     {{u"BtnEnableDolbySurroundEffect", "on"}}},
    {"second virtualiser off", WithSecondVirtualiserAt("1"), "HeadPhoneDolbyHPV2",
     {{RoadInput::Click, u"BtnEnableDolbySurroundEffect", {"1,Enable_DHV2_LFX"}}},
     {{1, u"Enable_DHV2_LFX", "0"}},
     {{u"BtnEnableDolbySurroundEffect", "off"}}},
    // On only at 1: a 2 shows off and the click writes 1.
    {"second virtualiser at two counts as off", WithSecondVirtualiserAt("2"), "HeadPhoneDolbyHPV2",
     {{RoadInput::Click, u"BtnEnableDolbySurroundEffect", {"1,Enable_DHV2_LFX"}}},
     {{1, u"Enable_DHV2_LFX", "1"}},
     {{u"BtnEnableDolbySurroundEffect", "on"}}},
    // The reduced pages write the virtual surround's block, and nothing of
    // the headphone's.
    {"reduced virtualiser on", {}, "SpeakerVirtualDolbyHPVS",
     {{RoadInput::Click, u"BtnEnableDolbySurroundEffect", {"3,VirtualSurroundEffectControl"}}},
     {},
     {{u"BtnEnableDolbySurroundEffect", "on"}}},
    {"reduced virtualiser room", {}, "SpeakerVirtualDolbyHPVS",
     {{RoadInput::Click, u"BtnHPDH3", {"3,VirtualSurroundEffectControl"}}},
     {},
     {{u"BtnHPDH3", "on"}, {u"BtnHPDH1", "off"}, {u"BtnEnableDolbySurroundEffect", "off"}}},
    {"reduced second virtualiser on and off", {kSecondVirtualiserEffect}, "SpeakerVirtualDolbyHPV2",
     {{RoadInput::Click, u"BtnEnableDolbySurroundEffect", {"3,VirtualSurroundEffectControl"}},
      {RoadInput::Click, u"BtnEnableDolbySurroundEffect", {"3,VirtualSurroundEffectControl"}}},
     {},
     {{u"BtnEnableDolbySurroundEffect", "off"}}},
};

class PanelSwitchPageRowTest : public PanelRowsRoadTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(PanelSwitchPageRowTest, ThePagesInputReachesTheDeviceInOrder) {
    ASSERT_TRUE(installed_);
    RunRoadRow(SwitchPagesModel(), kSwitchPageRows[GetParam()]);
}

INSTANTIATE_TEST_SUITE_P(SwitchPages, PanelSwitchPageRowTest, ::testing::Range<size_t>(0, std::size(kSwitchPageRows)),
                         panel_effects_road::RoadRowNames(kSwitchPageRows, &RoadRow::what));

// The device refuses the switch: the write is tried once, the page keeps
// showing what the device holds (off), and nothing else is written.
struct RefusedSwitchRow {
    const char* what;
    const char* page;
    const char16_t* property;
    const char* write;
};
const RefusedSwitchRow kRefusedSwitchRows[] = {
    {"second virtualiser", "HeadPhoneDolbyHPV2", u"Enable_DHV2_LFX", "PropertyControl(1,Enable_DHV2_LFX,write)=5"},
    {"reduced virtualiser", "SpeakerVirtualDolbyHPVS", u"VirtualSurroundEffectControl",
     "PropertyControl(3,VirtualSurroundEffectControl,write)=5"},
};

class PanelRefusedSwitchTest : public PanelEffectsTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(PanelRefusedSwitchTest, ARefusedSwitchShowsWhatTheDeviceHolds) {
    ASSERT_TRUE(installed_);
    const RefusedSwitchRow& row = kRefusedSwitchRows[GetParam()];
    ASSERT_TRUE(UseModel(SwitchPagesModel()));
    panel_machine::PanelRun run;
    run.steps = {{StepKind::Wait, "", 600}, {StepKind::Page, row.page}, {StepKind::Wait, "", 100},
                 {StepKind::Wait, "", 100}, {StepKind::Exit, ""}};
    std::vector<std::string> writes;
    std::string before, after;
    size_t index = 0;
    run.report = [&](const PanelStep&, const std::string&) {
        const size_t at = index++;
        if (at == 2) {
            before = Checked(u"BtnEnableDolbySurroundEffect");
            auto fault = panel_effects_road::Hook<PFN_ConforaTestScriptPropertyFault>("ConforaTestScriptPropertyFault");
            ASSERT_NE(fault, nullptr);
            ASSERT_EQ(fault(row.property, 2, 5, 0, -1), 0);
            panel_effects_road::ClearLog();
            ClickControl(u"BtnEnableDolbySurroundEffect");
        }
        if (at == 3) {
            writes = panel_effects_road::LogLines(",write)");
            after = Checked(u"BtnEnableDolbySurroundEffect");
        }
    };
    EXPECT_EQ(panel_machine::RunPanel(run), 0);
    EXPECT_EQ(before, "off");
    EXPECT_EQ(after, "off");
    EXPECT_EQ(writes, std::vector<std::string>{row.write});
}

INSTANTIATE_TEST_SUITE_P(SwitchPages, PanelRefusedSwitchTest,
                         ::testing::Range<size_t>(0, std::size(kRefusedSwitchRows)),
                         panel_effects_road::RoadRowNames(kRefusedSwitchRows, &RefusedSwitchRow::what));

// The pages as a person sees them, switched on: the second virtualiser,
// and the reduced page in its third room.
struct SwitchPagePictureRow {
    const char* golden;
    const char* page;
    ModelLines headsetLines;
    ModelLines speakerLines;
};
const SwitchPagePictureRow kSwitchPagePictures[] = {
    {"second_virtualiser_on.png", "HeadPhoneDolbyHPV2", WithSecondVirtualiserAt("1"), {}},
    {"reduced_virtualiser_third_room.png",
     "SpeakerVirtualDolbyHPVS",
     {},
     {{"keyed VirtualSurroundEffectControl 04000000ffffffff00000000 0",
       "keyed VirtualSurroundEffectControl 04000000ffffffff00000000 1"},
      {"keyed VirtualSurroundEffectControl 040000000000000000000000 0",
       "keyed VirtualSurroundEffectControl 040000000000000000000000 2"}}},
};

class PanelSwitchPagePictureTest : public PanelRowsRoadTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(PanelSwitchPagePictureTest, ThePageMatchesItsPicture) {
    ASSERT_TRUE(installed_);
    ExpectRowPageMatchesPicture(GetParam(), [](size_t at) {
        const SwitchPagePictureRow& row = kSwitchPagePictures[at];
        return panel_effects_road::PagePicture{SwitchPagesModel(row.headsetLines, row.speakerLines), row.page,
                                               row.golden};
    });
}

INSTANTIATE_TEST_SUITE_P(SwitchPages, PanelSwitchPagePictureTest,
                         ::testing::Range<size_t>(0, std::size(kSwitchPagePictures)),
                         panel_effects_road::RoadRowNames(kSwitchPagePictures, &SwitchPagePictureRow::golden, '.'));

}  // namespace
