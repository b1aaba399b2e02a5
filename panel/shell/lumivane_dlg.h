#pragma once
// CLumivaneDlg: the panel's main window, run modally by the application;
// its modal loop is the program's main loop. It builds itself from the
// "MainWindow" document with the main handler, registers the library
// callbacks, runs the 500 ms refresh tick, turns private messages into
// handler calls on the UI thread, follows device arrival and removal, keeps
// the open child dialogs and owns the tray icon.
//
// Threads: everything here runs on the UI thread. The library callbacks
// (main_window_state.h) only post to the window; the exiting and
// refresh-requested flags they share with it are atomics.
#include <memory>
#include <string>
#include <vector>

#include "panel/shell/main_window.h"
#include "panel/shell/system_tray.h"
#include "panel/shell/ui_dialog.h"
#include "platform/ui/mixer_api.h"

class CLumivaneApp;
class IDriverInstance;
class IMainDialogHandler;
struct MainWindowState;

class CLumivaneDlg : public CUIDialog, public IMainWindow, private ITrayHost {
public:
    explicit CLumivaneDlg(CLumivaneApp& app);
    ~CLumivaneDlg() override;

    // Runs the main window modally as the framework's main window: the body
    // of the program's IAppWindows::RunMainDialog.
    static void Run(CLumivaneApp& app);

    // IMainWindow
    void AddChildDialog(CUIDialog* dialog) override;
    void RemoveChildDialog(CUIDialog* dialog) override;
    bool FindChildDialog(const std::u16string& name) const override;
    void RequestRefresh() override;
    void RefreshControl(const std::u16string& propertyName) override;

    // Removes this thread's pending copies of the message, then posts it.
    void PostUniqueMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void CloseChildDialogs();
    void ShowTrayIcon(bool on) override;
    void RestoreIfHidden() override;
    void ApplyCommandLineFlags(int flags);
    void OnDeviceListChanged(bool arrived, WPARAM flag);

    CSystemTray* Tray() const { return tray_.get(); }
    IMainDialogHandler* MainHandler() const { return mainHandler_; }
    bool HidePending() const { return hidePending_; }
    bool WelcomePending() const { return welcomePending_; }

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnCancel() override;
    void OnOK() override {}
    void OnSysCommand(UINT id, LPARAM lParam) override;
    // While minimised the window shows its icon, centred.
    void OnPaint() override;
    HCURSOR OnQueryDragIcon() override;

private:
    // Each handles one message and says whether it took it; the markup
    // dialog's procedure runs after every one of them.
    using MessageHandler = void (CLumivaneDlg::*)(WPARAM wParam, LPARAM lParam);
    struct MessageRow {
        UINT message;
        MessageHandler handler;
    };
    static const MessageRow kPrivateRows[];
    using CommandHandler = void (CLumivaneDlg::*)();
    struct CommandRow {
        UINT command;
        CommandHandler handler;
    };
    static const CommandRow kCommandRows[];

    // Start-up steps.
    void StartDevice();
    void AttachMainHandler();
    bool LoadMainWindow();
    void ShowLoadedWindow();

    // The private messages.
    void OnRepost(WPARAM wParam, LPARAM lParam);
    void OnOpenSettingPage(WPARAM wParam, LPARAM lParam);
    void OnEndpointRemoved(WPARAM wParam, LPARAM lParam);
    void OnEndpointArrived(WPARAM wParam, LPARAM lParam);
    void OnDefaultDeviceChanged(WPARAM wParam, LPARAM lParam);
    void OnDriverNotify128(WPARAM wParam, LPARAM lParam);
    void OnDriverNotify256(WPARAM wParam, LPARAM lParam);
    void OnDriverNotify512(WPARAM wParam, LPARAM lParam);
    void OnDriverNotify1024(WPARAM wParam, LPARAM lParam);
    void OnDriverNotify0(WPARAM wParam, LPARAM lParam);
    void OnVolumeChanged(WPARAM wParam, LPARAM lParam);
    void OnTestSoundEnded(WPARAM wParam, LPARAM lParam);
    void OnDisplayChanged(WPARAM wParam, LPARAM lParam);
    void OnOpenSurroundPage(WPARAM wParam, LPARAM lParam);
    void OnRefreshBoostPage(WPARAM wParam, LPARAM lParam);
    void OnRefreshAgcPage(WPARAM wParam, LPARAM lParam);
    void OnHeadsetButtons(WPARAM wParam, LPARAM lParam);
    void OnRunQueuedBoxes(WPARAM wParam, LPARAM lParam);
    void OnAppBar(WPARAM wParam, LPARAM lParam);
    void DriverNotify(int kind, LPARAM data);

    // The system's messages.
    void OnWindowMoved(LPARAM lParam);
    void OnActivation(WPARAM flags, LPARAM second);
    void OnRefreshTick();
    void OnDeviceChange(WPARAM event, LPARAM broadcast);
    void OnMixerChange();

    // The commands.
    void OnHideToTray();
    void OnMinimize();
    void OnWelcomeMessage();
    void OnRestore();
    void OnCloseAll();
    void OnAppSetting();
    void OnExit();
    // False for identifiers that are not the main window's commands.
    bool RunCommand(UINT command);
    void TearDown();

    void OnArrival();
    void OnRemoval();
    // The child dialogs, newest first, then this window: after a display
    // change.
    void ReshowAll();
    void CloseAsioWindows();
    // Before Vista only.
    bool OpenMixer();
    void CloseMixer();
    bool RegisterAudioDeviceNotification();

    // ITrayHost
    std::u16string TrayTitle() override;
    CWnd* TrayMainWindow() override { return this; }
    IHandler* CreateTrayHandler() override;
    IKvlController* TrayMarkupController() override;
    std::u16string ResolveTrayMarkup(const std::u16string& document) override;
    bool TrayAsioSupported() override;

    IDriverInstance* Driver() const;
    bool SystemTrayOn() const;

    CLumivaneApp& app_;
    MainWindowState& state_;
    HICON windowIcon_ = nullptr;
    HICON trayImage_ = nullptr;
    bool trayImageLoaded_ = false;
    UINT trayCallbackMessage_ = 0;
    std::unique_ptr<CSystemTray> tray_;
    HMIXER mixer_ = nullptr;
    UINT mixerCount_ = 0;
    MIXERCAPSW mixerCaps_{};
    void* deviceNotification_ = nullptr;
    UINT deviceChangeMessage_ = 0;
    std::vector<CUIDialog*> childDialogs_;
    UINT_PTR refreshTimer_ = 0;
    bool welcomePending_ = false;
    bool fullScreenApp_ = false;
    bool hidePending_ = false;
    bool runningModally_ = false;
    IMainDialogHandler* mainHandler_ = nullptr;
};
