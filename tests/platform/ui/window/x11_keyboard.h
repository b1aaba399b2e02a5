#pragma once
// Text typed on an X server's keyboard through the X test extension, key
// by key as the server's layout holds it: a character's key (Shift held for
// its second level, AltGr for its third), and a spare key bound to a
// character the layout has on no key, as typing tools and other layouts do.
// The layout itself is set as a person sets it, with setxkbmap.
#include "tests/platform/ui/window/x11_pointer.h"


#include <algorithm>
#include <string>
#include <vector>

namespace x11_test {

// The keysyms that type a text: a character below U+0100 is its own keysym,
// any other the Unicode one.
inline std::vector<KeySym> KeysOf(const std::u32string& text) {
    std::vector<KeySym> keys;
    for (const char32_t character : text) keys.push_back(character < 0x100 ? character : 0x01000000 + character);
    return keys;
}

// The server's keyboard map, `perKey` keysyms for each key from `low` on.
struct KeyboardMap {
    explicit KeyboardMap(Display* display) {
        XDisplayKeycodes(display, &low, &high);
        map = XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &perKey);
    }
    ~KeyboardMap() {
        if (map != nullptr) XFree(map);
    }
    KeyboardMap(const KeyboardMap&) = delete;
    KeyboardMap& operator=(const KeyboardMap&) = delete;
    KeySym At(int key, int level) const { return map[(key - low) * perKey + level]; }

    int low = 0, high = 0, perKey = 0;
    KeySym* map = nullptr;
};

// The first key whose first or second level gives the keysym, as a person
// finds it: the main block's before the keypad's and the extra keys' (a
// '(' is Shift and 9, not a keypad's parenthesis); 0 for none.
inline KeyCode FindKey(Display* display, KeySym keysym, bool& shifted) {
    const KeyboardMap keys(display);
    if (keys.map == nullptr) return 0;
    for (int key = keys.low; key <= keys.high; ++key)
        for (int level = 0; level < std::min(keys.perKey, 2); ++level)
            if (keys.At(key, level) == keysym) {
                shifted = level == 1;
                return static_cast<KeyCode>(key);
            }
    return 0;
}

// Up to `wanted` keys with no keysym, the last keys first.
inline std::vector<KeyCode> SpareKeys(Display* display, size_t wanted) {
    std::vector<KeyCode> spare;
    const KeyboardMap keys(display);
    if (keys.map == nullptr) return spare;
    for (int key = keys.high; key >= keys.low && spare.size() < wanted; --key) {
        bool empty = true;
        for (int level = 0; level < keys.perKey; ++level) empty = empty && keys.At(key, level) == NoSymbol;
        if (empty) spare.push_back(static_cast<KeyCode>(key));
    }
    return spare;
}

// A key with no keysym, bound to these levels; 0 when none is free.
inline KeyCode BindSpareKey(Display* display, const std::vector<KeySym>& levels) {
    const std::vector<KeyCode> free = SpareKeys(display, 1);
    if (free.empty()) return 0;
    const KeyCode spare = free.front();
    XChangeKeyboardMapping(display, spare, static_cast<int>(levels.size()), const_cast<KeySym*>(levels.data()), 1);
    XSync(display, False);
    return spare;
}

inline KeyCode BindSpareKey(Display* display, KeySym keysym) { return BindSpareKey(display, std::vector{keysym}); }

inline void UnbindKey(Display* display, KeyCode key) {
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(display, key, 1, &none, 1);
    XSync(display, False);
}

// Presses and releases that key, Shift held around it when asked.
inline void TypeKey(Display* display, KeyCode key, bool shifted) {
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    if (shifted) XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(display, shift, False, CurrentTime);
    XSync(display, False);
}

// Types the keysym on the key of the layout's that gives it (the keypad's
// second level is NumLock's, not Shift's); false when no key does.
inline bool TypeKeysym(Display* display, KeySym keysym) {
    bool shifted = false;
    const KeyCode key = FindKey(display, keysym, shifted);
    if (key == 0) return false;
    TypeKey(display, key, shifted && !IsKeypadKey(keysym));
    return true;
}

// Types the keysyms in turn; the first that no key gives (and is not
// typed), NoSymbol once all are typed.
inline KeySym TypeKeysyms(Display* display, const std::vector<KeySym>& keysyms) {
    for (const KeySym keysym : keysyms)
        if (!TypeKeysym(display, keysym)) return keysym;
    return NoSymbol;
}

// Where a key of the layout has a keysym: its key and the modifiers that
// choose it (Shift, AltGr: the core map's levels 0, 1, 4 and 5 of the
// layout's first group); no key: 0.
struct KeyAtLevel {
    KeyCode key = 0;
    bool shifted = false;
    bool altGr = false;
};

inline KeyAtLevel FindKeyAtLevel(Display* display, KeySym keysym) {
    const KeyboardMap keys(display);
    if (keys.map == nullptr) return {};
    for (const int level : {0, 1, 4, 5}) {
        if (level >= keys.perKey) break;
        for (int key = keys.low; key <= keys.high; ++key)
            if (keys.At(key, level) == keysym) return {static_cast<KeyCode>(key), level % 2 == 1, level >= 4};
    }
    return {};
}

// Types the keysym on its key of the layout's, with `held` (a modifier's
// keysym, or NoSymbol) held around it; false when no key gives it.
inline bool TypeOnLayout(Display* display, KeySym keysym, KeySym held = NoSymbol) {
    const KeyAtLevel at = FindKeyAtLevel(display, keysym);
    if (at.key == 0) return false;
    KeyCode modifier = 0, altGr = 0;
    if (held != NoSymbol && (modifier = FindKeyAtLevel(display, held).key) == 0) return false;
    if (at.altGr && (altGr = FindKeyAtLevel(display, XK_ISO_Level3_Shift).key) == 0) return false;
    if (modifier != 0) XTestFakeKeyEvent(display, modifier, True, CurrentTime);
    if (altGr != 0) XTestFakeKeyEvent(display, altGr, True, CurrentTime);
    TypeKey(display, at.key, at.shifted);
    if (altGr != 0) XTestFakeKeyEvent(display, altGr, False, CurrentTime);
    if (modifier != 0) XTestFakeKeyEvent(display, modifier, False, CurrentTime);
    XSync(display, False);
    return true;
}

// Sets the server's layout as a person does; false when setxkbmap failed.
inline bool SetLayout(const std::string& server, const char* layout) {
    const std::string setxkbmap = FindProgram("setxkbmap");
    if (setxkbmap.empty()) return false;
    Child child({setxkbmap, "-display", server, layout}, {}, 1);
    return child.Started() && child.Wait() == 0;
}

// NumLock pressed once: its lock stays on.
inline void LockNumbers(Display* display) { TypeKey(display, XKeysymToKeycode(display, XK_Num_Lock), false); }

}  // namespace x11_test
