#pragma once
// The keyboard's map as it stood when the X server sent each key, for the
// presenter's thread. Typing tools (on-screen keyboards, auto-typers,
// remote desktops) bind a spare key to each character they type, press it,
// and bind it again to the next one a few milliseconds later. Xlib only
// notes that the map changed and reads it again when a key is next looked
// up: a presenter busy for longer than that (a dialog opening) would read
// the key under a later binding, and the character would be lost or
// another typed. So a watch on a connection and thread of its own reads
// the map as each change is announced (woken ahead of busy threads where
// the process may: the tool binds the key again within about ten
// milliseconds, however loaded the machine), and the presenter takes each of
// those maps in turn as it meets the change's announcement in its own
// events, before the keys sent after it. Where the watch still reads late
// (no real-time priority, a busy machine), the server's record of every
// client's rebinding gives each change its own map again. Xlib is included
// only by the presenter's files, compiled apart from the Windows-named
// files.
#include <X11/Xlib.h>
#include <X11/XKBlib.h>

#include <memory>
#include <string>

namespace ui {

// One reading of the keyboard's map: key types, keysyms and modifiers.
using X11KeyboardMap = std::shared_ptr<const XkbDescRec>;

class X11KeymapWatch {
public:
    // On the starting thread, before the presenter's thread uses
    // `display`: the watch's connection opens, and both ask to hear of
    // the map's changes. Without the keyboard extension (or a connection
    // of its own) the map is read as changes are met, as Xlib does.
    explicit X11KeymapWatch(::Display* display);
    ~X11KeymapWatch();
    X11KeymapWatch(const X11KeymapWatch&) = delete;
    X11KeymapWatch& operator=(const X11KeymapWatch&) = delete;

    // The map the keys are read under now; null where none could be read.
    const XkbDescRec* Current() const { return current_.get(); }
    // The keys' names (their places on the keyboard), read again with a
    // new keyboard; null where none could be read.
    const XkbDescRec* Names() const { return names_.get(); }
    // Whether the event is one of the map's changes on the presenter's
    // connection; if so the map of that change becomes the current one.
    bool Follow(const XEvent& event);

    // Whether the map a watch read last has the keysym on the key's first
    // group (NoSymbol: nothing on the key): a test's typing tool waits for
    // its change to be read, as a real one's few milliseconds between keys
    // let it be.
    static bool LastReadHas(KeyCode key, KeySym keysym);
    // While held, every watch that heard of changes waits before it reads
    // the map: a test's typing tool binds, presses and binds again before
    // the reading, as a busy machine lets a quick tool do.
    static void HoldReadings(bool held);

private:
    struct Shared;

    ::Display* display_;
    int eventBase_ = -1;  // XKB's events on the presenter's connection; -1: none
    X11KeyboardMap current_;
    X11KeyboardMap names_;
    std::shared_ptr<Shared> shared_;  // with the watch's thread
};

// The character a keysym stands for (the Unicode ones, Latin-1, and the
// older alphabets' as X names them), 0 for none.
char32_t X11KeysymCharacter(KeySym keysym);

}  // namespace ui
