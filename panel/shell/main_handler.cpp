// The main handler: construction, the window commands and buttons, the
// side panel, and the lookups the other parts share.
#include "panel/shell/main_handler.h"

#include <string_view>

#include "panel/device/driver_instance_interface.h"
#include "panel/framework/mouse_queue.h"
#include "panel/shell/shell_handoff.h"
#include "panel/shell/shell_host.h"
#include "panel/shell/side_panel_handlers.h"
#include "panel/shell/ui_dialog.h"
#include "panel/shell/user_settings.h"
#include "panel/skin/ix_skin_panel.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_dialog.h"
#include "panel/skin/skin_object.h"
#include "platform/ui/message_ids.h"
#include "platform/ui/sync_api.h"

namespace {

struct ButtonRow {
    const char16_t* name;
    void (CMainHandler::*action)();
};

}  // namespace

CMainHandler::CMainHandler() { name_ = u"MainWindow"; }

CMainHandler::~CMainHandler() { ClearPageCache(); }

BOOL CMainHandler::Click(LPCWSTR name) {
    static const ButtonRow kButtons[] = {
        {u"BtnClose", &CMainHandler::CloseMainWindow},
        {u"BtnMinimize", &CMainHandler::MinimizeMainWindow},
        {u"BtnSetting", &CMainHandler::OpenAppSettingDialog},
        {u"BtnInfo", &CMainHandler::OpenInfoDialog},
        {u"PanelSwitchButton", &CMainHandler::ToggleSidePanel},
        {u"SpeakerMute", &CMainHandler::ToggleMute},
        {u"EnableSmartVol", &CMainHandler::ToggleSmartVolume},
        {u"EnableGX", &CMainHandler::ToggleGX},
        {u"BtnASIO", &CMainHandler::ShowAsioPanel},
        {u"EnableENC", &CMainHandler::ToggleENC},
    };
    if (name == nullptr) return TRUE;
    const std::u16string_view button(name);
    if (button == u"BtnMainLogo") {
        if (CxSkinCtrl* logo = FindControl(name); logo != nullptr && !logo->GetTag().empty()) OpenLink(logo->GetTag());
        return TRUE;
    }
    for (const ButtonRow& row : kButtons) {
        if (button != row.name) continue;
        (this->*row.action)();
        break;
    }
    return TRUE;
}

void CMainHandler::PostCommand(UINT command) {
    if (window_ != nullptr) window_->PostMessageToOwner(WM_COMMAND, command, 0);
}

void CMainHandler::RestoreMainWindow() { PostCommand(kCommandRestore); }
void CMainHandler::MinimizeMainWindow() { PostCommand(kCommandMinimize); }

void CMainHandler::CloseMainWindow() {
    IShellHost* host = GetShellHost();
    const bool tray = host != nullptr && host->Settings() != nullptr && host->Settings()->systemTray != 0;
    PostCommand(tray ? kCommandHideToTray : kCommandCloseAll);
}

void CMainHandler::ShowAsioPanel() {
    if (IDriverInstance* driver = GetAppDriverInstance()) driver->ShowAsioPanel();
}

// The link comes from the skin: only a web link reaches the shell.
void CMainHandler::OpenLink(const std::u16string& link) { ShellOpenWebLink(link); }

void CMainHandler::RunMarkupDialog(const char16_t* document) {
    IShellHost* host = GetShellHost();
    if (host == nullptr || window_ == nullptr) return;
    CUIDialog dialog(kPopupDialogTemplate, window_->GetOwnerWnd());
    dialog.SetMarkupPath(host->ResolveSkinPath(std::u16string(document) + u".kvl"));
    dialog.DoModal();
}

void CMainHandler::OpenInfoDialog() { RunMarkupDialog(u"DialogInfo"); }
void CMainHandler::OpenAppSettingDialog() { RunMarkupDialog(u"Dialog_AppSetting"); }

void CMainHandler::ToggleSidePanel() {
    ShowSidePanel(sidePanelMode_ == kSidePanelStatus ? kSidePanelProfile : kSidePanelStatus, true);
}

void CMainHandler::ShowSidePanel(int mode, bool animate) {
    sidePanelMode_ = mode;
    CLayerWnd* status = FindLayer(u"PanelStatus");
    CLayerWnd* profile = FindLayer(u"PanelProfile");
    if (status == nullptr || profile == nullptr) return;
    auto* profileSkin = dynamic_cast<IxSkinPanel*>(profile);
    constexpr int kFlipStyle = 2;
    if (animate && profileSkin != nullptr && profileSkin->GetAnimateStyle() == kFlipStyle && RunFlip(mode)) return;
    SwitchSidePanelPlainly(mode, animate);
}

// The panel that appears is refreshed before its picture is taken. False
// when the flip cannot run (no Direct3D): the plain switch follows.
bool CMainHandler::RunFlip(int mode) {
    CLayerWnd* status = FindLayer(u"PanelStatus");
    CLayerWnd* profile = FindLayer(u"PanelProfile");
    std::unique_ptr<IPanelFlip> flip = CreateFlip();
    if (flip == nullptr) return false;
    if (mode == kSidePanelStatus) {
        if (IHandler* handler = StatusHandler()) handler->RefreshPage();
    } else if (IPanelProfileHandler* profiles = ProfilePanel()) {
        profiles->ClearCurrentProfileName();
        if (IHandler* handler = HandlerOfLayer(profile)) handler->RefreshPage();
    }
    flip->SetPanels(status, profile);
    if (CLayerWnd* overlay = FindLayer(u"PanelSwitchButton")) flip->SetOverlayLayer(overlay);
    if (!flip->Init()) {
        flip->Release();
        return false;
    }
    CxSkinDialog* dialog = MainDialog();
    if (dialog != nullptr) dialog->SetBusy(TRUE);
    flip->Run(mode == kSidePanelStatus);
    CLayerWnd* outgoing = mode == kSidePanelStatus ? profile : status;
    CLayerWnd* incoming = mode == kSidePanelStatus ? status : profile;
    outgoing->SetVisible(FALSE, FALSE);
    incoming->SetVisible(TRUE, TRUE);
    flip->Release();
    flip->Close();
    flip.reset();
    if (dialog != nullptr) dialog->SetBusy(FALSE);
    DiscardMouseMessages();
    return true;
}

void CMainHandler::SwitchSidePanelPlainly(int mode, bool animate) {
    CLayerWnd* status = FindLayer(u"PanelStatus");
    CLayerWnd* profile = FindLayer(u"PanelProfile");
    if (mode == kSidePanelStatus) {
        if (IHandler* handler = StatusHandler()) handler->RefreshPage();
        status->SetVisible(TRUE, FALSE);
        if (animate) profile->PlayAnimation(FALSE);
        profile->SetVisible(FALSE, animate ? FALSE : TRUE);
        return;
    }
    if (IPanelProfileHandler* profiles = ProfilePanel()) profiles->ClearCurrentProfileName();
    if (IHandler* handler = HandlerOfLayer(profile)) handler->RefreshPage();
    if (animate) profile->PlayAnimation(TRUE);
    else profile->SetVisible(TRUE, TRUE);
    status->SetVisible(FALSE, animate ? FALSE : TRUE);
}

void CMainHandler::StopSpeakerTest() {
    std::lock_guard guard(lock_);
    if (IHandler* handler = CurrentPageHandler()) handler->StopSpeakerTest();
}

void CMainHandler::OnDefaultDeviceChanged() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr || driver->RefreshDefaultEndpoints() == 0) return;
    driver->RestoreListenToDevice();
    if (IPanelDeviceListHandler* list = DeviceList()) list->MarkDefaultDevices(1);
    RefreshAll();
}

void CMainHandler::OnMainWindowMovedAway() {
    if (IPanelDeviceListHandler* list = DeviceList()) list->CloseJackMenu();
}

void CMainHandler::RelabelDeviceList() {
    if (IPanelDeviceListHandler* list = DeviceList()) list->UpdateEntryTexts();
}

void CMainHandler::RelabelStatusPanel() {
    if (IPanelStatusHandler* status = StatusPanel()) status->Relabel();
}

void CMainHandler::EnableToolTips(bool on) {
    if (CxSkinDialog* dialog = MainDialog()) dialog->EnableToolTips(on ? TRUE : FALSE);
}

void CMainHandler::SelectSpeakerDefaults() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return;
    if (driver->SelectEndpoint(u"SpeakerVol") == 0) driver->SelectEndpoint(u"SpeakerQuarterVol");
    if (driver->SetDefaultRenderEndpoint(u"Speaker") == 0) driver->SetDefaultRenderEndpoint(u"SpeakerQuarter");
    if (driver->SetDefaultCaptureEndpoint(u"MicIn") == 0) driver->SetDefaultCaptureEndpoint(u"DesktopMic");
}

void CMainHandler::RestoreFactoryDefaults() {
    constexpr DWORD kSettleMs = 300;
    IPanelProfileHandler* profiles = ProfilePanel();
    IDriverInstance* driver = GetAppDriverInstance();
    if (profiles == nullptr || driver == nullptr) return;
    StopRotationsAndSound();
    if (!profiles->RestoreFactoryDefault()) return;
    std::u16string typeName;
    driver->GetCurrentTypeName(typeName);
    if (typeName.empty()) {
        Sleep(kSettleMs);
        driver->RefreshEndpoints();
        SelectSpeakerDefaults();
    }
    driver->RefreshDefaultEndpoints();
    driver->GetDefaultRenderTypeName(typeName);
    if (typeName.empty()) {
        Sleep(kSettleMs);
        driver->RefreshDefaultEndpoints();
        driver->RefreshEndpoints();
        driver->GetDefaultRenderTypeName(typeName);
    }
    if (!typeName.empty()) {
        std::u16string page;
        driver->GetEndpointPageName(page, typeName);
        ShowPage(page, false);
        if (IPanelDeviceListHandler* list = DeviceList()) list->MarkDefaultDevices(1);
    }
    RevalidateCurrentPage();
    if (sidePanelMode_ == kSidePanelStatus) {
        if (IHandler* handler = StatusHandler()) handler->RefreshPage();
    } else {
        profiles->ClearCurrentProfileName();
        if (IHandler* handler = HandlerOfLayer(FindLayer(u"PanelProfile"))) handler->RefreshPage();
    }
}

CxSkinDialog* CMainHandler::MainDialog() const { return dynamic_cast<CxSkinDialog*>(window_); }

CLayerWnd* CMainHandler::FindLayer(LPCWSTR name) const { return FindControl(name); }

IHandler* CMainHandler::HandlerOfLayer(CLayerWnd* layer) const {
    CxSkinObject* object = layer != nullptr ? CxSkinObject::FromLayer(layer) : nullptr;
    return object != nullptr ? object->GetAttachedHandler() : nullptr;
}

IHandler* CMainHandler::StatusHandler() const { return HandlerOfLayer(FindLayer(u"PanelStatus")); }

IPanelStatusHandler* CMainHandler::StatusPanel() const { return dynamic_cast<IPanelStatusHandler*>(StatusHandler()); }

IPanelProfileHandler* CMainHandler::ProfilePanel() const {
    return dynamic_cast<IPanelProfileHandler*>(HandlerOfLayer(FindLayer(u"PanelProfile")));
}

IPanelDeviceListHandler* CMainHandler::DeviceList() const {
    return dynamic_cast<IPanelDeviceListHandler*>(HandlerOfLayer(FindLayer(u"PanelDeviceList")));
}
