#pragma once
// CPanelWindows: the application's windows as the panel builds them from
// markup, all but the main window, which the main dialog runs: the skinned
// message box, the handlers by name (the handler factory) and the start
// page of the main window's content area. The profile list comes with the
// profile strip's handler. UI thread only.
#include "panel/shell/lumivane_app.h"

class CPanelWindows : public IAppWindows {
public:
    // A CUIDialog from the message box template over `markupPath`, run
    // modally under `parent`; its handler ends it.
    INT_PTR RunMessageBox(HWND parent, const std::u16string& markupPath) override;
    IHandler* CreateHandler(std::u16string_view name) override;
    void LoadStartPage(IxSkinObject* parentControl, const RECT& area) override;
    void LoadProfileList(IxSkinObject* parentControl, const RECT& area) override;

protected:
    ~CPanelWindows() = default;
};
