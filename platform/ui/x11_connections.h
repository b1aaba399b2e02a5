#pragma once
// X connections whose loss their owner meets itself (the presenter's):
// Xlib's handler of broken connections is the process's and by default
// calls exit(). Xlib is included only by the presenter's files,
// compiled apart from the Windows-named files.
#include <X11/Xlib.h>

namespace ui {

// From now on a break of `display` calls `lost` (inside the Xlib call that
// met it), which notes the loss and returns; the connection is then dead.
void WatchConnection(::Display* display, XIOErrorExitHandler lost, void* data);
// After the connection is closed: nothing of it can break any more.
void ForgetConnection(::Display* display);
// Whether the watched connection broke (Xlib met its loss in some call):
// every later call on it is refused, and a call that would wait for an
// event on it would wait for ever. False for a connection not watched.
bool ConnectionBroke(::Display* display);
// While set (null clears it), a break of the watched connection runs
// `hook` first, inside the Xlib call that met it, on that call's thread,
// which alone may then touch the connection.
using BreakHook = void (*)(::Display* display, void* data);
void SetBreakHook(::Display* display, BreakHook hook, void* data);

}  // namespace ui
