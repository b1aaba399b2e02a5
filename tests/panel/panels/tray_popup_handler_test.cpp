// The tray icon's left-click popup as the tray builds it: its own window with
// the tray's handler, beside a main window that is the process's main
// window, over a recording driver instance. The mute and the master volume
// act on every output endpoint type at once and bring the main window's own
// controls and page along.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "panel/panels/app_main_handler.h"
#include "panel/panels/system_tray_handler.h"
#include "panel/shell/dialog_templates.h"
#include "panel/shell/main_window.h"
#include "panel/shell/main_window_state.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/skin_ctrl.h"
#include "tests/panel/shell/handlers/main_window_fixture.h"
#include "tests/panel/shell/handlers/master_controls_cases.h"

namespace shell_test {
namespace {

using shell_fake::RecordingDriverInstance;

// A markup main window that is the process's main window while it exists.
class RegisteredMainDialog final : public CUIDialog, public IMainWindow {
public:
    RegisteredMainDialog() : CUIDialog(kMainDialogTemplate, nullptr) { GetMainWindowState().object.store(this); }
    ~RegisteredMainDialog() override { GetMainWindowState().object.store(nullptr); }
    void AddChildDialog(CUIDialog*) override {}
    void RemoveChildDialog(CUIDialog*) override {}
    bool FindChildDialog(const std::u16string&) const override { return false; }
    void RequestRefresh() override {}
    void RefreshControl(const std::u16string&) override {}
    void ShowTrayIcon(bool) override {}
    void RestoreIfHidden() override {}
};

class TrayPopupTest : public MainWindowTest {
protected:
    TrayPopupTest() {
        WriteSkin("MainWindow.kvl", MasterControlsMainWindow());
        WriteSkin("SystemTrayLClick.kvl",
                  "<Window Name=\"SystemTrayLClick\" Width=\"240\" Height=\"64\">"
                  "<Slider Name=\"SpeakerVol\" Left=\"8\" Top=\"40\" Width=\"150\" Height=\"16\" "
                  "Orientation=\"Horizontal\" Minimum=\"0\" Maximum=\"100\"/>"
                  "<Button Name=\"SpeakerMute\" Left=\"166\" Top=\"36\" Width=\"66\" Height=\"24\"/></Window>");
        // The real master volume, not the fixture's stand-in.
        app_->handlers[u"MainWindow"] = [] { return new CMainHandler(); };
        app_->driver.endpointStates = {{u"HeadPhone", 1}};
    }
    ~TrayPopupTest() override { TrayPopupTest::TearDown(); }
    void TearDown() override {
        ClosePopup();
        MainWindowTest::TearDown();
    }

    // The main window as the program's; false when it did not build.
    bool OpenRegisteredMainWindow() {
        dialog_ = new RegisteredMainDialog();
        dialog_->SetMarkupPath(u"C:\\skin\\MainWindow.kvl");
        if (!dialog_->Create(kMainDialogTemplate, nullptr)) return false;
        main_ = dynamic_cast<CMainHandler*>(dialog_->GetAttachedHandler());
        return main_ != nullptr;
    }
    // The popup as the tray builds it: the handler attached to the popup,
    // refreshed once the document is loaded.
    CSystemTrayHandler* OpenPopup() {
        popup_ = new CxSkinDialog(kPopupDialogTemplate, dialog_);
        auto* handler = new CSystemTrayHandler();
        handler->Attach(popup_->GetRoot());
        popup_->AttachHandler(handler);
        const std::u16string path = u"C:\\skin\\SystemTrayLClick.kvl";
        if (!popup_->Create(kPopupDialogTemplate, dialog_) ||
            !app_->MarkupController()->LoadWindow(path.c_str(), static_cast<CxSkinObject*>(popup_), nullptr))
            return nullptr;
        handler->RefreshPage();
        return handler;
    }
    void ClosePopup() {
        delete popup_;
        popup_ = nullptr;
    }
    CxSkinCtrl* PopupControl(const char16_t* name) const {
        return FindControlByName(popup_->GetRoot(), name);
    }
    static bool IsChecked(CxSkinCtrl* control) {
        auto* button = dynamic_cast<IxSkinButton*>(control);
        return button != nullptr && button->GetCheck() != FALSE;
    }
    static float PosOf(CxSkinCtrl* control) {
        auto* slider = dynamic_cast<IxSkinSlider*>(control);
        return slider != nullptr ? slider->GetPos() : -1.0f;
    }
    void SetVolumes(std::initializer_list<std::pair<LONG, float>> volumes) {
        for (const auto& [type, level] : volumes)
            app_->driver.byType[type][u"VolumeScalarControl"] = RecordingDriverInstance::Bits(level);
    }
    float VolumeOf(LONG type) {
        return RecordingDriverInstance::Real(app_->driver.byType[type][u"VolumeScalarControl"]);
    }

    CxSkinDialog* popup_ = nullptr;
};

TEST_F(TrayPopupTest, TheMuteMutesEveryOutputUnlessAllAreMutedAndTheMainWindowFollows) {
    for (const OutputMuteCase& row : kOutputMuteCases) {
        SCOPED_TRACE(row.name);
        PlantOutputMutes(app_->driver, row);
        ASSERT_TRUE(OpenRegisteredMainWindow());
        CSystemTrayHandler* tray = OpenPopup();
        ASSERT_NE(tray, nullptr);
        EXPECT_EQ(IsChecked(PopupControl(u"SpeakerMute")), row.allMuted);
        app_->driver.Clear();
        EXPECT_TRUE(tray->Click(u"SpeakerMute"));
        const int next = row.allMuted ? 0 : 1;
        EXPECT_EQ(app_->driver.Lines("SetByType"), OutputMuteWrites(next));
        // Absent types stay muted: without any, the main button stays checked.
        if (row.unreadable.empty()) {
            EXPECT_EQ(IsChecked(main_->FindControl(u"SpeakerMute")), next == 1 || row.mutes.empty());
        }
        // Other buttons of the popup write nothing, and every click is taken.
        app_->driver.Clear();
        EXPECT_TRUE(tray->Click(u"SpeakerVol"));
        EXPECT_TRUE(tray->Click(nullptr));
        EXPECT_TRUE(app_->driver.Lines("SetByType").empty());
        TearDown();
    }
}

// The popup and the main window each read the mutes in their own order.
TEST_F(TrayPopupTest, ThePopupAndTheMainWindowReadTheMutesEachInItsOrder) {
    PlantOutputMutes(app_->driver, kOutputMuteCases[3]);  // every type muted: all five are read
    std::vector<LONG> reads;
    app_->driver.onReadByType = [&](LONG type, const std::u16string& name) {
        if (name == u"MuteControl") reads.push_back(type);
    };
    ASSERT_TRUE(OpenRegisteredMainWindow());
    CSystemTrayHandler* tray = OpenPopup();
    ASSERT_NE(tray, nullptr);
    const struct {
        const char* name;
        std::function<void()> read;
        std::vector<LONG> order;
    } rows[] = {
        {"the popup", [&] { tray->RefreshPage(); }, {1, 7, 4, 13, 12}},
        {"the main window", [&] { main_->SyncSpeakerMuteButton(); }, {1, 7, 4, 12, 13}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        reads.clear();
        row.read();
        EXPECT_EQ(reads, row.order);
    }
    app_->driver.onReadByType = nullptr;
}

TEST_F(TrayPopupTest, AHeadsetAloneAlternatesBetweenMutedAndNot) {
    app_->driver.byType = {{13, {{u"MuteControl", 0}}}};
    ASSERT_TRUE(OpenRegisteredMainWindow());
    CSystemTrayHandler* tray = OpenPopup();
    ASSERT_NE(tray, nullptr);
    for (LONG expected : {1, 0, 1}) {
        tray->Click(u"SpeakerMute");
        EXPECT_EQ(app_->driver.byType[13][u"MuteControl"], expected);
        tray->RefreshPage();
        EXPECT_EQ(IsChecked(PopupControl(u"SpeakerMute")), expected == 1);
    }
}

TEST_F(TrayPopupTest, TheSliderMovesEveryOutputByOneStepWithinRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        std::vector<std::pair<LONG, float>> volumes;
        float position;
        std::map<LONG, float> after;  // the types written and their values
    } rows[] = {
        {"up by 0.2 from a master of 0.6", {{1, 0.2f}, {7, 0.6f}}, 80.0f, {{1, 0.4f}, {7, 0.8f}}},
        {"the loudest stops at 1, the other moves the full step", {{1, 0.2f}, {7, 0.6f}}, 100.0f,
         {{1, 0.6f}, {7, 1.0f}}},
        {"down below 0 stops at 0", {{1, 0.2f}, {7, 0.6f}}, 10.0f, {{1, 0.0f}, {7, 0.1f}}},
        {"every present type moves", {{4, 0.5f}, {12, 0.3f}, {13, 0.1f}}, 40.0f, {{4, 0.4f}, {12, 0.2f}, {13, 0.0f}}},
        // A type whose volume did not read is left alone, not set to the step.
        {"a volume that is not a number is not written", {{1, 0.5f}, {4, nan}}, 60.0f, {{1, 0.6f}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        app_->driver.byType.clear();
        for (const auto& [type, level] : row.volumes) SetVolumes({{type, level}});
        ASSERT_TRUE(OpenRegisteredMainWindow());
        CSystemTrayHandler* tray = OpenPopup();
        ASSERT_NE(tray, nullptr);
        app_->driver.Clear();
        // Every move writes, whatever the slider's name or final flag.
        EXPECT_TRUE(tray->ValueChanged(u"AnySlider", row.position, FALSE));
        std::vector<std::string> writes, expected;
        for (const std::string& line : app_->driver.Lines("SetByType")) writes.push_back(line);
        for (LONG type : {1, 7, 4, 13, 12}) {
            const auto found = row.after.find(type);
            if (found == row.after.end()) continue;
            EXPECT_NEAR(VolumeOf(type), found->second, 1e-5f) << type;
            expected.push_back("SetByType " + std::to_string(type) + " VolumeScalarControl");
        }
        ASSERT_EQ(writes.size(), expected.size());
        for (size_t i = 0; i < writes.size(); ++i) EXPECT_EQ(writes[i].rfind(expected[i], 0), 0u) << writes[i];
        // The main window's slider shows the new master volume.
        float master = 0.0f;
        for (const auto& [type, level] : row.after) master = std::max(master, level);
        for (const auto& [type, level] : row.volumes)
            if (row.after.count(type) == 0 && std::isfinite(level)) master = std::max(master, level);
        EXPECT_NEAR(PosOf(main_->FindControl(u"SpeakerVol")), master * 100.0f, 0.01f);
        TearDown();
    }
}

TEST_F(TrayPopupTest, WithoutTheMainWindowTheVolumeStepDoesNothingAndTheMuteStillWrites) {
    app_->driver.byType = {{7, {{u"MuteControl", 0}, {u"VolumeScalarControl", RecordingDriverInstance::Bits(0.5f)}}}};
    ASSERT_TRUE(OpenMainWindow());  // a main window, but not the program's
    EXPECT_EQ(GetAppMainHandler(), nullptr);
    CSystemTrayHandler* tray = OpenPopup();
    ASSERT_NE(tray, nullptr);
    const float shown = PosOf(PopupControl(u"SpeakerVol"));
    app_->driver.Clear();
    EXPECT_TRUE(tray->ValueChanged(u"SpeakerVol", 90.0f, TRUE));
    EXPECT_TRUE(app_->driver.Lines("SetByType").empty());
    tray->RefreshPage();
    EXPECT_EQ(PosOf(PopupControl(u"SpeakerVol")), shown);
    tray->Click(u"SpeakerMute");
    EXPECT_EQ(app_->driver.byType[7][u"MuteControl"], 1);
}

TEST_F(TrayPopupTest, ThePopupShowsTheDeviceAndIsOffWithoutAMainEndpoint) {
    app_->driver.byType = {{1, {{u"MuteControl", 1}, {u"VolumeScalarControl", RecordingDriverInstance::Bits(0.25f)}}},
                           {7, {{u"MuteControl", 1}, {u"VolumeScalarControl", RecordingDriverInstance::Bits(0.75f)}}}};
    ASSERT_TRUE(OpenRegisteredMainWindow());
    CSystemTrayHandler* tray = OpenPopup();
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(PopupControl(u"SpeakerMute")->GetEnabledFlag());
    EXPECT_TRUE(IsChecked(PopupControl(u"SpeakerMute")));
    EXPECT_NEAR(PosOf(PopupControl(u"SpeakerVol")), 75.0f, 0.01f);
    app_->driver.hasMainEndpoint = 0;
    tray->RefreshPage();
    EXPECT_FALSE(PopupControl(u"SpeakerMute")->GetEnabledFlag());
    EXPECT_FALSE(PopupControl(u"SpeakerVol")->GetEnabledFlag());
    // The main endpoint comes back: the next refresh turns them on again.
    app_->driver.hasMainEndpoint = 1;
    app_->driver.byType[1][u"MuteControl"] = 0;
    tray->RefreshPage();
    EXPECT_TRUE(PopupControl(u"SpeakerMute")->GetEnabledFlag());
    EXPECT_TRUE(PopupControl(u"SpeakerVol")->GetEnabledFlag());
    EXPECT_FALSE(IsChecked(PopupControl(u"SpeakerMute")));
}

TEST_F(TrayPopupTest, AChangeFromThePopupRefreshesTheShownPageWhileItsEndpointIsActive) {
    app_->driver.byType = {{7, {{u"MuteControl", 0}, {u"VolumeScalarControl", RecordingDriverInstance::Bits(0.5f)}}}};
    ASSERT_TRUE(OpenRegisteredMainWindow());
    main_->ShowPage(u"HeadPhoneVol", false);
    ASSERT_EQ(ShownPage(), "HeadPhoneVol");
    CSystemTrayHandler* tray = OpenPopup();
    ASSERT_NE(tray, nullptr);
    log_.clear();
    tray->Click(u"SpeakerMute");
    EXPECT_EQ(LogLines("HeadPhoneVolHandler.RefreshPage"), std::vector<std::string>{"HeadPhoneVolHandler.RefreshPage"});
    log_.clear();
    tray->ValueChanged(u"SpeakerVol", 30.0f, FALSE);
    EXPECT_EQ(LogLines("HeadPhoneVolHandler.RefreshPage"), std::vector<std::string>{"HeadPhoneVolHandler.RefreshPage"});
}

// The menu's exit as the tray builds it (its handler attached to the main
// window): the main window is asked to come back first, the loop-backs stop
// while that request still waits, and the close-all follows it.
class ExitWatchingMain final : public CMainHandler {
public:
    explicit ExitWatchingMain(std::vector<std::string>& log) : log_(log) {}
    void OnDriverNotify(int reserved, int kind, LPARAM data) override {
        std::string queued;
        MSG msg;
        if (CWnd* owner = window_ != nullptr ? window_->GetOwnerWnd() : nullptr;
            owner != nullptr && PeekMessageW(&msg, owner->m_hWnd, WM_COMMAND, WM_COMMAND, PM_NOREMOVE))
            queued = " with " + std::to_string(msg.wParam) + " queued";
        log_.push_back("notify " + std::to_string(kind) + queued);
        CMainHandler::OnDriverNotify(reserved, kind, data);
    }

private:
    std::vector<std::string>& log_;
};

TEST_F(TrayPopupTest, TheMenusExitRestoresThenStopsTheLoopBacksThenClosesAll) {
    app_->handlers[u"MainWindow"] = [this] { return new ExitWatchingMain(log_); };
    ASSERT_TRUE(OpenRegisteredMainWindow());
    CSystemTrayHandler menuHandler;
    menuHandler.Attach(dialog_->GetRoot());
    TakeCommands(dialog_->m_hWnd);
    log_.clear();
    app_->driver.Clear();
    menuHandler.ItemChosen(u"SystemTrayRClick", 8, u"AppClose");
    EXPECT_EQ(log_, std::vector<std::string>{"notify 32888 with " + std::to_string(kCmdRestore) + " queued"});
    EXPECT_EQ(app_->driver.Lines("StopAllListenToDevice"), std::vector<std::string>{"StopAllListenToDevice 0"});
    EXPECT_EQ(TakeCommands(dialog_->m_hWnd), (std::vector<WPARAM>{kCmdRestore, kCmdCloseAll}));
}

}  // namespace
}  // namespace shell_test
