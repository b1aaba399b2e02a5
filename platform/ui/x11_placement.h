#pragma once
// Where an X window stands on the screen as a ConfigureNotify tells it, for
// the X11 presenter's thread. Xlib is included only by the presenter's
// files, compiled apart from the Windows-named files.
#include <X11/Xlib.h>

#include <optional>

#include "platform/ui/windef.h"

namespace ui {

// The window's top-left in root coordinates. A window manager's own report
// (sent, as the conventions ask it to) gives them; the server's report of a
// window the manager put in a frame gives a place in the frame, and the
// window is then looked up on the screen. Nothing for a window gone meanwhile.
std::optional<POINT> X11PlaceOnScreen(::Display* display, const XConfigureEvent& configured);

}  // namespace ui
