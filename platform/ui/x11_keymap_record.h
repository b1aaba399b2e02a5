#pragma once
// The keyboard map's changes as the clients asked for them, for the map's
// watch. The watch reads the whole map as each change is announced; a
// typing tool that binds its key again before that reading reaches the
// server leaves several changes with one reading, the later one's, and the
// key pressed between them would be read under the later binding. The
// server's record extension hands the watch every client's request to bind
// keys (the core protocol's), in the server's order, on a connection of the
// watch's own: from the reading and those requests the map as it stood
// after each change is built again. Xlib is included only by the
// presenter's files, compiled apart from the Windows-named files.
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/record.h>
#include <xcb/xcb.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/ui/x11_keymap.h"

namespace ui {

// A map read from the server (or built), freed with Xlib's own call.
X11KeyboardMap X11Kept(XkbDescPtr map);

// A client's request that bound keys to keysyms, as the server received it.
struct X11Rebinding {
    Time time = 0;  // the server's, as it was recorded: no later than its change
    KeyCode first = 0;
    int count = 0;
    int width = 0;  // keysyms per key, as the core protocol lays them out
    std::vector<KeySym> keysyms;  // count * width, key by key
};

// The recorded request's bytes as a rebinding; nothing for another request
// or one the server refuses (its length is not its keysyms'). `swapped`:
// the client's byte order is not ours.
std::optional<X11Rebinding> X11RebindingOf(const unsigned char* data, size_t bytes, bool swapped, Time time);

// One change of the map as announced (on every keyboard it was made to).
struct X11MapChange {
    Time time = 0;
    bool keysOnly = false;  // a map's change of keysyms, not of key types or modifiers, nor a new keyboard
    int firstKey = 0;
    int keys = 0;
};

// The map as it stood after each of `changes` (in the server's order, all
// held by the reading `read`), from the rebindings the server received
// before that reading (in its order) and `before`, the map read before the
// first of them (null: none). Where a change cannot be told from the
// others (no rebinding made it, or it changed more than keysyms), each
// gets the reading, as the watch does without records.
std::vector<X11KeyboardMap> X11MapsAfterEach(const std::vector<X11MapChange>& changes,
                                             const std::vector<X11Rebinding>& recorded, const X11KeyboardMap& read,
                                             const X11KeyboardMap& before);

// The record of every client's rebindings and of the watch's own readings
// of the map, on a connection and thread of their own (the record
// connection answers nothing else while it records; it is XCB's, whose
// wait for the next record ends cleanly when the server goes). Made on the
// starting thread; used by the watch's thread after.
class X11RebindingRecord {
public:
    // Records on `watch`'s server (`xkbOpcode`: the keyboard extension's
    // requests, whose readings of the map are the watch's marks); where
    // the server has no record extension or refuses it, Recording() is
    // false and stays so.
    X11RebindingRecord(::Display* watch, int xkbOpcode);
    // Before the watch's connection closes: the recording ends (through
    // the watch's connection where `watchAnswers`, else by closing the
    // record connection's end) and its thread with it.
    void End(bool watchAnswers);
    ~X11RebindingRecord() { End(false); }
    X11RebindingRecord(const X11RebindingRecord&) = delete;
    X11RebindingRecord& operator=(const X11RebindingRecord&) = delete;

    bool Recording() const { return thread_.joinable() && !stopped_; }
    // The rebindings received before the watch's reading whose request had
    // this number, once its record came (it comes with the reading's
    // answer); nothing once recording stopped. Records stop for good when
    // the record connection breaks, falls behind or overflows: a record
    // missed would pair a change with another's request.
    std::optional<std::vector<X11Rebinding>> Before(unsigned long reading);

private:
    struct Recorded {
        bool reading = false;
        uint32_t sequence = 0;  // the reading's request, its low 32 bits
        X11Rebinding rebinding;
    };

    void Record();
    // One answer of the record connection's; false once recording ended.
    bool Heard(const unsigned char* answer, size_t bytes);
    void Note(const unsigned char* request, size_t bytes, bool swapped, Time time, uint32_t sequence);
    void Stop();

    ::Display* watch_;
    xcb_connection_t* data_ = nullptr;
    int dataSocket_ = -1;
    XRecordContext context_ = 0;
    int xkbOpcode_;
    int recordOpcode_ = 0;
    bool stopped_ = false;  // the watch's thread's
    std::thread thread_;

    std::mutex lock_;
    std::condition_variable heardMore_;  // with lock_
    std::deque<Recorded> heard_;            // lock_
    bool ended_ = false;                 // lock_: the recording ended (the connection closes after)
};

}  // namespace ui
