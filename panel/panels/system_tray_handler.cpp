#include "panel/panels/system_tray_handler.h"

#include <string_view>

#include "panel/shell/imain_handler.h"
#include "panel/shell/sound_tool_launchers.h"
#include "panel/skin/layer_wnd.h"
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
