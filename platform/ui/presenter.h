#pragma once
// Who shows the machine's windows. Headless keeps them in memory only (their
// pictures and the composed screen can be read and saved as PNG, see
// layered_snapshot.h); X11 gives every visible top-level window an X window
// showing its picture (a minimised program window iconified, not destroyed),
// shows the notification area's icons in the X system tray or in small
// windows of their own, and turns X input, the window manager's minimise,
// restore and close, and clicks on the icons into the machine's. X11 wants
// the machine clock in real time.
#include <functional>

#include "platform/kernel/machine.h"

namespace ui {

enum class PresenterKind { Headless, X11 };

// Called once when the X connection breaks (the X server ended, as it does
// at the end of a session), on the presenter's thread (or, during the start,
// on the thread that starts it): it only notes the loss. From then on the presenter
// leaves the screen alone and the machine runs on as if headless; how the
// program ends is the caller's business. Without a listener the loss gets
// Xlib's own answer, an exit() from whichever thread met it, which runs the
// process's exit handlers (its static objects' destructors) under the
// program's still running threads.
using ScreenLostListener = std::function<void()>;

// Returns once the machine holds everything its screen had sent its windows
// before the call: the input waits in the queues of the windows' threads,
// to be routed as each thread comes to it (InputDriver::Deliver), and the
// window manager's commands are posted. Someone who acted on the screen and
// then tells the program so (a test's go) can thus rely on the program
// taking that input before whatever it does next. At once headless, after
// the screen is lost, or on the presenter's own thread.
void AwaitScreenInput(kernel::Machine& machine);

// X11 when asked for and a display opens ($DISPLAY); headless otherwise.
// With X11 the machine's display takes the X screen's size. Returns what runs.
PresenterKind StartPresenter(kernel::Machine& machine, PresenterKind wanted, ScreenLostListener onLost = {});

}  // namespace ui
