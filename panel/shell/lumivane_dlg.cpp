// The main window's start-up, message routing, child dialogs and tray icon.
#include "panel/shell/lumivane_dlg.h"

#include <algorithm>
#include <cstdlib>

#include "panel/device/driver_instance_interface.h"
#include "panel/framework/ihandler.h"
#include "panel/markup/kvl_controller_interface.h"
#include "panel/shell/dialog_templates.h"
#include "panel/shell/lumivane_app.h"
#include "panel/shell/main_dialog_handler.h"
#include "panel/shell/main_window_messages.h"
#include "panel/shell/main_window_state.h"
#include "panel/skin/control_ticker.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/ui/device_notification_api.h"
#include "platform/ui/afx_gdi.h"
#include "platform/ui/app_bar_api.h"
#include "platform/ui/icon_api.h"
#include "platform/ui/system_info.h"

namespace {

// Distance from the origin, on either axis and in either direction, beyond which OnWindowMoved
// takes the window as moved away.
constexpr int kMovedAwayDistance = 10000;

}  // namespace

// WindowProc searches this table from the top and runs the first row that matches, so a message
// needs only one row. A new private message is added here and not in the switch.
const CLumivaneDlg::MessageRow CLumivaneDlg::kPrivateRows[] = {
    {kMsgRepost, &CLumivaneDlg::OnRepost},
    {kMsgOpenSettingPage, &CLumivaneDlg::OnOpenSettingPage},
    {kMsgEndpointRemoved, &CLumivaneDlg::OnEndpointRemoved},
    {kMsgEndpointArrived, &CLumivaneDlg::OnEndpointArrived},
    {kMsgDefaultDeviceChanged, &CLumivaneDlg::OnDefaultDeviceChanged},
    {kMsgDriverNotify128, &CLumivaneDlg::OnDriverNotify128},
    {kMsgVolumeChanged, &CLumivaneDlg::OnVolumeChanged},
    {kMsgTestSoundEnded, &CLumivaneDlg::OnTestSoundEnded},
    {kMsgDisplayChanged, &CLumivaneDlg::OnDisplayChanged},
    {kMsgDriverNotify512, &CLumivaneDlg::OnDriverNotify512},
    {kMsgDriverNotify1024, &CLumivaneDlg::OnDriverNotify1024},
    {kMsgDriverNotify256, &CLumivaneDlg::OnDriverNotify256},
    {kMsgDriverNotify0, &CLumivaneDlg::OnDriverNotify0},
    {kMsgOpenSurroundPage, &CLumivaneDlg::OnOpenSurroundPage},
    {kMsgRefreshBoostPage, &CLumivaneDlg::OnRefreshBoostPage},
    {kMsgRefreshAgcPage, &CLumivaneDlg::OnRefreshAgcPage},
    {kMsgHeadsetButtons, &CLumivaneDlg::OnHeadsetButtons},
    {kMsgRunQueuedBoxes, &CLumivaneDlg::OnRunQueuedBoxes},
    {kMsgAppBar, &CLumivaneDlg::OnAppBar},
};

CLumivaneDlg::CLumivaneDlg(CLumivaneApp& app)
    : CUIDialog(kMainDialogTemplate, nullptr), app_(app), state_(GetMainWindowState()) {
    RegisterShellDialogTemplates();
    windowIcon_ = LoadIconW(nullptr, MAKEINTRESOURCEW(kProgramIcon));
    trayCallbackMessage_ = RegisterWindowMessageW(u"Lumivane tray notification");
    const std::u16string trayImage = app_.SkinFolder() + u"Main\\SystemTray.ico";
    trayImage_ = static_cast<HICON>(LoadImageW(nullptr, trayImage.c_str(), IMAGE_ICON, 0, 0,
                                               LR_LOADFROMFILE | LR_DEFAULTSIZE));
    // Remembers who owns the tray image: only one loaded from the skin folder is destroyed by the
    // destructor, while the fallback is the window's own icon.
    trayImageLoaded_ = trayImage_ != nullptr;
    if (!trayImageLoaded_) trayImage_ = windowIcon_;
    if (CUserSettings* settings = app_.Settings()) welcomePending_ = settings->welcomeMsg != 0;
}

// The tray goes first, because it holds this dialog as its host and was given the tray image. A
// window still open is destroyed here, while this class's WindowProc can still answer WM_DESTROY
// with TearDown.
CLumivaneDlg::~CLumivaneDlg() {
    tray_.reset();
    if (m_hWnd != nullptr) DestroyWindow();
    if (trayImageLoaded_) DestroyIcon(trayImage_);
}

void CLumivaneDlg::Run(CLumivaneApp& app) {
    CLumivaneDlg dialog(app);
    dialog.runningModally_ = true;
    app.m_pMainWnd = &dialog;
    dialog.DoModal();
    // Cleared before the dialog on the stack is gone, so the application never points at a dead
    // window.
    app.m_pMainWnd = nullptr;
}

IDriverInstance* CLumivaneDlg::Driver() const { return app_.DriverInstance(); }

bool CLumivaneDlg::SystemTrayOn() const {
    const CUserSettings* settings = app_.Settings();
    return settings != nullptr && settings->systemTray != 0;
}

BOOL CLumivaneDlg::OnInitDialog() {
    CUIDialog::OnInitDialog();
    // Stored before StartDevice registers the driver callbacks, so the shared state already names
    // this window when the first event can come.
    state_.window.store(m_hWnd);
    state_.object.store(this);
    state_.win7OrLater.store(app_.IsWin7OrLater() != 0);
    {
        CClientDC desktop(nullptr);
        // The markup reads this value through the application, which answers 96 until it is set,
        // so it has to be known before LoadMainWindow.
        app_.SetDotsPerInch(desktop.GetDeviceCaps(LOGPIXELSX));
    }
    ModifyStyle(0, WS_SYSMENU | WS_MINIMIZEBOX);
    SetIcon(windowIcon_, TRUE);
    SetIcon(windowIcon_, FALSE);
    if (const CUserSettings* settings = app_.Settings()) SetTransparency(settings->uiTransparent, FALSE);
    if (!app_.IsVistaOrLater()) {
        OpenMixer();
        RegisterAudioDeviceNotification();
        deviceChangeMessage_ = RegisterWindowMessageW(u"winmm_devicechange");
    }
    // The driver lists its endpoints before the handler is made, and the handler is attached to
    // the root before the markup fills the window.
    StartDevice();
    AttachMainHandler();
    if (LoadMainWindow()) ShowLoadedWindow();
    else PostMessage(WM_COMMAND, kCmdExit, 0);
    if (IDriverInstance* driver = Driver()) driver->RestoreListenToDevice();
    // Being registered as an app bar makes the shell report events such as a full-screen program
    // through kMsgAppBar. TearDown has to remove the registration with the same window handle.
    APPBARDATA bar{};
    bar.cbSize = sizeof(bar);
    bar.hWnd = m_hWnd;
    bar.uCallbackMessage = kMsgAppBar;
    SHAppBarMessage(ABM_NEW, &bar);
    return TRUE;
}

void CLumivaneDlg::StartDevice() {
    IDriverInstance* driver = Driver();
    if (driver == nullptr) return;
    driver->RegisterNotifyCallback(&OnDriverEvent);
    driver->RefreshEndpoints();
    driver->StartHidDevice(&OnHeadsetButtonEvent, &state_.feedback);
    driver->InitEndpointFeatureDefaults();
}

void CLumivaneDlg::AttachMainHandler() {
    IHandler* handler = app_.CreateHandler(u"MainWindow");
    if (handler == nullptr) return;
    handler->Attach(GetRoot());
    AttachHandler(handler);
    // A handler of another kind stays attached, but the pointer is then null; it is also null when
    // no handler was made, so it is checked before use.
    mainHandler_ = dynamic_cast<IMainDialogHandler*>(handler);
}

bool CLumivaneDlg::LoadMainWindow() {
    IKvlController* markup = app_.MarkupController();
    if (markup == nullptr) return false;
    const std::u16string path = app_.SkinFolder() + u"MainWindow.kvl";
    return markup->LoadWindow(path.c_str(), static_cast<CxSkinObject*>(this), nullptr) != FALSE;
}

void CLumivaneDlg::ShowLoadedWindow() {
    // The markup may have set a transparency of its own.
    if (const CUserSettings* settings = app_.Settings(); settings != nullptr && GetTransparency() != settings->uiTransparent)
        SetTransparency(settings->uiTransparent, FALSE);
    const int flags = app_.CommandLineFlags();
    // Either bit keeps the page from being refreshed and drawn. Flags of 1 pass, a system start
    // with its device present; 33 does not, since it adds kFlagNoDevice. The welcome message then
    // stays pending too.
    if ((flags & (kFlagHidden | kFlagNoDevice)) == 0) {
        if (IHandler* handler = GetAttachedHandler()) handler->RefreshPage();
        RedrawWindow();
        IDriverInstance* driver = Driver();
        // More endpoints may have become usable since StartDevice listed them; they are listed
        // again and the panels follow.
        if (driver != nullptr && driver->GetEndpointCount() < driver->CountUsableEndpoints()) {
            driver->RefreshEndpoints();
            if (mainHandler_ != nullptr) mainHandler_->RefreshPanels(FALSE);
        }
        if (welcomePending_) {
            welcomePending_ = false;
            PostMessage(WM_COMMAND, kCmdWelcome, 0);
        }
    }
    // The timer starts for a hidden window too, since OnRefreshTick is what carries out the
    // requests RequestRefresh leaves.
    refreshTimer_ = SetTimer(kRefreshTimer, kRefreshPeriodMs, nullptr);
    if (SystemTrayOn()) ShowTrayIcon(true);
    if (flags != 0) ApplyCommandLineFlags(flags);
}

// Only a command that RunCommand accepts ends here. Other messages, including those found in the
// table, go on through the switch to the base class.
LRESULT CLumivaneDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && RunCommand(LOWORD(wParam))) return 0;
    for (const MessageRow& row : kPrivateRows) {
        if (row.message == message) {
            (this->*row.handler)(wParam, lParam);
            break;
        }
    }
    // The ticks of a control in a page the main handler keeps hidden reach
    // it there; the window's own controls get theirs below.
    if (message == SKIN_WM_CONTROL_FIRST && wParam != 0 && mainHandler_ != nullptr &&
        !GetRoot()->IsDescendant(reinterpret_cast<CLayerWnd*>(wParam)))
        mainHandler_->DeliverToCachedPage(message, wParam, lParam);
    // RegisterWindowMessageW answers 0 when it fails, and 0 is also WM_NULL; without the test for
    // 0 a plain WM_NULL would pass for one of these messages.
    if (message == app_.ActivationMessage() && message != 0) OnActivation(wParam, lParam);
    else if (message == deviceChangeMessage_ && message != 0) PostUniqueMessage(kMsgDefaultDeviceChanged, 0, 0);
    switch (message) {
        case WM_MOVE: OnWindowMoved(lParam); break;
        case WM_DESTROY: TearDown(); break;
        // The session may end without ExitInstance being reached, so the settings are written now.
        case WM_QUERYENDSESSION:
            if (CUserSettings* settings = app_.Settings()) settings->Save();
            break;
        case WM_DISPLAYCHANGE:
            if (!fullScreenApp_) PostMessage(kMsgDisplayChanged);
            break;
        case WM_TIMER:
            if (wParam == kRefreshTimer) OnRefreshTick();
            break;
        // After a resume from suspend the driver is asked to bring the buttons back in step.
        case WM_POWERBROADCAST:
            if (wParam == PBT_APMRESUMESUSPEND && Driver() != nullptr) Driver()->SyncButtons();
            break;
        case WM_DEVICECHANGE: OnDeviceChange(wParam, lParam); break;
        case MM_MIXM_LINE_CHANGE:
        case MM_MIXM_CONTROL_CHANGE:
            if (!app_.IsVistaOrLater()) OnMixerChange();
            break;
        default: break;
    }
    return CUIDialog::WindowProc(message, wParam, lParam);
}

void CLumivaneDlg::OnPaint() {
    if (!IsIconic()) {
        CUIDialog::OnPaint();
        return;
    }
    // The paint DC also validates the window; without it WM_PAINT would keep coming back.
    CPaintDC dc(this);
    CRect client;
    ::GetClientRect(m_hWnd, &client);
    // Centres the icon, with the 1 rounding an odd remainder up: a client width of 39 and an icon
    // of 32 give (39 - 32 + 1) / 2 = 4.
    const int x = (client.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
    dc.DrawIcon(x, y, windowIcon_);
}

HCURSOR CLumivaneDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(windowIcon_); }

void CLumivaneDlg::OnWindowMoved(LPARAM lParam) {
    // The halves are signed. A low word of 0x8300 means -32000, and read as unsigned it would be
    // 33536; a window on a monitor left of the primary one also has a negative x.
    const int x = static_cast<short>(LOWORD(lParam));
    const int y = static_cast<short>(HIWORD(lParam));
    // Minimised windows are parked far off the screen.
    if (std::abs(x) <= kMovedAwayDistance && std::abs(y) <= kMovedAwayDistance) return;
    if (mainHandler_ != nullptr) mainHandler_->OnMainWindowMovedAway();
    if (tray_ != nullptr) tray_->PostClosePopups();
}

void CLumivaneDlg::OnRefreshTick() {
    // The exchange reads and clears the request in one step: many requests between two ticks cost
    // one check, and one that arrives during the check waits for the next tick.
    if (!state_.refreshRequested.exchange(false) || mainHandler_ == nullptr) return;
    bool mainModified = false, panelModified = false, pageModified = false;
    std::u16string changed;
    if (mainHandler_->CheckModified(mainModified, panelModified, pageModified, changed))
        mainHandler_->ApplyModified(mainModified, panelModified, pageModified, changed);
}

// Throws away queued copies of the message before posting, so a burst of device changes leaves a
// single one, carrying the newest parameters.
void CLumivaneDlg::PostUniqueMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    MSG pending;
    while (PeekMessageW(&pending, m_hWnd, message, message, PM_REMOVE)) {
    }
    PostMessage(message, wParam, lParam);
}

void CLumivaneDlg::RequestRefresh() { state_.refreshRequested.store(true); }

void CLumivaneDlg::RefreshControl(const std::u16string& propertyName) {
    if (mainHandler_ != nullptr) mainHandler_->RefreshControl(propertyName);
}

// Null and repeated dialogs are ignored. The list keeps opening order, which CloseChildDialogs
// relies on.
void CLumivaneDlg::AddChildDialog(CUIDialog* dialog) {
    if (dialog != nullptr && std::find(childDialogs_.begin(), childDialogs_.end(), dialog) == childDialogs_.end())
        childDialogs_.push_back(dialog);
}

void CLumivaneDlg::RemoveChildDialog(CUIDialog* dialog) { std::erase(childDialogs_, dialog); }

bool CLumivaneDlg::FindChildDialog(const std::u16string& name) const {
    return std::any_of(childDialogs_.begin(), childDialogs_.end(),
                       [&](const CUIDialog* dialog) { return dialog->GetName() == name; });
}

void CLumivaneDlg::CloseChildDialogs() {
    // Works on a copy, because a closing dialog may take itself out of the list. The newest closes
    // first: opened as A, B, C, they close as C, B, A.
    const std::vector<CUIDialog*> open = childDialogs_;
    for (auto each = open.rbegin(); each != open.rend(); ++each) {
        // A dialog that already left the list closed itself meanwhile.
        if (std::find(childDialogs_.begin(), childDialogs_.end(), *each) == childDialogs_.end()) continue;
        if (IHandler* handler = (*each)->GetAttachedHandler()) handler->StopSpeakerTest();
        (*each)->SendMessage(WM_COMMAND, IDCANCEL, 0);
    }
    childDialogs_.clear();
}

// The tray object is made at the first switching on and kept when the icon is hidden, so later
// calls only show or hide it.
void CLumivaneDlg::ShowTrayIcon(bool on) {
    if (!on) {
        if (tray_ != nullptr) tray_->HideIcon();
        return;
    }
    if (tray_ == nullptr) {
        std::u16string tip = app_.GetLanguageString(u"ml_Main_TrayMenu_SystemTray");
        if (tip.empty()) tip = app_.Title();
        tray_ = std::make_unique<CSystemTray>(static_cast<ITrayHost&>(*this));
        tray_->Create(nullptr, trayCallbackMessage_, tip, trayImage_, kTrayIconId);
    }
    tray_->ShowIcon();
}

std::u16string CLumivaneDlg::TrayTitle() { return app_.Title(); }

IHandler* CLumivaneDlg::CreateTrayHandler() { return app_.CreateHandler(u"SystemTray"); }

IKvlController* CLumivaneDlg::TrayMarkupController() { return app_.MarkupController(); }

std::u16string CLumivaneDlg::ResolveTrayMarkup(const std::u16string& document) {
    // The parts are joined without a separator, so the skin folder has to end with one.
    return app_.SkinFolder() + document;
}

bool CLumivaneDlg::TrayAsioSupported() {
    IDriverInstance* driver = Driver();
    return driver != nullptr && driver->IsAsioSupported() != FALSE;
}

void CLumivaneDlg::TearDown() {
    // The skin dialog releases the handler as the window goes: it is told
    // first, and not asked again.
    if (mainHandler_ != nullptr) mainHandler_->StopSpeakerTest();
    // From here on timer ticks, moves and control messages find no main handler and leave it
    // alone.
    mainHandler_ = nullptr;
    if (!app_.IsVistaOrLater()) {
        CloseMixer();
        if (deviceNotification_ != nullptr) UnregisterDeviceNotification(deviceNotification_);
        deviceNotification_ = nullptr;
    }
    APPBARDATA bar{};
    bar.cbSize = sizeof(bar);
    bar.hWnd = m_hWnd;
    SHAppBarMessage(ABM_REMOVE, &bar);
    // The state record is only referenced by this dialog, so its pointers are cleared and it no
    // longer names a window that is going.
    state_.window.store(nullptr);
    state_.object.store(nullptr);
    state_.feedback = nullptr;
}
