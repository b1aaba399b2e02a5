#pragma once
// The keyboard focus on an X screen, for the X11 presenter's thread: giving
// it to a window the machine activates, and telling whether a window that
// has it is one of the program's. Xlib is included only by the presenter's
// files, compiled apart from the Windows-named files.
#include <X11/Xlib.h>

#include <functional>
#include <vector>

namespace ui {

// Makes the requests of `call`, which may fail for a window gone meanwhile
// (BadWindow, BadMatch), with X errors ignored: the server has answered
// them all when it returns.
void X11IgnoringErrors(::Display* display, const std::function<void()>& call);

// Someone redirects the root's structure requests: a window manager.
bool X11WindowManagerRuns(::Display* display, int screen);

// Gives the keyboard focus to a viewable window: a window manager's window
// is asked for through the manager (_NET_ACTIVE_WINDOW, as an application's
// request), any other is focused at once. A window that went away meanwhile
// is no error.
void FocusX11Window(::Display* display, int screen, ::Window xwindow, bool managed);

// Who has the keyboard: that window, another of the program's (`ours`, or
// the frame a window manager put around one of them), nobody, or another
// program (the window manager's own windows among them).
enum class X11Keyboard { There, Ours, Nobody, AnotherProgram };
X11Keyboard X11KeyboardOf(::Display* display, const std::vector<::Window>& ours, ::Window there);

// The window with the keyboard focus is one of the program's (`ours`), or
// the frame a window manager put around one of them.
bool X11FocusIsOurs(::Display* display, const std::vector<::Window>& ours);

// Whether a person acted in the program (a press or a key on one of its
// windows or tray icons, a start of a program in the machine) since another
// program last took the front. The keyboard need never have come to the
// program for that: a press on a tray icon leaves it with the program that
// had it. So the window that had the keyboard as the person acted is kept,
// and another program's window having it later is the front taken since,
// as the keyboard's leaving the program's windows is.
//
// A window of the program that the program itself takes off the screen
// while the act's keyboard was with it (a menu a person chose from, or
// closed with Escape) hands the keyboard back: the server reverts it and a
// window manager gives it to the window it picks. Nobody brought another
// program forward there, so the act stands wherever the keyboard lands, for
// the activation that follows it.
class X11PersonActed {
public:
    // The presenter's start counts as an act.
    explicit X11PersonActed(::Display* display) { Acted(display); }

    void Acted(::Display* display);
    void KeyboardLeft() {
        if (!handedBack_) acted_ = false;
    }
    // The program takes that window off the screen.
    void Withdrawn(::Window xwindow) {
        if (acted_ && xwindow == keyboardWhenActed_) handedBack_ = true;
    }
    // Asked while another program has the keyboard.
    bool StandsWithAnotherProgramInFront(::Display* display);
    // An activation was followed (or refused): a hand-back served it.
    void ActivationFollowed() { handedBack_ = false; }

private:
    bool acted_ = false;
    bool handedBack_ = false;
    ::Window keyboardWhenActed_ = None;
};

}  // namespace ui
