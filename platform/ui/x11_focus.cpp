#include "platform/ui/x11_focus.h"

#include <algorithm>
#include <mutex>

namespace ui {

namespace {

int IgnoreXError(::Display*, XErrorEvent*) { return 0; }

// The window with the keyboard focus (None, PointerRoot: nobody).
::Window FocusedXWindow(::Display* display) {
    ::Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus;
}

// Xlib's error handler is the process's: the presenter's thread is the only
// one that talks to X, so it may set one around a request that can fail.
std::mutex errorHandlerLock;

}  // namespace

void X11IgnoringErrors(::Display* display, const std::function<void()>& call) {
    std::lock_guard guard(errorHandlerLock);
    XSync(display, False);
    auto* const previous = XSetErrorHandler(&IgnoreXError);
    call();
    XSync(display, False);
    XSetErrorHandler(previous);
}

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
    X11IgnoringErrors(display, [&] { XSetInputFocus(display, xwindow, RevertToParent, CurrentTime); });
}

X11Keyboard X11KeyboardOf(::Display* display, const std::vector<::Window>& ours, ::Window there) {
    const ::Window focus = FocusedXWindow(display);
    if (focus == None || focus == PointerRoot) return X11Keyboard::Nobody;
    if (focus == there) return X11Keyboard::There;
    if (std::find(ours.begin(), ours.end(), focus) != ours.end()) return X11Keyboard::Ours;
    // A window manager may focus the frame it put around one of them.
    for (::Window xwindow : ours) {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, xwindow, &root, &parent, &children, &count)) continue;
        if (children != nullptr) XFree(children);
        if (parent == focus && parent != root) return xwindow == there ? X11Keyboard::There : X11Keyboard::Ours;
    }
    return X11Keyboard::AnotherProgram;
}

bool X11FocusIsOurs(::Display* display, const std::vector<::Window>& ours) {
    const X11Keyboard keyboard = X11KeyboardOf(display, ours, None);
    return keyboard == X11Keyboard::There || keyboard == X11Keyboard::Ours;
}

void X11PersonActed::Acted(::Display* display) {
    acted_ = true;
    handedBack_ = false;
    keyboardWhenActed_ = FocusedXWindow(display);
}

bool X11PersonActed::StandsWithAnotherProgramInFront(::Display* display) {
    const ::Window focus = FocusedXWindow(display);
    if (handedBack_) {
        // On its way (reverted to the root, or to nobody, before a window
        // manager picks a window), or landed: the act stays with it.
        if (focus != None && focus != PointerRoot && focus != DefaultRootWindow(display)) {
            keyboardWhenActed_ = focus;
            handedBack_ = false;
        }
        return acted_;
    }
    if (acted_ && focus != keyboardWhenActed_) acted_ = false;
    return acted_;
}

}  // namespace ui
