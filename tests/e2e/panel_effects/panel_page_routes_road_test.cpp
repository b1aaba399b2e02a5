// Routes between pages on the whole road: a page's own button that asks the
// main window for another page, the page a start chooses when the page it
// left last is one the headset lacks, and the page a removed endpoint's
// page gives way to; the pages a headset without S/PDIF, HDMI or line in
// does not offer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "panel/shell/main_handler.h"
#include "panel/shell/main_window_messages.h"
#include "tests/e2e/panel_effects/panel_road_rows.h"

namespace {

using panel_effects_road::PanelEffectsTest;
using panel_effects_road::PanelRowsRoadTest;
using panel_effects_road::RoadInput;
using panel_effects_road::RoadRow;
using panel_machine::PanelStep;
using panel_machine::StepKind;

// An eight-channel speaker (3, type 1) with the speaker surround (on, its
// processing on), the channel copy, the matrix up-mixer and the reduced
// headphone virtualiser as its virtual surround.
constexpr const char* kRouteSpeakerEndpoint = R"(endpoint 3 1 0 1
deviceid "usb\vid_f1a0&pid_0220&mi_02\7&2f1c6a0&0&00002"
name "Speakers"
features 192,8,0,0,0,0,0
format 8 16 44100
format 2 16 44100
property DevChannelNumControl int 2
property Enable_Channel_COPY_LFX int 0
property Enable_SwapLfeCn_LFX int 0
property Enable_SwapSrBk_LFX int 0
property Enable_TOVREN_HPSPK_LFX int 1
property TOVREN_HPSPK_USEHP int 0
property TOVREN_HPSPK_ROOMSIZE int 1
property TOVREN_HPSPK_MODE int 0
property TOVREN_HPSPK_SFX int 0
property TOVREN_HPSPK_SPKANGLE int 0
property GFSControl int 1
property Enable_DHDVS_LFX int 0
property Enable_SURRSENS_LFX int 0
property VolumeScalarControl float 0.5 key int
property MuteControl int 0
property IsSupportUlvoSurround71 int 1 readonly
property VirtualSurroundEffectControl int 0 key bytes 12
keyed VirtualSurroundEffectControl 01000000ffffffff00000000 "{D0456018-89C4-4D6E-8134-D45F4A711CC1}"
keyed VirtualSurroundEffectControl 04000000ffffffff00000000 0
keyed VirtualSurroundEffectControl 040000000000000000000000 0
)";

// The default headset (headphone 1, the default render endpoint; microphone
// 2) with the speaker above listed first: no S/PDIF, HDMI or line in.
std::string RouteModel() {
    const std::string headphone = "endpoint 1 7 0 1 default";
    return panel_effects_road::ModelWithLines(panel_machine::DefaultModel(),
                                              {{headphone, std::string(kRouteSpeakerEndpoint) + "\n" + headphone}});
}

CMainHandler* MainHandler() {
    CLumivaneDlg* dialog = PanelEffectsTest::Dialog();
    return dialog != nullptr ? dynamic_cast<CMainHandler*>(dialog->MainHandler()) : nullptr;
}

std::string ShownPageName() {
    CMainHandler* main = MainHandler();
    return main != nullptr ? base::Utf16ToUtf8(main->GetCurrentPageName()) : "no main handler";
}

// A quarter speaker (5, type 12, two channels) with the headphone surround.
constexpr const char* kRouteQuarterEndpoint = R"(endpoint 5 12 0 1
deviceid "usb\vid_f1a0&pid_0220&mi_04\7&2f1c6a0&0&00004"
name "Rear Speakers"
features 32,0,0,0,0,0,0
format 2 16 44100
property DevChannelNumControl int 2
property Enable_Channel_COPY_LFX int 0
property Enable_TOVREN_HPSPK_LFX int 0
property TOVREN_HPSPK_USEHP int 1
property TOVREN_HPSPK_ROOMSIZE int 1
property TOVREN_HPSPK_MODE int 0
property GFSControl int 0
property VolumeScalarControl float 0.5 key int
property MuteControl int 0
)";

// A page's button that opens another page through the main window's
// private message: the page asked for shows, with its controls, once the
// wait after the click has passed.
struct PageRouteRow {
    const char* what;
    // Lines of the model the row changes (old, new).
    std::vector<std::pair<std::string, std::string>> modelLines;
    const char* page;
    const char16_t* button;
    const char* opened;
    const char16_t* openedControl;  // one of the opened page's controls
};

const PageRouteRow kPageRouteRows[] = {
    {"headphone surround", {}, "HeadPhoneUlvoSurroundHeadPhone", u"ChannelsSetting", "HeadPhoneSetting", u"Amplifier"},
    {"headphone virtualiser", {}, "HeadPhoneDolbyHPVS", u"ChannelsSetting", "HeadPhoneSetting", u"Amplifier"},
    {"surround sensation", {}, "HeadPhoneDTSSS", u"ChannelsSetting", "HeadPhoneSetting", u"Amplifier"},
    {"speaker surround", {}, "SpeakerUlvoSurroundSpeakers", u"ChannelsSetting", "SpeakerSetting", u"Channels6"},
    // The up-mixer shows its controls only beyond two channels.
    {"matrix up-mixer",
     {{"property DevChannelNumControl int 2", "property DevChannelNumControl int 6"}},
     "SpeakerDolbyPLIIx",
     u"ChannelsSetting",
     "SpeakerSetting",
     u"Channels6"},
    // The channel copy's button opens the surround page instead.
    {"channel copy", {}, "SpeakerOrbiqa", u"ChannelsSetting", "SpeakerUlvoSurroundSpeakers",
     u"BtnEnableUlvoSurroundSpeakers"},
    {"quarter speaker surround",
     {{"endpoint 1 7 0 1 default", std::string(kRouteQuarterEndpoint) + "\nendpoint 1 7 0 1 default"}},
     "SpeakerQuarterUlvoSurroundHeadPhone",
     u"ChannelsSetting",
     "SpeakerQuarterSetting",
     u"Channels4"},
};

class PageRouteTest : public PanelEffectsTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(PageRouteTest, TheButtonOpensItsPageWithinTheWaitAfterTheClick) {
    ASSERT_TRUE(installed_);
    const PageRouteRow& row = kPageRouteRows[GetParam()];
    ASSERT_TRUE(UseModel(panel_effects_road::ModelWithLines(RouteModel(), row.modelLines)));
    panel_machine::PanelRun run;
    run.steps = {{StepKind::Wait, "", 600}, {StepKind::Page, row.page}, {StepKind::Wait, "", 100},
                 {StepKind::Wait, "", 300}, {StepKind::Exit, ""}};
    std::vector<std::string> shown;
    bool controlShown = false;
    size_t index = 0;
    run.report = [&](const PanelStep&, const std::string&) {
        const size_t at = index++;
        if (at >= 2) shown.push_back(ShownPageName());
        if (at == 2) ClickControl(row.button);
        if (at == 3) controlShown = Control(row.openedControl) != nullptr;
    };
    EXPECT_EQ(panel_machine::RunPanel(run), 0);
    EXPECT_EQ(shown, (std::vector<std::string>{row.page, row.opened, row.opened}));
    EXPECT_TRUE(controlShown) << base::Utf16ToUtf8(row.openedControl);
}

INSTANTIATE_TEST_SUITE_P(PageRoutes, PageRouteTest, ::testing::Range<size_t>(0, std::size(kPageRouteRows)),
                         panel_effects_road::RoadRowNames(kPageRouteRows, &PageRouteRow::what));

// Handled on the UI thread after the script's next step was posted, as an
// input is: asks the main window for the headphone's settings page.
void AskForTheHeadphoneSettingsPage(HWND, UINT, UINT_PTR, DWORD) {
    PanelEffectsTest::Dialog()->PostMessage(kMsgOpenSettingPage, 7, 0);
}

// A wait on virtual time lets the program handle what it posted to itself
// behind the wait's own step before the time passes, as the time would in
// a real run: the page a message asked for shows after a wait of 0.
TEST_F(PanelEffectsTest, AWaitLetsTheProgramHandleWhatItHadPostedFirst) {
    ASSERT_TRUE(installed_);
    panel_machine::PanelRun run;
    run.steps = {{StepKind::Wait, "", 600}, {StepKind::Page, "HeadPhoneEQ"}, {StepKind::Wait, "", 0},
                 {StepKind::Exit, ""}};
    std::string shown;
    size_t index = 0;
    run.report = [&](const PanelStep&, const std::string&) {
        const size_t at = index++;
        if (at == 1) {
            const auto ask = reinterpret_cast<LPARAM>(&AskForTheHeadphoneSettingsPage);
            PostThreadMessageW(GetCurrentThreadId(), WM_TIMER, 0, ask);
        }
        if (at == 2) shown = ShownPageName();
    };
    EXPECT_EQ(panel_machine::RunPanel(run), 0);
    EXPECT_EQ(shown, "HeadPhoneSetting");
}

// Reached from the surround page by its button, the speaker's settings
// page takes the next click: six channels turn the surround off.
const RoadRow kRoutedSettingRow = {
    "six channels on the page the surround opened", {}, "SpeakerUlvoSurroundSpeakers",
    {{RoadInput::Click, u"ChannelsSetting", {}},
     {RoadInput::Click, u"Channels6", {"3,DevChannelNumControl", "3,Enable_TOVREN_HPSPK_LFX", "3,GFSControl"}}},
    {{3, u"DevChannelNumControl", "6"}, {3, u"Enable_TOVREN_HPSPK_LFX", "0"}, {3, u"GFSControl", "0"}},
};

TEST_F(PanelRowsRoadTest, TheSettingPageTheSurroundOpenedTakesTheNextClick) {
    ASSERT_TRUE(installed_);
    RunRoadRow(RouteModel(), kRoutedSettingRow);
}

// The page a start shows when "LastAPOName" names a page: kept when the
// headset offers it, else the default render endpoint's first page (the
// headphone's, though the speaker is listed first).
struct StartPageRow {
    const char* what;
    const char* lastPage;
    const char* extraEndpoint;  // appended to the model, or null
    const char* shown;
};

constexpr const char* kSpdifOutEndpoint = R"(
endpoint 4 4 0 1
deviceid "usb\vid_f1a0&pid_0220&mi_03\7&2f1c6a0&0&00003"
name "Digital Output"
features 0,0,0,0,0,0,0
format 2 16 48000
property VolumeScalarControl float 0.5 key int
property MuteControl int 0
)";

const StartPageRow kStartPageRows[] = {
    {"S/PDIF out missing", "SPDIFOutVol", nullptr, "HeadPhoneVol"},
    {"S/PDIF out present", "SPDIFOutVol", kSpdifOutEndpoint, "SPDIFOutVol"},
    {"line in missing", "LineInVol", nullptr, "HeadPhoneVol"},
    {"HDMI missing", "HDMIVol", nullptr, "HeadPhoneVol"},
    {"speaker page", "SpeakerSetting", nullptr, "SpeakerSetting"},
};

class StartPageTest : public PanelEffectsTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(StartPageTest, TheLastPageShowsOnlyWhenTheHeadsetOffersIt) {
    ASSERT_TRUE(installed_);
    const StartPageRow& row = kStartPageRows[GetParam()];
    ASSERT_TRUE(UseModel(RouteModel() + (row.extraEndpoint != nullptr ? row.extraEndpoint : "")));
    std::ofstream(folder_ / "C" / panel_machine::kAppDataHost / "setting.ini", std::ios::binary)
        << "[Setting]\r\nWelcomeMsg=0\r\nLastAPOName=" << row.lastPage << "\r\n";
    panel_machine::PanelRun run;
    run.steps = {{StepKind::Wait, "", 600}, {StepKind::Exit, ""}};
    std::string shown;
    run.report = [&](const PanelStep& step, const std::string&) {
        if (step.kind == StepKind::Wait) shown = ShownPageName();
    };
    EXPECT_EQ(panel_machine::RunPanel(run), 0);
    EXPECT_EQ(shown, row.shown);
}

INSTANTIATE_TEST_SUITE_P(StartPages, StartPageTest, ::testing::Range<size_t>(0, std::size(kStartPageRows)),
                         panel_effects_road::RoadRowNames(kStartPageRows, &StartPageRow::what));

// The endpoint of each property call, as the call log names it
// ("PropertyControl(<endpoint>,..."), but the library's version, which is
// asked of no device.
std::vector<std::string> PropertyCallEndpoints() {
    std::vector<std::string> endpoints;
    for (const std::string& line : panel_effects_road::LogLines("PropertyControl(")) {
        if (line.find(",GetDirectXVer,") != std::string::npos) continue;
        const size_t open = line.find("PropertyControl(") + std::string("PropertyControl(").size();
        endpoints.push_back(line.substr(open, line.find(',', open) - open));
    }
    return endpoints;
}

// A headset without S/PDIF, HDMI or line in: their pages are not offered,
// and nothing the program does at its start (its defaults above all)
// reaches any endpoint but the headset's own three.
TEST_F(PanelEffectsTest, AHeadsetWithoutSpdifHdmiOrLineInOffersNoneOfTheirPages) {
    ASSERT_TRUE(installed_);
    ASSERT_TRUE(UseModel(RouteModel()));
    panel_machine::PanelRun run;
    run.steps = {{StepKind::Wait, "", 600}, {StepKind::Exit, ""}};
    std::vector<std::string> offered, endpoints;
    run.report = [&](const PanelStep& step, const std::string&) {
        if (step.kind != StepKind::Wait) return;
        IDriverInstance* driver = CBaseHandler::GetAppDriverInstance();
        ASSERT_NE(driver, nullptr);
        for (const char16_t* page : {u"HeadPhoneVol", u"SpeakerVol", u"MicInVol", u"SPDIFOutVol", u"SPDIFOutVirtual",
                                     u"HDMIVol", u"LineInVol", u"LineInSetting"})
            if (driver->IsFeatureSupported(page) != 0) offered.push_back(base::Utf16ToUtf8(page));
        endpoints = PropertyCallEndpoints();
    };
    EXPECT_EQ(panel_machine::RunPanel(run), 0);
    EXPECT_EQ(offered, (std::vector<std::string>{"HeadPhoneVol", "SpeakerVol", "MicInVol"}));
    ASSERT_FALSE(endpoints.empty());
    for (const std::string& endpoint : endpoints)
        EXPECT_TRUE(endpoint == "1" || endpoint == "2" || endpoint == "3") << endpoint;
}

// The microphone unplugged while its volume page shows: the main window
// moves to the default render endpoint's page; plugged in again, nothing
// moves back by itself. The program ends leaving no window, library,
// thread or timer handle behind.
TEST_F(PanelEffectsTest, UnpluggingTheMicrophoneUnderItsPageShowsTheHeadphonesPage) {
    ASSERT_TRUE(installed_);
    ASSERT_TRUE(UseModel(RouteModel()));
    auto setState = panel_effects_road::Hook<PFN_ConforaTestSetState>;
    const size_t librariesBefore = ui::LoadedLibraryCount();
    const size_t handlesBefore = machine_.Handles().Count();
    HWND mainWindow = nullptr;
    panel_machine::PanelRun run;
    run.steps = {{StepKind::Wait, "", 600}, {StepKind::Page, "MicInVol"}, {StepKind::Wait, "", 100},
                 {StepKind::Wait, "", 300}, {StepKind::Wait, "", 300}, {StepKind::Exit, ""}};
    std::vector<std::string> shown;
    size_t index = 0;
    run.report = [&](const PanelStep&, const std::string&) {
        const size_t at = index++;
        mainWindow = Dialog()->m_hWnd;
        if (at < 2) return;
        shown.push_back(ShownPageName());
        if (at == 2) setState("ConforaTestSetState")(2, 8);
        if (at == 3) setState("ConforaTestSetState")(2, 1);
    };
    EXPECT_EQ(panel_machine::RunPanel(run), 0);
    EXPECT_EQ(shown, (std::vector<std::string>{"MicInVol", "HeadPhoneVol", "HeadPhoneVol", "HeadPhoneVol"}));
    EXPECT_FALSE(IsWindow(mainWindow));
    EXPECT_EQ(ui::LoadedLibraryCount(), librariesBefore);
    EXPECT_EQ(machine_.Handles().Count(), handlesBefore);
}

}  // namespace
