#include "platform/ui/x11_focus.h"

#include <algorithm>
#include <mutex>

namespace ui {

namespace {

int IgnoreXError(::Display*, XErrorEvent*) { return 0; }

// Xlib's error handler is the process's: the presenter's thread is the only
// one that talks to X, so it may set one around a request that can fail.
std::mutex errorHandlerLock;

}  // namespace

bool X11WindowManagerRuns(::Display* display, int screen) {
    XWindowAttributes root{};
    return XGetWindowAttributes(display, RootWindow(display, screen), &root) &&
           (root.all_event_masks & SubstructureRedirectMask) != 0;
}

void FocusX11Window(::Display* display, int screen, ::Window xwindow, bool managed) {
    const ::Window root = RootWindow(display, screen);
    if (managed && X11WindowManagerRuns(display, screen)) {
        XEvent request{};
        request.xclient.type = ClientMessage;
        request.xclient.window = xwindow;
        request.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        request.xclient.format = 32;
        request.xclient.data.l[0] = 1;  // from an application
        request.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
        return;
    }
    // The window may have been unmapped since it was seen mapped (BadMatch).
    std::lock_guard guard(errorHandlerLock);
    XSync(display, False);
    auto* const previous = XSetErrorHandler(&IgnoreXError);
    XSetInputFocus(display, xwindow, RevertToParent, CurrentTime);
    XSync(display, False);
    XSetErrorHandler(previous);
}

bool X11FocusIsOurs(::Display* display, const std::vector<::Window>& ours) {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot) return false;
    if (std::find(ours.begin(), ours.end(), focus) != ours.end()) return true;
    // A window manager may focus the frame it put around one of them.
    for (::Window xwindow : ours) {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, xwindow, &root, &parent, &children, &count)) continue;
        if (children != nullptr) XFree(children);
        if (parent == focus && parent != root) return true;
    }
    return false;
}

}  // namespace ui
