#pragma once
// IMainWindow: what the other markup dialogs and the handlers ask of the
// main window: the list of open child dialogs and the refresh requests.
// The process's main window implements it; UI thread only unless said.
#include <string>

class CUIDialog;

class IMainWindow {
public:
    // Every markup dialog joins when it is initialised and leaves when it is
    // destroyed; the main window closes them newest first.
    virtual void AddChildDialog(CUIDialog* dialog) = 0;
    virtual void RemoveChildDialog(CUIDialog* dialog) = 0;
    // An open child dialog's markup name equals `name`.
    virtual bool FindChildDialog(const std::u16string& name) const = 0;
    // The next refresh tick checks the pages; any thread.
    virtual void RequestRefresh() = 0;
    virtual void RefreshControl(const std::u16string& propertyName) = 0;
    // The notification-area icon shown or taken away.
    virtual void ShowTrayIcon(bool on) = 0;
    // A main window that is not visible comes back (restore command).
    virtual void RestoreIfHidden() = 0;

protected:
    ~IMainWindow() = default;
};

// The calling process's main window while it exists, else none.
IMainWindow* GetMainWindow();
