#pragma once
// X's own input method for the presenter's keys: the locale's dead keys
// and compose sequences (Xlib's local method), or the input-method server
// the user runs (XMODIFIERS "@im=NAME"). Xlib is included only by the
// presenter's files, compiled apart from the Windows-named files.
#include <X11/Xlib.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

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
    // The window's context as it stands, the method's focus left where it
    // is; null for none.
    XIC ContextOf(::Window window) const;
    // The window the method types in (0: none).
    ::Window Focused() const { return focused_; }
    // The keyboard left the window: the method no longer types there.
    void KeyboardLeft(::Window window);
    // The window is gone: its context goes with it.
    void Forget(::Window window);

    // Ends the window's open composition: the method's context starts
    // afresh. Some servers hand back what was composed (returned here),
    // others commit it as they would a key's result, afterwards.
    std::u32string Complete(::Window window);
    // Where the person types in the window (the caret's foot, in the
    // window's coordinates): a server that draws the composition itself
    // shows it there. Kept for a context made later.
    void PlaceSpot(::Window window, XPoint spot);
    // The style of the window's context (0: none yet, or none made).
    XIMStyle StyleOf(::Window window) const;

private:
    X11InputMethod(::Display* display, XIM method, bool fromServer, XFontSet fonts)
        : display_(display), method_(method), fromServer_(fromServer), fonts_(fonts) {}
    XIC Create(::Window window);

    struct Context {
        XIC context = nullptr;  // null: the method made none
        XIMStyle style = 0;
        XPoint spot{};          // as the method last heard it (over-the-spot)
    };

    ::Display* display_;
    XIM method_;
    bool fromServer_;
    XFontSet fonts_;  // the composition's fonts, where the server draws it over the spot; may be null
    std::map<::Window, Context> contexts_;
    std::map<::Window, XPoint> spots_;  // where each window's person types
    ::Window focused_ = 0;
};

// The styles a context is tried in, of those the method offers, best
// first: the composition drawn by the server at the caret (over the spot),
// else in a window of its own, or nowhere; then the styles that want the
// client's drawing (given callbacks that draw nothing, or an area), so that
// a method offering only those still types. Empty for none.
std::vector<XIMStyle> X11StylesToTry(const XIMStyle* offered, int count);

// Whether the server named by XMODIFIERS ("@im=NAME") runs on the display:
// its "@server=NAME" atom is in the root window's XIM_SERVERS and has an
// owner, as Xlib asks before it speaks to one. False without a name.
bool X11InputMethodServerRuns(::Display* display, const char* modifiers);

}  // namespace ui
