#pragma once
// CSystemTrayHandler: the handler of the tray icon's right-click menu (and
// of its left-click popup, whose master mute and volume come with the
// volume pages). The menu's items, by exact name: "OpenMainWnd" restores the
// main window; "VolumeControl", "WindowMediaPlayer", "SoundRecorder" and
// "MultimediaProperties" start the Windows sound tools; "ASIO" opens the
// ASIO panel; "Settings" opens the application settings; "AppClose" ends
// the program as its own exit does. The menu's handler is attached to the
// main window, so the main handler and the main window's commands are
// reached through it. UI thread only.
#include "panel/shell/base_handler.h"

class CSystemTrayHandler final : public CBaseHandler {
public:
    CSystemTrayHandler();

    void ItemChosen(LPCWSTR menuName, int itemId, LPCWSTR itemName) override;

    // The items' actions (public for the item table).
    void OpenMainWindow();
    void ShowAsioPanel();
    void OpenSettings();
    void CloseApplication();
};
