#pragma once
// CPanelJackMenuHandler: the handler of an endpoint's jack menu, the popup
// the device list opens on its entry's radio. The menu owns it and releases
// it as it goes; it is attached to the main window, so the chosen item (a
// page name, or one of the outside effect programs) reaches the main
// handler as a page to show. The main window's tooltips rest while the menu
// is up. UI thread only.
#include "panel/shell/base_handler.h"

class CPanelJackMenuHandler final : public CBaseHandler {
public:
    CPanelJackMenuHandler();

    void ShowChanged(LPCWSTR menuName, BOOL shown) override;
    // An empty name (the menu closed without a choice) shows nothing.
    void ItemChosen(LPCWSTR menuName, int itemId, LPCWSTR itemName) override;
};
