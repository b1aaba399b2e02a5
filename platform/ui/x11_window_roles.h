#pragma once
// What each of the machine's top-level windows is to an X window manager,
// and the properties that tell it so, for the X11 presenter. Windows keeps
// an owned window above its owner only and hides it with a minimised
// owner, and lets menus, drop lists and tips float over every program while
// they show; on X a window manager does the first for the dialogs it
// manages, and only windows it does not manage (override-redirect) float.
//
// | the machine's window                                  | X window                                  |
// |-------------------------------------------------------|-------------------------------------------|
// | unowned, with a system menu or a minimise box (the     | the program's window: managed, normal     |
// | program's main window)                                | type, in a taskbar, iconified there       |
// | topmost or a tool window (popup menus, drop lists,     | a popup: override-redirect, placed and    |
// | tips, the notification area's popups)                 | stacked by the machine alone              |
// | any other (dialogs, message boxes)                    | a dialog: managed, dialog type, transient |
// |                                                       | for its owner's X window when it has one  |
//
// Managed windows ask for no decorations (a skinned window draws its own
// frame) and take the window manager's close as the system menu's Close.
// Xlib is included only by the presenter's files, compiled apart from the
// Windows-named files.
#include <X11/Xlib.h>

#include "platform/base/windows_types.h"

namespace ui {

enum class X11Role { ProgramWindow, Popup, Dialog };

X11Role X11RoleOf(DWORD style, DWORD exStyle, bool owned);

inline bool IsManaged(X11Role role) { return role != X11Role::Popup; }

// Before the window is first mapped, where a window manager reads them:
// its type, no decorations, the close protocol, and for a dialog the X
// window of its owner (0: none shows) and whether it is modal
// (_NET_WM_STATE_MODAL: its owner takes no input while it runs, as the
// machine disables the owner of a modal dialog or message box).
void DescribeX11Window(::Display* display, ::Window xwindow, X11Role role, ::Window owner, bool modal);

// The window's whole opacity as a compositing manager reads it
// (_NET_WM_WINDOW_OPACITY, 0xFFFFFFFF opaque), from a layered window's
// constant alpha (255 opaque).
void SetX11WindowOpacity(::Display* display, ::Window xwindow, BYTE constantAlpha);

}  // namespace ui
