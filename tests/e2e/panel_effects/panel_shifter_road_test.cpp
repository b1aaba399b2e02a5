// The speaker shifter on the whole road, headless on virtual time: the
// installed program over the default headset model, driven by synthesised
// input on its real windows; the library's log and values tell what reached
// the headphone, the program's own driver instance the panel's local flags.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "panel/device/driver_instance_interface.h"
#include "panel/handlers/playback/virtual_handler.h"
#include "panel/shell/main_handler.h"
#include "panel/skin/base_obj.h"
#include "panel/skin/panel_virtual_speaker.h"
#include "panel/skin/speaker_geometry.h"
#include "tests/e2e/panel_effects/panel_road_rows.h"

namespace {

using panel_effects_road::PanelEffectsTest;
using panel_machine::PanelStep;
using panel_machine::StepKind;

constexpr ULONG kShifterHeadphone = 1;  // the default model's headphone endpoint

std::string ShifterValue(const char16_t* name) { return panel_effects_road::DeviceValue(kShifterHeadphone, name); }

CPanelVirtualSpeaker* ShifterPanel() {
    return dynamic_cast<CPanelVirtualSpeaker*>(PanelEffectsTest::Control(u"PanelVSRoom"));
}

// A rotation flag as the program keeps it (never on the device).
std::string LocalFlag(const char16_t* name) {
    IDriverInstance* driver = CBaseHandler::GetAppDriverInstance();
    LONG value = -1;
    if (driver == nullptr || driver->GetProperty(name, &value, 0, 4, nullptr, 0, 0, FALSE, FALSE) != 0) return "unread";
    return std::to_string(value);
}

std::string LevelText(const char16_t* name) {
    CxSkinCtrl* text = PanelEffectsTest::Control(name);
    return text != nullptr ? base::Utf16ToUtf8(text->GetText()) : "missing";
}

class ShifterRoadTest : public PanelEffectsTest {
protected:
    // A point of the panel on screen: its own coordinates moved by the
    // panel's place in the window.
    POINT PanelPointOnScreen(POINT local) {
        CRect inRoot, window;
        ShifterPanel()->GetRectInRoot(&inRoot);
        Dialog()->GetWindowRect(&window);
        return {window.left + inRoot.left + local.x, window.top + inRoot.top + local.y};
    }
    // Speaker `index` taken at its image's centre and dropped where angle
    // and ratio put it on the panel's circle.
    void DragSpeaker(int index, float angle, float ratio) {
        CPanelVirtualSpeaker* panel = ShifterPanel();
        ASSERT_NE(panel, nullptr);
        CRect item;
        panel->GetItem(index)->GetRect(&item);
        const POINT grab = PanelPointOnScreen(item.CenterPoint());
        const POINT drop = PanelPointOnScreen(
            speaker_panel::AngleToPoint(speaker_panel::CircleOf(panel->GetCircleRect()), angle, ratio));
        input_.MoveTo(grab);
        input_.Press(ui::MouseButton::Left, grab);
        input_.MoveTo({(grab.x + drop.x) / 2, (grab.y + drop.y) / 2});
        input_.MoveTo(drop);
        input_.Release(ui::MouseButton::Left, drop);
    }
};

// The headphone's shifter switched on; a speaker dragged writes exactly
// the angle and distance the panel shows; clockwise turns it for 1.5 s,
// each step writing the eight angles to the headphone; a second click
// stops it and stores Manual; "+1 dB" held climbs every level to +4 and no
// further; a change behind the panel with the general event shows at the
// next refresh tick.
TEST_F(ShifterRoadTest, DraggedTurnedSteppedAndFollowingTheDevice) {
    ASSERT_TRUE(installed_);
    // A wait moves virtual time at once; what its timers posted is handled
    // before the next step, so each observation comes a step of 0 later.
    panel_machine::PanelRun run;
    run.steps = {{StepKind::Wait, "", 600}, {StepKind::Page, "HeadPhoneVirtual"}, {StepKind::Wait, "", 100},
                 {StepKind::Wait, "", 100}, {StepKind::Wait, "", 1500}, {StepKind::Wait, "", 0},
                 {StepKind::Wait, "", 100}};
    for (int i = 0; i < 40; ++i) run.steps.push_back({StepKind::Wait, "", 50});
    const size_t heldUntil = run.steps.size();
    run.steps.insert(run.steps.end(), {{StepKind::Wait, "", 0}, {StepKind::Wait, "", 100}, {StepKind::Wait, "", 0},
                                       {StepKind::Wait, "", 600}, {StepKind::Wait, "", 0}, {StepKind::Exit, ""}});
    std::map<std::string, std::string> seen;
    std::vector<std::string> dragWrites, turnWrites, stepWrites;
    float draggedAngle = 0, draggedRatio = 0, turnedAngle = 0;
    size_t index = 0;
    run.report = [&](const PanelStep&, const std::string&) {
        const size_t at = index++;
        if (at == 1) ClickControl(u"BtnEnableSpeakerVirtual");
        if (at == 2) {
            seen["switch"] = ShifterValue(u"Enable_SS_LFX");
            panel_effects_road::ClearLog();
            // Front left, to the listener's left at 0.8 of the radius.
            DragSpeaker(1, -1.570795f, 0.8f);
        }
        if (at == 3) {
            dragWrites = panel_effects_road::LogLines(",write)");
            draggedAngle = ShifterPanel()->GetSpeakerAngle(1);
            draggedRatio = ShifterPanel()->GetSpeakerRatio(1);
            seen["dragged angle"] = ShifterValue(u"SS_LF_ANGLE");
            seen["dragged distance"] = ShifterValue(u"SS_LF_DIST");
            panel_effects_road::ClearLog();
            ClickControl(u"Clockwise");
        }
        if (at == 5) {
            // 1.5 s later: the last step's angles are the headphone's.
            turnWrites = panel_effects_road::LogLines("_ANGLE,write)");
            turnedAngle = ShifterPanel()->GetSpeakerAngle(0);
            seen["turned centre"] = ShifterValue(u"SS_C_ANGLE");
            ClickControl(u"Clockwise");
        }
        if (at == 6) {
            seen["mode after the second click"] = std::to_string(ShifterPanel()->GetMode());
            seen["turning after the second click"] = ShifterPanel()->IsRotating() ? "yes" : "no";
            seen["manual radio"] = Checked(u"Manual");
            seen["__Manual"] = LocalFlag(u"__Manual");
            seen["__Clockwise"] = LocalFlag(u"__Clockwise");
            panel_effects_road::ClearLog();
            const POINT button = CentreOnScreen(u"BtnAdddB");
            input_.MoveTo(button);
            input_.Press(ui::MouseButton::Left, button);
        }
        if (at == heldUntil) {
            input_.Release(ui::MouseButton::Left, CentreOnScreen(u"BtnAdddB"));
            stepWrites = panel_effects_road::LogLines("_DIST,write)");
            seen["held centre"] = LevelText(u"C_dB");
            seen["held subwoofer"] = LevelText(u"W_dB");
            seen["held distance"] = ShifterValue(u"SS_RS_DIST");
        }
        if (at == heldUntil + 1) {
            seen["right front before"] = LevelText(u"RF_dB");
            panel_effects_road::Hook<PFN_ConforaTestSetValue>("ConforaTestSetValue")(kShifterHeadphone, u"SS_RF_DIST",
                                                                                     u"50");
            panel_effects_road::Hook<PFN_ConforaTestRaiseEvent>("ConforaTestRaiseEvent")(kShifterHeadphone, 12, 0);
        }
        if (at == heldUntil + 2) seen["right front before the tick"] = LevelText(u"RF_dB");
        if (at == heldUntil + 4) seen["right front after the tick"] = LevelText(u"RF_dB");
    };
    EXPECT_EQ(panel_machine::RunPanel(run), 0);

    EXPECT_EQ(seen["switch"], "1");
    // The drag wrote angle and distance at each move, the last as the panel shows it.
    ASSERT_FALSE(dragWrites.empty());
    EXPECT_EQ(dragWrites.back(), "PropertyControl(1,SS_LF_DIST,write)=0");
    EXPECT_EQ(seen["dragged angle"], std::to_string(speaker_shifter::WrittenDegrees(draggedAngle)));
    EXPECT_EQ(seen["dragged angle"], "-90");
    EXPECT_EQ(seen["dragged distance"], std::to_string(speaker_shifter::RatioToDistance(draggedRatio)));
    EXPECT_NEAR(std::stoi(seen["dragged distance"]), 40, 1);
    // A step at once and one every 150 ms, eight angles each, in index order.
    ASSERT_EQ(turnWrites.size() % 8, 0u);
    EXPECT_GE(turnWrites.size() / 8, 10u);
    EXPECT_LE(turnWrites.size() / 8, 11u);
    EXPECT_EQ(turnWrites[0], "PropertyControl(1,SS_C_ANGLE,write)=0");
    EXPECT_EQ(turnWrites[7], "PropertyControl(1,SS_LFE_ANGLE,write)=0");
    EXPECT_EQ(seen["turned centre"], std::to_string(speaker_shifter::WrittenDegrees(turnedAngle)));
    EXPECT_NE(seen["turned centre"], "0");
    EXPECT_EQ(seen["mode after the second click"], "0");
    EXPECT_EQ(seen["turning after the second click"], "no");
    EXPECT_EQ(seen["manual radio"], "on");
    EXPECT_EQ(seen["__Manual"], "1");
    EXPECT_EQ(seen["__Clockwise"], "0");
    // Held: every level climbed one step at a time to +4, then nothing more.
    EXPECT_EQ(seen["held centre"], "4");
    EXPECT_EQ(seen["held subwoofer"], "4");
    EXPECT_EQ(seen["held distance"], "19");
    // Seven channels from -4 and the dragged one from its own level, one
    // write a step each.
    EXPECT_GE(stepWrites.size(), 7u * 8u);
    EXPECT_LE(stepWrites.size(), 8u * 17u);
    EXPECT_NE(seen["right front before"], "-13");
    EXPECT_EQ(seen["right front before the tick"], seen["right front before"]);
    EXPECT_EQ(seen["right front after the tick"], "-13");
}

// A turning shifter left for another page keeps turning in the page cache
// and is found turning on return; the main handler's stop before a profile
// stops it and stores Manual.
TEST_F(ShifterRoadTest, ATurningShifterKeepsTurningWhileCachedAndStopsForGood) {
    ASSERT_TRUE(installed_);
    panel_machine::PanelRun run;
    run.steps = {{StepKind::Wait, "", 600}, {StepKind::Page, "HeadPhoneVirtual"}, {StepKind::Wait, "", 100},
                 {StepKind::Wait, "", 300}, {StepKind::Wait, "", 0},   {StepKind::Page, "HeadPhoneEQ"},
                 {StepKind::Wait, "", 600}, {StepKind::Wait, "", 0},   {StepKind::Page, "HeadPhoneVirtual"},
                 {StepKind::Wait, "", 300}, {StepKind::Wait, "", 0},   {StepKind::Wait, "", 600},
                 {StepKind::Wait, "", 0},   {StepKind::Exit, ""}};
    std::map<std::string, std::string> seen;
    float leftAt = 0;
    CPanelVirtualSpeaker* cached = nullptr;
    size_t index = 0;
    run.report = [&](const PanelStep&, const std::string&) {
        const size_t at = index++;
        if (at == 1) ClickControl(u"BtnEnableSpeakerVirtual");
        if (at == 2) ClickControl(u"CounterClockwise");
        if (at == 4) {
            cached = ShifterPanel();
            leftAt = cached->GetSpeakerAngle(0);
        }
        // Out of the window's tree while another page shows, alive in the cache.
        if (at == 7) {
            seen["panel while away"] = ShifterPanel() == nullptr ? "cached" : "shown";
            seen["turned while away"] = cached->GetSpeakerAngle(0) < leftAt - 0.1f ? "yes" : "no";
        }
        if (at == 10) {
            seen["turning on return"] = ShifterPanel()->IsRotating() ? "yes" : "no";
            seen["radio"] = Checked(u"CounterClockwise");
            auto* main = dynamic_cast<CMainHandler*>(Dialog()->MainHandler());
            ASSERT_NE(main, nullptr);
            main->StopRotationsAndSound();
            seen["turning after the stop"] = ShifterPanel()->IsRotating() ? "yes" : "no";
            seen["__Manual"] = LocalFlag(u"__Manual");
            seen["__CounterClockwise"] = LocalFlag(u"__CounterClockwise");
        }
        if (at == 12) seen["mode a refresh later"] = std::to_string(ShifterPanel()->GetMode());
    };
    EXPECT_EQ(panel_machine::RunPanel(run), 0);
    EXPECT_EQ(seen["turning on return"], "yes");
    EXPECT_EQ(seen["panel while away"], "cached");
    EXPECT_EQ(seen["turned while away"], "yes");
    EXPECT_EQ(seen["radio"], "on");
    EXPECT_EQ(seen["turning after the stop"], "no");
    EXPECT_EQ(seen["__Manual"], "1");
    EXPECT_EQ(seen["__CounterClockwise"], "0");
    EXPECT_EQ(seen["mode a refresh later"], "0");
}

// The shifter page as a person sees it: as the default headset starts
// (off, the speakers at their places, every level at -4 dB), and switched
// on with the front left speaker moved to the listener's left and nearer,
// the centre farther and the subwoofer at its nearest (its level at +4 dB),
// against its reviewed pictures.
struct ShifterPictureRow {
    const char* golden;
    std::vector<std::pair<std::string, std::string>> modelLines;
};
const ShifterPictureRow kShifterPictures[] = {
    {"shifter_off.png", {}},
    {"shifter_moved.png",
     {{"property SS_C_DIST int 34", "property SS_C_DIST int 50"},
      {"property SS_LF_ANGLE int -45", "property SS_LF_ANGLE int -90"},
      {"property SS_LF_DIST int 34", "property SS_LF_DIST int 25"},
      {"property SS_LFE_DIST int 34", "property SS_LFE_DIST int 19"},
      {"property Enable_SS_LFX int 0", "property Enable_SS_LFX int 1"}}},
};

class ShifterPictureTest : public panel_effects_road::PanelRowsRoadTest,
                           public ::testing::WithParamInterface<size_t> {};

TEST_P(ShifterPictureTest, ThePageMatchesItsPicture) {
    ASSERT_TRUE(installed_);
    ExpectRowPageMatchesPicture(GetParam(), [](size_t at) {
        const ShifterPictureRow& row = kShifterPictures[at];
        return panel_effects_road::PagePicture{
            panel_effects_road::ModelWithLines(panel_machine::DefaultModel(), row.modelLines), "HeadPhoneVirtual",
            row.golden};
    });
}

INSTANTIATE_TEST_SUITE_P(ShifterPage, ShifterPictureTest, ::testing::Range<size_t>(0, std::size(kShifterPictures)),
                         panel_effects_road::RoadRowNames(kShifterPictures, &ShifterPictureRow::golden, '.'));

}  // namespace
