#pragma once
// Keys as the X keyboard layout gives them, for the X11 presenter's thread:
// the machine's virtual key of an X key event, and the character the layout
// types with it under the event's modifiers. Xlib is included only by the
// presenter's files, compiled apart from the Windows-named files.
#include <X11/Xlib.h>

namespace ui {

struct X11Key {
    int virtualKey = 0;      // 0: the machine does not hear the key
    char16_t typed[2] = {};  // UTF-16, a surrogate pair outside the BMP; none: 0
};

// The key of a KeyPress or KeyRelease. A key that types a character but
// has no virtual key of its own (a letter the layout puts on a key the
// machine's keyboard does not have) comes as VK_PACKET with it. Nothing is
// typed with Control held: the virtual key's control character is.
X11Key TranslateX11Key(XKeyEvent& event);

// Xlib reads the keyboard's layout at its first key lookup, and hears of
// its changes only from then on: read at the start, a layout changed before
// the first key (a key rebound) is not missed.
void ReadX11KeyboardLayout(::Display* display);

// The character a keysym stands for; 0 for one that types none (a function
// key, a dead key, a modifier) or that the table does not know.
char32_t X11KeysymCharacter(KeySym keysym);

// The virtual key of a key whose first two levels hold `plain` and
// `shifted`, pressed with the modifiers that chose `chosen`; `types`: it
// types a character. 0 for none.
int X11VirtualKey(KeySym plain, KeySym shifted, KeySym chosen, bool types);

}  // namespace ui
