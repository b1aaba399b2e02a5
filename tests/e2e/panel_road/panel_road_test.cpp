// The panel's whole road, headless on virtual time: the program installed
// on an emulated machine beside the stand-in libraries and their headset
// model starts as the framework starts it, with its real windows. A script
// shows the start page and the
// gain-control page (pictures against goldens at those points); a device
// change with the page's own event refreshes its switch on the UI thread at
// once; a second start brings the panel forward and ends; another change
// with a general event leaves the switch alone until the next refresh tick,
// which the event asked to look; a "/q" start closes the panel; the folders
// and setting.ini hold what the run left, and no window or library stays
// behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "panel/device/driver_instance_interface.h"
#include "panel/shell/base_handler.h"
#include "panel/program/handler_factory.h"
#include "panel/shell/lumivane_dlg.h"
#include "panel/shell/main_window_state.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/kernel/debug_print.h"
#include "platform/outside/confora/confora_exports.h"
#include "platform/ui/layered_snapshot.h"
#include "platform/ui/library_api.h"
#include "platform/ui/window_api.h"
#include "tests/fakes/skin_dialog_fixture.h"
#include "tools/panel_machine/panel_machine.h"
#include "tools/panel_machine/panel_run.h"

namespace {

using panel_machine::PanelStep;
using panel_machine::StepKind;

const std::filesystem::path kGoldens = std::filesystem::path(ORV_PANEL_ROAD_DIR) / "goldens";
constexpr const char16_t* kConforaPath = u"C:\\Program Files\\Orvanta RGB 7.1\\Driver\\x64\\vista\\Confora.dll";
// The default model's microphone endpoint and the library's event type that
// asks the panel to look at its gain-control page.
constexpr ULONG kMicrophone = 2;
constexpr LONG kAgcEvent = 14;
// An event type that becomes a driver notification and asks the next
// refresh tick to look.
constexpr LONG kLookAtPagesEvent = 12;

// The headset's microphone changes its gain control, and the library says
// so with that event from its own thread.
void ChangeAgc(const char16_t* value, LONG eventType) {
    // The panel holds the library loaded; this reference is the test's.
    HMODULE library = LoadLibraryW(kConforaPath);
    ASSERT_NE(library, nullptr);
    auto setValue = reinterpret_cast<PFN_ConforaTestSetValue>(GetProcAddress(library, "ConforaTestSetValue"));
    auto raise = reinterpret_cast<PFN_ConforaTestRaiseEvent>(GetProcAddress(library, "ConforaTestRaiseEvent"));
    ASSERT_NE(setValue, nullptr);
    ASSERT_NE(raise, nullptr);
    EXPECT_EQ(setValue(kMicrophone, u"AGCControl", value), 0);
    EXPECT_EQ(raise(kMicrophone, eventType, 0), 0);
    FreeLibrary(library);
}

class PanelRoadTest : public skin_test::SkinDialogFixture {
protected:
    PanelRoadTest() {
        std::string error;
        installed_ = panel_machine::InstallPanel(machine_, "", error);
        EXPECT_TRUE(installed_) << error;
    }

    // What a step found, by the step's line: taken on the UI thread as the
    // step is done.
    std::map<std::string, std::string> seen_;
    bool installed_ = false;
};

// The state of the gain-control page's switch: "on", "off" or "missing".
std::string AgcSwitch(CLumivaneDlg& dialog) {
    auto* button = dynamic_cast<IxSkinButton*>(FindControlByName(dialog.GetRoot(), u"BtnEnableAGC"));
    if (button == nullptr) return "missing";
    return button->GetCheck() ? "on" : "off";
}


TEST_F(PanelRoadTest, ThePanelStartsShowsItsPagesFollowsTheDeviceAndEndsCleanly) {
    ASSERT_TRUE(installed_);
    HWND mainWindow = nullptr;
    // The pictures go where the tests keep their files, named for their goldens.
    const std::string start = (std::filesystem::path(::testing::TempDir()) / "panel_road_start.png").string();
    const std::string agc = (std::filesystem::path(::testing::TempDir()) / "panel_road_agc.png").string();
    panel_machine::PanelRun run;
    run.steps = {
        {StepKind::Wait, "", 600},          {StepKind::Snapshot, start},
        {StepKind::Page, "MicInAGC"},       {StepKind::Wait, "", 600},
        {StepKind::Snapshot, agc},        {StepKind::Wait, "", 600},
        {StepKind::Second, ""},             {StepKind::Wait, "", 0},
        {StepKind::Wait, "", 0},            {StepKind::Wait, "", 600},
        {StepKind::Second, "/q"},
    };
    // The steps that move no time after the second start: the first raises
    // the general event (the second start's activation, which refreshes the
    // page itself, is handled by then), the next looks before any tick.
    size_t stepIndex = 0;
    constexpr size_t kRaiseStep = 7, kBeforeTickStep = 8, kAfterTickStep = 9;
    run.report = [&](const PanelStep& step, const std::string& outcome) {
        const std::string line = step.kind == StepKind::Snapshot
                                     ? "snapshot " + std::filesystem::path(step.text).stem().string()
                                     : panel_machine::StepText(step);
        auto* dialog = dynamic_cast<CLumivaneDlg*>(AfxGetMainWnd());
        ASSERT_NE(dialog, nullptr) << line;
        mainWindow = dialog->m_hWnd;
        seen_[line] = outcome;
        if (step.kind == StepKind::Snapshot) {
            // The picture the step wrote is the window's at that point.
            const std::string name = std::filesystem::path(step.text).stem().string().substr(std::string("panel_road_").size());
            EXPECT_EQ(outcome, "written") << line;
            const std::optional<ui::Snapshot> picture = golden::LoadPng(step.text);
            ASSERT_TRUE(picture.has_value()) << line;
            ExpectPictureMatchesGolden(*picture, kGoldens / (name + ".png"));
            seen_[line + " switch"] = AgcSwitch(*dialog);
            // The page's own event refreshes it at once.
            if (step.text == agc) ChangeAgc(u"1", kAgcEvent);
        }
        if (step.kind == StepKind::Second) seen_[line + " switch"] = AgcSwitch(*dialog);
        const size_t index = stepIndex++;
        if (index == kBeforeTickStep || index == kAfterTickStep) {
            const std::string when = index == kBeforeTickStep ? "before the tick" : "after the tick";
            seen_[when + " switch"] = AgcSwitch(*dialog);
            seen_[when + " asked"] = GetMainWindowState().refreshRequested.load() ? "yes" : "no";
        }
        // The general event: a driver notification and a request for the tick.
        if (index == kRaiseStep) {
            ASSERT_EQ(step.kind, StepKind::Wait);
            seen_["raised switch"] = AgcSwitch(*dialog);
            ChangeAgc(u"0", kLookAtPagesEvent);
            // The library's raise returns once its thread has called the
            // panel back, and that call posts the notification before it
            // asks for the tick: so the tick is asked for by now, and the
            // notification waits in the UI thread's queue ahead of the next
            // step, which moves no time.
            ASSERT_TRUE(GetMainWindowState().refreshRequested.load()) << "the library never raised the event";
        }
    };
    EXPECT_EQ(panel_machine::RunPanel(run), 0);

    // The start page is the default render endpoint's; the gain-control page
    // shows the device's state, and the library's event turned it on.
    EXPECT_EQ(seen_["snapshot panel_road_start switch"], "missing");
    EXPECT_EQ(seen_["snapshot panel_road_agc switch"], "off");
    EXPECT_EQ(seen_["second switch"], "on");
    EXPECT_EQ(seen_["raised switch"], "on");
    // The general event alone leaves the switch as it was: its notification
    // has been handled, and the tick it asked for has not come yet.
    EXPECT_EQ(seen_["before the tick switch"], "on");
    EXPECT_EQ(seen_["before the tick asked"], "yes");
    // The next refresh tick looked and showed the device's state.
    EXPECT_EQ(seen_["after the tick asked"], "no");
    EXPECT_EQ(seen_["after the tick switch"], "off");
    EXPECT_EQ(seen_["second /q switch"], "off");
    EXPECT_EQ(seen_["second"], "ended with 0");
    EXPECT_EQ(seen_["second /q"], "ended with 0");

    // The "/q" start closed the panel: its window and the libraries are gone.
    EXPECT_FALSE(IsWindow(mainWindow));
    EXPECT_EQ(GetMainWindowState().window.load(), nullptr);
    EXPECT_EQ(ui::LoadedLibraryCount(), 0u);
    // The application's folder exists and the settings name the last page.
    const std::filesystem::path appData = folder_ / "C" / panel_machine::kAppDataHost;
    EXPECT_TRUE(std::filesystem::is_directory(appData));
    std::ifstream file(appData / "setting.ini", std::ios::binary);
    std::string settings((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::erase(settings, '\0');  // UTF-16; the keys are ASCII
    EXPECT_NE(settings.find("LastAPOName=MicInAGC"), std::string::npos) << settings;
}

// The program registers the handler families' defaults before its first
// device list: a microphone whose echo cancellation cannot be read gets the
// family's default (off) written by the time the panel stands.
TEST_F(PanelRoadTest, TheProgramWritesTheFamiliesDefaultsAtStart) {
    ASSERT_TRUE(installed_);
    // The test's reference keeps the library, its value and the fault it
    // scripts, for the whole run.
    HMODULE library = LoadLibraryW(kConforaPath);
    ASSERT_NE(library, nullptr);
    auto setValue = reinterpret_cast<PFN_ConforaTestSetValue>(GetProcAddress(library, "ConforaTestSetValue"));
    auto getValue = reinterpret_cast<PFN_ConforaTestGetValue>(GetProcAddress(library, "ConforaTestGetValue"));
    auto scriptFault = reinterpret_cast<PFN_ConforaTestScriptPropertyFault>(
        GetProcAddress(library, "ConforaTestScriptPropertyFault"));
    ASSERT_NE(setValue, nullptr);
    ASSERT_NE(getValue, nullptr);
    ASSERT_NE(scriptFault, nullptr);
    constexpr LONG kReadAccess = 1;
    constexpr LONG kUnknownProperty = 7;
    EXPECT_EQ(setValue(kMicrophone, u"Enable_AEC_LFX", u"1"), 0);
    EXPECT_EQ(scriptFault(u"Enable_AEC_LFX", kReadAccess, kUnknownProperty, 0, -1), 0);
    panel_machine::PanelRun run;
    run.steps = {{StepKind::Wait, "", 600}, {StepKind::Exit, ""}};
    std::u16string seen;
    run.report = [&](const PanelStep& step, const std::string&) {
        if (step.kind != StepKind::Wait) return;
        WCHAR text[64]{};
        if (getValue(kMicrophone, u"Enable_AEC_LFX", text, 64) == 0) seen = text;
    };
    EXPECT_EQ(panel_machine::RunPanel(run), 0);
    FreeLibrary(library);
    EXPECT_EQ(seen, u"0");
}

}  // namespace
