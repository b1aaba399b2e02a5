#pragma once
// CPanelWindows: the program's windows as the application runs them: the
// main window, run modally as the framework's main window, the skinned
// message box, the handlers by name (the handler factory) and the start
// page of the main window's content area. The profile list comes with the
// profile strip's handler. UI thread only.
#include "panel/shell/lumivane_app.h"

class CPanelWindows : public IAppWindows {
public:
    CPanelWindows() = default;
    CPanelWindows(const CPanelWindows&) = delete;
    CPanelWindows& operator=(const CPanelWindows&) = delete;
    virtual ~CPanelWindows() = default;

    // The main window's modal loop is the program's main loop.
    void RunMainDialog(CLumivaneApp& app) override;
    // A CUIDialog from the message box template over `markupPath`, run
    // modally under `parent`; its handler ends it.
    INT_PTR RunMessageBox(HWND parent, const std::u16string& markupPath) override;
    INT_PTR RunPromptDialog(HWND parent, const std::u16string& markupPath) override;
    IHandler* CreateHandler(std::u16string_view name) override;
    void RegisterFeatureDefaults() override;
    void LoadStartPage(IxSkinObject* parentControl, const RECT& area) override;
    void LoadProfileList(IxSkinObject* parentControl, const RECT& area) override;
};
