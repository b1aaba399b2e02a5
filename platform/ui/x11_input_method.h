#pragma once
// X's own input method for the presenter's keys: the locale's dead keys
// and compose sequences (Xlib's local method), or the input-method server
// the user runs (XMODIFIERS "@im=NAME"). Xlib is included only by the
// presenter's files, compiled apart from the Windows-named files.
#include <X11/Xlib.h>

#include <map>
#include <memory>

namespace ui {

class X11InputMethod {
public:
    // Opens the method on the calling thread, which must be the only one
    // using the connection then. Xlib reads the method's locale (its compose
    // table, its text encoding) from the program's locale as it opens:
    // where that is not a UTF-8 one (unset, C), a UTF-8 locale stands in,
    // for the opening alone; the program's locale is as it was after.
    // Null where X has no method for any of them.
    static std::unique_ptr<X11InputMethod> Open(::Display* display);
    ~X11InputMethod();
    X11InputMethod(const X11InputMethod&) = delete;
    X11InputMethod& operator=(const X11InputMethod&) = delete;

    // Whether a server composes (its commits are an input method's
    // results), not Xlib's own compose table (whose are typed characters).
    bool FromServer() const { return fromServer_; }
    // The context of the window's keys, made on its first key and given
    // the method's focus; null where the method made none.
    XIC FocusOn(::Window window);
    // The window is gone: its context goes with it.
    void Forget(::Window window);

private:
    X11InputMethod(XIM method, bool fromServer) : method_(method), fromServer_(fromServer) {}

    XIM method_;
    bool fromServer_;
    XIMStyle style_ = 0;  // 0 until read: the first of ours the method has
    std::map<::Window, XIC> contexts_;
    ::Window focused_ = 0;
};

// Whether the server named by XMODIFIERS ("@im=NAME") runs on the display:
// its "@server=NAME" atom is in the root window's XIM_SERVERS and has an
// owner, as Xlib asks before it speaks to one. False without a name.
bool X11InputMethodServerRuns(::Display* display, const char* modifiers);

}  // namespace ui
