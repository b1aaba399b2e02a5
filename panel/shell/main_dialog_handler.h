#pragma once
// IMainDialogHandler: what the main window asks of its handler, the one the
// handler factory makes under "MainWindow". The main window finds it on the
// handler it attached; without it the window runs and asks nothing. UI
// thread only.
#include <string>

#include "platform/base/windows_types.h"
#include "platform/ui/window_types.h"

class IMainDialogHandler {
public:
    virtual void OnOpenSettingPage(LONG endpointType) = 0;
    virtual void OnOpenSurroundPage(LONG endpointType) = 0;
    virtual void OnDefaultDeviceChanged() = 0;
    // A device notification of that kind (reserved is always 0).
    virtual void OnDriverNotify(int reserved, int kind, LPARAM data) = 0;
    // Volume or mute changed; true when a volume page was refreshed.
    virtual bool OnVolumeEvent() = 0;
    virtual void OnTestSoundEvent(int reserved, WPARAM wParam, LPARAM lParam) = 0;
    virtual void RefreshPanels(BOOL flag) = 0;
    // The refresh tick's check of what changed outside the panel; true when
    // anything did, with what it found.
    virtual bool CheckModified(bool& mainModified, bool& panelModified, bool& pageModified,
                               std::u16string& changedProperty) = 0;
    virtual void ApplyModified(bool mainModified, bool panelModified, bool pageModified,
                               const std::u16string& changedProperty) = 0;
    virtual void RestoreFactoryDefaults() = 0;
    virtual void OpenAppSettingDialog() = 0;
    // Refreshes the shown page when its name contains `text` and it was
    // modified; answers whether the name matched.
    virtual bool RefreshPageIfNamed(const std::u16string& text) = 0;
    // The shown page's refresh and the status report of the property.
    virtual void RefreshControl(const std::u16string& propertyName) = 0;
    virtual bool IsMuteOrVolumeModified() = 0;
    virtual void OnMainWindowMovedAway() = 0;
    virtual void ShowPage(const std::u16string& name, bool force) = 0;
    virtual void ReloadStartPage() = 0;
    // The window goes away: the shown page stops its test sounds.
    virtual void StopSpeakerTest() = 0;
    // A control's tick (SKIN_WM_CONTROL_FIRST) for a layer that is not in
    // the window: handled by that layer when it lies in a page kept hidden
    // in the cache (true), else left alone (false).
    virtual bool DeliverToCachedPage(UINT /*message*/, WPARAM /*layer*/, LPARAM /*lParam*/) { return false; }

protected:
    ~IMainDialogHandler() = default;
};
