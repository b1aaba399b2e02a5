// The profile strip on the installed program: the side panel switched to
// the strip, a built-in profile clicked as a person would (its values on
// the device, its button the selected one), then "/i" from a second start
// of the program puts the factory settings back, in a pass per output
// terminal the headphone offers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/panel_effects/panel_effects_fixture.h"

namespace {

using panel_effects_road::PanelEffectsTest;
using panel_machine::PanelStep;
using panel_machine::StepKind;

constexpr ULONG kProfileRoadHeadphone = 1;  // the default model's headphone endpoint

std::string ProfileRoadValues() {
    std::string values;
    for (const char16_t* name : {u"Enable_EQ_GFX", u"EQ_Slider1", u"EQ_Slider5", u"Enable_TOVREN_HPSPK_LFX",
                                 u"TOVREN_HPSPK_MODE"}) {
        if (!values.empty()) values += ' ';
        values += panel_effects_road::DeviceValue(kProfileRoadHeadphone, name);
    }
    return values;
}

TEST_F(PanelEffectsTest, ABuiltInProfileIsAppliedByItsButtonAndTheFactorySettingsComeBack) {
    ASSERT_TRUE(installed_);
    panel_machine::PanelRun run;
    run.steps = {{StepKind::Wait, "", 600},          {StepKind::Click, "PanelSwitchButton"},
                 {StepKind::Wait, "", 100},          {StepKind::Click, "Gaming*"},
                 {StepKind::Wait, "", 100},          {StepKind::Second, "/i"},
                 {StepKind::Wait, "", 3000},         {StepKind::Exit, ""}};
    std::string before, strip, gaming, gamingChecks, factory;
    std::vector<std::string> terminal;
    std::string terminalAfter;
    size_t index = 0;
    run.report = [&](const PanelStep&, const std::string&) {
        const size_t step = index++;
        if (step == 0) before = ProfileRoadValues();
        if (step == 2) strip = Checked(u"Gaming*") + " " + Checked(u"UserDefine$");
        if (step == 4) {
            gaming = ProfileRoadValues();
            gamingChecks = Checked(u"Gaming*") + " " + Checked(u"UserDefine$");
        }
        if (step == 4) panel_effects_road::ClearLog();
        if (step == 6) {
            factory = ProfileRoadValues();
            terminal = panel_effects_road::LogLines("OutputTerminalTypeControl,write");
            terminalAfter = panel_effects_road::DeviceValue(kProfileRoadHeadphone, u"OutputTerminalTypeControl");
        }
    };
    EXPECT_EQ(panel_machine::RunPanel(run), 0);
    // The factory state equals no profile: the user-defined entry is selected.
    EXPECT_EQ(before, "0 0 0 0 0");
    EXPECT_EQ(strip, "off on");
    EXPECT_EQ(gaming, "1 -2 4 1 2");
    EXPECT_EQ(gamingChecks, "on off");
    EXPECT_EQ(factory, "0 0 0 0 0");
    // A pass per terminal the headphone offers, then the terminal of the
    // output the factory settings make the default: the headphone's.
    EXPECT_EQ(terminal, std::vector<std::string>(3, "PropertyControl(1,OutputTerminalTypeControl,write)=0"));
    EXPECT_EQ(terminalAfter, "2");
}

}  // namespace
