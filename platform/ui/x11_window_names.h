#pragma once
// How the X11 presenter names the X windows it makes, so that a window
// manager, a taskbar or a search by name finds them: the title in both
// forms (_NET_WM_NAME in UTF-8, WM_NAME in Latin-1) and the program's name
// as the class. Xlib is included only by the presenter's files, compiled
// apart from the Windows-named files.
#include <X11/Xlib.h>

#include <string>

#include "platform/kernel/machine.h"

namespace ui {

// The program's name as an X class: its executable's file name without
// ".exe" (the machine's first process runs the program).
std::string X11ProgramClass(kernel::Machine& machine);

void NameX11Window(::Display* display, ::Window xwindow, const std::u16string& title, const std::string& programClass);

}  // namespace ui
