#pragma once
// One machine with the panel installed (app_fixture.h), a minimal
// "MainWindow.kvl", a recording driver instance and a recording main
// handler: the application starts as the framework starts it, then the
// main window is made modeless on the test's thread, which is its UI
// thread and pumps its messages.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "panel/shell/live_handlers.h"
#include "panel/shell/lumivane_dlg.h"
#include "panel/shell/main_dialog_handler.h"
#include "platform/kernel/clock.h"
#include "tests/panel/shell/application/app_fixture.h"
#include "tests/fakes/recording_driver_instance.h"
#include "tests/panel/skin/support/recording_handler.h"

namespace main_window_testing {

// What the main handlers were asked, in order, with the thread of each
// call; it outlives the handlers (the window releases them as it goes).
class HandlerLog {
public:
    std::vector<std::string> Log() const;
    size_t Count(const std::string& prefix) const;
    std::vector<DWORD> Threads() const;
    void ClearLog();
    void Add(std::string text);

    // Runs after each call is logged, on the caller's thread.
    std::function<void(const std::string&)> onAdd;
    bool modified = false;
    bool muteOrVolumeModified = false;
    std::u16string shownPage = u"HeadPhoneAGC";

private:
    mutable std::mutex lock_;
    std::vector<std::string> log_;
    std::vector<DWORD> threads_;
};

// A recording handler that is live, as the shell's handlers are, so that
// the messages naming it reach it.
class LiveRecordingHandler : public skin_test::RecordingHandler {
public:
    explicit LiveRecordingHandler(std::u16string name) : RecordingHandler(std::move(name)) { AddLiveHandler(this); }
    ~LiveRecordingHandler() override { RemoveLiveHandler(this); }
};

// The main handler's side the main window calls, recorded in the log.
class RecordingMainHandler final : public LiveRecordingHandler, public IMainDialogHandler {
public:
    explicit RecordingMainHandler(HandlerLog& log) : LiveRecordingHandler(u"MainWindow"), log_(log) {}

    void OnOpenSettingPage(LONG endpointType) override;
    void OnOpenSurroundPage(LONG endpointType) override;
    void OnDefaultDeviceChanged() override { Add("OnDefaultDeviceChanged"); }
    void OnDriverNotify(int reserved, int kind, LPARAM data) override;
    bool OnVolumeEvent() override;
    void OnTestSoundEvent(int reserved, WPARAM wParam, LPARAM lParam) override;
    void RefreshPanels(BOOL flag) override { Add("RefreshPanels " + std::to_string(flag)); }
    bool CheckModified(bool& mainModified, bool& panelModified, bool& pageModified,
                       std::u16string& changedProperty) override;
    void ApplyModified(bool mainModified, bool panelModified, bool pageModified,
                       const std::u16string& changedProperty) override;
    void RestoreFactoryDefaults() override { Add("RestoreFactoryDefaults"); }
    void OpenAppSettingDialog() override { Add("OpenAppSettingDialog"); }
    bool RefreshPageIfNamed(const std::u16string& text) override;
    void RefreshControl(const std::u16string& propertyName) override;
    bool IsMuteOrVolumeModified() override;
    void OnMainWindowMovedAway() override { Add("OnMainWindowMovedAway"); }
    void ShowPage(const std::u16string& name, bool force) override;
    void ReloadStartPage() override { Add("ReloadStartPage"); }
    void StopSpeakerTest() override { Add("StopSpeakerTest"); }
    void RefreshPage() override { Add("RefreshPage"); }

private:
    void Add(std::string text) { log_.Add(std::move(text)); }
    HandlerLog& log_;
};

// A child dialog the main window lists, with a handler that records.
class ChildDialog {
public:
    ChildDialog(CLumivaneDlg& main, const char16_t* name);
    ~ChildDialog();
    CUIDialog& Dialog() { return *dialog_; }
    bool Closed() const;
    skin_test::RecordingHandler* Handler() const { return handler_; }

private:
    CUIDialog* dialog_;
    skin_test::RecordingHandler* handler_;
};

// The windows start-up hands over to: the main window is made by the test,
// the skinned message box answers IDOK and records its text key.
class MainWindowWindows final : public IAppWindows {
public:
    // Runs the main window modally when `runModal` is set (the program's
    // road); the tests that make it themselves leave it clear.
    void RunMainDialog(CLumivaneApp& app) override;
    INT_PTR RunMessageBox(HWND, const std::u16string&) override;
    INT_PTR RunPromptDialog(HWND, const std::u16string&) override { return IDCANCEL; }
    void RegisterFeatureDefaults() override {}
    IHandler* CreateHandler(std::u16string_view name) override;
    void LoadStartPage(IxSkinObject*, const RECT&) override {}
    void LoadProfileList(IxSkinObject*, const RECT&) override {}

    CLumivaneApp* app = nullptr;
    HandlerLog log;
    RecordingMainHandler* main = nullptr;  // the first "MainWindow" handler made
    int trayHandlers = 0;
    bool runModal = false;
    skin_test::RecordingHandler* frame = nullptr;  // the "Frame" canvas's handler
    // The welcome dialog's first refresh: whether the main window listed it
    // then (-1: it never ran); the handler then closes the dialog.
    int welcomeListed = -1;
    std::vector<std::u16string> boxes;  // the texts of the message boxes shown
};

class MainWindowApp final : public CLumivaneApp {
public:
    MainWindowApp(MainWindowWindows& windows, IDriverInstance* driver) : CLumivaneApp(&windows), driver_(driver) {
        windows.app = this;
    }

protected:
    IDriverInstance* AcquireDriverInstance() override { return driver_; }

private:
    IDriverInstance* driver_;
};

class MainWindowTest : public app_testing::AppFixture {
protected:
    MainWindowTest();
    ~MainWindowTest() override;

    // setting.ini's "Setting" entries, before the start.
    void WriteSettings(const std::string& entries);
    void WriteMainWindowMarkup(const std::string& text);
    // A document of the skin folder.
    void WriteSkin(const std::string& name, const std::string& text);
    // Starts the application with the switches and makes the main window.
    CLumivaneDlg& StartPanel(const std::u16string& switches = u"");
    int Pump();
    void Advance(std::chrono::milliseconds time);
    // Runs `work` on a thread of the process, as a library thread would.
    void OnLibraryThread(const std::function<void()>& work);
    // The window's pending messages of that number.
    size_t Pending(UINT message);
    HandlerLog& Main() { return windows_.log; }
    kernel::Clock& Clock() { return root_.Machine().Get<kernel::Clock>(); }

    shell_fake::RecordingDriverInstance driver_;
    MainWindowWindows windows_;
    std::unique_ptr<MainWindowApp> app_;
    std::unique_ptr<CLumivaneDlg> dialog_;
};

}  // namespace main_window_testing
