#include "panel/panels/system_tray_handler.h"

#include <string_view>

#include "panel/device/driver_instance_interface.h"
#include "panel/panels/app_main_handler.h"
#include "panel/shell/imain_handler.h"
#include "panel/shell/main_handler.h"
#include "panel/shell/output_endpoints.h"
#include "panel/shell/sound_tool_launchers.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/layer_wnd.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/ui/message_ids.h"

namespace {

// The driver notification that stops every listen-to-device loop-back
// before the program closes.
constexpr int kNotifyClosing = 32888;

// Each item either starts a sound tool or acts through the handler.
struct TrayMenuRow {
    std::u16string_view item;
    void (*launch)();
    void (CSystemTrayHandler::*act)();
};

constexpr TrayMenuRow kTrayMenuRows[] = {
    {u"OpenMainWnd", nullptr, &CSystemTrayHandler::OpenMainWindow},
    {u"VolumeControl", &LaunchVolumeControl, nullptr},
    {u"WindowMediaPlayer", &LaunchMediaPlayer, nullptr},
    {u"SoundRecorder", &LaunchSoundRecorder, nullptr},
    {u"MultimediaProperties", &LaunchSoundControlPanel, nullptr},
    {u"ASIO", nullptr, &CSystemTrayHandler::ShowAsioPanel},
    {u"Settings", nullptr, &CSystemTrayHandler::OpenSettings},
    {u"AppClose", nullptr, &CSystemTrayHandler::CloseApplication},
};

}  // namespace

CSystemTrayHandler::CSystemTrayHandler() { name_ = u"SystemTrayHandler"; }

void CSystemTrayHandler::ItemChosen(LPCWSTR, int, LPCWSTR itemName) {
    if (itemName == nullptr) return;
    const std::u16string_view chosen = itemName;
    for (const TrayMenuRow& row : kTrayMenuRows) {
        if (row.item != chosen) continue;
        if (row.launch != nullptr) row.launch();
        else (this->*row.act)();
        return;
    }
}

void CSystemTrayHandler::OpenMainWindow() {
    if (IMainHandler* main = GetMainHandler()) main->RestoreMainWindow();
}

void CSystemTrayHandler::ShowAsioPanel() {
    if (IMainHandler* main = GetMainHandler()) main->ShowAsioPanel();
}

void CSystemTrayHandler::OpenSettings() {
    if (window_ != nullptr) window_->PostMessageToOwner(WM_COMMAND, kCmdAppSetting, 0);
}

void CSystemTrayHandler::CloseApplication() {
    if (IMainHandler* main = GetMainHandler()) {
        main->RestoreMainWindow();
        main->NotifyDriverEvent(0, kNotifyClosing);
    }
    if (window_ != nullptr) window_->PostMessageToOwner(WM_COMMAND, kCmdCloseAll, 0);
}

void CSystemTrayHandler::RefreshPage() { UpdateControls(true); }

BOOL CSystemTrayHandler::Click(LPCWSTR name) {
    if (name != nullptr && std::u16string_view(name) == u"SpeakerMute") ToggleMute();
    return TRUE;
}

BOOL CSystemTrayHandler::ValueChanged(LPCWSTR, float value, BOOL) {
    MoveMasterVolume(value);
    return TRUE;
}

// One click mutes everything unless everything is muted already. The main
// window's handler is taken from the main window itself: the popup's own
// window has none.
void CSystemTrayHandler::ToggleMute() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return;
    WriteOutputsMute(*driver, AreAllOutputsMuted(*driver, kTrayMuteReadOrder) ? 0 : 1);
    if (CMainHandler* main = GetAppMainHandler()) {
        main->SyncSpeakerMuteButton();
        main->RevalidateCurrentPage();
    }
}

// A relative move: every output keeps its distance to the loudest until it
// meets 0 or 1.
void CSystemTrayHandler::MoveMasterVolume(float position) {
    IDriverInstance* driver = GetAppDriverInstance();
    CMainHandler* main = GetAppMainHandler();
    if (driver == nullptr || main == nullptr) return;
    const OutputVolumes volumes = ReadOutputVolumes(*driver);
    MoveOutputVolumes(*driver, volumes, position / 100.0f - main->GetMasterVolume());
    main->SyncSpeakerVolumeSlider();
    main->RevalidateCurrentPage();
}

void CSystemTrayHandler::UpdateControls(bool redraw) {
    IDriverInstance* driver = GetAppDriverInstance();
    const bool hasMain = driver != nullptr && driver->HasMainEndpoint() != 0;
    if (CxSkinCtrl* mute = FindControl(u"SpeakerMute")) {
        mute->EnableWindow(hasMain ? TRUE : FALSE, FALSE);
        if (auto* button = dynamic_cast<IxSkinButton*>(mute); hasMain && button != nullptr)
            button->SetCheck(AreAllOutputsMuted(*driver, kTrayMuteReadOrder) ? TRUE : FALSE, TRUE);
        if (redraw) mute->Redraw(FALSE);
    }
    if (CxSkinCtrl* volume = FindControl(u"SpeakerVol")) {
        volume->EnableWindow(hasMain ? TRUE : FALSE, FALSE);
        CMainHandler* main = GetAppMainHandler();
        if (auto* slider = dynamic_cast<IxSkinSlider*>(volume); hasMain && slider != nullptr && main != nullptr)
            slider->SetPos(main->GetMasterVolume() * 100.0f, TRUE);
        if (redraw) volume->Redraw(FALSE);
    }
}
