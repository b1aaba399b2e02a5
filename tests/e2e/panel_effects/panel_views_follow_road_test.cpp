// Every view of a value follows a change made on the page or elsewhere at
// once: on the default headset, a person's input on a page, then the
// pictures of the controls that show the changed value, against what they
// were before and what the page shows when it is entered again (drawn anew
// from the device).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/layered_snapshot.h"
#include "tests/e2e/panel_effects/panel_road_rows.h"
#include "tests/e2e/panel_road/views_follow_steps.h"
#include "tools/panel_machine/panel_script.h"

namespace {

using panel_effects_road::PanelRowsRoadTest;
using StepKind = panel_machine::StepKind;

class PanelViewsFollowTest : public PanelRowsRoadTest {
protected:
    // The pixels of each control, in the window's last drawn picture.
    static std::vector<std::vector<std::uint32_t>> Pictures(const std::vector<const char16_t*>& controls) {
        std::vector<std::vector<std::uint32_t>> pictures;
        const std::optional<ui::Snapshot> shot = ui::SnapshotWindow(Dialog()->m_hWnd);
        for (const char16_t* name : controls) {
            std::vector<std::uint32_t> pixels;
            CxSkinCtrl* control = Control(name);
            EXPECT_NE(control, nullptr) << base::Utf16ToUtf8(name);
            if (control != nullptr && shot.has_value()) {
                CRect rect;
                control->GetRectInRoot(&rect);
                for (LONG y = std::max<LONG>(0, rect.top); y < std::min<LONG>(shot->height, rect.bottom); ++y)
                    for (LONG x = std::max<LONG>(0, rect.left); x < std::min<LONG>(shot->width, rect.right); ++x)
                        pixels.push_back(shot->At(x, y));
            }
            pictures.push_back(std::move(pixels));
        }
        return pictures;
    }

    // Shows `page`, gives each input a step of its own, then enters
    // `otherPage` and `page` again. The watched controls' pictures before
    // the inputs, after them and after the page was entered again.
    struct Seen {
        std::vector<std::vector<std::uint32_t>> before, after, again;
    };
    Seen Run(const char* page, const char* otherPage, const std::vector<std::function<void()>>& inputs,
             const std::vector<const char16_t*>& watched) {
        Seen seen;
        panel_machine::PanelRun run;
        run.steps = {{StepKind::Wait, "", 600}, {StepKind::Page, page}, {StepKind::Wait, "", 200}};
        for (size_t i = 0; i < inputs.size(); ++i) run.steps.push_back({StepKind::Wait, "", 200});
        const size_t afterStep = run.steps.size() - 1;
        run.steps.push_back({StepKind::Page, otherPage});
        run.steps.push_back({StepKind::Wait, "", 200});
        run.steps.push_back({StepKind::Page, page});
        run.steps.push_back({StepKind::Wait, "", 200});
        const size_t againStep = run.steps.size() - 1;
        run.steps.push_back({StepKind::Exit, ""});
        size_t index = 0;
        run.report = [&](const panel_machine::PanelStep&, const std::string&) {
            const size_t at = index++;
            if (at == 2) seen.before = Pictures(watched);
            if (at >= 2 && at - 2 < inputs.size()) inputs[at - 2]();
            if (at == afterStep) seen.after = Pictures(watched);
            if (at == againStep) seen.again = Pictures(watched);
        };
        EXPECT_EQ(panel_machine::RunPanel(run), 0);
        return seen;
    }

    void TypeName(const char16_t* box, const char16_t* text) {
        ClickControl(box);
        for (const char16_t* c = text; *c != u'\0'; ++c) input_.TypeCharacter(*c);
    }
    // A click on the control `dx`, `dy` from its centre.
    void ClickAt(const char16_t* name, int dx, int dy) {
        const POINT at = CentreOnScreen(name, dx, dy);
        input_.MoveTo(at);
        input_.Click(ui::MouseButton::Left, at);
    }
};

TEST_F(PanelViewsFollowTest, EachChangeShowsAtOnceAsTheEnteredPageShowsIt) {
    ASSERT_TRUE(installed_);
    const struct {
        const char* what;
        const char* page;
        const char* otherPage;
        std::vector<std::function<void()>> inputs;
        std::vector<const char16_t*> watched;
        bool steadyLighting = false;  // a lit steady colour saved by an earlier run
    } rows[] = {
        // The list shows the saved name, after the save and after re-entry.
        {"a saved equaliser setting",
         "HeadPhoneEQ",
         "HeadPhoneVol",
         {[this] { ClickControl(u"BtnEnableEQ"); }, [this] { ClickControl(u"BtnRock"); },
          [this] { DragSlider(u"Hz1K", 40); }, [this] { TypeName(u"EQProfileName", u"Road mix"); },
          [this] { ClickControl(u"BtnSave"); }},
         {u"EQProfileList"}},
        // Both linked channels move: both texts show their new levels.
        {"a linked drag", "HeadPhoneVol", "HeadPhoneEQ", {[this] { DragSlider(u"LeftChannel", 40); }},
         {u"LdB", u"RdB"}},
        // The main window's master slider to its right end: the device's
        // channels follow, and so does the headphone page shown.
        {"the master slider", "HeadPhoneVol", "HeadPhoneEQ", {[this] { DragSlider(u"SpeakerVol", 400); }},
         {u"LdB", u"RdB"}},
        {"a swatch", "PanelLEDLight", "HeadPhoneVol", {[this] { ClickControl(u"Color04"); }},
         {u"EditRGB_R", u"EditRGB_G", u"EditRGB_B"}, true},
        {"a pick on the colour field", "PanelLEDLight", "HeadPhoneVol", {[this] { ClickAt(u"ColorPicker", 20, -20); }},
         {u"EditRGB_R", u"EditRGB_G", u"EditRGB_B"}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(UseModel(panel_machine::DefaultModel()));
        if (row.steadyLighting)
            std::ofstream(folder_ / "C" / panel_machine::kAppDataHost / "setting.ini", std::ios::binary)
                << "[Setting]\r\nWelcomeMsg=0\r\n[LED_Configuration]\r\nLED_Status=1\r\nLED_Mode=0\r\n"
                   "LED_ArrarySize=128\r\nLED_Millisecond=60\r\nLED_TableRed=10\r\nLED_TableGreen=20\r\n"
                   "LED_TableBlue=30\r\n";
        const Seen seen = Run(row.page, row.otherPage, row.inputs, row.watched);
        ASSERT_EQ(seen.after.size(), row.watched.size());
        ASSERT_EQ(seen.again.size(), row.watched.size());
        bool changed = false;
        for (size_t i = 0; i < row.watched.size(); ++i) {
            EXPECT_EQ(seen.after[i], seen.again[i]) << base::Utf16ToUtf8(row.watched[i]) << " is not drawn anew";
            changed = changed || seen.after[i] != seen.before[i];
        }
        EXPECT_TRUE(changed) << "nothing shows the change";
    }
}

// The road the X screen follows too (tests/e2e/panel_road_x11): its
// pictures are the goldens the X screen is compared with.
TEST_F(PanelViewsFollowTest, TheSharedRoadShowsEachChangeAsItsPicture) {
    ASSERT_TRUE(installed_);
    ASSERT_TRUE(UseModel(panel_machine::DefaultModel()));
    std::ofstream(folder_ / "C" / panel_machine::kAppDataHost / "setting.ini", std::ios::binary) << views_follow::kSettings;
    const std::filesystem::path folder = ::testing::TempDir();
    panel_machine::PanelRun run;
    std::string error;
    ASSERT_TRUE(panel_machine::ParsePanelScript(views_follow::Script(folder, false), run.steps, error)) << error;
    std::vector<std::string> outcomes;
    run.report = [&](const panel_machine::PanelStep& step, const std::string& outcome) {
        if (step.kind != StepKind::Snapshot) outcomes.push_back(panel_machine::StepText(step) + ": " + outcome);
    };
    EXPECT_EQ(panel_machine::RunPanel(run), 0);
    for (const std::string& outcome : outcomes) EXPECT_EQ(outcome.find("no control"), std::string::npos) << outcome;
    const std::filesystem::path goldens = std::filesystem::path(ORV_PANEL_ROAD_DIR) / "goldens";
    for (const char* shot : views_follow::kShots) {
        SCOPED_TRACE(shot);
        const std::optional<ui::Snapshot> picture = golden::LoadPng(views_follow::ShotPath(folder, shot).string());
        ASSERT_TRUE(picture.has_value());
        ExpectPictureMatchesGolden(*picture, goldens / (std::string(shot) + ".png"));
    }
}

}  // namespace
