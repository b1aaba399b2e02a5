// The main window's commands, the command-line flags and the activation
// message, and the private messages that become main-handler calls.
#include <algorithm>

#include "panel/device/driver_instance_interface.h"
#include "panel/framework/ihandler.h"
#include "panel/shell/lumivane_app.h"
#include "panel/shell/message_box_queue.h"
#include "panel/shell/lumivane_dlg.h"
#include "panel/shell/main_dialog_handler.h"
#include "panel/shell/main_window_messages.h"
#include "panel/shell/main_window_state.h"
#include "platform/ui/app_bar_api.h"
#include "platform/ui/debug_api.h"

const CLumivaneDlg::CommandRow CLumivaneDlg::kCommandRows[] = {
    {kCmdHideToTray, &CLumivaneDlg::OnHideToTray}, {kCmdMinimize, &CLumivaneDlg::OnMinimize},
    {kCmdWelcome, &CLumivaneDlg::OnWelcomeMessage}, {kCmdRestore, &CLumivaneDlg::OnRestore},
    {kCmdCloseAll, &CLumivaneDlg::OnCloseAll},     {kCmdAppSetting, &CLumivaneDlg::OnAppSetting},
    {kCmdExit, &CLumivaneDlg::OnExit},
};

namespace {

// Bits applied in this order: the missing device first, the quit last.
constexpr int kFlagOrder[] = {kFlagNoDevice, kFlagHidden, kFlagDeleteAppData, kFlagFactoryDefaults, kFlagQuit};

}  // namespace

bool CLumivaneDlg::RunCommand(UINT command) {
    for (const CommandRow& row : kCommandRows) {
        if (row.command == command) {
            (this->*row.handler)();
            return true;
        }
    }
    return false;
}

void CLumivaneDlg::ApplyCommandLineFlags(int flags) {
    for (int flag : kFlagOrder) {
        if ((flags & flag) == 0) continue;
        switch (flag) {
            case kFlagNoDevice:
                PostMessage(WM_COMMAND, kCmdHideToTray, 0);
                ShowTrayIcon(false);
                break;
            case kFlagHidden:
                if (SystemTrayOn()) {
                    hidePending_ = true;
                    PostMessage(WM_COMMAND, kCmdHideToTray, 0);
                } else {
                    RedrawWindow();
                    PostMessage(WM_COMMAND, kCmdMinimize, 0);
                }
                break;
            case kFlagDeleteAppData: app_.DeleteAppDataFiles(); break;
            case kFlagFactoryDefaults:
                if (mainHandler_ != nullptr) mainHandler_->RestoreFactoryDefaults();
                break;
            case kFlagQuit: PostMessage(WM_COMMAND, kCmdCloseAll, 0); break;
            default: break;
        }
    }
}

void CLumivaneDlg::OnActivation(WPARAM flags, LPARAM second) {
    if (ClassifyActivation(flags, second) == Activation::ApplyFlags) {
        app_.SetCommandLineFlags(static_cast<int>(flags));
        ApplyCommandLineFlags(static_cast<int>(flags));
        return;
    }
    IDriverInstance* driver = Driver();
    if (driver == nullptr || driver->GetActiveEndpointCount() <= 0) {
        if (driver != nullptr && driver->IsJackEmpty()) app_.ShowDeviceJackEmpty();
        else app_.ShowDeviceNotExist();
        return;
    }
    OnRestore();
    SetForegroundWindow();
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void CLumivaneDlg::OnCancel() {
    if (SystemTrayOn()) OnHideToTray();
    else OnExit();
}

void CLumivaneDlg::OnSysCommand(UINT id, LPARAM lParam) {
    if ((id & 0xFFF0) == SC_CLOSE && !childDialogs_.empty()) {
        CUIDialog* newest = childDialogs_.back();
        if (IHandler* handler = newest->GetAttachedHandler()) handler->StopSpeakerTest();
        newest->SendMessage(WM_COMMAND, IDCANCEL, 0);
        return;
    }
    CUIDialog::OnSysCommand(id, lParam);
}

void CLumivaneDlg::OnHideToTray() {
    CloseChildDialogs();
    HWND active = ::GetActiveWindow();
    if (active != nullptr && active != m_hWnd && ::GetWindow(active, GW_OWNER) == m_hWnd)
        ::ShowWindow(active, SW_HIDE);
    ShowWindow(SW_HIDE);
    hidePending_ = false;
}

void CLumivaneDlg::OnMinimize() {
    if (childDialogs_.empty()) ShowWindow(SW_MINIMIZE);
}

void CLumivaneDlg::OnWelcomeMessage() {
    if (FindChildDialog(u"Dialog_WelcomeMsg")) return;
    CloseChildDialogs();
    CUIDialog welcome(kPopupDialogTemplate, this);
    welcome.SetMarkupPath(app_.SkinFolder() + u"Dialog_WelcomeMsg.kvl");
    welcome.DoModal();
}

void CLumivaneDlg::OnRestore() {
    if (hidePending_) return;
    if (mainHandler_ != nullptr) mainHandler_->RefreshPanels(FALSE);
    ShowWindow(IsWindowVisible() ? SW_RESTORE : SW_SHOW);
    if (IsIconic()) ShowWindow(SW_RESTORE);
    if (welcomePending_) {
        welcomePending_ = false;
        PostMessage(WM_COMMAND, kCmdWelcome, 0);
    }
}

void CLumivaneDlg::OnCloseAll() {
    CloseChildDialogs();
    PostMessage(WM_COMMAND, kCmdExit, 0);
}

void CLumivaneDlg::OnAppSetting() {
    if (FindChildDialog(u"Dialog_AppSetting")) return;
    if (!childDialogs_.empty()) {
        CloseChildDialogs();
        PostMessage(WM_COMMAND, kCmdAppSetting, 0);
        return;
    }
    if (mainHandler_ != nullptr) mainHandler_->OpenAppSettingDialog();
}

void CLumivaneDlg::OnExit() {
    KillTimer(kRefreshTimer);
    refreshTimer_ = 0;
    if (state_.exiting.exchange(true)) return;
    // The notification area repaints, so no stale icon stays behind.
    if (HWND tray = ::FindWindowW(u"Shell_TrayWnd", nullptr)) {
        if (HWND area = ::FindWindowExW(tray, nullptr, u"TrayNotifyWnd", nullptr)) {
            ::InvalidateRect(area, nullptr, TRUE);
            ::UpdateWindow(area);
        }
    }
    tray_.reset();
    // A modal dialog still open (the welcome message, a message box) runs
    // its loop above the main loop: it goes first, or the program would
    // never reach its end.
    CloseChildDialogs();
    if (runningModally_) EndDialog(IDOK);
    else DestroyWindow();
}

void CLumivaneDlg::ReshowAll() {
    for (auto each = childDialogs_.rbegin(); each != childDialogs_.rend(); ++each) (*each)->Reshow();
    Reshow();
}

void CLumivaneDlg::OnRepost(WPARAM wParam, LPARAM) {
    if (wParam != 0) PostUniqueMessage(static_cast<UINT>(wParam), 0, 0);
}

void CLumivaneDlg::OnOpenSettingPage(WPARAM wParam, LPARAM) {
    if (mainHandler_ != nullptr) mainHandler_->OnOpenSettingPage(static_cast<LONG>(wParam));
}

void CLumivaneDlg::OnOpenSurroundPage(WPARAM wParam, LPARAM) {
    if (mainHandler_ != nullptr) mainHandler_->OnOpenSurroundPage(static_cast<LONG>(wParam));
}

void CLumivaneDlg::OnDefaultDeviceChanged(WPARAM, LPARAM) {
    if (mainHandler_ != nullptr) mainHandler_->OnDefaultDeviceChanged();
}

void CLumivaneDlg::DriverNotify(int kind, LPARAM data) {
    if (mainHandler_ != nullptr) mainHandler_->OnDriverNotify(0, kind, data);
}

void CLumivaneDlg::OnDriverNotify128(WPARAM, LPARAM lParam) { DriverNotify(128, lParam); }
void CLumivaneDlg::OnDriverNotify256(WPARAM, LPARAM lParam) { DriverNotify(256, lParam); }
void CLumivaneDlg::OnDriverNotify512(WPARAM, LPARAM lParam) { DriverNotify(512, lParam); }
void CLumivaneDlg::OnDriverNotify1024(WPARAM, LPARAM lParam) { DriverNotify(1024, lParam); }
void CLumivaneDlg::OnDriverNotify0(WPARAM, LPARAM lParam) { DriverNotify(0, lParam); }

void CLumivaneDlg::OnVolumeChanged(WPARAM, LPARAM) {
    if (mainHandler_ != nullptr) mainHandler_->OnVolumeEvent();
    if (tray_ != nullptr) tray_->RefreshPopup();
}

void CLumivaneDlg::OnTestSoundEnded(WPARAM wParam, LPARAM lParam) {
    if (mainHandler_ != nullptr) mainHandler_->OnTestSoundEvent(0, wParam, lParam);
}

void CLumivaneDlg::OnDisplayChanged(WPARAM, LPARAM) { ReshowAll(); }

void CLumivaneDlg::OnRefreshBoostPage(WPARAM, LPARAM) {
    if (mainHandler_ != nullptr && !state_.exiting.load()) mainHandler_->RefreshPageIfNamed(u"Boost");
}

void CLumivaneDlg::OnRefreshAgcPage(WPARAM, LPARAM) {
    if (mainHandler_ != nullptr && !state_.exiting.load()) mainHandler_->RefreshPageIfNamed(u"AGC");
}

void CLumivaneDlg::OnAppBar(WPARAM wParam, LPARAM lParam) {
    if (wParam != ABN_FULLSCREENAPP) return;
    const bool wasFullScreen = fullScreenApp_;
    fullScreenApp_ = lParam != 0;
    // A display change held back during the full-screen game happens now.
    if (!fullScreenApp_ && wasFullScreen) PostMessage(kMsgDisplayChanged);
}

void CLumivaneDlg::RestoreIfHidden() {
    if (m_hWnd != nullptr && !IsWindowVisible()) SendMessage(WM_COMMAND, kCmdRestore, 0);
}

// Boxes asked for on other threads are shown here, on the UI thread.
void CLumivaneDlg::OnRunQueuedBoxes(WPARAM, LPARAM) { ProcessMessageBoxQueue().RunQueued(); }
