// The virtualiser pages' whole road: the installed program on the default
// headset with the rival effects running, the switch clicked through the
// window system, and the writes that reached the device read from the
// library's call log, in order, with the device's values after them and
// the window's picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/panel_effects/panel_road_rows.h"
#include "tests/fakes/golden_image.h"

namespace {

using panel_effects_road::PanelEffectsTest;
using panel_machine::StepKind;

struct VirtualiserDeviceValue {
    const char16_t* property;
    const char* value;
};

struct VirtualiserRoadRow {
    const char* what;
    const char* page;
    const char16_t* button;
    // Model lines changed so that the rivals run, (old, new).
    std::vector<std::pair<std::string, std::string>> modelLines;
    // The headphone's (endpoint 1) writes, in order.
    std::vector<std::string> writes;
    std::vector<VirtualiserDeviceValue> after;
    // The main window with the page switched on, beside the test.
    const char* golden;
};

const VirtualiserRoadRow kVirtualiserRoadRows[] = {
    {"headphone virtualiser on", "HeadPhoneDolbyHPVS", u"BtnEnableDolbySurroundEffect",
     {{"property Enable_SURRSENS_LFX int 0", "property Enable_SURRSENS_LFX int 1"},
      {"property Enable_TOVREN_HPSPK_LFX int 0", "property Enable_TOVREN_HPSPK_LFX int 1"},
      {"property GFSControl int 0", "property GFSControl int 1"}},
     {"Enable_DHDVS_LFX", "Enable_SURRSENS_LFX", "Enable_TOVREN_HPSPK_LFX", "GFSControl"},
     {{u"Enable_DHDVS_LFX", "1"}, {u"Enable_SURRSENS_LFX", "0"}, {u"Enable_TOVREN_HPSPK_LFX", "0"}, {u"GFSControl", "0"}},
     "headphone_virtualiser_on.png"},
    {"surround sensation on", "HeadPhoneDTSSS", u"EnableDTSSS",
     {{"property Enable_DHDVS_LFX int 0", "property Enable_DHDVS_LFX int 1"},
      {"property Enable_TOVREN_HPSPK_LFX int 0", "property Enable_TOVREN_HPSPK_LFX int 1"},
      {"property GFSControl int 0", "property GFSControl int 1"}},
     {"Enable_SURRSENS_LFX", "Enable_DHDVS_LFX", "Enable_TOVREN_HPSPK_LFX", "GFSControl"},
     {{u"Enable_SURRSENS_LFX", "1"}, {u"Enable_DHDVS_LFX", "0"}, {u"Enable_TOVREN_HPSPK_LFX", "0"}, {u"GFSControl", "0"}},
     "surround_sensation_on.png"},
};

class PanelVirtualiserRoadTest : public PanelEffectsTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(PanelVirtualiserRoadTest, TheSwitchTurnsTheRivalsOffOnTheDevice) {
    ASSERT_TRUE(installed_);
    const VirtualiserRoadRow& row = kVirtualiserRoadRows[GetParam()];
    ASSERT_TRUE(UseModel(panel_effects_road::ModelWithLines(panel_machine::DefaultModel(), row.modelLines)));
    panel_machine::PanelRun run;
    const std::string picture =
        (std::filesystem::path(::testing::TempDir()) / (std::string("panel_") + row.golden)).string();
    run.steps = {{StepKind::Wait, "", 600}, {StepKind::Page, row.page}, {StepKind::Wait, "", 100},
                 {StepKind::Wait, "", 100}, {StepKind::Snapshot, picture}, {StepKind::Exit, ""}};
    std::vector<std::string> writes;
    std::vector<std::string> after;
    std::string checkBefore, checkAfter;
    size_t index = 0;
    run.report = [&](const panel_machine::PanelStep& step, const std::string& outcome) {
        const size_t at = index++;
        if (at == 2) {
            checkBefore = Checked(row.button);
            panel_effects_road::ClearLog();
            ClickControl(row.button);
        }
        if (at == 3) {
            writes = panel_effects_road::LogLines(",write)");
            checkAfter = Checked(row.button);
            for (const VirtualiserDeviceValue& value : row.after)
                after.push_back(panel_effects_road::DeviceValue(1, value.property));
        }
        if (step.kind == StepKind::Snapshot) {
            EXPECT_EQ(outcome, panel_machine::kSnapshotWritten);
            const std::optional<ui::Snapshot> shot = golden::LoadPng(step.text);
            if (shot.has_value())
                ExpectPictureMatchesGolden(*shot, std::filesystem::path(ORV_PANEL_EFFECTS_DIR) / "goldens" / row.golden);
        }
    };
    EXPECT_EQ(panel_machine::RunPanel(run), 0);

    std::vector<std::string> expectedWrites;
    for (const std::string& property : row.writes) expectedWrites.push_back("PropertyControl(1," + property + ",write)=0");
    EXPECT_EQ(writes, expectedWrites);
    std::vector<std::string> expectedAfter;
    for (const VirtualiserDeviceValue& value : row.after) expectedAfter.push_back(value.value);
    EXPECT_EQ(after, expectedAfter);
    EXPECT_EQ(checkBefore, "off");
    EXPECT_EQ(checkAfter, "on");
}

INSTANTIATE_TEST_SUITE_P(VirtualiserPages, PanelVirtualiserRoadTest,
                         ::testing::Range<size_t>(0, std::size(kVirtualiserRoadRows)),
                         panel_effects_road::RoadRowNames(kVirtualiserRoadRows, &VirtualiserRoadRow::what));

}  // namespace
