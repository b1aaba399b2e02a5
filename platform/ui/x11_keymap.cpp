#include "platform/ui/x11_keymap.h"

#include <X11/keysym.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/ui/x11_connections.h"
#include "platform/ui/x11_keymap_record.h"

namespace ui {

namespace {

// What a key is read under: its types (its levels by modifiers), its
// keysyms and the modifiers' keys; and the types a key keeps whatever its
// keysyms, which the watch needs to derive a key's types from keysyms.
constexpr unsigned kMapParts = XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask | XkbExplicitComponentsMask;

// Past this the presenter stops waiting for the watch and reads the map
// itself: the watch reads each change in well under a millisecond.
constexpr auto kPatience = std::chrono::seconds(2);
// Changes the presenter has not met yet, at most (a runaway typing tool):
// the oldest are dropped first.
constexpr size_t kMostKept = 4096;

struct LastReadMap {
    std::mutex lock;
    X11KeyboardMap map;
};

LastReadMap& LastReadOne() {
    static auto* last = new LastReadMap;  // never destroyed: a watch may read as the process ends
    return *last;
}

// A test's gate on the watches' readings (X11KeymapWatch::HoldReadings).
struct ReadingGate {
    std::mutex lock;
    std::condition_variable opened;  // with lock
    std::atomic<bool> held{false};
};

ReadingGate& Gate() {
    static auto* gate = new ReadingGate;  // never destroyed: a watch may wait as the process ends
    return *gate;
}

X11KeyboardMap ReadMap(::Display* display) { return X11Kept(XkbGetMap(display, kMapParts, XkbUseCoreKbd)); }

// The keys' names belong to the keyboard, not its layout: read with a new
// keyboard only, apart from the map, which a typing tool changes at every
// character (one round trip each).
X11KeyboardMap ReadNames(::Display* display) {
    XkbDescPtr names = XkbGetMap(display, 0, XkbUseCoreKbd);
    if (names != nullptr && XkbGetNames(display, XkbKeyNamesMask, names) != Success) {
        XkbFreeKeyboard(names, 0, True);
        names = nullptr;
    }
    return X11Kept(names);
}

// What tells one change from another on both connections: the server
// stamps each alike.
struct ChangeKey {
    Time time = 0;
    int kind = 0;  // XkbMapNotify, XkbNewKeyboardNotify
    std::array<int, 7> fields{};
    int keyboard = 0;  // the device it was made to
    bool operator==(const ChangeKey&) const = default;
};

ChangeKey KeyOf(const XkbEvent& event) {
    if (event.any.xkb_type == XkbNewKeyboardNotify) {
        const XkbNewKeyboardNotifyEvent& change = event.new_kbd;
        return {change.time,
                XkbNewKeyboardNotify,
                {change.min_key_code, change.max_key_code, static_cast<int>(change.changed)},
                change.device};
    }
    const XkbMapNotifyEvent& change = event.map;
    return {change.time,
            XkbMapNotify,
            {static_cast<int>(change.changed), change.first_type, change.num_types, change.first_key_sym,
             change.num_key_syms, change.first_modmap_key, change.num_modmap_keys},
            change.device};
}

// The change an announcement tells of, for the watch's records.
X11MapChange ChangeOf(const ChangeKey& key) {
    const auto changed = static_cast<unsigned>(key.fields[0]);
    const bool keysOnly = key.kind == XkbMapNotify && (changed & XkbKeySymsMask) != 0 &&
                          (changed & (XkbKeyTypesMask | XkbModifierMapMask)) == 0;
    return {.time = key.time, .keysOnly = keysOnly, .firstKey = key.fields[3], .keys = key.fields[4]};
}

// Which change each announcement tells of: one change comes as one
// announcement for each keyboard it was made to, one after the other (the
// server's clock may tick between them); the same change made twice comes
// twice to each.
std::vector<size_t> ChangesOf(const std::vector<ChangeKey>& announced, std::vector<X11MapChange>& changes) {
    std::vector<size_t> changeOf;
    std::vector<int> keyboards;  // those the change seen last came to
    for (size_t each = 0; each < announced.size(); ++each) {
        const ChangeKey& key = announced[each];
        const bool same = each > 0 && key.kind == announced[each - 1].kind && key.fields == announced[each - 1].fields;
        const bool again = std::find(keyboards.begin(), keyboards.end(), key.keyboard) != keyboards.end();
        if (!same || again) {
            changes.push_back(ChangeOf(key));
            keyboards.clear();
        }
        keyboards.push_back(announced[each].keyboard);
        changeOf.push_back(changes.size() - 1);
    }
    return changeOf;
}

bool IsChange(const XEvent& event, int eventBase) {
    if (eventBase < 0 || event.type != eventBase + XkbEventCode) return false;
    const int kind = reinterpret_cast<const XkbEvent&>(event).any.xkb_type;
    return kind == XkbMapNotify || kind == XkbNewKeyboardNotify;
}

// Where the keyboard extension's events start on the connection; -1
// without it. The connection's changes are asked for, the same on both
// connections so that both hear the same ones: those Xlib itself asks for
// as it first reads the map, which it does first (asking, it would narrow
// what was asked before).
int ListenForChanges(::Display* display) {
    int opcode = 0, eventBase = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &eventBase, &errorBase, &major, &minor)) return -1;
    XKeysymToKeycode(display, XK_space);
    constexpr unsigned long kMapDetails = XkbAllClientInfoMask;
    constexpr unsigned long kKeyboardDetails = XkbNKN_KeycodesMask | XkbNKN_DeviceIDMask;
    if (!XkbSelectEventDetails(display, XkbUseCoreKbd, XkbMapNotify, kMapDetails, kMapDetails) ||
        !XkbSelectEventDetails(display, XkbUseCoreKbd, XkbNewKeyboardNotify, kKeyboardDetails, kKeyboardDetails))
        return -1;
    return eventBase;
}

struct Change {
    ChangeKey key;
    X11KeyboardMap map;
    X11KeyboardMap names;
};

// The calling thread runs as soon as it wakes, ahead of busy threads. A
// typing tool puts a key's binding back about ten milliseconds after it
// pressed the key, and the watch's reading of the map must reach the server
// before that; on a loaded machine the ordinary class kept a woken thread
// waiting longer, and the key was read under the binding that followed.
// The watch sleeps between changes and works for each about as long as
// one reading of the map takes (half a millisecond; two in a sanitizer
// build), so it takes the lowest real-time priority where the process may
// have it; elsewhere it stays as it is.
void WakeAheadOfBusyThreads() {
    sched_param realTime{};
    realTime.sched_priority = sched_get_priority_min(SCHED_FIFO);
    sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &realTime);
}

}  // namespace

struct X11KeymapWatch::Shared {
    std::mutex lock;
    std::condition_variable arrived;  // with lock: a change was read, or the watch ended
    std::deque<Change> changes;  // lock
    // Written with lock held (the presenter waits on it); read by the
    // watch's thread without: the presenter may hold the lock when the
    // machine lets it run again, and the watch must not wait for that.
    std::atomic<bool> stopping{false};
    std::atomic<bool> lost{false};
    std::thread::id lostOn;  // written before lost is set
    ::Display* watch = nullptr;
    int eventBase = -1;
    int wake[2] = {-1, -1};
    std::thread thread;

    static void ConnectionLost(::Display*, void* self) {
        auto* shared = static_cast<Shared*>(self);
        shared->lostOn = std::this_thread::get_id();
        {
            std::lock_guard guard(shared->lock);
            shared->lost = true;
        }
        shared->arrived.notify_all();
    }

    X11KeyboardMap lastNames;  // the start's, then each new keyboard's
    X11KeyboardMap lastMap;    // the watch's last reading; null before the first
    std::unique_ptr<X11RebindingRecord> record;  // null where the server records nothing

    // A test holds the watch's reading as a busy machine delays it.
    void WaitWhileHeld() {
        ReadingGate& gate = Gate();
        if (!gate.held) return;
        std::unique_lock held(gate.lock);
        gate.opened.wait(held, [&] { return !gate.held || stopping; });
    }

    // The map after each announced change: the one read, and where the
    // reading holds several changes, each earlier one's built from the
    // rebindings the server recorded before the reading.
    std::vector<X11KeyboardMap> MapsAfterEach(const std::vector<ChangeKey>& announced, const X11KeyboardMap& map,
                                              unsigned long reading) {
        std::vector<X11MapChange> distinct;
        const std::vector<size_t> changeOf = ChangesOf(announced, distinct);
        std::optional<std::vector<X11Rebinding>> recorded;
        if (record != nullptr) recorded = record->Before(reading);
        const std::vector<X11KeyboardMap> after =
            recorded ? X11MapsAfterEach(distinct, *recorded, map, lastMap) : std::vector(distinct.size(), map);
        std::vector<X11KeyboardMap> maps;
        for (const size_t change : changeOf) maps.push_back(after[change]);
        return maps;
    }

    // The changes announced so far, with the map read once for all: its
    // reply comes after every event the server sent before it, so it holds
    // every change announced by then, and none after. One change comes as
    // an event for each keyboard it was made to (the core one and those
    // behind it), all before the reply. A typing tool quick enough to
    // change the map again before the reply leaves its earlier changes
    // with the later map: their maps are built again from the tool's
    // requests as the server recorded them, where it records them.
    void ReadChanges() {
        std::vector<ChangeKey> announced;
        bool newKeyboard = false;
        const auto take = [&] {
            XEvent event;
            XNextEvent(watch, &event);
            if (!IsChange(event, eventBase)) return;
            announced.push_back(KeyOf(reinterpret_cast<const XkbEvent&>(event)));
            newKeyboard = newKeyboard || announced.back().kind == XkbNewKeyboardNotify;
        };
        while (!lost && XEventsQueued(watch, QueuedAlready) > 0) take();
        if (announced.empty() || lost) return;
        WaitWhileHeld();
        const unsigned long reading = NextRequest(watch);
        X11KeyboardMap map = ReadMap(watch);
        if (newKeyboard) lastNames = ReadNames(watch);
        // What the server sent before it read the map is in the reading too;
        // what it sent after (its events carry the reading's serial or a
        // later one), read from the connection with the reply, is not.
        while (!lost && XEventsQueued(watch, QueuedAlready) > 0) {
            XEvent next;
            XPeekEvent(watch, &next);
            if (next.xany.serial >= reading) break;
            take();
        }
        if (lost) return;
        const std::vector<X11KeyboardMap> maps = MapsAfterEach(announced, map, reading);
        lastMap = map;
        {
            std::lock_guard guard(lock);
            for (size_t each = 0; each < announced.size(); ++each)
                changes.push_back({announced[each], maps[each], lastNames});
            while (changes.size() > kMostKept) changes.pop_front();
        }
        {
            LastReadMap& last = LastReadOne();
            std::lock_guard guard(last.lock);
            last.map = map;
        }
        arrived.notify_all();
    }

    void Run() {
        // A write to a server gone away raises SIGPIPE in the thread that wrote.
        sigset_t brokenPipe;
        sigemptyset(&brokenPipe);
        sigaddset(&brokenPipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
        WakeAheadOfBusyThreads();
        pollfd fds[2] = {{wake[0], POLLIN, 0}, {ConnectionNumber(watch), POLLIN, 0}};
        while (!stopping) {
            while (!lost && XPending(watch) > 0) ReadChanges();
            // Once the connection is lost only the wake pipe is polled: a
            // dead connection would poll ready at once for ever.
            poll(fds, lost ? 1 : 2, -1);
            char drain[64];
            while (::read(wake[0], drain, sizeof(drain)) > 0) {
            }
        }
        // Xlib leaves a broken connection locked to the thread that met the
        // break: this thread makes every call after the start.
        if (lost && lostOn != std::this_thread::get_id()) return;
        if (record != nullptr) record->End(!lost);
        XCloseDisplay(watch);
        ForgetConnection(watch);
    }
};

X11KeymapWatch::X11KeymapWatch(::Display* display) : display_(display) {
    // The presenter's connection hears of the changes before the map is
    // read: a change made between the two is then followed, never missed.
    eventBase_ = ListenForChanges(display_);
    current_ = ReadMap(display_);
    names_ = ReadNames(display_);
    if (eventBase_ < 0) return;
    const char* name = DisplayString(display_);
    ::Display* watch = XOpenDisplay(name);
    if (watch == nullptr) return;
    auto shared = std::make_shared<Shared>();
    shared->watch = watch;
    shared->lastNames = names_;
    WatchConnection(watch, &Shared::ConnectionLost, shared.get());
    shared->eventBase = ListenForChanges(watch);
    if (shared->eventBase < 0 || pipe(shared->wake) != 0) {
        XCloseDisplay(watch);
        ForgetConnection(watch);
        return;
    }
    fcntl(shared->wake[0], F_SETFL, O_NONBLOCK);
    fcntl(shared->wake[1], F_SETFL, O_NONBLOCK);
    int xkbOpcode = 0, firstEvent = 0, firstError = 0;
    if (XQueryExtension(watch, XkbName, &xkbOpcode, &firstEvent, &firstError)) {
        shared->record = std::make_unique<X11RebindingRecord>(watch, xkbOpcode);
        if (!shared->record->Recording()) shared->record = nullptr;
    }
    // The watch listens before the presenter meets any change: every
    // change the presenter meets, the watch has read.
    XSync(watch, False);
    shared->thread = std::thread([raw = shared.get()] { raw->Run(); });
    shared_ = std::move(shared);
}

X11KeymapWatch::~X11KeymapWatch() {
    if (shared_ == nullptr) return;
    {
        std::lock_guard guard(shared_->lock);
        shared_->stopping = true;
    }
    {
        // A watch held by a test's gate ends too.
        std::lock_guard guard(Gate().lock);
    }
    Gate().opened.notify_all();
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(shared_->wake[1], &byte, 1);
    shared_->thread.join();
    close(shared_->wake[0]);
    close(shared_->wake[1]);
}

bool X11KeymapWatch::Follow(const XEvent& event) {
    if (!IsChange(event, eventBase_)) return false;
    const ChangeKey key = KeyOf(reinterpret_cast<const XkbEvent&>(event));
    if (shared_ != nullptr) {
        // Maps the presenter lets go of are freed after the lock, which the
        // watch takes to hand over the next map: freeing one takes a while.
        X11KeyboardMap previous = std::move(current_);
        std::deque<Change> taken;
        std::unique_lock held(shared_->lock);
        auto found = shared_->changes.end();
        shared_->arrived.wait_for(held, kPatience, [&] {
            found = std::find_if(shared_->changes.begin(), shared_->changes.end(),
                                 [&](const Change& change) { return change.key == key; });
            // A later change read and not this one: the watch never heard
            // it (it was made as the watch started) and never will.
            const bool passed = !shared_->changes.empty() && shared_->changes.back().key.time > key.time;
            return found != shared_->changes.end() || passed || shared_->lost || shared_->stopping;
        });
        if (found != shared_->changes.end()) {
            // The changes before it were made before the presenter listened.
            const auto end = std::next(found);
            taken.assign(std::make_move_iterator(shared_->changes.begin()), std::make_move_iterator(end));
            shared_->changes.erase(shared_->changes.begin(), end);
            held.unlock();
            current_ = taken.back().map;
            names_ = taken.back().names;
            return true;
        }
        held.unlock();
        current_ = std::move(previous);
    }
    // No watch, or it lost its connection: the map as it is now.
    if (X11KeyboardMap now = ReadMap(display_)) current_ = std::move(now);
    if (key.kind == XkbNewKeyboardNotify) {
        if (X11KeyboardMap now = ReadNames(display_)) names_ = std::move(now);
    }
    return true;
}

void X11KeymapWatch::HoldReadings(bool held) {
    ReadingGate& gate = Gate();
    {
        std::lock_guard guard(gate.lock);
        gate.held = held;
    }
    gate.opened.notify_all();
}

bool X11KeymapWatch::LastReadHas(KeyCode key, KeySym keysym) {
    LastReadMap& last = LastReadOne();
    std::lock_guard guard(last.lock);
    const XkbDescRec* map = last.map.get();
    if (map == nullptr || !XkbKeycodeInRange(map, key)) return false;
    if (XkbKeyNumGroups(map, key) == 0) return keysym == NoSymbol;
    const int levels = XkbKeyGroupWidth(map, key, 0);
    bool any = false;
    for (int level = 0; level < levels; ++level) {
        any = any || XkbKeySymEntry(map, key, level, 0) != NoSymbol;
        if (keysym != NoSymbol && XkbKeySymEntry(map, key, level, 0) == keysym) return true;
    }
    return keysym == NoSymbol && !any;
}

namespace {

struct KeysymCharacter {
    KeySym keysym;
    char32_t character;
};

// The older alphabets' keysyms with their characters, as X's own keysym
// list names them (generated from it at configure time).
constexpr KeysymCharacter kKeysymCharacters[] = {
#include "x11_keysym_characters.inc"
};

}  // namespace

char32_t X11KeysymCharacter(KeySym keysym) {
    // The Unicode keysyms carry their character; Latin-1's are it.
    if (keysym >= 0x01000100 && keysym <= 0x0110FFFF) return static_cast<char32_t>(keysym - 0x01000000);
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) return static_cast<char32_t>(keysym);
    const auto found = std::find_if(std::begin(kKeysymCharacters), std::end(kKeysymCharacters),
                                    [&](const KeysymCharacter& row) { return row.keysym == keysym; });
    return found != std::end(kKeysymCharacters) ? found->character : 0;
}

}  // namespace ui
