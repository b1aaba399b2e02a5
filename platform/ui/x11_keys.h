#pragma once
// Keys as the X keyboard layout gives them, for the X11 presenter's thread:
// the machine's virtual key of an X key event, and what the layout and X's
// input method (x11_input_method.h) type with it. Xlib is included only by
// the presenter's files, compiled apart from the Windows-named files.
#include <X11/Xlib.h>
#include <X11/XKBlib.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class X11InputMethod;
class X11MethodWatch;

// What the machine hears of one X key event.
struct X11KeyInput {
    enum class Kind { KeyDown, KeyUp, Committed };
    Kind kind = Kind::KeyDown;
    int virtualKey = 0;  // KeyDown, KeyUp
    // KeyDown: all the layout types with the key (UTF-16; empty: nothing,
    // the virtual key's control character aside). Committed: the text an
    // input-method server composed.
    std::u16string typed;
};

class X11Keys {
public:
    // On the starting thread, before the presenter's thread uses the
    // connection: X's input method opens there. `watch` (may be null)
    // keeps the method's server from holding the thread for ever.
    explicit X11Keys(::Display* display, std::shared_ptr<X11MethodWatch> watch = nullptr);
    ~X11Keys();
    X11Keys(const X11Keys&) = delete;
    X11Keys& operator=(const X11Keys&) = delete;

    // Every event passes here first. True: the input method took it (a
    // dead key, a key of a composition, the method's own messages) and
    // nothing else is done with it.
    bool Filter(XEvent& event);
    // What a KeyPress or KeyRelease the method left becomes. A key-up lets
    // go the virtual key its key-down pressed, whatever the layout is now;
    // nothing for a key whose press went to the method.
    std::vector<X11KeyInput> Read(XEvent& event);
    // The layout changed (a key rebound, another layout set): keys are read
    // by the new one.
    void LayoutChanged(XMappingEvent& event);

private:
    int VirtualKeyOf(XKeyEvent& event, KeySym chosen, bool types);
    int LetterOf(KeyCode key);

    ::Display* display_;
    std::unique_ptr<X11InputMethod> method_;  // null: keysyms are read without one
    XkbDescPtr names_ = nullptr;              // the keys' names, for the place of a letter key; read at the start
    std::map<KeyCode, int> pressed_;          // the virtual key each key down pressed; 0: none
};

// The virtual key of a letter key ('A'-'Z'), the same on every layout so
// that shortcuts act on all: the Latin letter of one of its groups (level
// 0), else the letter a QWERTY keyboard has at its place (its XKB name,
// "AC01"); 0 for a key that is no letter key.
int X11LetterKey(const KeySym* groups, int groupCount, const char (&name)[XkbKeyNameLength]);

// The virtual key of a key whose first two levels hold `plain` and
// `shifted`, pressed with the modifiers that chose `chosen`; `letter`: its
// X11LetterKey; `types`: it types a character. 0 for none.
int X11VirtualKey(int letter, KeySym plain, KeySym shifted, KeySym chosen, bool types);

}  // namespace ui
