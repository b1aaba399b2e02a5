#pragma once
// IMainHandler: what page handlers ask of the main window's handler (status
// reports, dialogs, page and window commands), in slot order. Reached from
// any handler attached inside the main window through GetMainHandler. UI
// thread only.
#include <string>

#include "platform/base/windows_types.h"

class IMainHandler {
public:
    virtual void OpenInfoDialog() = 0;                          // 1
    virtual void OpenAppSettingDialog() = 0;                    // 2
    virtual void RestoreMainWindow() = 0;                       // 3
    virtual void MinimizeMainWindow() = 0;                      // 4
    // Hides to the notification area when the tray is on, else closes all.
    virtual void CloseMainWindow() = 0;                         // 5
    virtual void ShowAsioPanel() = 0;                           // 6
    virtual void NotifyDriverEvent(int reserved, int kind) = 0; // 7
    // Opens only http and https links; anything else is refused.
    virtual void OpenLink(const std::u16string& link) = 0;      // 8
    // mode 1 the status bar, 2 the profile strip.
    virtual void ShowSidePanel(int mode, bool animate) = 0;     // 9
    // key: a property name or "<type>.<name>", or null; flag 1 also
    // refreshes the status bar.
    virtual void UpdateStatus(LPCWSTR key, int flag) = 0;       // 10
    virtual float GetMasterVolume() = 0;                        // 11
    // The only way to change the content page.
    virtual void ShowPage(const std::u16string& name, bool force) = 0;

protected:
    ~IMainHandler() = default;
};
