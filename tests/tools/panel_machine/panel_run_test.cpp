// The steps run over the program as a person's actions would: a modal
// dialog that opens right after a step (a message the step left behind,
// handled before the next one) is told for that step, one the start opened
// for the start, and the next steps run over it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "panel/shell/main_window_messages.h"
#include "platform/ui/afx_wnd.h"
#include "platform/ui/window_api.h"
#include "tests/fakes/skin_dialog_fixture.h"
#include "tools/panel_machine/panel_machine.h"
#include "tools/panel_machine/panel_run.h"

namespace {

using panel_machine::PanelStep;
using panel_machine::StepKind;

class PanelRunTest : public skin_test::SkinDialogFixture {
protected:
    PanelRunTest() {
        std::string error;
        installed_ = panel_machine::InstallPanel(machine_, "", error);
        EXPECT_TRUE(installed_) << error;
    }
    bool installed_ = false;
};

TEST_F(PanelRunTest, ADialogThatOpensRightAfterAStepIsToldForThatStep) {
    ASSERT_TRUE(installed_);
    const std::string folder = ::testing::TempDir();
    const std::string picture = (std::filesystem::path(folder) / "panel_run_after.png").string();
    const std::string go = (std::filesystem::path(folder) / "panel_run_go").string();
    std::ofstream(go) << "";
    const PanelStep rows[] = {
        {StepKind::Page, "HeadPhoneEQ"}, {StepKind::Wait, "", 600}, {StepKind::Snapshot, picture},
        {StepKind::Await, go},           {StepKind::Second, ""},    {StepKind::Type, "abc"},
    };
    for (const PanelStep& row : rows) {
        const std::string line = panel_machine::StepText(row);
        SCOPED_TRACE(line);
        panel_machine::PanelRun run;
        // The welcome message a first start opens is closed first; the
        // step under test then leaves the message that opens it again.
        run.steps = {{StepKind::Click, "BtnExit"}, row, {StepKind::Slide, "SpeakerVol", 0, 20}};
        run.exitAfterSteps = true;
        std::vector<std::string> told;
        run.report = [&](const PanelStep& step, const std::string& outcome) {
            told.push_back(panel_machine::StepText(step) + ": " + outcome);
            if (step == row) ::PostMessageW(AfxGetMainWnd()->m_hWnd, WM_COMMAND, kCmdWelcome, 0);
        };
        run.dialogOpened = [&](const PanelStep* after) {
            told.push_back((after != nullptr ? panel_machine::StepText(*after) : "start") + ": opened");
        };
        EXPECT_EQ(panel_machine::RunPanel(run), 0);
        // The welcome message of the start, closed; then the one the step
        // left behind, told for it.
        ASSERT_EQ(told.size(), 5u) << ::testing::PrintToString(told);
        EXPECT_EQ(told[0], "start: opened");
        EXPECT_TRUE(told[1].starts_with("click BtnExit: clicked")) << told[1];
        EXPECT_TRUE(told[2].starts_with(line + ": ")) << told[2];
        EXPECT_EQ(told[3], line + ": opened");
        EXPECT_EQ(told[4], "slide SpeakerVol 20: SpeakerVol stands behind a dialog");
    }
}

}  // namespace
