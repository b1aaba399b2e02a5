#include "platform/ui/x11_clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>  // xcb_poll_for_reply

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/text_conversion.h"
#include "platform/ui/desktop_clipboard.h"

namespace ui {

namespace {

// The clipboard talks to the server through XCB, not Xlib: XCB reads the
// server's events a few kilobytes at a time as they are asked for, where
// Xlib reads all the server has sent at every look and every round trip, so
// another program's flood of requests would pile up in Xlib's queue. XCB
// also hands a failed request's error over as an event, with no process-wide
// handler and no round trip.

using Clock = std::chrono::steady_clock;

// An INCR transfer may take longer than one answer: each chunk that comes
// gives the owner another patience, up to this many in all.
constexpr int kMostPatiences = 5;

// Events handled between two looks at the machine's wishes (a Copy, a
// paste, the end): another program's flood of requests never holds them up.
constexpr int kEventsPerTurn = 64;
// More than this many events waiting in the connection (or come in without
// being asked for, while a write waited for the server to read it), or more
// than kMostUnread bytes of our requests left unread by the server: the
// thread is behind. Requests it meets then are ones it cannot answer in
// time, and are dropped unanswered, so that a program that asks faster than
// it is answered does not put the thread ever further behind; and no round
// trip is made, whose answer would come only after all that waits.
constexpr int kMostBehindEvents = 1024;
constexpr int kMostBehindBytes = kMostBehindEvents * 32;
constexpr int kMostUnread = 64 * 1024;
// Events other than requests that come while the thread waits for an answer
// are kept for afterwards, up to this many: a program sending events to the
// clipboard's window cannot grow that store.
constexpr size_t kMostKept = 256;

// Server times are milliseconds that wrap around every 49.7 days;
// XCB_CURRENT_TIME (0) is no time, and nothing is before it.
bool Before(xcb_timestamp_t time, xcb_timestamp_t than) {
    return than != XCB_CURRENT_TIME && static_cast<int32_t>(time - than) < 0;
}

struct FreeWithFree {
    void operator()(void* block) const { std::free(block); }
};
using Event = std::unique_ptr<xcb_generic_event_t, FreeWithFree>;
template <typename Reply>
using ReplyOf = std::unique_ptr<Reply, FreeWithFree>;

uint8_t EventType(const xcb_generic_event_t& event) { return event.response_type & 0x7F; }
bool SentByAProgram(const xcb_generic_event_t& event) { return (event.response_type & 0x80) != 0; }

// One target the machine answers while it owns the selection, its value
// made when the machine offered its text.
struct Served {
    xcb_atom_t target = 0;
    xcb_atom_t type = 0;
    uint8_t format = 8;                // 8: bytes; 32: 32-bit words
    std::vector<unsigned char> bytes;  // the items, `format` wide each
    uint32_t items = 0;
};

Served ServedBytes(xcb_atom_t target, xcb_atom_t type, const std::string& text) {
    return {target, type, 8, std::vector<unsigned char>(text.begin(), text.end()), static_cast<uint32_t>(text.size())};
}

Served ServedWords(xcb_atom_t target, xcb_atom_t type, const std::vector<uint32_t>& values) {
    Served served{target, type, 32, {}, static_cast<uint32_t>(values.size())};
    const auto* first = reinterpret_cast<const unsigned char*>(values.data());
    served.bytes.assign(first, first + values.size() * sizeof(uint32_t));
    return served;
}

// Latin-1, each character outside it a '?': a program that asks for STRING
// gets a text of the same length, never a refusal.
std::string ToLatin1(std::u16string_view text) {
    std::string latin1;
    for (size_t index = 0; index < text.size();) {
        const char32_t code = base::NextCodePoint(text, index);
        latin1.push_back(code <= 0xFF ? static_cast<char>(code) : '?');
    }
    return latin1;
}

std::u16string FromLatin1(std::string_view bytes) {
    std::u16string text;
    text.reserve(bytes.size());
    for (const char byte : bytes) text.push_back(static_cast<unsigned char>(byte));
    return text;
}

// A property of the clipboard's own window as another program left it,
// read up to kX11ClipboardMostBytes.
struct PropertyValue {
    bool answered = false;        // the server answered in time
    xcb_atom_t type = 0;          // 0: no such property
    int format = 0;
    std::string bytes;            // format 8
    std::vector<uint32_t> words;  // format 32
    bool tooLarge = false;
};

struct ClipboardAtoms {
    xcb_atom_t clipboard, targets, timestamp, utf8, incr, property, stamp;
};

ClipboardAtoms InternAtoms(xcb_connection_t* connection) {
    const char* const names[] = {"CLIPBOARD", "TARGETS", "TIMESTAMP", "UTF8_STRING",
                                 "INCR", "ORV_CLIPBOARD", "ORV_CLIPBOARD_TIME"};
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    for (size_t index = 0; index < std::size(names); ++index) {
        cookies[index] = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(names[index])), names[index]);
    }
    xcb_atom_t atoms[std::size(names)] = {};
    for (size_t index = 0; index < std::size(names); ++index) {
        const ReplyOf<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookies[index], nullptr));
        if (reply != nullptr) atoms[index] = reply->atom;
    }
    return {atoms[0], atoms[1], atoms[2], atoms[3], atoms[4], atoms[5], atoms[6]};
}

class X11Clipboard final : public DesktopClipboard {
public:
    X11Clipboard(xcb_connection_t* connection, xcb_window_t root)
        : connection_(connection), atoms_(InternAtoms(connection)) {
        window_ = xcb_generate_id(connection_);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root, -10, -10, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        // In 4-byte units, with the big requests extension where the server has it.
        mostBytesPerRequest_ = static_cast<size_t>(xcb_get_maximum_request_length(connection_)) * 4 - 64;
        if (pipe(wakePipe_) == 0) {
            fcntl(wakePipe_[0], F_SETFL, O_NONBLOCK);
            fcntl(wakePipe_[1], F_SETFL, O_NONBLOCK);
        }
        xcb_flush(connection_);
        thread_ = std::thread([this] { Run(); });
    }
    ~X11Clipboard() override { Stop(); }
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    void Stop() {
        {
            std::lock_guard guard(lock_);
            if (stopping_) return;
            stopping_ = true;
        }
        answered_.notify_all();
        Wake();
        thread_.join();
        close(wakePipe_[0]);
        close(wakePipe_[1]);
    }

    void Offer(std::u16string text) override {
        std::lock_guard one(callers_);
        std::unique_lock held(lock_);
        if (stopping_ || lost_) return;
        offer_ = std::move(text);
        const uint64_t ticket = ++offersWanted_;
        Wake();
        answered_.wait_for(held, kX11ClipboardPatience,
                           [&] { return offersDone_ >= ticket || stopping_ || lost_; });
    }

    DesktopRead Read(bool textWanted) override {
        std::lock_guard one(callers_);
        std::unique_lock held(lock_);
        if (owned_) return {DesktopAnswer::Ours, {}};  // no round trip: the machine's own copy
        if (stopping_ || lost_) return {};
        readTextWanted_ = textWanted;
        const uint64_t ticket = ++readsWanted_;
        Wake();
        // The thread answers within its own deadlines; this one only keeps a
        // caller from waiting on a thread stuck in a call.
        answered_.wait_for(held, kX11ClipboardPatience * (kMostPatiences + 1),
                           [&] { return readsDone_ >= ticket || stopping_ || lost_; });
        if (readsDone_ != ticket) return {};
        return result_;
    }

    void Await() {
        std::unique_lock held(lock_);
        const uint64_t ticket = ++syncsWanted_;
        Wake();
        answered_.wait(held, [&] { return syncsDone_ >= ticket || stopping_ || lost_; });
    }

private:
    // A read of another program's text, on the clipboard's thread.
    struct Transfer {
        uint64_t ticket = 0;
        bool textWanted = true;
        xcb_atom_t target = 0;
        bool incr = false;
        std::string bytes;  // the INCR chunks so far
        Clock::time_point started;
        Clock::time_point deadline;
    };

    void Wake() {
        const char byte = 1;
        [[maybe_unused]] ssize_t written = write(wakePipe_[1], &byte, 1);
    }

    // Notes a break of the connection (every call on it returns at once from then on).
    bool Lost() {
        if (!lost_ && xcb_connection_has_error(connection_) != 0) {
            {
                std::lock_guard guard(lock_);
                lost_ = true;
            }
            answered_.notify_all();
        }
        return lost_;
    }

    void Run() {
        // A write to a server gone away raises SIGPIPE in the thread that wrote.
        sigset_t brokenPipe;
        sigemptyset(&brokenPipe);
        sigaddset(&brokenPipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
        pollfd fds[2] = {{wakePipe_[0], POLLIN, 0}, {xcb_get_file_descriptor(connection_), POLLIN, 0}};
        while (!stopping_) {
            bool more = false;
            if (!Lost()) {
                TakeJobs();
                more = HandleEvents(kEventsPerTurn);
                xcb_flush(connection_);
                // A write that waited for the server to read it read what
                // came meanwhile, which no poll of the connection would see.
                if (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) {
                    kept_.emplace_back(event);
                    more = true;
                }
            }
            if (transfer_ && (Lost() || Clock::now() >= transfer_->deadline)) Finish(DesktopAnswer::Refused);
            int timeout = -1;
            if (more) {
                timeout = 0;
            } else if (transfer_) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(transfer_->deadline - Clock::now());
                timeout = static_cast<int>(std::clamp<int64_t>(left.count() + 1, 1, 1000));
            }
            // Once the connection is lost only the wake pipe is polled: a
            // dead connection would poll ready at once for ever.
            poll(fds, Lost() ? 1 : 2, timeout);
            char drain[64];
            while (read(wakePipe_[0], drain, sizeof(drain)) > 0) {
            }
        }
        // The server destroys the window with the connection: no write
        // that a server not reading could hold up.
        xcb_disconnect(connection_);
    }

    void TakeJobs() {
        std::optional<std::u16string> offer;
        uint64_t offerTicket = 0;
        uint64_t readTicket = 0;
        bool textWanted = true;
        uint64_t syncTicket = 0;
        {
            std::lock_guard guard(lock_);
            if (offer_) {
                offer = std::move(offer_);
                offer_.reset();
                offerTicket = offersWanted_;
            }
            if (!transfer_ && readsWanted_ > readsDone_) {
                readTicket = readsWanted_;
                textWanted = readTextWanted_;
            }
            if (syncsWanted_ > syncsDone_) syncTicket = syncsWanted_;
        }
        if (offer) TakeOwnership(std::move(*offer), offerTicket);
        if (readTicket != 0) BeginRead(readTicket, textWanted);
        if (syncTicket != 0) {
            // Every event sent before the answer is kept or queued once it comes.
            free(WaitReply<xcb_get_input_focus_reply_t>(xcb_get_input_focus(connection_).sequence,
                                                        Clock::time_point::max()));
            while (!stopping_ && !Lost()) {
                Event event = NextEvent(false);
                if (event == nullptr) break;
                Handle(*event);
            }
            {
                std::lock_guard guard(lock_);
                syncsDone_ = syncTicket;
            }
            answered_.notify_all();
        }
    }

    // More than kMostBehindEvents wait in the connection, or the server
    // has left more than kMostUnread bytes of our requests unread (a server
    // with much to send to a program reads from it only once that is sent):
    // one more write might wait, and XCB reads all that comes meanwhile.
    bool Behind() const {
        const int fd = xcb_get_file_descriptor(connection_);
        int waiting = 0;
        int unread = 0;
        return (ioctl(fd, FIONREAD, &waiting) == 0 && waiting > kMostBehindBytes) ||
               (ioctl(fd, SIOCOUTQ, &unread) == 0 && unread > kMostUnread);
    }

    // One event taken from those XCB read already. One read brings a few
    // kilobytes: more came while a write waited, and the thread is behind.
    // Every so many, the server's unread bytes are looked at again, so that
    // no answer's write fills the connection and waits for the server.
    void TakenQueued() {
        ++sinceRead_;
        if (sinceRead_ > kMostBehindEvents) behind_ = true;
        if (!behind_ && sinceRead_ % kEventsPerTurn == 0) behind_ = Behind();
    }

    // The next event: one kept while waiting for an answer, one read
    // already, else (when `read`) one of the few kilobytes one read takes.
    Event NextEvent(bool read) {
        if (!kept_.empty()) {
            Event event = std::move(kept_.front());
            kept_.pop_front();
            return event;
        }
        if (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) {
            TakenQueued();
            return Event(event);
        }
        if (!read) return nullptr;
        sinceRead_ = 0;
        behind_ = Behind();
        return Event(xcb_poll_for_event(connection_));
    }

    // Handles up to `most` events, one at a time with no round trip of its
    // own. True when more may wait.
    bool HandleEvents(int most) {
        for (int handled = 0; handled < most; ++handled) {
            if (stopping_ || Lost()) return false;
            Event event = NextEvent(true);
            if (event == nullptr) return false;
            Handle(*event);
        }
        return true;
    }

    // The answer to the request `sequence`, or null at the deadline, the
    // end or the loss. Meanwhile other programs' requests are answered (or
    // dropped when behind) and other events kept for afterwards, so that
    // nothing the server sends before the answer piles up.
    template <typename Reply>
    Reply* WaitReply(unsigned int sequence, Clock::time_point deadline) {
        for (;;) {
            xcb_flush(connection_);
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            const bool came = xcb_poll_for_reply(connection_, sequence, &reply, &error) != 0;
            free(error);
            // What came before the answer (or meanwhile) is taken from XCB's
            // queue at once: nothing piles up there. An answer's write that
            // waits for the server reads all that came meanwhile into that
            // queue, so it is counted as it is taken, and the end looked at
            // between any two events: behind, requests are dropped with no
            // write at all, and the queue drains.
            bool took = false;
            behind_ = Behind();
            sinceRead_ = 0;
            while (!stopping_) {
                xcb_generic_event_t* queued = xcb_poll_for_queued_event(connection_);
                if (queued == nullptr) break;
                took = true;
                TakenQueued();
                Event event(queued);
                if (EventType(*event) == 0 || EventType(*event) == XCB_SELECTION_REQUEST) {
                    Handle(*event);
                } else if (kept_.size() < kMostKept) {
                    kept_.push_back(std::move(event));
                }
            }
            if (came) {
                Lost();
                return static_cast<Reply*>(reply);
            }
            // The answer is waited for until the deadline, behind a flood
            // too (whose requests are dropped meanwhile): the bytes waiting
            // in the connection may be the answer itself, a large property
            // coming in pieces, which no count of bytes tells from a flood.
            if (stopping_ || Lost() || Clock::now() >= deadline) {
                xcb_discard_reply(connection_, sequence);
                return nullptr;
            }
            if (!took) {
                pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::min(deadline - Clock::now(), Clock::duration(std::chrono::milliseconds(100))));
                poll(&fd, 1, static_cast<int>(std::max<int64_t>(left.count(), 1)));
            }
        }
    }

    void Handle(const xcb_generic_event_t& event) {
        switch (EventType(event)) {
            case 0: break;  // an error: a request that named another program's window, gone meanwhile
            case XCB_SELECTION_CLEAR: {
                // Only the server's word, and only about a taking since
                // ours: a clear stamped before our latest taking, or one
                // that comes before the stamp asked for just before that
                // taking, was sent before the server had it.
                const auto& clear = reinterpret_cast<const xcb_selection_clear_event_t&>(event);
                if (clear.selection == atoms_.clipboard && !SentByAProgram(event) && !stampAwaited_ &&
                    !Before(clear.time, ownedSince_)) {
                    SetOwned(false);
                }
                break;
            }
            case XCB_SELECTION_REQUEST:
                if (!behind_) Answer(reinterpret_cast<const xcb_selection_request_event_t&>(event));
                break;  // else dropped: no answer would come in time
            case XCB_SELECTION_NOTIFY: {
                const auto& answer = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
                if (transfer_ && answer.requestor == window_ && answer.selection == atoms_.clipboard &&
                    answer.target == transfer_->target) {
                    Selected(answer);
                }
                break;
            }
            case XCB_PROPERTY_NOTIFY: {
                const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(event);
                if (change.window != window_) break;
                if (stampAwaited_ && change.atom == atoms_.stamp) StampCame(change.time);
                if (transfer_ && transfer_->incr && change.atom == atoms_.property &&
                    change.state == XCB_PROPERTY_NEW_VALUE) {
                    ChunkCame();
                }
                break;
            }
            default: break;
        }
    }

    void SetOwned(bool owned) {
        std::lock_guard guard(lock_);
        owned_ = owned;
    }

    // ICCCM: ownership is taken at a real server time, which the server
    // gives as the stamp of a change to one of our own properties.
    void AskServerTime() {
        xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, atoms_.stamp, XCB_ATOM_STRING, 8, 0, nullptr);
    }

    // The stamp, once the answer to a request made after it says the
    // server has sent it; XCB_CURRENT_TIME when it did not come in time.
    xcb_timestamp_t ServerTime() {
        AskServerTime();
        const ReplyOf<xcb_get_input_focus_reply_t> synced(WaitReply<xcb_get_input_focus_reply_t>(
            xcb_get_input_focus(connection_).sequence, Clock::now() + kX11ClipboardPatience * kMostPatiences));
        if (synced == nullptr) return XCB_CURRENT_TIME;
        const auto stamp = std::find_if(kept_.begin(), kept_.end(), [&](const Event& event) {
            const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(*event);
            return EventType(*event) == XCB_PROPERTY_NOTIFY && change.window == window_ && change.atom == atoms_.stamp;
        });
        if (stamp == kept_.end()) return XCB_CURRENT_TIME;
        const xcb_timestamp_t time = reinterpret_cast<const xcb_property_notify_event_t&>(**stamp).time;
        kept_.erase(stamp);
        return time;
    }

    // The selection is taken at the server's time, read from a stamp asked
    // for first. Behind a flood of requests (or when the stamp does not come
    // in time) the selection is taken at once at the server's current time,
    // which the stamp asked for just before says when it comes.
    void TakeOwnership(std::u16string text, uint64_t ticket) {
        xcb_timestamp_t since = behind_ ? XCB_CURRENT_TIME : ServerTime();
        if (since == XCB_CURRENT_TIME) AskServerTime();
        stampAwaited_ = since == XCB_CURRENT_TIME;
        const std::vector<uint32_t> targets = {atoms_.targets, atoms_.timestamp, atoms_.utf8, XCB_ATOM_STRING};
        served_ = {ServedWords(atoms_.targets, XCB_ATOM_ATOM, targets),
                   ServedWords(atoms_.timestamp, XCB_ATOM_INTEGER, {since}),
                   ServedBytes(atoms_.utf8, atoms_.utf8, base::Utf16ToUtf8(text)),
                   ServedBytes(XCB_ATOM_STRING, XCB_ATOM_STRING, ToLatin1(text))};
        ownedSince_ = since;
        xcb_set_selection_owner(connection_, window_, atoms_.clipboard, since);
        bool owned = true;  // at the current time the server always makes us the owner
        if (!stampAwaited_) {
            const ReplyOf<xcb_get_selection_owner_reply_t> owner(WaitReply<xcb_get_selection_owner_reply_t>(
                xcb_get_selection_owner(connection_, atoms_.clipboard).sequence, Clock::now() + kX11ClipboardPatience));
            owned = owner != nullptr && owner->owner == window_;
        }
        xcb_flush(connection_);
        {
            std::lock_guard guard(lock_);
            owned_ = owned;
            offersDone_ = ticket;
        }
        answered_.notify_all();
    }

    void StampCame(xcb_timestamp_t since) {
        stampAwaited_ = false;
        ownedSince_ = since;
        for (Served& served : served_) {
            if (served.target == atoms_.timestamp) served = ServedWords(atoms_.timestamp, XCB_ATOM_INTEGER, {since});
        }
    }

    // Another program asks for the machine's text: the property it named
    // (the target, from an old client that named none) gets the value, and
    // a SelectionNotify says where; property None refuses a target we do
    // not have, a text one request cannot carry, or a request for a time
    // before we owned the selection. No round trip: the requestor's errors
    // (it may be gone) come back as events, and are dropped.
    void Answer(const xcb_selection_request_event_t& request) {
        xcb_selection_notify_event_t reply{};
        reply.response_type = XCB_SELECTION_NOTIFY;
        reply.time = request.time;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.property = XCB_NONE;
        const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
        const bool current = owned_ && request.selection == atoms_.clipboard &&
                             (request.time == XCB_CURRENT_TIME || !Before(request.time, ownedSince_));
        // The time we took the selection is no answer before the server tells it.
        const auto served = std::find_if(served_.begin(), served_.end(), [&](const Served& each) {
            return each.target == request.target && !(stampAwaited_ && each.target == atoms_.timestamp);
        });
        if (current && served != served_.end() && served->bytes.size() <= mostBytesPerRequest_) {
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, served->type,
                                served->format, served->items, served->bytes.data());
            reply.property = property;
        }
        char event[32] = {};  // every event is sent as 32 bytes
        std::memcpy(event, &reply, sizeof(reply));
        xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, event);
    }

    PropertyValue ReadProperty(xcb_atom_t property) {
        PropertyValue value;
        const uint32_t most32 = static_cast<uint32_t>(kX11ClipboardMostBytes / 4 + 1);
        const ReplyOf<xcb_get_property_reply_t> reply(WaitReply<xcb_get_property_reply_t>(
            xcb_get_property(connection_, 1, window_, property, XCB_GET_PROPERTY_TYPE_ANY, 0, most32).sequence,
            transfer_->deadline));
        if (reply == nullptr) return value;
        value.answered = true;
        value.type = reply->type;
        value.format = reply->format;
        const auto* data = static_cast<const unsigned char*>(xcb_get_property_value(reply.get()));
        const auto bytes = static_cast<size_t>(xcb_get_property_value_length(reply.get()));
        const size_t items = bytes / static_cast<size_t>(std::max(1, value.format / 8));
        if (reply->bytes_after > 0 || (value.format == 8 && items > kX11ClipboardMostBytes)) {
            value.tooLarge = true;
            xcb_delete_property(connection_, window_, property);  // a read that left some behind deleted nothing
        } else if (value.format == 8) {
            value.bytes.assign(reinterpret_cast<const char*>(data), items);
        } else if (value.format == 32) {
            value.words.resize(items);
            std::memcpy(value.words.data(), data, items * sizeof(uint32_t));
        }
        xcb_flush(connection_);
        return value;
    }

    void BeginRead(uint64_t ticket, bool textWanted) {
        const auto now = Clock::now();
        transfer_ = Transfer{ticket, textWanted, 0, false, {}, now, now + kX11ClipboardPatience};
        // Behind a flood no answer would come in time.
        if (behind_) return Finish(DesktopAnswer::Refused);
        xcb_delete_property(connection_, window_, atoms_.property);
        const ReplyOf<xcb_get_selection_owner_reply_t> owner(WaitReply<xcb_get_selection_owner_reply_t>(
            xcb_get_selection_owner(connection_, atoms_.clipboard).sequence, transfer_->deadline));
        if (owner == nullptr) return Finish(DesktopAnswer::Refused);
        if (owner->owner == XCB_NONE) return Finish(DesktopAnswer::NoText);
        if (owner->owner == window_) return Finish(DesktopAnswer::Ours);
        Ask(atoms_.targets);
    }

    void Ask(xcb_atom_t target) {
        transfer_->target = target;
        xcb_convert_selection(connection_, window_, atoms_.clipboard, target, atoms_.property, XCB_CURRENT_TIME);
        xcb_flush(connection_);
    }

    // The owner answered the last conversion asked.
    void Selected(const xcb_selection_notify_event_t& answer) {
        const xcb_atom_t target = transfer_->target;
        if (answer.property == XCB_NONE) {
            // Refused: an owner that does not list its targets may still
            // have text; one with neither text target has no text.
            if (target == atoms_.targets) return Ask(atoms_.utf8);
            if (target == atoms_.utf8) return Ask(XCB_ATOM_STRING);
            return Finish(DesktopAnswer::NoText);
        }
        const PropertyValue value = ReadProperty(atoms_.property);
        if (!value.answered) return Finish(DesktopAnswer::Refused);
        if (target == atoms_.targets) return TargetsCame(value);
        if (value.type == atoms_.incr) {
            // The deletion ReadProperty made asks for the first chunk.
            const bool announcedTooLarge = !value.words.empty() && value.words.front() > kX11ClipboardMostBytes;
            if (announcedTooLarge) return Finish(DesktopAnswer::Refused);
            transfer_->incr = true;
            return;
        }
        if (value.tooLarge || value.format != 8) return Finish(DesktopAnswer::Refused);
        Finish(DesktopAnswer::Text, Decode(value.bytes));
    }

    void TargetsCame(const PropertyValue& value) {
        const auto offered = [&](xcb_atom_t atom) {
            return std::find(value.words.begin(), value.words.end(), atom) != value.words.end();
        };
        const bool utf8 = value.format == 32 && offered(atoms_.utf8);
        const bool latin1 = value.format == 32 && offered(XCB_ATOM_STRING);
        if (!utf8 && !latin1) return Finish(DesktopAnswer::NoText);
        if (!transfer_->textWanted) return Finish(DesktopAnswer::Text);
        Ask(utf8 ? atoms_.utf8 : xcb_atom_t{XCB_ATOM_STRING});
    }

    void ChunkCame() {
        const PropertyValue chunk = ReadProperty(atoms_.property);
        if (!chunk.answered || chunk.tooLarge || chunk.format != 8 ||
            transfer_->bytes.size() + chunk.bytes.size() > kX11ClipboardMostBytes) {
            return Finish(DesktopAnswer::Refused);
        }
        if (chunk.bytes.empty()) return Finish(DesktopAnswer::Text, Decode(transfer_->bytes));
        transfer_->bytes += chunk.bytes;
        transfer_->deadline = std::min(Clock::now() + kX11ClipboardPatience,
                                       transfer_->started + kX11ClipboardPatience * kMostPatiences);
    }

    // Bad UTF-8 reads as U+FFFD for each bad sequence.
    std::u16string Decode(const std::string& bytes) const {
        return transfer_->target == atoms_.utf8 ? base::Utf8ToUtf16(bytes) : FromLatin1(bytes);
    }

    void Finish(DesktopAnswer answer, std::u16string text = {}) {
        {
            std::lock_guard guard(lock_);
            result_ = {answer, std::move(text)};
            readsDone_ = transfer_->ticket;
        }
        transfer_.reset();
        answered_.notify_all();
    }

    xcb_connection_t* const connection_;
    const ClipboardAtoms atoms_;
    xcb_window_t window_ = 0;
    size_t mostBytesPerRequest_ = 0;
    int wakePipe_[2] = {-1, -1};
    std::thread thread_;

    std::mutex callers_;  // one offer or read at a time
    std::mutex lock_;
    std::condition_variable answered_;  // with lock_
    std::optional<std::u16string> offer_;  // lock_
    uint64_t offersWanted_ = 0;            // lock_
    uint64_t offersDone_ = 0;              // lock_
    bool owned_ = false;                   // lock_; written by the thread only
    bool readTextWanted_ = true;           // lock_
    uint64_t readsWanted_ = 0;             // lock_
    uint64_t readsDone_ = 0;               // lock_
    DesktopRead result_;                   // lock_
    uint64_t syncsWanted_ = 0;             // lock_
    uint64_t syncsDone_ = 0;               // lock_
    std::atomic<bool> stopping_{false};    // written under lock_, read between events
    std::atomic<bool> lost_{false};        // written under lock_

    // The clipboard's thread only.
    std::vector<Served> served_;
    xcb_timestamp_t ownedSince_ = XCB_CURRENT_TIME;
    std::optional<Transfer> transfer_;
    std::deque<Event> kept_;     // events that came while the thread waited for an answer
    bool behind_ = false;        // at the last look (see Behind)
    int sinceRead_ = 0;          // events taken from XCB's queue since the thread last read
    bool stampAwaited_ = false;  // the selection was taken at the server's current time, which its stamp will tell
};

// Stops the clipboard's thread with the machine; the machine's clipboard,
// made before this, may keep the stopped object a little longer.
struct X11ClipboardSlot {
    std::shared_ptr<X11Clipboard> clipboard;
    ~X11ClipboardSlot() {
        if (clipboard != nullptr) clipboard->Stop();
    }
};

}  // namespace

bool StartX11Clipboard(kernel::Machine& machine, const std::string& displayName) {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(displayName.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int each = 0; each < screenNumber && screens.rem > 0; ++each) xcb_screen_next(&screens);
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return false;
    }
    auto clipboard = std::make_shared<X11Clipboard>(connection, screens.data->root);
    ConnectDesktopClipboard(machine, clipboard);  // first: the machine's clipboard outlives the slot
    X11ClipboardSlot& slot = machine.Get<X11ClipboardSlot>();
    if (slot.clipboard != nullptr) slot.clipboard->Stop();
    slot.clipboard = std::move(clipboard);
    return true;
}

void StopX11Clipboard(kernel::Machine& machine) {
    ConnectDesktopClipboard(machine, nullptr);
    if (X11Clipboard* clipboard = machine.Get<X11ClipboardSlot>().clipboard.get()) clipboard->Stop();
}

void AwaitX11Clipboard(kernel::Machine& machine) {
    if (X11Clipboard* clipboard = machine.Get<X11ClipboardSlot>().clipboard.get()) clipboard->Await();
}

}  // namespace ui
