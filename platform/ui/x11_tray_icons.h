#pragma once
// The notification area on an X screen, for the X11 presenter's thread: each
// icon of the machine's notification area becomes a small X window showing
// the icon's picture. When a system tray runs on the screen (the owner of
// the _NET_SYSTEM_TRAY_S<screen> selection) the window asks to be docked
// there (SYSTEM_TRAY_REQUEST_DOCK, XEMBED); otherwise it stands alone in a
// corner of the screen, named with the icon's tooltip, where a window
// manager and a taskbar find it, until a system tray starts (its MANAGER
// announcement on the root window) and takes it. Button presses and releases on it reach the
// icon's window as the shell's callback messages. Xlib is included only
// here and in the presenter, compiled apart from the Windows-named files.
#include <X11/Xlib.h>

#include <map>
#include <utility>

#include "platform/kernel/machine.h"
#include "platform/ui/notify_icon_api.h"
#include "platform/ui/notify_icon_clicks.h"

namespace ui {

class X11TrayIcons {
public:
    X11TrayIcons(kernel::Machine& machine, ::Display* display, int screen);
    ~X11TrayIcons();
    X11TrayIcons(const X11TrayIcons&) = delete;
    X11TrayIcons& operator=(const X11TrayIcons&) = delete;

    // Brings the X windows in line with the area's icons.
    void Sync();
    // True when the event was for one of the icons' windows, or a system
    // tray's announcement (and is handled).
    bool Handle(const XEvent& event);

private:
    struct ShownIcon {
        ::Window xwindow = 0;
        HICON icon = nullptr;
        std::u16string tip;
        int width = 0;
        int height = 0;
        NotifyIconClicks clicks;
        bool docked = false;
        int askedSide = 0;  // the square last asked of the tray; 0 before any
    };
    using IconKey = std::pair<HWND, UINT>;

    ShownIcon& Make(const NotifyIcon& icon);
    // Docks the window in the running system tray; false when none runs.
    bool Dock(::Window xwindow);
    void AskForSize(::Window xwindow, bool docked, int least, int base);
    void AskForSquare(ShownIcon& shown);
    bool TrayIsVertical();
    void Name(const ShownIcon& shown);
    void Draw(const ShownIcon& shown);
    void Click(const IconKey& key, ShownIcon& shown, const XButtonEvent& button);
    // A system tray started: the icons standing alone move into it.
    void OnTrayStarted();

    kernel::Machine& machine_;
    ::Display* display_;
    int screen_;
    Atom traySelection_;
    Atom manager_;
    std::map<IconKey, ShownIcon> shown_;
};

}  // namespace ui
