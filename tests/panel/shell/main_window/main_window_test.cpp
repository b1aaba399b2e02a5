// The main window on a recording driver instance and a recording main
// handler: start-up, the refresh tick, device events from a library thread,
// flags and activation, arrival and removal, child dialogs, private
// messages with pointers, and the exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "panel/shell/dialog_templates.h"
#include "panel/shell/main_window_messages.h"
#include "panel/shell/main_window_state.h"
#include "panel/skin/skin_text_box.h"
#include "platform/ui/app_bar_api.h"
#include "platform/ui/device_notification_api.h"
#include "platform/ui/icon_api.h"
#include "platform/ui/input_driver.h"
#include "platform/ui/layered_snapshot.h"
#include "platform/ui/mixer_api.h"
#include "platform/ui/notify_icon_api.h"
#include "platform/ui/sync_api.h"
#include "platform/ui/version_api.h"
#include "tests/panel/shell/main_window/main_window_fixture.h"
#include "tests/panel/skin/support/test_controls.h"

namespace main_window_testing {
namespace {

using namespace std::chrono_literals;

constexpr GUID kAudioClass = base::GuidFromText("{6994AD04-93EF-11D0-A3CC-00A0C9223196}");

std::vector<std::string> Without(std::vector<std::string> log, const std::string& prefix) {
    std::erase_if(log, [&](const std::string& entry) { return entry.starts_with(prefix); });
    return log;
}

// The commands waiting in the window's queue, in order (taken).
std::vector<WPARAM> TakeCommands(HWND window) {
    std::vector<WPARAM> commands;
    MSG msg;
    while (PeekMessageW(&msg, window, WM_COMMAND, WM_COMMAND, PM_REMOVE)) commands.push_back(LOWORD(msg.wParam));
    return commands;
}

TEST_F(MainWindowTest, StartUpRegistersTheCallbacksLoadsTheWindowAndStartsTheTickAndTheTray) {
    CLumivaneDlg& dialog = StartPanel();
    Pump();
    EXPECT_EQ(driver_.Calls(),
              (std::vector<std::string>{"RegisterNotifyCallback", "RefreshEndpoints", "StartHidDevice",
                                        "InitEndpointFeatureDefaults", "RestoreListenToDevice"}));
    ASSERT_NE(windows_.main, nullptr);
    EXPECT_EQ(dialog.MainHandler(), static_cast<IMainDialogHandler*>(windows_.main));
    EXPECT_EQ(Main().Count("RefreshPage"), 1u);
    EXPECT_TRUE(dialog.IsWindowVisible());
    EXPECT_EQ(dialog.GetName(), u"MainWindow");
    ASSERT_NE(dialog.Tray(), nullptr);
    auto icon = ui::MachineNotificationArea(root_.Machine()).FindIcon(dialog.Tray()->m_hWnd, kTrayIconId);
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->tip, u"Orvanta Panel");  // no tray text: the title
    const auto bars = ui::MachineTaskbar(root_.Machine()).AppBars();
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].callbackMessage, kMsgAppBar);
    EXPECT_EQ(GetMainWindow(), static_cast<IMainWindow*>(&dialog));
    // The welcome dialog is asked for once, on the first visible start.
    EXPECT_FALSE(dialog.WelcomePending());
}

TEST_F(MainWindowTest, AMissingMainWindowDocumentClosesTheWindowAtOnce) {
    root_.WriteFile("Program Files/Orvanta RGB 7.1/Skin/Lumivane/MainWindow.kvl", "<Window Name=\"MainWindow\">");
    CLumivaneDlg& dialog = StartPanel();
    Pump();
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    EXPECT_TRUE(GetMainWindowState().exiting.load());
    EXPECT_EQ(GetMainWindow(), nullptr);
}

TEST_F(MainWindowTest, ABurstOfVolumeEventsBecomesOneVolumeMessageOnTheUiThread) {
    StartPanel();
    Pump();
    Main().ClearLog();
    ConforaEventCallback callback = driver_.eventCallback;
    ASSERT_NE(callback, nullptr);
    OnLibraryThread([&] {
        for (int i = 0; i < 50; ++i) callback(nullptr, 1, i % 3, 0);
    });
    Pump();
    EXPECT_EQ(Main().Log(), std::vector<std::string>{"OnVolumeEvent"});
    EXPECT_EQ(Main().Threads(), std::vector<DWORD>{GetCurrentThreadId()});
}

TEST_F(MainWindowTest, TheTickChecksOnlyWhenAnEventAskedForARefresh) {
    StartPanel();
    Pump();
    Main().ClearLog();
    Advance(1000ms);
    EXPECT_EQ(Main().Count("CheckModified"), 0u);

    Main().modified = true;
    ConforaEventCallback callback = driver_.eventCallback;
    OnLibraryThread([&] { callback(nullptr, 1, 12, 0); });
    EXPECT_TRUE(GetMainWindowState().refreshRequested.load());
    Advance(500ms);
    EXPECT_EQ(Main().Log(), (std::vector<std::string>{"OnDriverNotify 0 128 0", "CheckModified",
                                                      "ApplyModified 001 AGCControl"}));
    Advance(1000ms);
    EXPECT_EQ(Main().Count("CheckModified"), 1u);
}

TEST_F(MainWindowTest, DeviceEventsBecomeHandlerCallsOnTheUiThread) {
    StartPanel();
    Pump();
    struct Row {
        LONG type;
        LONG kind;
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {5, 0, {"RefreshPageIfNamed Boost"}},
        {14, 0, {"RefreshPageIfNamed AGC"}},
        {8, 0, {"OnTestSoundEvent 0 0 0"}},
        {3, 0, {"OnDriverNotify 0 0 0"}},
        {3, 64, {"OnDefaultDeviceChanged"}},
        {3, 256, {"OnDriverNotify 0 256 0"}},
        {3, 512, {"OnDriverNotify 0 512 0"}},
        {3, 1024, {"OnDriverNotify 0 1024 0"}},
        {3, 3, {}},
    };
    ConforaEventCallback callback = driver_.eventCallback;
    for (const Row& row : rows) {
        Main().ClearLog();
        OnLibraryThread([&] { callback(nullptr, 1, row.type, row.kind); });
        EXPECT_TRUE(Main().Log().empty()) << row.type << " " << row.kind;  // nothing on the library thread
        Pump();
        EXPECT_EQ(Main().Log(), row.calls) << row.type << " " << row.kind;
        for (DWORD thread : Main().Threads()) EXPECT_EQ(thread, GetCurrentThreadId());
    }
}

TEST_F(MainWindowTest, FlagsApplyInTheirOrderNoDeviceHiddenDeleteDefaultsQuit) {
    CLumivaneDlg& dialog = StartPanel();
    Pump();
    root_.WriteFile(std::string(app_testing::kAppDataHost) + "old.log", "x");
    Main().ClearLog();
    dialog.ApplyCommandLineFlags(kFlagNoDevice | kFlagHidden | kFlagDeleteAppData | kFlagFactoryDefaults | kFlagQuit);
    EXPECT_EQ(TakeCommands(dialog.m_hWnd), (std::vector<WPARAM>{kCmdHideToTray, kCmdHideToTray, kCmdCloseAll}));
    EXPECT_FALSE(AppDataHas("old.log"));
    EXPECT_EQ(Main().Log(), std::vector<std::string>{"RestoreFactoryDefaults"});
    EXPECT_TRUE(ui::MachineNotificationArea(root_.Machine()).Icons().empty());
    EXPECT_TRUE(dialog.HidePending());
}

TEST_F(MainWindowTest, StartingHiddenGoesToTheTrayOrMinimisesAndARestoreBeforeTheHideIsIgnored) {
    struct Row {
        const char* name;
        const char* settings;
        bool trayIcon;
        bool visible;
        bool iconic;
        // Only a hide to the tray is pending: then a restore before it is ignored.
        bool firstRestoreActs;
    };
    const Row rows[] = {
        {"with the tray", "SystemTray=1\r\n", true, false, false, false},
        {"without the tray", "SystemTray=0\r\n", false, true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Main().ClearLog();
        WriteSettings(row.settings);
        CLumivaneDlg& dialog = StartPanel(u"/h");
        // Not refreshed while it starts hidden.
        EXPECT_EQ(Main().Count("RefreshPage"), 0u);
        EXPECT_EQ(dialog.HidePending(), !row.firstRestoreActs);
        dialog.SendMessage(WM_COMMAND, kCmdRestore, 0);
        EXPECT_EQ(Main().Count("RefreshPanels"), row.firstRestoreActs ? 1u : 0u);
        Pump();
        EXPECT_EQ(dialog.IsWindowVisible() != FALSE, row.visible);
        EXPECT_EQ(dialog.IsIconic() != FALSE, row.iconic);
        EXPECT_EQ(ui::MachineNotificationArea(root_.Machine()).Icons().size(), row.trayIcon ? 1u : 0u);
        EXPECT_FALSE(dialog.HidePending());
        // The restore now shows it; the welcome that waited comes with the
        // first restore that acted.
        Main().ClearLog();
        dialog.SendMessage(WM_COMMAND, kCmdRestore, 0);
        EXPECT_EQ(Main().Log(), std::vector<std::string>{"RefreshPanels 0"});
        EXPECT_TRUE(dialog.IsWindowVisible());
        EXPECT_FALSE(dialog.IsIconic());
        EXPECT_EQ(TakeCommands(dialog.m_hWnd),
                  row.firstRestoreActs ? std::vector<WPARAM>{} : std::vector<WPARAM>{kCmdWelcome});
        dialog_.reset();
        app_->ExitInstance();
        app_.reset();
        windows_.main = nullptr;
        GetMainWindowState().exiting.store(false);
    }
}

TEST_F(MainWindowTest, OnlyWhatASecondInstanceSendsActsEverythingElseBringsTheWindowForward) {
    CLumivaneDlg& dialog = StartPanel();
    Pump();
    const UINT activation = app_->ActivationMessage();
    ASSERT_NE(activation, 0u);
    struct Row {
        const char* name;
        WPARAM flags;
        LPARAM second;
        std::vector<std::string> calls;
        std::vector<WPARAM> commands;
    };
    const Row rows[] = {
        {"factory defaults", 16, 0, {"RestoreFactoryDefaults"}, {}},
        {"quit", 8, 0, {}, {kCmdCloseAll}},
        {"quit and factory defaults: 24", 24, 0, {"RefreshPanels 0"}, {}},
        {"with /d and /i: 17", 17, 0, {"RefreshPanels 0"}, {}},
        {"hidden bit set", 2, 0, {"RefreshPanels 0"}, {}},
        {"none", 0, 0, {"RefreshPanels 0"}, {}},
        {"a second parameter", 16, 1, {"RefreshPanels 0"}, {}},
        {"a pointer-sized value", static_cast<WPARAM>(0x7FFF12345678), 0, {"RefreshPanels 0"}, {}},
    };
    for (const Row& row : rows) {
        Main().ClearLog();
        dialog.SendMessage(activation, row.flags, row.second);
        EXPECT_EQ(Main().Log(), row.calls) << row.name;
        EXPECT_EQ(TakeCommands(dialog.m_hWnd), row.commands) << row.name;
    }
    EXPECT_EQ(app_->CommandLineFlags(), 8);
}

TEST_F(MainWindowTest, ABringForwardWithoutAnActiveEndpointShowsTheDeviceMessage) {
    CLumivaneDlg& dialog = StartPanel();
    Pump();
    const UINT activation = app_->ActivationMessage();
    driver_.active = 0;
    dialog.SendMessage(activation, 0, 0);
    driver_.jackEmpty = 1;
    dialog.SendMessage(activation, 0, 0);
    EXPECT_EQ(windows_.boxes, (std::vector<std::u16string>{u"No headset", u"Plug the headset in"}));
    EXPECT_EQ(Main().Count("RefreshPanels"), 0u);
}

TEST_F(MainWindowTest, ArrivalWaitsOnTheMachineClockAndRedoesTheDefaultAfterATerminalTypeChange) {
    CLumivaneDlg& dialog = StartPanel();
    Pump();
    ChildDialog child(dialog, u"Dialog_Info");
    driver_.endpoints = 0;
    driver_.mainType = u"Speaker";
    app_->terminalTypeChanged = 1;
    driver_.Clear();
    Main().ClearLog();
    const LONGLONG before = Clock().Now();
    dialog.PostMessage(kMsgEndpointArrived);
    dialog.PostMessage(kMsgEndpointArrived);
    Pump();
    EXPECT_EQ(Clock().Now() - before, 2 * 500 * kernel::kTicksPerMillisecond);
    const std::vector<std::string> arrival = {"StopAllListenToDevice 0",
                                              "RefreshEndpoints",
                                              "InitEndpointFeatureDefaults",
                                              "GetMainProperty DefaultDeviceControl 1 1",
                                              "SetMainProperty DefaultDeviceControl 0 0 1",
                                              "RestoreListenToDevice",
                                              "StartHidDevice"};
    std::vector<std::string> expected = arrival;
    expected.insert(expected.end(), arrival.begin(), arrival.end());
    // The second arrival finds the flag cleared.
    expected.erase(expected.begin() + 10, expected.begin() + 12);
    EXPECT_EQ(driver_.Calls(), expected);
    EXPECT_EQ(Main().Log(), (std::vector<std::string>{"ShowPage SpeakerVol 0", "RefreshPanels 1", "ReloadStartPage",
                                                      "RefreshPanels 1", "ReloadStartPage"}));
    EXPECT_EQ(app_->terminalTypeChanged, 0);
    EXPECT_TRUE(child.Closed());
}

TEST_F(MainWindowTest, ArrivalWithoutAUsableEndpointStopsAfterTheListeners) {
    CLumivaneDlg& dialog = StartPanel();
    Pump();
    driver_.usable = 0;
    driver_.Clear();
    Main().ClearLog();
    dialog.SendMessage(kMsgEndpointArrived);
    EXPECT_EQ(driver_.Calls(), (std::vector<std::string>{"StopAllListenToDevice 0", "StartHidDevice"}));
    EXPECT_TRUE(Main().Log().empty());
}

TEST_F(MainWindowTest, RemovalShowsTheNowCurrentPageOrHidesTheWindowWhenNothingIsLeft) {
    CLumivaneDlg& dialog = StartPanel();
    Pump();
    // The headphone goes; the microphone stays current.
    driver_.usable = 1;
    driver_.usableAfterRefresh = 1;
    driver_.endpointsAfterRefresh = 1;
    driver_.currentTypeAfterRefresh = u"MicIn";
    driver_.endpointStates[u"HeadPhone"] = 8;
    driver_.Clear();
    Main().ClearLog();
    dialog.SendMessage(kMsgEndpointRemoved, 0);
    EXPECT_EQ(driver_.Calls(), (std::vector<std::string>{"RefreshEndpoints", "CloseHidDevice"}));
    EXPECT_EQ(Main().Log(), (std::vector<std::string>{"ShowPage MicInVol 0", "RefreshPanels 1"}));

    // An ASIO window of the panel's is closed with the last endpoint.
    CWnd asio, foreignAsio;
    asio.CreateEx(0, AfxRegisterWndClass(0), u"Orvanta ASIO Control Panel", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                  dialog.m_hWnd, nullptr);
    foreignAsio.CreateEx(0, AfxRegisterWndClass(0), u"Another ASIO panel", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                         nullptr, nullptr);
    driver_.usable = 0;
    driver_.usableAfterRefresh = 0;
    driver_.endpointsAfterRefresh = 0;
    driver_.Clear();
    Main().ClearLog();
    dialog.SendMessage(kMsgEndpointRemoved, 0);
    Pump();
    EXPECT_EQ(driver_.Calls(),
              (std::vector<std::string>{"StopAllListenToDevice 1", "RefreshEndpoints", "CloseHidDevice"}));
    EXPECT_TRUE(Main().Log().empty());
    EXPECT_FALSE(dialog.IsWindowVisible());
    EXPECT_TRUE(ui::MachineNotificationArea(root_.Machine()).Icons().empty());
    EXPECT_EQ(asio.m_hWnd, nullptr);
    EXPECT_NE(foreignAsio.m_hWnd, nullptr);
    foreignAsio.DestroyWindow();

    // A device comes back: the icon returns.
    driver_.usable = 2;
    driver_.endpoints = 0;
    dialog.SendMessage(kMsgEndpointArrived);
    EXPECT_EQ(ui::MachineNotificationArea(root_.Machine()).Icons().size(), 1u);
}

TEST_F(MainWindowTest, TheSystemsDeviceBroadcastsOfTheAudioClassPostArrivalAndRemoval) {
    CLumivaneDlg& dialog = StartPanel();
    Pump();
    DEV_BROADCAST_DEVICEINTERFACE_W broadcast{};
    broadcast.dbcc_size = sizeof(broadcast);
    broadcast.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    broadcast.dbcc_classguid = kAudioClass;
    DEV_BROADCAST_DEVICEINTERFACE_W other = broadcast;
    other.dbcc_classguid = base::GuidFromText("{4D36E96C-E325-11CE-BFC1-08002BE10318}");
    DEV_BROADCAST_HDR volume{sizeof(DEV_BROADCAST_HDR), 2, 0};
    const auto lParam = [](auto& record) { return reinterpret_cast<LPARAM>(&record); };
    dialog.SendMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, lParam(other));
    dialog.SendMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, lParam(volume));
    dialog.SendMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
    EXPECT_EQ(Pending(kMsgEndpointArrived), 0u);
    dialog.SendMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, lParam(broadcast));
    dialog.SendMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, lParam(broadcast));
    dialog.SendMessage(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, lParam(broadcast));
    EXPECT_EQ(Pending(kMsgEndpointArrived), 1u);
    EXPECT_EQ(Pending(kMsgEndpointRemoved), 1u);
}

TEST_F(MainWindowTest, TheSystemCloseCommandClosesTheNewestChildFirstAndKeepsTheMainWindow) {
    CLumivaneDlg& dialog = StartPanel();
    Pump();
    ChildDialog older(dialog, u"DialogInfo");
    ChildDialog newer(dialog, u"Dialog_AppSetting");
    dialog.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(newer.Closed());
    EXPECT_FALSE(older.Closed());
    EXPECT_TRUE(dialog.IsWindowVisible());
    EXPECT_TRUE(dialog.FindChildDialog(u"DialogInfo"));
}

TEST_F(MainWindowTest, WindowCommandsHideMinimiseAndCloseWithTheChildDialogs) {
    CLumivaneDlg& dialog = StartPanel();
    Pump();
    {
        // No minimising while a child dialog is open.
        ChildDialog child(dialog, u"DialogInfo");
        dialog.SendMessage(WM_COMMAND, kCmdMinimize, 0);
        EXPECT_FALSE(dialog.IsIconic());
        EXPECT_FALSE(child.Closed());
        // Hiding to the tray closes it.
        dialog.SendMessage(WM_COMMAND, kCmdHideToTray, 0);
        EXPECT_TRUE(child.Closed());
        EXPECT_FALSE(dialog.IsWindowVisible());
        EXPECT_FALSE(dialog.FindChildDialog(u"DialogInfo"));
    }
    dialog.SendMessage(WM_COMMAND, kCmdRestore, 0);
    dialog.SendMessage(WM_COMMAND, kCmdMinimize, 0);
    EXPECT_TRUE(dialog.IsIconic());
    // Minimised, it shows and drags the program's icon.
    EXPECT_EQ(dialog.SendMessage(WM_QUERYDRAGICON), reinterpret_cast<LRESULT>(LoadIconW(nullptr, MAKEINTRESOURCEW(kProgramIcon))));
    ::InvalidateRect(dialog.m_hWnd, nullptr, TRUE);
    ::UpdateWindow(dialog.m_hWnd);
    EXPECT_FALSE(GetUpdateRect(dialog.m_hWnd, nullptr, FALSE)) << "the minimised window's paint ends";
    // Escape with the tray on hides; closing everything exits.
    dialog.SendMessage(WM_COMMAND, kCmdRestore, 0);
    dialog.SendMessage(WM_COMMAND, IDCANCEL, 0);
    EXPECT_FALSE(dialog.IsWindowVisible());
    EXPECT_FALSE(GetMainWindowState().exiting.load());
    ChildDialog last(dialog, u"Dialog_AppSetting");
    dialog.SendMessage(WM_COMMAND, kCmdCloseAll, 0);
    EXPECT_TRUE(last.Closed());
    Pump();
    EXPECT_TRUE(GetMainWindowState().exiting.load());
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

// The tray setting changed while the program runs: the icon follows it, and
// a main window hidden to the tray comes back when the icon goes.
TEST_F(MainWindowTest, TheTraySettingShowsOrTakesTheIconAndBringsAHiddenWindowBack) {
    CLumivaneDlg& dialog = StartPanel();
    Pump();
    CUserSettings& settings = *app_->Settings();
    ui::NotificationArea& area = ui::MachineNotificationArea(root_.Machine());
    ASSERT_NE(dialog.Tray(), nullptr);
    const HWND trayWindow = dialog.Tray()->m_hWnd;
    dialog.SendMessage(WM_COMMAND, kCmdHideToTray, 0);
    ASSERT_FALSE(dialog.IsWindowVisible());
    settings.SetSystemTray(0);
    EXPECT_EQ(settings.systemTray, 0);
    EXPECT_FALSE(area.FindIcon(trayWindow, kTrayIconId).has_value());
    EXPECT_TRUE(dialog.IsWindowVisible());
    // Unchanged: nothing happens.
    const size_t calls = area.Calls().size();
    settings.SetSystemTray(0);
    EXPECT_EQ(area.Calls().size(), calls);
    settings.SetSystemTray(1);
    EXPECT_TRUE(area.FindIcon(trayWindow, kTrayIconId).has_value());
    EXPECT_TRUE(dialog.IsWindowVisible());
    // Closing now hides to the tray again.
    dialog.SendMessage(WM_COMMAND, IDCANCEL, 0);
    EXPECT_FALSE(dialog.IsWindowVisible());
    EXPECT_FALSE(GetMainWindowState().exiting.load());
}

TEST_F(MainWindowTest, EscapeWithoutTheTrayExits) {
    WriteSettings("SystemTray=0\r\n");
    CLumivaneDlg& dialog = StartPanel();
    Pump();
    EXPECT_EQ(dialog.Tray(), nullptr);
    dialog.SendMessage(WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(GetMainWindowState().exiting.load());
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

// The Escape key itself, pressed while the main window has the keyboard:
// the dialog manager leaves it to the skinned window, which wants every
// key, so the window makes it its cancel command: hidden to the tray with
// the tray on, the program's end with it off.
struct EscapeRow {
    const char* name;
    const char* settings;
    int key;
    bool hidden;
    bool exiting;
};

class MainWindowEscapeTest : public MainWindowTest, public ::testing::WithParamInterface<EscapeRow> {};

TEST_P(MainWindowEscapeTest, EscapePressedInTheWindowIsItsCancel) {
    WriteSettings(GetParam().settings);
    CLumivaneDlg& dialog = StartPanel();
    Pump();
    ASSERT_TRUE(dialog.IsWindowVisible());
    ::SetFocus(dialog.m_hWnd);
    ui::InputDriver(root_.Machine()).PressKey(GetParam().key);
    Pump();
    EXPECT_EQ(GetMainWindowState().exiting.load(), GetParam().exiting);
    EXPECT_EQ(dialog.m_hWnd == nullptr || !dialog.IsWindowVisible(), GetParam().hidden);
    EXPECT_EQ(dialog.m_hWnd == nullptr, GetParam().exiting);
}

INSTANTIATE_TEST_SUITE_P(TrayOnAndOff, MainWindowEscapeTest,
                         ::testing::Values(EscapeRow{"TrayOnHides", "SystemTray=1\r\n", VK_ESCAPE, true, false},
                                           EscapeRow{"TrayOffExits", "SystemTray=0\r\n", VK_ESCAPE, true, true},
                                           // Another key leaves the window as it is.
                                           EscapeRow{"OtherKeyStays", "SystemTray=1\r\n", VK_SPACE, false, false}),
                         [](const auto& row) { return std::string(row.param.name); });

// Escape pressed in a markup dialog open over the main window is that
// dialog's cancel: it closes, and the main window stays.
TEST_F(MainWindowTest, EscapePressedInAChildDialogIsItsCancel) {
    WriteSettings("SystemTray=1\r\n");
    CLumivaneDlg& dialog = StartPanel();
    Pump();
    ChildDialog info(dialog, u"DialogInfo");
    Pump();
    ::SetFocus(info.Dialog().m_hWnd);
    ui::InputDriver(root_.Machine()).PressKey(VK_ESCAPE);
    Pump();
    EXPECT_TRUE(info.Closed());
    EXPECT_TRUE(dialog.IsWindowVisible());
    EXPECT_FALSE(GetMainWindowState().exiting.load());
}

// With a text box of the dialog focused, the box sees Escape first, as an
// edit control in a dialog does: an editable box leaves it, and it is the
// dialog's cancel; a read-only box takes every key, and the dialog stays.
struct TextBoxEscapeRow {
    const char* name;
    int readOnly;
    bool closes;
};
void PrintTo(const TextBoxEscapeRow& row, std::ostream* out) { *out << row.name; }

class TextBoxEscapeTest : public MainWindowTest, public ::testing::WithParamInterface<TextBoxEscapeRow> {};

TEST_P(TextBoxEscapeTest, TheFocusedTextBoxSeesEscapeFirst) {
    WriteSettings("SystemTray=1\r\n");
    CLumivaneDlg& dialog = StartPanel();
    Pump();
    ChildDialog info(dialog, u"DialogInfo");
    auto* box = skin_test::MakeControl(&info.Dialog(), RECT{10, 10, 110, 30}, u"name", new CxSkinTextBox);
    box->SetReadOnly(GetParam().readOnly);
    Pump();
    ::SetFocus(info.Dialog().m_hWnd);
    box->SetFocus();
    ASSERT_EQ(info.Dialog().GetFocusChild(), box);
    ui::InputDriver(root_.Machine()).PressKey(VK_ESCAPE);
    Pump();
    EXPECT_EQ(info.Closed(), GetParam().closes);
    EXPECT_TRUE(dialog.IsWindowVisible());
}

INSTANTIATE_TEST_SUITE_P(Boxes, TextBoxEscapeTest,
                         ::testing::Values(TextBoxEscapeRow{"EditableLeavesItToTheCancel", 0, true},
                                           TextBoxEscapeRow{"ReadOnlyTakesIt", 1, false}),
                         [](const auto& row) { return std::string(row.param.name); });

// The welcome command closes the open dialogs and runs the welcome document
// as a markup dialog of its own, listed while it runs; while one is open a
// second command does nothing.
TEST_F(MainWindowTest, TheWelcomeCommandRunsItsDocumentAsAListedDialog) {
    WriteSkin("Dialog_WelcomeMsg.kvl", "<Window Name=\"Dialog_WelcomeMsg\" Width=\"200\" Height=\"100\"/>");
    CLumivaneDlg& dialog = StartPanel();
    Pump();
    {
        ChildDialog info(dialog, u"DialogInfo");
        dialog.SendMessage(WM_COMMAND, kCmdWelcome, 0);
        EXPECT_TRUE(info.Closed());
    }
    EXPECT_EQ(windows_.welcomeListed, 1);
    EXPECT_FALSE(dialog.FindChildDialog(u"Dialog_WelcomeMsg"));

    windows_.welcomeListed = -1;
    ChildDialog open(dialog, u"Dialog_WelcomeMsg");
    dialog.SendMessage(WM_COMMAND, kCmdWelcome, 0);
    EXPECT_EQ(windows_.welcomeListed, -1);
    EXPECT_FALSE(open.Closed());
}

TEST_F(MainWindowTest, TheSettingsCommandClosesOtherDialogsFirstAndRunsOnTheRepost) {
    CLumivaneDlg& dialog = StartPanel();
    Pump();
    Main().ClearLog();
    {
        ChildDialog settings(dialog, u"Dialog_AppSetting");
        dialog.SendMessage(WM_COMMAND, kCmdAppSetting, 0);
        EXPECT_FALSE(settings.Closed());
        EXPECT_TRUE(Main().Log().empty());
    }
    ChildDialog welcome(dialog, u"Dialog_WelcomeMsg");
    dialog.SendMessage(WM_COMMAND, kCmdAppSetting, 0);
    EXPECT_TRUE(welcome.Closed());
    EXPECT_TRUE(Main().Log().empty());
    Pump();
    EXPECT_EQ(Main().Log(), std::vector<std::string>{"OpenAppSettingDialog"});
}

TEST_F(MainWindowTest, ADisplayChangeDuringAFullScreenApplicationWaitsUntilItEnds) {
    CLumivaneDlg& dialog = StartPanel();
    Pump();
    ui::Taskbar& taskbar = ui::MachineTaskbar(root_.Machine());
    taskbar.SetFullScreenApp(true);
    Pump();
    dialog.SendMessage(WM_DISPLAYCHANGE, 32, 0);
    EXPECT_EQ(Pending(kMsgDisplayChanged), 0u);
    taskbar.SetFullScreenApp(false);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, dialog.m_hWnd, kMsgAppBar, kMsgAppBar, PM_REMOVE));
    DispatchMessageW(&msg);
    EXPECT_EQ(Pending(kMsgDisplayChanged), 1u);
    Pump();
    dialog.SendMessage(WM_DISPLAYCHANGE, 32, 0);
    EXPECT_EQ(Pending(kMsgDisplayChanged), 1u);
    Pump();
    EXPECT_TRUE(dialog.IsWindowVisible());
}

TEST_F(MainWindowTest, PointerMessagesActOnlyOnObjectsLiveInTheWindow) {
    CLumivaneDlg& dialog = StartPanel();
    Pump();
    ChildDialog child(dialog, u"DialogInfo");
    auto* deleted = new skin_test::RecordingHandler(u"Gone");
    const WPARAM deletedPointer = reinterpret_cast<WPARAM>(deleted);
    delete deleted;
    const WPARAM foreignHandler = reinterpret_cast<WPARAM>(child.Handler());
    const WPARAM foreignLayer = reinterpret_cast<WPARAM>(child.Dialog().GetRoot());
    const WPARAM randomPointer = 0x00007F3A5C0FFEE0;
    Main().ClearLog();
    Pump();
    const uint64_t picture = ui::WindowImageVersion(dialog.m_hWnd);
    for (UINT message : {kMsgHandlerCall, kMsgRedrawLayer, kMsgRedrawControl}) {
        for (WPARAM pointer : {deletedPointer, foreignHandler, foreignLayer, randomPointer, WPARAM{0}})
            dialog.SendMessage(message, pointer, 0);
    }
    Pump();
    EXPECT_TRUE(Main().Log().empty());
    EXPECT_TRUE(child.Handler()->Texts().empty());
    EXPECT_EQ(ui::WindowImageVersion(dialog.m_hWnd), picture);
    // A control of the window is redrawn.
    ASSERT_EQ(dialog.GetRoot()->GetChildCount(), 1);
    const WPARAM frame = reinterpret_cast<WPARAM>(dialog.GetRoot()->GetChild(0));
    for (UINT message : {kMsgRedrawLayer, kMsgRedrawControl}) {
        const uint64_t before = ui::WindowImageVersion(dialog.m_hWnd);
        dialog.SendMessage(message, frame, 0);
        Pump();
        EXPECT_NE(ui::WindowImageVersion(dialog.m_hWnd), before) << message;
    }
    // The window's own handler and a canvas's inside it are live: their
    // pages refresh.
    dialog.SendMessage(kMsgHandlerCall, reinterpret_cast<WPARAM>(static_cast<IHandler*>(windows_.main)), 0);
    EXPECT_EQ(Main().Log(), std::vector<std::string>{"RefreshPage"});
    ASSERT_NE(windows_.frame, nullptr);
    windows_.frame->Clear();
    dialog.SendMessage(kMsgHandlerCall, reinterpret_cast<WPARAM>(static_cast<IHandler*>(windows_.frame)), 0);
    EXPECT_EQ(windows_.frame->Texts(), std::vector<std::string>{"RefreshPage"});
}

TEST_F(MainWindowTest, TheProgramRunsTheWindowModallyASecondStartBringsItForwardAQuitStartClosesIt) {
    WriteMainWindowMarkup("<Window Name=\"MainWindow\" Title=\"ml_Main_Title\" Width=\"320\" Height=\"200\"/>");
    windows_.runModal = true;
    int starts = 0;
    std::vector<int> otherResults;
    // Once the window stands, two more starts of the program run: a plain
    // one, then one with "/q".
    Main().onAdd = [&](const std::string& call) {
        if (call != "RefreshPage" || ++starts != 1) return;
        for (const char16_t* switches : {u"", u"/q"}) {
            ui::Process other(root_.Machine());
            app_testing::RecordingWindows otherWindows;
            otherResults.push_back(Run(other, switches, otherWindows));
            EXPECT_TRUE(otherWindows.events.empty());
        }
    };
    ui::Process& process = ui::DefaultProcess(root_.Machine());
    process.SetCommandLine(u"\"" + std::u16string(app_testing::kExecutable) + u"\"");
    {
        MainWindowApp app(windows_, &driver_);
        EXPECT_EQ(AfxWinMain(nullptr, nullptr, GetCommandLineW(), SW_SHOWNORMAL), 0);
        EXPECT_EQ(app.m_pMainWnd, nullptr);
    }
    EXPECT_EQ(otherResults, (std::vector<int>{0, 0}));
    Main().onAdd = nullptr;
    // The plain start brought the window forward; the quit closed it.
    EXPECT_EQ(Main().Count("RefreshPanels 0"), 1u);
    EXPECT_TRUE(GetMainWindowState().exiting.load());
    EXPECT_EQ(GetMainWindowState().window.load(), nullptr);
    EXPECT_NE(SettingsText().find("SystemTray=1"), std::string::npos);
    EXPECT_EQ(driver_.Count("Release"), 1u);
}

TEST_F(MainWindowTest, AHeadsetPressIsQueuedOnTheLibraryThreadAndHandledOnTheUiThread) {
    StartPanel();
    Pump();
    ASSERT_NE(driver_.buttonCallback, nullptr);
    ASSERT_NE(driver_.feedbackSlot, nullptr);
    static std::vector<LONG> fed;
    fed.clear();
    *driver_.feedbackSlot = [](ButtonDescription* button, LONG) -> LONG {
        fed.push_back(button->state);
        return 0;
    };
    driver_.Clear();
    Main().ClearLog();
    KvhidButtonCallback callback = driver_.buttonCallback;
    OnLibraryThread([&] {
        ButtonDescription press{105, {0, 0}, 0, 7, 0, 1, 0};
        callback(&press);
        callback(nullptr);
    });
    EXPECT_TRUE(driver_.Calls().empty());
    Pump();
    EXPECT_EQ(driver_.Calls(),
              (std::vector<std::string>{"ButtonToProperty 105", "ToggleButtonProperty 7 0 Enable_TOVREN_HPSPK_LFX 1"}));
    EXPECT_EQ(fed, std::vector<LONG>{1});
    EXPECT_EQ(Main().Log(), std::vector<std::string>{"RefreshControl Enable_TOVREN_HPSPK_LFX"});
    EXPECT_EQ(Main().Threads(), std::vector<DWORD>{GetCurrentThreadId()});
}

// Windows and the dictionary belong to the UI thread: a message box asked
// for on a library thread is shown there, and the library thread waits for
// its answer.
TEST_F(MainWindowTest, AMessageBoxAskedForOnALibraryThreadIsShownOnTheUiThread) {
    StartPanel();
    Pump();
    INT_PTR answer = 0;
    std::function<void()> ask = [&] { answer = app_->MessageBox(nullptr, u"from the library", u"title", 64); };
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID work) -> DWORD {
            (*static_cast<std::function<void()>*>(work))();
            return 0;
        },
        &ask, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    MSG msg{};
    while (windows_.boxes.empty() && GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(windows_.boxes, std::vector<std::u16string>{u"from the library"});
}

TEST_F(MainWindowTest, NothingIsDoneAfterTheExitCommand) {
    CLumivaneDlg& dialog = StartPanel();
    Pump();
    ui::TaskbarLayout layout;
    layout.rect = {0, 1040, 1920, 1080};
    ui::MachineTaskbar(root_.Machine()).Place(layout);
    ConforaEventCallback events = driver_.eventCallback;
    KvhidButtonCallback presses = driver_.buttonCallback;
    // A press is on its way when the exit comes.
    OnLibraryThread([&] {
        ButtonDescription press{108, {0, 0}, 0, 2, 1, 1, 0};
        presses(&press);
    });
    driver_.Clear();
    Main().ClearLog();
    dialog.SendMessage(WM_COMMAND, kCmdExit, 0);
    EXPECT_TRUE(GetMainWindowState().exiting.load());
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    EXPECT_EQ(ui::MachineTaskbar(root_.Machine()).NotificationPaints(), 1);
    EXPECT_TRUE(ui::MachineNotificationArea(root_.Machine()).Icons().empty());
    OnLibraryThread([&] {
        for (LONG type : {0, 5, 8, 12, 14, 3}) events(nullptr, 1, type, 128);
        ButtonDescription press{105, {0, 0}, 0, 7, 0, 1, 0};
        presses(&press);
    });
    Pump();
    Advance(1000ms);
    EXPECT_EQ(Without(Main().Log(), "StopSpeakerTest"), std::vector<std::string>{});
    EXPECT_TRUE(driver_.Calls().empty());
    EXPECT_FALSE(GetMainWindowState().refreshRequested.load());
}

TEST_F(MainWindowTest, SystemMessagesParkedFarAwayResumeAndSessionEnd) {
    CLumivaneDlg& dialog = StartPanel();
    Pump();
    Main().ClearLog();
    dialog.SendMessage(WM_MOVE, 0, MAKELPARAM(100, 200));
    EXPECT_TRUE(Main().Log().empty());
    dialog.SendMessage(WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(-32000), static_cast<WORD>(-32000)));
    EXPECT_EQ(Main().Log(), std::vector<std::string>{"OnMainWindowMovedAway"});
    dialog.SendMessage(WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
    dialog.SendMessage(WM_POWERBROADCAST, 4, 0);
    EXPECT_EQ(driver_.Count("SyncButtons"), 1u);
    // The session's end writes the settings at once.
    EXPECT_FALSE(AppDataHas("setting.ini"));
    dialog.SendMessage(WM_QUERYENDSESSION, 0, 0);
    EXPECT_TRUE(AppDataHas("setting.ini"));
}

TEST_F(MainWindowTest, BeforeVistaTheMixerAndTheDeviceBroadcastsAreTheWindows) {
    ui::SystemVersion& version = ui::MachineSystemVersion(root_.Machine());
    version.major = 5;
    version.minor = 2;
    ui::MachineMixers(root_.Machine()).SetDevices({u"Headset mixer"});
    CLumivaneDlg& dialog = StartPanel();
    Pump();
    EXPECT_EQ(ui::MachineMixers(root_.Machine()).OpenCount(), 1u);
    EXPECT_EQ(ui::MachineDeviceNotifications(root_.Machine()).Registrations().size(), 1u);

    struct Row {
        bool muteOrVolume;
        std::u16string page;
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {true, u"HeadPhoneVol", {"IsMuteOrVolumeModified", "OnVolumeEvent"}},
        {false, u"MicInAGC",
         {"IsMuteOrVolumeModified", "RefreshPageIfNamed AGC", "RefreshPageIfNamed HWEQ"}},
        {false, u"MicInBoost",
         {"IsMuteOrVolumeModified", "RefreshPageIfNamed AGC", "RefreshPageIfNamed Boost", "RefreshPageIfNamed HWEQ"}},
    };
    for (const Row& row : rows) {
        Main().ClearLog();
        Main().muteOrVolumeModified = row.muteOrVolume;
        Main().shownPage = row.page;
        ui::MachineMixers(root_.Machine()).NotifyControlChange(4);
        Pump();
        EXPECT_EQ(Main().Log(), row.calls);
    }
    // The system's "winmm_devicechange" asks for the default device again.
    Main().ClearLog();
    dialog.SendMessage(RegisterWindowMessageW(u"winmm_devicechange"), 0, 0);
    dialog.SendMessage(RegisterWindowMessageW(u"winmm_devicechange"), 0, 0);
    Pump();
    EXPECT_EQ(Main().Log(), std::vector<std::string>{"OnDefaultDeviceChanged"});
    dialog.SendMessage(WM_COMMAND, kCmdExit, 0);
    EXPECT_EQ(ui::MachineMixers(root_.Machine()).OpenCount(), 0u);
    EXPECT_TRUE(ui::MachineDeviceNotifications(root_.Machine()).Registrations().empty());
}

TEST_F(MainWindowTest, BeforeVistaAFailedRegistrationIsShownAndTheWindowRunsOn) {
    ui::SystemVersion& version = ui::MachineSystemVersion(root_.Machine());
    version.major = 5;
    version.minor = 1;
    ui::MachineDeviceNotifications(root_.Machine()).FailNextRegistration(1066);
    CLumivaneDlg& dialog = StartPanel();
    Pump();
    const auto boxes = SystemBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"RegisterDeviceNotification failed: 1066\n");
    EXPECT_EQ(boxes[0].caption, u"Registration");
    EXPECT_TRUE(dialog.IsWindowVisible());
    EXPECT_EQ(ui::MachineMixers(root_.Machine()).OpenCount(), 0u);
}

}  // namespace
}  // namespace main_window_testing
