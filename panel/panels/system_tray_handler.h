#pragma once
// CSystemTrayHandler: the handler of the tray icon's two popups. The tray
// makes a new one for each popup it builds.
//
// The right-click menu's items, by exact name: "OpenMainWnd" restores the
// main window; "VolumeControl", "WindowMediaPlayer", "SoundRecorder" and
// "MultimediaProperties" start the Windows sound tools; "ASIO" opens the
// ASIO panel; "Settings" opens the application settings; "AppClose" ends
// the program as its own exit does. The menu's handler is attached to the
// main window, so the main handler and the main window's commands are
// reached through it.
//
// The left-click popup's handler is attached to the popup itself. Its
// "SpeakerMute" mutes every output endpoint type at once (or unmutes them
// all when all are muted) and its "SpeakerVol" moves every output's volume
// by one step, keeping their differences; both then bring the main window's
// own controls and shown page up to date. Every action reads the device
// afresh. UI thread only.
#include "panel/shell/base_handler.h"

class CSystemTrayHandler final : public CBaseHandler {
public:
    CSystemTrayHandler();

    // "SpeakerMute" and "SpeakerVol" from the device, redrawn.
    void RefreshPage() override;
    void ItemChosen(LPCWSTR menuName, int itemId, LPCWSTR itemName) override;
    // Only "SpeakerMute" acts; always 1.
    BOOL Click(LPCWSTR name) override;
    // Any slider of the popup is the master volume, at every move; 1.
    BOOL ValueChanged(LPCWSTR name, float value, BOOL isFinal) override;

    // The popup's two controls from the device: disabled without a main
    // endpoint; the mute checked when every output counts as muted, the
    // slider at the master volume x 100 (left where it is without the main
    // window's handler).
    void UpdateControls(bool redraw);

    // The items' actions (public for the item table).
    void OpenMainWindow();
    void ShowAsioPanel();
    void OpenSettings();
    void CloseApplication();

private:
    void ToggleMute();
    void MoveMasterVolume(float position);
};
