#pragma once
// What the main window asks of the handlers of its side panels and device
// list, beside IHandler. A panel whose handler offers none of these (a skin
// may name another handler for it) is skipped. UI thread only.
#include <string>

#include "platform/base/windows_types.h"

class IPanelDeviceListHandler {
public:
    // Checks the device entry of the current endpoint.
    virtual void MarkSelectedDevice() = 0;
    // Shows the default-device marks of the default render and capture endpoints.
    virtual void MarkDefaultDevices(int flag) = 0;
    // Appends the device names to the entry texts after a language change.
    virtual void UpdateEntryTexts() = 0;
    // Checks the lighting entry (the lighting page is shown).
    virtual void CheckLedEntry() = 0;
    // Closes and releases an open jack popup.
    virtual void CloseJackMenu() = 0;

protected:
    ~IPanelDeviceListHandler() = default;
};

class IPanelStatusHandler {
public:
    // An empty property refreshes the whole bar, else its element of that property.
    virtual void UpdateStatus(LPCWSTR ignored, LPCWSTR property) = 0;
    // Re-applies the language texts of the panel.
    virtual void Relabel() = 0;

protected:
    ~IPanelStatusHandler() = default;
};

class IPanelProfileHandler {
public:
    virtual void ClearCurrentProfileName() = 0;
    // ClearCurrentProfileName, then RefreshPage.
    virtual void ResetSelection() = 0;
    // Marks the current profile's entry (or the user-defined one) as selected.
    virtual void UpdateSelection(int flag) = 0;
    // key: "<type>.<property>"; true when the selected profile changed.
    virtual bool OnPropertyChanged(const std::u16string& key) = 0;
    // True when an effect property of a present page differs between the
    // device and the cache; its key in `key`.
    virtual bool FindChangedProperty(std::u16string& key) = 0;
    // Applies "FactoryDefault.xml" of the program folder; true on success.
    virtual bool RestoreFactoryDefault() = 0;
    // The next update checks again which profiles the device can use.
    virtual void RequestAvailabilityCheck() = 0;

protected:
    ~IPanelProfileHandler() = default;
};
