// The effect pages' whole road, headless on virtual time: the program
// installed beside the stand-in libraries and the default headset model,
// driven by a script and by synthesised input on its real windows, with
// the library's call log telling what reached the device, in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/file_api.h"
#include "tests/e2e/panel_effects/panel_effects_fixture.h"

namespace {

using panel_effects_road::PanelEffectsTest;
using panel_machine::PanelStep;
using panel_machine::StepKind;

const std::filesystem::path kEffectsGoldens = std::filesystem::path(ORV_PANEL_EFFECTS_DIR) / "goldens";

// The speaker images in the order the test plays the channels, and the
// speaker mask each channel's sound goes to.
struct PlayedChannel {
    const char16_t* image;
    const char* mask;
    const char* file;
};
constexpr PlayedChannel kSpeakerTestOrder[] = {
    {u"ImgLF", "0x1", "L-Front.wav"},        {u"ImgCenter", "0x4", "Center.wav"},
    {u"ImgRF", "0x2", "R-Front.wav"},        {u"ImgRS", "0x400", "R-Surround.wav"},
    {u"ImgRB", "0x20", "R-BackSurround.wav"}, {u"ImgLB", "0x10", "L-BackSurround.wav"},
    {u"ImgLS", "0x200", "L-Surround.wav"},   {u"ImgWoofer", "0x8", "Subwoofer.wav"},
};

// The lit speaker images, by name.
std::string LitImages() {
    std::string lit;
    for (const PlayedChannel& channel : kSpeakerTestOrder) {
        auto* button = dynamic_cast<IxSkinButton*>(FindControlByName(
            dynamic_cast<CLumivaneDlg*>(AfxGetMainWnd())->GetRoot(), channel.image));
        if (button != nullptr && button->GetCheck()) lit += (lit.empty() ? "" : " ") + base::Utf16ToUtf8(channel.image);
    }
    return lit.empty() ? "none" : lit;
}

// The headphone's surround page switched on, then its speaker test: each
// of the eight sounds ends by the library's event, which the UI thread
// turns into the next sound, so the test walks all eight channels in the
// page's order, lighting each image while its sound plays.
TEST_F(PanelEffectsTest, TheSurroundPagesSpeakerTestPlaysAllEightChannelsInOrder) {
    ASSERT_TRUE(installed_);
    constexpr int kSoundMs = 500;  // the default model's test sound
    panel_machine::PanelRun run;
    run.steps = {{StepKind::Wait, "", 600}, {StepKind::Page, "HeadPhoneUlvoSurroundHeadPhone"},
                 {StepKind::Wait, "", 100}, {StepKind::Wait, "", 100}};
    const size_t firstSound = run.steps.size();
    for (size_t i = 0; i < std::size(kSpeakerTestOrder); ++i) run.steps.push_back({StepKind::Wait, "", kSoundMs});
    run.steps.push_back({StepKind::Wait, "", 2000});
    run.steps.push_back({StepKind::Exit, ""});

    std::vector<std::string> seen, played;
    std::string surroundBeforeTest;
    size_t index = 0;
    run.report = [&](const PanelStep&, const std::string&) {
        const size_t step = index++;
        if (step == 1) ClickControl(u"BtnEnableUlvoSurroundHeadPhone");
        if (step == 2) {
            surroundBeforeTest = Checked(u"BtnEnableUlvoSurroundHeadPhone");
            ClickControl(u"BtnSpeakerTest");
        }
        // Each sound has just ended: its image is still lit, the event
        // that moves on waits in the UI thread's queue.
        if (step >= firstSound) seen.push_back(Checked(u"BtnSpeakerTest") + " " + LitImages());
        // The library's log goes with the library when the program ends.
        if (step == firstSound + std::size(kSpeakerTestOrder)) played = panel_effects_road::LogLines("PlayTestSound(");
    };
    EXPECT_EQ(panel_machine::RunPanel(run), 0);

    EXPECT_EQ(surroundBeforeTest, "on");
    std::vector<std::string> expectedSeen;
    for (const PlayedChannel& channel : kSpeakerTestOrder) expectedSeen.push_back("on " + base::Utf16ToUtf8(channel.image));
    expectedSeen.push_back("off none");  // the last end told, the test is over
    expectedSeen.push_back("off none");  // the exit step
    EXPECT_EQ(seen, expectedSeen);
    // Eight sounds reached the device, each to its speaker, in the page's order.
    std::vector<std::string> expectedPlayed;
    for (const PlayedChannel& channel : kSpeakerTestOrder)
        expectedPlayed.push_back(std::string("PlayTestSound(1,") + channel.mask +
                                 ",C:\\Program Files\\Orvanta RGB 7.1\\sound\\" + channel.file + ")=0");
    EXPECT_EQ(played, expectedPlayed);
}

}  // namespace

namespace {

constexpr ULONG kEffectsHeadphone = 1;  // the default model's headphone endpoint
constexpr const char16_t* kHeadphoneEqFile = u"C:\\ProgramData\\Orvanta RGB 7.1\\EffectPlugins\\HeadphoneEQProfile.dat";

std::string HeadphoneValue(const char16_t* name) { return panel_effects_road::DeviceValue(kEffectsHeadphone, name); }

}  // namespace

// The headphone's equaliser on the whole road: a band dragged writes its
// band as it moves; "Rock" writes the ten bands in order; a change made
// behind the panel, with the library's general event, shows at the next
// refresh tick; a name typed and saved is listed and lands in the hidden
// user file.
TEST_F(PanelEffectsTest, TheEqualiserDragsPresetsFollowsTheDeviceAndSavesAHiddenProfile) {
    ASSERT_TRUE(installed_);
    panel_machine::PanelRun run;
    const std::string picture = (std::filesystem::path(::testing::TempDir()) / "panel_effects_eq.png").string();
    run.steps = {{StepKind::Wait, "", 600}, {StepKind::Page, "HeadPhoneEQ"}, {StepKind::Wait, "", 100},
                 {StepKind::Wait, "", 100}, {StepKind::Wait, "", 100}, {StepKind::Wait, "", 100},
                 {StepKind::Wait, "", 0},   {StepKind::Wait, "", 600}, {StepKind::Snapshot, picture},
                 {StepKind::Exit, ""}};
    std::map<std::string, std::string> seen;
    std::vector<std::string> dragWrites, rockWrites;
    size_t index = 0;
    run.report = [&](const PanelStep& step, const std::string& outcome) {
        const size_t at = index++;
        if (at == 1) ClickControl(u"BtnEnableEQ");
        if (at == 2) {
            seen["switch"] = HeadphoneValue(u"Enable_EQ_GFX");
            panel_effects_road::ClearLog();
            // A drag of the 1 kHz band's thumb upwards.
            const POINT grab = CentreOnScreen(u"Hz1K");
            input_.MoveTo(grab);
            input_.Press(ui::MouseButton::Left, grab);
            for (int dy = 20; dy <= 40; dy += 20) input_.MoveTo({grab.x, grab.y - dy});
            input_.Release(ui::MouseButton::Left, {grab.x, grab.y - 40});
        }
        if (at == 3) {
            dragWrites = panel_effects_road::LogLines(",write)");
            seen["dragged band"] = HeadphoneValue(u"EQ_Slider6");
            // No preset has these bands: the name is saved as it is typed.
            ClickControl(u"EQProfileName");
            for (char16_t c : std::u16string(u"My mix")) input_.TypeCharacter(c);
            ClickControl(u"BtnSave");
        }
        if (at == 4) {
            seen["box over the panel"] = IsWindowEnabled(Dialog()->m_hWnd) ? "none" : "shown";
            seen["saved list"] = panel_effects_road::ProfileNames(Control(u"EQProfileList"));
            const DWORD attributes = GetFileAttributesW(kHeadphoneEqFile);
            seen["saved file"] = attributes == INVALID_FILE_ATTRIBUTES ? "missing"
                                 : (attributes & FILE_ATTRIBUTE_HIDDEN) != 0 ? "hidden" : "visible";
            panel_effects_road::ClearLog();
            ClickControl(u"BtnRock");
        }
        if (at == 5) {
            rockWrites = panel_effects_road::LogLines(",write)");
            // Behind the panel: the device's third band moves, and the
            // library says so with its general event.
            seen["third before"] = std::to_string(panel_effects_road::SliderPosition(Control(u"Hz120")));
            panel_effects_road::Hook<PFN_ConforaTestSetValue>("ConforaTestSetValue")(kEffectsHeadphone, u"EQ_Slider3", u"-7");
            panel_effects_road::Hook<PFN_ConforaTestRaiseEvent>("ConforaTestRaiseEvent")(kEffectsHeadphone, 12, 0);
        }
        if (at == 6) seen["third before the tick"] = std::to_string(panel_effects_road::SliderPosition(Control(u"Hz120")));
        if (at == 7) seen["third after the tick"] = std::to_string(panel_effects_road::SliderPosition(Control(u"Hz120")));
        if (step.kind == StepKind::Snapshot) {
            EXPECT_EQ(outcome, panel_machine::kSnapshotWritten);
            const std::optional<ui::Snapshot> shot = golden::LoadPng(step.text);
            if (shot.has_value()) ExpectPictureMatchesGolden(*shot, kEffectsGoldens / "eq.png");
        }
    };
    EXPECT_EQ(panel_machine::RunPanel(run), 0);

    EXPECT_EQ(seen["switch"], "1");
    EXPECT_EQ(seen["box over the panel"], "none");
    // Every step of the drag wrote the band; the last write stands.
    ASSERT_FALSE(dragWrites.empty());
    for (const std::string& line : dragWrites) EXPECT_EQ(line, "PropertyControl(1,EQ_Slider6,write)=0");
    EXPECT_GT(std::stoi(seen["dragged band"]), 0);
    std::vector<std::string> expectedRock;
    for (int band = 1; band <= 10; ++band)
        expectedRock.push_back("PropertyControl(1,EQ_Slider" + std::to_string(band) + ",write)=0");
    EXPECT_EQ(rockWrites, expectedRock);
    EXPECT_NE(seen["third before"], "-7");
    EXPECT_EQ(seen["third before the tick"], seen["third before"]);
    EXPECT_EQ(seen["third after the tick"], "-7");
    EXPECT_EQ(seen["saved list"], "My mix");
    EXPECT_EQ(seen["saved file"], "hidden");
}
