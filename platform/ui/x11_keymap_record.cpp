#include "platform/ui/x11_keymap_record.h"

#include <X11/Xproto.h>
#include <X11/extensions/XKB.h>
#include <X11/extensions/recordproto.h>
#include <xcb/xcbext.h>

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/ui/x11_focus.h"

namespace ui {

namespace {

// The record of the watch's reading is sent with the reading's answer;
// past this the record connection is taken to have fallen behind.
constexpr auto kRecordPatience = std::chrono::milliseconds(500);
// Records waiting for the watch's next reading, at most (a runaway typing
// tool): past it recording stops, as dropping one would pair a change with
// another's request.
constexpr size_t kMostHeard = 4096;

// A rebinding request: opcode, key count, length in words, first key,
// keysyms per key, two unused bytes, then the keysyms key by key.
constexpr size_t kRebindingHeader = 8;

uint32_t Card32(const unsigned char* at, bool swapped) {
    uint32_t value = 0;
    std::memcpy(&value, at, sizeof(value));
    return swapped ? __builtin_bswap32(value) : value;
}

uint16_t Card16(const unsigned char* at, bool swapped) {
    uint16_t value = 0;
    std::memcpy(&value, at, sizeof(value));
    return swapped ? __builtin_bswap16(value) : value;
}

// A copy of what a key is read under (key types, keysyms, modifiers and
// the keys' explicit types, which the types derived from keysyms respect),
// to change apart from the reading.
XkbDescPtr CopyMap(const XkbDescRec& from) {
    const XkbClientMapRec* map = from.map;
    if (map == nullptr || map->types == nullptr || map->syms == nullptr || map->key_sym_map == nullptr) return nullptr;
    XkbDescPtr into = XkbAllocKeyboard();
    if (into == nullptr) return nullptr;
    into->dpy = from.dpy;
    into->device_spec = from.device_spec;
    into->min_key_code = from.min_key_code;
    into->max_key_code = from.max_key_code;
    const size_t keys = static_cast<size_t>(from.max_key_code) + 1;
    bool copied = XkbAllocClientMap(into, XkbKeyTypesMask, map->num_types) == Success &&
                  XkbAllocServerMap(into, XkbExplicitComponentsMask, 0) == Success &&
                  XkbCopyKeyTypes(map->types, into->map->types, map->num_types) == Success;
    if (copied) {
        XkbClientMapRec& client = *into->map;
        client.num_types = map->num_types;
        client.syms = static_cast<KeySym*>(std::calloc(std::max<size_t>(map->size_syms, 1), sizeof(KeySym)));
        client.key_sym_map = static_cast<XkbSymMapPtr>(std::calloc(keys, sizeof(XkbSymMapRec)));
        client.modmap = static_cast<unsigned char*>(std::calloc(keys, 1));
        copied = client.syms != nullptr && client.key_sym_map != nullptr && client.modmap != nullptr;
        if (copied) {
            client.size_syms = std::max<unsigned short>(map->size_syms, 1);
            client.num_syms = map->num_syms;
            std::memcpy(client.syms, map->syms, map->num_syms * sizeof(KeySym));
            std::memcpy(client.key_sym_map, map->key_sym_map, keys * sizeof(XkbSymMapRec));
            if (map->modmap != nullptr) std::memcpy(client.modmap, map->modmap, keys);
            if (from.server != nullptr && from.server->c_explicit != nullptr)
                std::memcpy(into->server->c_explicit, from.server->c_explicit, keys);
        }
    }
    if (!copied) {
        XkbFreeKeyboard(into, 0, True);
        return nullptr;
    }
    return into;
}

// Whether the key types are the same in both (a key's types are indexes).
bool SameTypes(const XkbDescRec& one, const XkbDescRec& other) {
    if (one.min_key_code != other.min_key_code || one.max_key_code != other.max_key_code || one.map == nullptr ||
        other.map == nullptr || one.map->num_types != other.map->num_types)
        return false;
    for (int type = 0; type < one.map->num_types; ++type)
        if (one.map->types[type].name != other.map->types[type].name ||
            one.map->types[type].num_levels != other.map->types[type].num_levels)
            return false;
    return true;
}

// The key as `from` has it: its types and keysyms.
bool CopyKey(const XkbDescRec& from, XkbDescPtr into, KeyCode key) {
    const int count = XkbKeyNumSyms(&from, key);
    KeySym* syms = XkbResizeKeySyms(into, key, count);
    if (syms == nullptr) return false;
    XkbSymMapRec& entry = into->map->key_sym_map[key];
    const unsigned short offset = entry.offset;
    entry = from.map->key_sym_map[key];
    entry.offset = offset;
    std::memcpy(syms, XkbKeySymsPtr(&from, key), count * sizeof(KeySym));
    return true;
}

bool Binds(const X11Rebinding& rebinding, int key) {
    return key >= rebinding.first && key < rebinding.first + rebinding.count;
}

// The key bound as the rebinding bound it: its types derived from the
// keysyms as the server derives them.
bool Rebind(XkbDescPtr into, const X11Rebinding& rebinding, KeyCode key, std::vector<KeySym>& core) {
    if (key < into->min_key_code || key > into->max_key_code) return false;
    // Xlib reads the keysyms as the keyboard's whole core map, from its
    // first key on.
    const size_t row = key - into->min_key_code;
    const size_t width = rebinding.width;
    core.assign((row + 1) * width, NoSymbol);
    const auto from = rebinding.keysyms.begin() + static_cast<ptrdiff_t>((key - rebinding.first) * width);
    std::copy(from, from + static_cast<ptrdiff_t>(width), core.begin() + static_cast<ptrdiff_t>(row * width));
    return XkbUpdateMapFromCore(into, key, 1, rebinding.width, core.data(), nullptr);
}

// The map after change `change` of a batch: the reading with each key a
// later change bound put back as that change (or an earlier one) left it:
// bound by the last rebinding of the batch up to it, else as before the
// batch. Null where it cannot be built.
X11KeyboardMap MapAfter(size_t change, const std::vector<const X11Rebinding*>& madeBy, const XkbDescRec& read,
                        const XkbDescRec* before) {
    X11KeyboardMap built = X11Kept(CopyMap(read));
    if (built == nullptr) return nullptr;
    auto* map = const_cast<XkbDescPtr>(built.get());
    std::vector<KeySym> core;
    for (int key = read.min_key_code; key <= read.max_key_code; ++key) {
        const bool boundLater = std::any_of(madeBy.begin() + static_cast<ptrdiff_t>(change) + 1, madeBy.end(),
                                            [&](const X11Rebinding* later) { return Binds(*later, key); });
        if (!boundLater) continue;
        const X11Rebinding* last = nullptr;
        for (size_t earlier = 0; earlier <= change; ++earlier)
            if (Binds(*madeBy[earlier], key)) last = madeBy[earlier];
        const auto code = static_cast<KeyCode>(key);
        const bool put = last != nullptr ? Rebind(map, *last, code, core)
                                         : before != nullptr && SameTypes(*before, read) && CopyKey(*before, map, code);
        if (!put) return nullptr;
    }
    return built;
}

}  // namespace

X11KeyboardMap X11Kept(XkbDescPtr map) {
    if (map == nullptr) return nullptr;
    return X11KeyboardMap(map, [](const XkbDescRec* each) { XkbFreeKeyboard(const_cast<XkbDescPtr>(each), 0, True); });
}

std::optional<X11Rebinding> X11RebindingOf(const unsigned char* data, size_t bytes, bool swapped, Time time) {
    if (data == nullptr || bytes < kRebindingHeader || data[0] != X_ChangeKeyboardMapping) return std::nullopt;
    const uint64_t count = data[1], first = data[4], width = data[5];
    const uint64_t length = uint64_t{Card16(data + 2, swapped)} * 4;
    if (count == 0 || width == 0 || first + count - 1 > 255) return std::nullopt;
    if (length != kRebindingHeader + count * width * 4 || length > bytes) return std::nullopt;
    X11Rebinding rebinding{.time = time,
                           .first = static_cast<KeyCode>(first),
                           .count = static_cast<int>(count),
                           .width = static_cast<int>(width)};
    rebinding.keysyms.reserve(count * width);
    for (uint64_t at = kRebindingHeader; at < length; at += 4) rebinding.keysyms.push_back(Card32(data + at, swapped));
    return rebinding;
}

std::vector<X11KeyboardMap> X11MapsAfterEach(const std::vector<X11MapChange>& changes,
                                             const std::vector<X11Rebinding>& recorded, const X11KeyboardMap& read,
                                             const X11KeyboardMap& before) {
    std::vector<X11KeyboardMap> maps(changes.size(), read);
    if (changes.size() < 2 || read == nullptr) return maps;
    // Each change with the request that made it: the next one recorded, in
    // the server's order, that bound the keys announced (a refused request
    // announced none).
    std::vector<const X11Rebinding*> madeBy;
    auto next = recorded.begin();
    for (const X11MapChange& change : changes) {
        if (!change.keysOnly) return maps;
        next = std::find_if(next, recorded.end(), [&](const X11Rebinding& rebinding) {
            return rebinding.first == change.firstKey && rebinding.count == change.keys &&
                   static_cast<int32_t>(change.time - rebinding.time) >= 0;
        });
        if (next == recorded.end()) return maps;
        madeBy.push_back(&*next++);
    }
    for (size_t change = 0; change + 1 < changes.size(); ++change)
        if (X11KeyboardMap built = MapAfter(change, madeBy, *read, before.get())) maps[change] = std::move(built);
    return maps;
}

X11RebindingRecord::X11RebindingRecord(::Display* watch, int xkbOpcode) : watch_(watch), xkbOpcode_(xkbOpcode) {
    int opcode = 0, firstEvent = 0, firstError = 0, major = 0, minor = 0;
    if (!XQueryExtension(watch_, "RECORD", &opcode, &firstEvent, &firstError) ||
        !XRecordQueryVersion(watch_, &major, &minor))
        return;
    // Every client's rebindings; the watch's own readings of the map, whose
    // records mark where each reading falls among them (a client is in one
    // of a context's registrations: the watch's own takes it out of all).
    bool registered = false;
    X11IgnoringErrors(watch_, [&] {
        XRecordRange* everyones = XRecordAllocRange();
        XRecordRange* watchs = XRecordAllocRange();
        if (everyones != nullptr && watchs != nullptr) {
            everyones->core_requests = {X_ChangeKeyboardMapping, X_ChangeKeyboardMapping};
            watchs->ext_requests.ext_major = {static_cast<unsigned char>(xkbOpcode_),
                                              static_cast<unsigned char>(xkbOpcode_)};
            watchs->ext_requests.ext_minor = {X_kbGetMap, X_kbGetMap};
            XRecordClientSpec all = XRecordAllClients;
            context_ = XRecordCreateContext(watch_, XRecordFromClientSequence, &all, 1, &everyones, 1);
            // Any resource of the watch's names its client.
            XRecordClientSpec self = context_;
            XRecordRegisterClients(watch_, context_, XRecordFromClientSequence, &self, 1, &watchs, 1);
            XRecordState* state = nullptr;
            if (XRecordGetContext(watch_, context_, &state) && state != nullptr) {
                const XID base = context_ & XRecordIdBaseMask(watch_);
                for (unsigned long each = 0; each < state->nclients; ++each)
                    registered = registered || (state->client_info[each]->client & XRecordIdBaseMask(watch_)) == base;
                XRecordFreeState(state);
            }
        }
        XFree(everyones);
        XFree(watchs);
    });
    if (!registered) return;
    recordOpcode_ = opcode;
    data_ = xcb_connect(DisplayString(watch_), nullptr);
    if (xcb_connection_has_error(data_)) {
        xcb_disconnect(data_);
        data_ = nullptr;
        return;
    }
    dataSocket_ = xcb_get_file_descriptor(data_);
    thread_ = std::thread([this] { Record(); });
}

void X11RebindingRecord::End(bool watchAnswers) {
    if (!thread_.joinable()) return;
    if (watchAnswers && !stopped_) Stop();
    if (!watchAnswers) {
        // Without the watch's connection the recording is ended from this
        // side: the record connection's thread meets its end and closes it.
        std::lock_guard guard(lock_);
        if (!ended_) shutdown(dataSocket_, SHUT_RDWR);
    }
    thread_.join();
}

void X11RebindingRecord::Record() {
    // A write to a server gone away raises SIGPIPE in the thread that wrote.
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
    // The request to record: one answer for each batch of records, until
    // the recording ends (or the connection does).
    unsigned char request[8] = {static_cast<unsigned char>(recordOpcode_), X_RecordEnableContext, 2, 0};
    const auto context = static_cast<uint32_t>(context_);
    std::memcpy(request + 4, &context, sizeof(context));
    const uint16_t words = 2;
    std::memcpy(request + 2, &words, sizeof(words));
    iovec parts[3] = {{}, {}, {request, sizeof(request)}};
    const xcb_protocol_request_t enable{.count = 1, .ext = nullptr, .opcode = 0, .isvoid = 0};
    const unsigned int sequence = xcb_send_request(data_, XCB_REQUEST_CHECKED | XCB_REQUEST_RAW, parts + 2, &enable);
    xcb_flush(data_);
    for (bool more = sequence != 0; more;) {
        xcb_generic_error_t* error = nullptr;
        void* answer = xcb_wait_for_reply(data_, sequence, &error);
        std::free(error);
        if (answer == nullptr) break;
        uint32_t length = 0;
        std::memcpy(&length, static_cast<unsigned char*>(answer) + 4, sizeof(length));
        more = Heard(static_cast<unsigned char*>(answer), 32 + size_t{length} * 4);
        std::free(answer);
    }
    {
        std::lock_guard guard(lock_);
        ended_ = true;
    }
    heardMore_.notify_all();
    xcb_disconnect(data_);
}

std::optional<std::vector<X11Rebinding>> X11RebindingRecord::Before(unsigned long reading) {
    if (!Recording()) return std::nullopt;
    const auto sequence = static_cast<uint32_t>(reading);
    std::unique_lock held(lock_);
    auto mark = heard_.end();
    const bool came = heardMore_.wait_for(held, kRecordPatience, [&] {
        mark = std::find_if(heard_.begin(), heard_.end(),
                            [&](const Recorded& heard) { return heard.reading && heard.sequence == sequence; });
        return mark != heard_.end() || ended_ || heard_.size() > kMostHeard;
    });
    if (!came || mark == heard_.end()) {
        held.unlock();
        Stop();
        return std::nullopt;
    }
    std::vector<X11Rebinding> before;
    for (auto each = heard_.begin(); each != mark; ++each)
        if (!each->reading) before.push_back(std::move(each->rebinding));
    heard_.erase(heard_.begin(), std::next(mark));
    return before;
}

// An answer: its 32 bytes of header (category, which headers each record
// has, the client's byte order, the server's time, the first record's
// request number), then the records of one client, each its headers and
// its request.
bool X11RebindingRecord::Heard(const unsigned char* answer, size_t bytes) {
    constexpr size_t kHeader = 32;
    if (bytes < kHeader) return false;
    const unsigned category = answer[1], headers = answer[8];
    const bool swapped = answer[9] != 0;
    if (category == XRecordEndOfData) return false;
    if (category != XRecordFromClient) return true;
    uint32_t time = 0, sequence = 0;
    std::memcpy(&time, answer + 16, sizeof(time));
    std::memcpy(&sequence, answer + 20, sizeof(sequence));
    for (size_t at = kHeader; at < bytes;) {
        if ((headers & XRecordFromClientTime) != 0) {
            if (bytes - at < 4) break;
            time = Card32(answer + at, false);
            at += 4;
        }
        if ((headers & XRecordFromClientSequence) != 0) {
            if (bytes - at < 4) break;
            sequence = Card32(answer + at, false);
            at += 4;
        }
        if (bytes - at < 4) break;
        uint64_t size = uint64_t{Card16(answer + at + 2, swapped)} * 4;
        if (size == 0) {
            // A big request: its length follows.
            if (bytes - at < 8) break;
            size = uint64_t{Card32(answer + at + 4, swapped)} * 4;
        }
        if (size < 4 || size > bytes - at) break;
        Note(answer + at, size, swapped, time, sequence);
        at += size;
    }
    return true;
}

void X11RebindingRecord::Note(const unsigned char* request, size_t bytes, bool swapped, Time time, uint32_t sequence) {
    Recorded heard;
    if (bytes >= 2 && request[0] == xkbOpcode_ && request[1] == X_kbGetMap) {
        heard = {.reading = true, .sequence = sequence};
    } else if (auto rebinding = X11RebindingOf(request, bytes, swapped, time)) {
        heard.rebinding = std::move(*rebinding);
    } else {
        return;
    }
    {
        std::lock_guard guard(lock_);
        heard_.push_back(std::move(heard));
    }
    heardMore_.notify_all();
}

void X11RebindingRecord::Stop() {
    if (stopped_) return;
    stopped_ = true;
    {
        std::lock_guard guard(lock_);
        heard_.clear();
    }
    // The server ends the recording: the record connection's thread ends.
    XRecordDisableContext(watch_, context_);
    XFlush(watch_);
}

}  // namespace ui
