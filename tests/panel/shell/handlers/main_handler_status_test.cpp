// The main handler's side panel, status reports, channel rules, refresh
// cycle and window commands.
#include <gtest/gtest.h>

#include "panel/shell/user_settings.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/ui/window_api.h"
#include "tests/panel/shell/handlers/main_window_fixture.h"

namespace shell_test {
namespace {

TEST_F(MainWindowTest, TheFirstRefreshShowsTheStatusBar) {
    app_->driver.asioSupported = 1;
    ASSERT_TRUE(OpenMainWindow());
    EXPECT_EQ(main_->GetSidePanelMode(), CMainHandler::kSidePanelStatus);
    EXPECT_TRUE(main_->FindControl(u"PanelStatus")->IsVisible());
    EXPECT_FALSE(main_->FindControl(u"PanelProfile")->IsVisible());
    EXPECT_TRUE(main_->FindControl(u"BtnASIO")->IsVisible());
    app_->driver.asioSupported = 0;
    main_->RefreshPage();
    EXPECT_FALSE(main_->FindControl(u"BtnASIO")->IsVisible());
}

TEST_F(MainWindowTest, TheSideFlipRunsWhenItInitialisesAndElseThePlainSwitch) {
    const struct {
        const char* name;
        bool initialises;
        bool animate;
        std::vector<std::string> flip;
        int refreshes;  // the strip is refreshed for the flip's picture, then by the plain switch
    } rows[] = {
        {"flip", true, true,
         {"flip.SetPanels", "flip.SetOverlayLayer", "flip.Init", "flip.Run 0", "flip.Release", "flip.Close"}, 1},
        {"no Direct3D", false, true, {"flip.SetPanels", "flip.SetOverlayLayer", "flip.Init", "flip.Release"}, 2},
        {"not animated", true, false, {}, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        flipInitialises_ = row.initialises;
        ASSERT_TRUE(OpenMainWindow());
        log_.clear();
        main_->ShowSidePanel(CMainHandler::kSidePanelProfile, row.animate);
        EXPECT_EQ(LogLines("flip."), row.flip);
        // The strip forgets its profile and is refreshed before it appears.
        std::vector<std::string> expected;
        for (int i = 0; i < row.refreshes; ++i) {
            expected.push_back("PanelProfile.ClearCurrentProfileName");
            expected.push_back("PanelProfile.RefreshPage");
        }
        EXPECT_EQ(LogLines("PanelProfile."), expected);
        EXPECT_TRUE(main_->FindControl(u"PanelProfile")->IsVisible());
        EXPECT_FALSE(main_->FindControl(u"PanelStatus")->IsVisible());
        EXPECT_EQ(main_->GetSidePanelMode(), CMainHandler::kSidePanelProfile);
        // The switch button goes back to the status bar.
        main_->Click(u"PanelSwitchButton");
        EXPECT_TRUE(main_->FindControl(u"PanelStatus")->IsVisible());
        EXPECT_FALSE(main_->FindControl(u"PanelProfile")->IsVisible());
        TearDown();
    }
}

TEST_F(MainWindowTest, ReportsReachTheShownSidePanel) {
    ASSERT_TRUE(OpenMainWindow());
    app_->driver.currentType = u"Speaker";
    const struct {
        const char* name;
        int mode;
        const char16_t* key;
        int flag;
        bool selectionChanges;
        std::vector<std::string> heard;
    } rows[] = {
        {"status bar, flag 0", 1, u"Enable_EQ_GFX", 0, false, {}},
        {"status bar, flag 1", 1, u"Enable_EQ_GFX", 1, false, {"PanelStatus.UpdateStatus Enable_EQ_GFX"}},
        {"status bar, a typed key", 1, u"Speaker.Enable_EQ_GFX", 1, false,
         {"PanelStatus.UpdateStatus Enable_EQ_GFX"}},
        {"status bar, no key", 1, nullptr, 1, false, {"PanelStatus.RefreshPage"}},
        {"profile strip", 2, u"Enable_EQ_GFX", 0, false, {"PanelProfile.OnPropertyChanged Speaker.Enable_EQ_GFX"}},
        {"profile strip, a typed key", 2, u"HeadPhone.Enable_EQ_GFX", 1, false,
         {"PanelProfile.OnPropertyChanged HeadPhone.Enable_EQ_GFX"}},
        {"profile strip, another profile", 2, u"Enable_EQ_GFX", 1, true,
         {"PanelProfile.OnPropertyChanged Speaker.Enable_EQ_GFX", "PanelProfile.UpdateSelection 1"}},
        {"profile strip, no key", 2, nullptr, 1, false, {"PanelProfile.OnPropertyChanged "}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        main_->ShowSidePanel(row.mode, false);
        profile_->selectionChanges = row.selectionChanges;
        log_.clear();
        main_->UpdateStatus(row.key, row.flag);
        std::vector<std::string> heard;
        for (const std::string& line : log_)
            if (line.rfind("Panel", 0) == 0) heard.push_back(line);
        EXPECT_EQ(heard, row.heard);
    }
}

// The surround, the speaker shifter, channel copy and "GFSControl" kept
// consistent, at a refresh and after the channel and format notifications.
TEST_F(MainWindowTest, TheChannelRulesKeepSurroundCopyAndGFSConsistent) {
    ASSERT_TRUE(OpenMainWindow());
    enum Trigger { Refresh, Channels = 128, Format = 256 };
    constexpr LONG kUnreadable = -1;
    const struct {
        const char* name;
        Trigger trigger;
        LONG channels, surround, shifter, copy, gfs;
        std::vector<std::string> writes;
        std::vector<std::string> reports;
    } rows[] = {
        {"refresh, surround on, copy off, GFS off", Refresh, 2, 1, 0, 0, 0, {"Set GFSControl=1"}, {}},
        {"refresh, surround on, copy on, GFS on", Refresh, 2, 1, 0, 1, 1, {"Set GFSControl=0"}, {}},
        {"refresh, surround on, GFS unreadable", Refresh, 2, 1, 0, 0, kUnreadable, {}, {}},
        {"refresh, two channels, surround and shifter off, copy on", Refresh, 2, 0, 0, 1, 1,
         {"Set Enable_Channel_COPY_LFX=0"}, {"Enable_Channel_COPY_LFX"}},
        {"refresh, two channels, shifter on", Refresh, 2, 0, 1, 1, 0, {}, {}},
        {"refresh, six channels, copy on", Refresh, 6, 0, 0, 1, 0, {}, {}},
        {"128, two channels, surround off, copy on", Channels, 2, 0, 0, 1, 1,
         {"Set Enable_Channel_COPY_LFX=0", "Set GFSControl=0"}, {"Enable_Channel_COPY_LFX"}},
        {"128, two channels, shifter on keeps copy", Channels, 2, 0, 1, 1, 0, {}, {}},
        {"128, unreadable switches count as off", Channels, 2, kUnreadable, kUnreadable, 1, 0,
         {"Set Enable_Channel_COPY_LFX=0", "Set GFSControl=0"}, {"Enable_Channel_COPY_LFX"}},
        {"128, surround off, GFS left on", Channels, 6, 0, 0, 0, 1, {"Set GFSControl=0"}, {}},
        {"128, two channels, surround on, copy off, GFS off", Channels, 2, 1, 0, 0, 0, {"Set GFSControl=1"}, {}},
        {"128, two channels, surround on, copy on, GFS on", Channels, 2, 1, 0, 1, 1, {"Set GFSControl=0"}, {}},
        {"128, surround on, GFS unreadable", Channels, 2, 1, 0, 0, kUnreadable, {}, {}},
        {"256, six channels, surround on", Format, 6, 1, 0, 0, 1,
         {"Set Enable_TOVREN_HPSPK_LFX=0", "Set GFSControl=0"}, {"Enable_TOVREN_HPSPK_LFX"}},
        {"256, two channels, surround on, copy off", Format, 2, 1, 0, 0, 0, {"Set GFSControl=1"}, {}},
    };
    auto& driver = app_->driver;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        driver.unreadable.clear();
        const std::pair<const char16_t*, LONG> values[] = {{u"DevChannelNumControl", row.channels},
                                                           {u"Enable_TOVREN_HPSPK_LFX", row.surround},
                                                           {u"Enable_SS_LFX", row.shifter},
                                                           {u"Enable_Channel_COPY_LFX", row.copy},
                                                           {u"GFSControl", row.gfs}};
        for (const auto& [name, value] : values) {
            driver.device[name] = value;
            if (value == kUnreadable) driver.unreadable.insert(name);
        }
        driver.Clear();
        log_.clear();
        if (row.trigger == Refresh) main_->RefreshPage();
        else main_->OnDriverNotify(0, row.trigger, 0);
        EXPECT_EQ(driver.Lines("Set "), row.writes);
        std::vector<std::string> reports;
        for (const std::string& line : LogLines("PanelStatus.UpdateStatus ")) reports.push_back(line.substr(25));
        EXPECT_EQ(reports, row.reports);
    }
}

TEST_F(MainWindowTest, NotificationsRestoreOrStopListeningAndReportOutsideSwitchesOnce) {
    ASSERT_TRUE(OpenMainWindow());
    auto& driver = app_->driver;
    const struct {
        int kind;
        std::vector<std::string> listening;
    } rows[] = {
        {1, {"RestoreListenToDevice"}}, {4, {"RestoreListenToDevice"}},  {64, {"RestoreListenToDevice"}},
        {256, {"RestoreListenToDevice"}}, {512, {"RestoreListenToDevice"}}, {128, {}},
        {1024, {}},             {32888, {"StopAllListenToDevice 0"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        driver.Clear();
        main_->OnDriverNotify(0, row.kind, 0);
        std::vector<std::string> listening;
        for (const std::string& line : driver.Calls())
            if (line.find("Listen") != std::string::npos) listening.push_back(line);
        EXPECT_EQ(listening, row.listening);
    }
    log_.clear();
    main_->OnDriverNotify(0, 0, 0);
    EXPECT_EQ(LogLines("HeadPhoneVolHandler."), (std::vector<std::string>{"HeadPhoneVolHandler.RefreshPage"}));

    // A headset button switched the surround effect: heard at the next
    // notification, once.
    driver.defaultRender[u"EnableVirtualSurroundEffect"] = 1;
    driver.defaultRenderCache[u"EnableVirtualSurroundEffect"] = 0;
    log_.clear();
    main_->OnDriverNotify(0, 1024, 0);
    main_->OnDriverNotify(0, 1024, 0);
    EXPECT_EQ(LogLines("PanelStatus.UpdateStatus"),
              (std::vector<std::string>{"PanelStatus.UpdateStatus EnableVirtualSurroundEffect"}));
}

TEST_F(MainWindowTest, TheRefreshTickRefreshesWhatChangedOutsideThePanel) {
    ASSERT_TRUE(OpenMainWindow());
    auto& driver = app_->driver;
    LoggingHandler* page = nullptr;
    app_->handlers[u"HeadPhoneEQ"] = [&] { return page = new LoggingHandler(u"HeadPhoneEQHandler", log_); };
    main_->ShowPage(u"HeadPhoneEQ", false);
    ASSERT_NE(page, nullptr);

    bool mainModified = true, panelModified = true, pageModified = true;
    std::u16string changed;
    driver.Clear();
    EXPECT_FALSE(main_->CheckModified(mainModified, panelModified, pageModified, changed));
    EXPECT_EQ(driver.Lines("SyncButtons").size(), 1u);

    // The smart volume switched on the default render endpoint.
    driver.supported.insert(u"HeadPhoneSVN");
    driver.defaultRender[u"Enable_SMART_VOLUME_GFX"] = 1;
    driver.defaultRenderCache[u"Enable_SMART_VOLUME_GFX"] = 0;
    page->modified = true;
    EXPECT_TRUE(main_->CheckModified(mainModified, panelModified, pageModified, changed));
    EXPECT_TRUE(mainModified);
    EXPECT_TRUE(pageModified);
    EXPECT_FALSE(panelModified);
    log_.clear();
    main_->ApplyModified(mainModified, panelModified, pageModified, changed);
    EXPECT_EQ(log_, (std::vector<std::string>{"HeadPhoneEQHandler.RefreshPage"}));

    // With the strip shown, the profile handler names the changed property.
    main_->ShowSidePanel(CMainHandler::kSidePanelProfile, false);
    profile_->changedKey = u"HeadPhone.Enable_EQ_GFX";
    page->modified = false;
    EXPECT_TRUE(main_->CheckModified(mainModified, panelModified, pageModified, changed));
    EXPECT_TRUE(panelModified);
    EXPECT_EQ(changed, u"HeadPhone.Enable_EQ_GFX");
    log_.clear();
    main_->ApplyModified(false, panelModified, false, changed);
    EXPECT_EQ(log_, (std::vector<std::string>{"PanelProfile.OnPropertyChanged HeadPhone.Enable_EQ_GFX"}));
}

TEST_F(MainWindowTest, TheWindowButtonsPostTheirCommands) {
    ASSERT_TRUE(OpenMainWindow());
    Pump();
    const HWND window = dialog_->m_hWnd;
    const struct {
        const char16_t* button;
        int systemTray;
        std::vector<WPARAM> commands;
    } rows[] = {
        {u"BtnClose", 1, {CMainHandler::kCommandHideToTray}},
        {u"BtnClose", 0, {CMainHandler::kCommandCloseAll}},
        {u"BtnMinimize", 1, {CMainHandler::kCommandMinimize}},
        {u"Unknown", 1, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Narrow(row.button));
        app_->settings.systemTray = row.systemTray;
        EXPECT_TRUE(main_->Click(row.button));
        EXPECT_EQ(TakeCommands(window), row.commands);
    }
    main_->RestoreMainWindow();
    EXPECT_EQ(TakeCommands(window), (std::vector<WPARAM>{CMainHandler::kCommandRestore}));
    app_->driver.Clear();
    main_->Click(u"BtnASIO");
    EXPECT_EQ(app_->driver.Calls(), (std::vector<std::string>{"AsioPanel"}));
}

TEST_F(MainWindowTest, DeviceChangesReachTheDeviceList) {
    ASSERT_TRUE(OpenMainWindow());
    EXPECT_EQ(LogLines("PanelDeviceList.MarkSelectedDevice").size(), 1u);  // the start page
    main_->ShowPage(u"PanelLEDLight", false);
    EXPECT_EQ(LogLines("PanelDeviceList.CheckLedEntry").size(), 1u);
    log_.clear();
    main_->OnDefaultDeviceChanged();  // nothing changed
    EXPECT_TRUE(LogLines("PanelDeviceList.").empty());
    app_->driver.defaultsChanged = 1;
    main_->OnDefaultDeviceChanged();
    EXPECT_EQ(LogLines("PanelDeviceList."), (std::vector<std::string>{"PanelDeviceList.MarkDefaultDevices 1"}));
    main_->OnMainWindowMovedAway();
    main_->RelabelDeviceList();
    main_->RelabelStatusPanel();
    EXPECT_EQ(LogLines("PanelDeviceList.").back(), "PanelDeviceList.UpdateEntryTexts");
    EXPECT_EQ(LogLines("PanelStatus.Relabel").size(), 1u);
}

}  // namespace
}  // namespace shell_test

namespace shell_test {
namespace {

TEST_F(MainWindowTest, VolumeEventsRefreshOnlyAVolumePage) {
    ASSERT_TRUE(OpenMainWindow());
    LoggingHandler* volume = nullptr;
    app_->handlers[u"HeadPhoneVol"] = [&] { return volume = new LoggingHandler(u"HeadPhoneVolHandler", log_); };
    main_->ShowPage(u"HeadPhoneEQ", false);
    log_.clear();
    EXPECT_FALSE(main_->OnVolumeEvent());
    EXPECT_FALSE(main_->IsMuteOrVolumeModified());
    main_->ShowPage(u"HeadPhoneVol", false);
    ASSERT_NE(volume, nullptr);
    EXPECT_FALSE(main_->IsMuteOrVolumeModified());
    volume->modified = true;
    EXPECT_TRUE(main_->IsMuteOrVolumeModified());
    log_.clear();
    EXPECT_TRUE(main_->OnVolumeEvent());
    EXPECT_EQ(log_, (std::vector<std::string>{"HeadPhoneVolHandler.RefreshPage"}));
}

}  // namespace
}  // namespace shell_test

namespace shell_test {
namespace {

TEST_F(MainWindowTest, RefreshingThePanelsAsksTheShownSidePanelAndRevalidatesThePage) {
    ASSERT_TRUE(OpenMainWindow());
    app_->driver.endpointStates[u"HeadPhone"] = 1;
    log_.clear();
    main_->RefreshPanels(TRUE);
    EXPECT_EQ(log_, (std::vector<std::string>{"PanelDeviceList.RefreshPage", "PanelStatus.RefreshPage",
                                              "HeadPhoneVolHandler.RefreshPage"}));
    main_->ShowSidePanel(CMainHandler::kSidePanelProfile, false);
    for (BOOL flag : {FALSE, TRUE}) {
        SCOPED_TRACE(flag);
        log_.clear();
        main_->RefreshPanels(flag);
        std::vector<std::string> expected = {"PanelDeviceList.RefreshPage", "PanelProfile.ClearCurrentProfileName",
                                             "PanelProfile.RequestAvailabilityCheck",
                                             flag ? "PanelProfile.UpdateSelection 0" : "PanelProfile.UpdateSelection 1"};
        if (flag) expected.push_back("PanelProfile.ResetSelection");
        expected.push_back("HeadPhoneVolHandler.RefreshPage");
        EXPECT_EQ(log_, expected);
    }
    log_.clear();
    main_->RefreshControl(u"Enable_EQ_GFX");
    EXPECT_EQ(log_, (std::vector<std::string>{"HeadPhoneVolHandler.RefreshPage",
                                              "PanelProfile.OnPropertyChanged HeadPhone.Enable_EQ_GFX"}));
}

}  // namespace
}  // namespace shell_test

namespace shell_test {
namespace {

// A skin may name panels whose handlers offer none of the panels'
// operations, or name no handler: the main window skips what they lack.
TEST_F(MainWindowTest, PanelsWithoutTheirOperationsAreSkipped) {
    for (const char16_t* panel : {u"PanelStatus", u"PanelProfile", u"PanelDeviceList"}) app_->handlers.erase(panel);
    ASSERT_TRUE(OpenMainWindow());
    EXPECT_EQ(ShownPage(), "HeadPhoneVol");
    main_->UpdateStatus(u"Enable_EQ_GFX", 1);
    main_->UpdateStatus(nullptr, 1);
    main_->ShowSidePanel(CMainHandler::kSidePanelProfile, true);
    main_->UpdateStatus(u"Enable_EQ_GFX", 1);
    main_->RefreshPanels(TRUE);
    main_->RefreshAll();
    main_->RelabelDeviceList();
    main_->RelabelStatusPanel();
    main_->OnMainWindowMovedAway();
    main_->RestoreFactoryDefaults();
    bool mainModified = false, panelModified = false, pageModified = false;
    std::u16string changed;
    main_->CheckModified(mainModified, panelModified, pageModified, changed);
    EXPECT_FALSE(panelModified);
    main_->ShowPage(u"HeadPhoneEQ", false);
    EXPECT_EQ(ShownPage(), "HeadPhoneEQ");
}

TEST_F(MainWindowTest, TheInformationAndSettingsDialogsRunModallyFromTheirButtons) {
    WriteSkin("Dialog_AppSetting.kvl", "<Window Name=\"Dialog_AppSetting\" Width=\"100\" Height=\"80\"/>");
    ASSERT_TRUE(OpenMainWindow());
    log_.clear();
    // No information document: its dialog closes at once.
    EXPECT_TRUE(main_->Click(u"BtnInfo"));
    EXPECT_TRUE(log_.empty());
    // The settings dialog runs until it is ended; the test ends it from its first refresh.
    app_->handlers[u"Dialog_AppSetting"] = [this] {
        struct Ending final : LoggingHandler {
            using LoggingHandler::LoggingHandler;
            void RefreshPage() override {
                LoggingHandler::RefreshPage();
                window_->PostMessageToOwner(WM_COMMAND, IDOK, 0);
            }
        };
        return new Ending(u"Settings", log_);
    };
    EXPECT_TRUE(main_->Click(u"BtnSetting"));
    EXPECT_EQ(log_, (std::vector<std::string>{"Settings.Created", "Settings.RefreshPage", "Settings.StopSpeakerTest",
                                              "Settings.Release"}));
}

// Before Vista the mixer reports a volume only while it moves: the event
// asks again as long as the slider lags the master volume; from Vista on,
// and once they agree, it does not.
TEST_F(MainWindowTest, BeforeVistaAVolumeEventAsksAgainWhileTheSliderLags) {
    ASSERT_TRUE(OpenMainWindow());
    auto* main = dynamic_cast<TestMainHandler*>(main_);
    ASSERT_NE(main, nullptr);
    auto pending = [&] {
        size_t count = 0;
        MSG msg;
        while (PeekMessageW(&msg, dialog_->m_hWnd, kMsgVolumeChanged, kMsgVolumeChanged, PM_REMOVE)) ++count;
        return count;
    };
    const struct {
        const char* name;
        BOOL vista;
        float master;
        size_t asked;
    } rows[] = {
        {"Vista, lagging", TRUE, 0.42f, 0},
        {"before Vista, lagging", FALSE, 0.42f, 1},
        {"before Vista, in step", FALSE, 0.0f, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        pending();
        app_->vistaOrLater = row.vista;
        main->masterVolume = row.master;
        main_->OnVolumeEvent();
        EXPECT_EQ(pending(), row.asked);
    }
}

}  // namespace
}  // namespace shell_test
