#pragma once
// Keys as the X keyboard layout gives them, for the X11 presenter's thread:
// the machine's virtual key of an X key event, and what the layout and X's
// input method (x11_input_method.h) type with it. Xlib is included only by
// the presenter's files, compiled apart from the Windows-named files.
#include <X11/Xlib.h>
#include <X11/XKBlib.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/x11_keymap.h"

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
    // The keyboard came back to the program, with the keys held now: a key
    // the machine holds that was let go meanwhile is let go, and Shift,
    // Control or Alt held now is pressed, so that a shortcut typed at once
    // has them.
    std::vector<X11KeyInput> KeyboardCameBack(const XKeymapEvent& event);
    // The layout changed (a key rebound, another layout set): Xlib's own
    // reading follows. The keys themselves are read under the map in force
    // when the server sent them (x11_keymap.h), taken in Filter.
    void LayoutChanged(XMappingEvent& event);

    // Ends the composition open in the window (before a press of the
    // pointer, or the keyboard leaving it, reaches the machine), so that
    // what the person composed goes where they composed it: what the
    // method hands back at once comes back here; a server that commits it
    // later, as it would a key's result, is asked to hand back a key-up
    // of no key after it, and Completing holds until that comes. Nothing
    // where nothing was typed through the method there since the last.
    // `time`: the server's stamp on what ends it (0: none).
    std::vector<X11KeyInput> Complete(::Window window, Time time);
    bool Completing() const { return markWanted_ || resetDue_ || marker_.key != 0; }
    // Stops waiting (the server never answered, or never handed the mark
    // back): a reset still due is made now; what it handed back is the
    // window's (CompletingIn).
    std::vector<X11KeyInput> StopCompleting();
    // Sends a completion's mark, when one is due; called with no event
    // read and not yet handled. Xlib knows a key the method handed back
    // only as the next key it is given, so the mark never goes between.
    // What a reset handed back then is the window's (CompletingIn).
    std::vector<X11KeyInput> MarkWhenIdle();
    ::Window CompletingIn() const { return markWindow_; }
    // The keyboard came to the window, or left it (its composition
    // completed first): the method types there, or no longer.
    void KeyboardCame(::Window window);
    // The window the method types in (0: none).
    ::Window TypingIn() const;
    // The window whose composition a press of the pointer completes: the
    // one the method last took keys in, while nothing completed there
    // since (the method's focus may have gone on meanwhile), else where
    // it types.
    ::Window ComposingIn() const;
    void KeyboardLeft(::Window window);
    // Where the person types in the window, in its coordinates; `again`:
    // told even if unchanged (the window moved).
    void PlaceSpot(::Window window, XPoint spot, bool again);

private:
    // Whether the key was bound to another keysym since the server sent it
    // (the map it was sent under gives `sent`, Xlib's reading of the map as
    // it is now another).
    bool ReboundSince(XKeyEvent& key, KeySym& sent);
    int VirtualKeyOf(XKeyEvent& event, KeySym chosen, bool types);
    // The group of the key that `group` (the event's) chooses: one past
    // the key's own wraps round, as X reads it.
    int GroupOf(KeyCode key, int group);
    // The keysym at the key's group and level, NoSymbol for none.
    KeySym SymAt(KeyCode key, int group, int level);
    int LetterOf(KeyCode key, int activeGroup);
    // A method hands back what it took in order: key-ups it took before
    // the key stamped `time` and never handed back were its own; the
    // machine lets go of their keys, ahead of this one.
    void LetGoConsumedUps(KeyCode code, Time time, std::vector<X11KeyInput>& inputs);
    // Shift and Control as a key's state holds them as it was pressed: a
    // method may hand a key back without the modifier's press it took (or
    // after its release), and the shortcut must still meet it held.
    void FollowModifiers(unsigned int state, std::vector<X11KeyInput>& inputs);
    // Resets the window's context: what the method handed back.
    std::vector<X11KeyInput> Reset(::Window window);
    // Sends the server a completion's mark for the window; false where it
    // takes none.
    bool SendMark(::Window window, Time time);
    // A key with no symbol, none of the layout's; 0 for none.
    KeyCode SpareKey();

    struct HeldUp {
        KeyCode key;
        Time time;  // as the X server stamped it
    };

    ::Display* display_;
    std::unique_ptr<X11InputMethod> method_;  // null: keysyms are read without one
    X11KeymapWatch keymap_;                   // the keyboard's map each key is read under
    std::map<KeyCode, int> pressed_;          // the virtual key each key down pressed; 0: none
    std::vector<HeldUp> unanswered_;          // key-ups the server took and has not handed back
    std::vector<HeldUp> heldUps_;             // key-ups the method took, of keys the machine holds
    std::map<KeyCode, Time> releasedFirst_;   // keys let go while the method held their press back
    std::set<int> heldByState_;               // modifiers down only by a key's state
    std::set<::Window> typedThrough_;         // windows with keys the method took since their last completion
    ::Window lastTakenIn_ = 0;                // the window of the last key the method took
    Time lastTime_ = 0;                       // the server's last stamp on a key
    HeldUp marker_{};                         // the key-up a completion awaits back; key 0: none
    bool resetDue_ = false;                   // the context is reset when the mark comes back
    bool markWanted_ = false;                 // a mark is due, to markWindow_ stamped markTime_
    ::Window markWindow_ = 0;
    Time markTime_ = 0;
    int marks_ = 0;                           // marks sent for this completion
    bool committedSinceMark_ = false;         // the server committed since the completion began
    std::chrono::steady_clock::time_point settledBy_;  // marks go round at least until then after the reset
};

// The virtual key of a letter key ('A'-'Z'), so that shortcuts act on
// every layout: the Latin letter of the active group (level 0), else of
// another of its groups, else the letter a QWERTY keyboard has at its
// place (its XKB name, "AC01"); 0 for a key that is no letter key.
int X11LetterKey(const KeySym* groups, int groupCount, int activeGroup, const char (&name)[XkbKeyNameLength]);

// The virtual key of a key whose first two levels hold `plain` and
// `shifted`, pressed with the modifiers that chose `chosen`; `letter`: its
// X11LetterKey; `types`: it types a character. 0 for none.
int X11VirtualKey(int letter, KeySym plain, KeySym shifted, KeySym chosen, bool types);

}  // namespace ui
