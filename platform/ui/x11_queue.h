#pragma once
// The connection's event queue, filled by the client itself. Xlib is
// included only by the presenter's files, compiled apart from the
// Windows-named files.
#include <X11/Xlib.h>

namespace ui {

// Puts the messages (of format 32) at the end of the connection's queue,
// behind what is there, as if the X server had sent them (XPutBackEvent
// puts an event in front, where a wait already under way has looked). For
// the thread that holds the connection: inside a call of its own, or a
// break hook.
void QueueBehind(::Display* display, const XClientMessageEvent* messages, int count);

}  // namespace ui
