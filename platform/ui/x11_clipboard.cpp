#include "platform/ui/x11_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/text_conversion.h"
#include "platform/ui/desktop_clipboard.h"
#include "platform/ui/x11_connections.h"
#include "platform/ui/x11_focus.h"

namespace ui {

namespace {

using Clock = std::chrono::steady_clock;

// An INCR transfer may take longer than one answer: each chunk that comes
// gives the owner another patience, up to this many in all.
constexpr int kMostPatiences = 5;

// One target the machine answers while it owns the selection, its value
// made when the machine offered its text.
struct Served {
    Atom target = 0;
    Atom type = 0;
    int format = 8;                    // 8: bytes; 32: longs, as Xlib hands them over
    std::vector<unsigned char> bytes;  // the items, `format` wide each in Xlib's terms
    int items = 0;
};

Served ServedBytes(Atom target, Atom type, const std::string& text) {
    return {target, type, 8, std::vector<unsigned char>(text.begin(), text.end()), static_cast<int>(text.size())};
}

Served ServedLongs(Atom target, Atom type, const std::vector<long>& values) {
    Served served{target, type, 32, {}, static_cast<int>(values.size())};
    const auto* first = reinterpret_cast<const unsigned char*>(values.data());
    served.bytes.assign(first, first + values.size() * sizeof(long));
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
    Atom type = 0;            // 0: no such property
    int format = 0;
    std::string bytes;        // format 8
    std::vector<long> longs;  // format 32, as Xlib hands them over
    bool tooLarge = false;
};

PropertyValue ReadProperty(::Display* display, ::Window window, Atom property) {
    PropertyValue value;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const long most32 = static_cast<long>(kX11ClipboardMostBytes / 4 + 1);
    if (XGetWindowProperty(display, window, property, 0, most32, True, AnyPropertyType, &type, &format, &items,
                           &after, &data) != Success) {
        return value;
    }
    value.type = type;
    value.format = format;
    if (after > 0 || (format == 8 && items > kX11ClipboardMostBytes)) {
        value.tooLarge = true;
        XDeleteProperty(display, window, property);  // a read that left some behind deleted nothing
    } else if (format == 8 && data != nullptr) {
        value.bytes.assign(reinterpret_cast<const char*>(data), items);
    } else if (format == 32 && data != nullptr) {
        const auto* longs = reinterpret_cast<const long*>(data);
        value.longs.assign(longs, longs + items);
    }
    if (data != nullptr) XFree(data);
    return value;
}

struct ClipboardAtoms {
    Atom clipboard, targets, timestamp, utf8, incr, property, stamp;
};

ClipboardAtoms InternAtoms(::Display* display) {
    auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
    return {atom("CLIPBOARD"), atom("TARGETS"), atom("TIMESTAMP"), atom("UTF8_STRING"),
            atom("INCR"), atom("ORV_CLIPBOARD"), atom("ORV_CLIPBOARD_TIME")};
}

Bool IsStampEvent(::Display*, XEvent* event, XPointer stamp) {
    return event->type == PropertyNotify && event->xproperty.atom == *reinterpret_cast<Atom*>(stamp) ? True : False;
}

class X11Clipboard final : public DesktopClipboard {
public:
    explicit X11Clipboard(::Display* display) : display_(display), atoms_(InternAtoms(display)) {
        WatchConnection(display_, &ConnectionLost, this);
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
        XSelectInput(display_, window_, PropertyChangeMask);
        if (pipe(wakePipe_) == 0) {
            fcntl(wakePipe_[0], F_SETFL, O_NONBLOCK);
            fcntl(wakePipe_[1], F_SETFL, O_NONBLOCK);
        }
        XFlush(display_);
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
        // caller from waiting on a thread stuck in Xlib.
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
        Atom target = 0;
        bool incr = false;
        std::string bytes;  // the INCR chunks so far
        Clock::time_point started;
        Clock::time_point deadline;
    };

    static void ConnectionLost(::Display*, void* self) {
        auto* clipboard = static_cast<X11Clipboard*>(self);
        clipboard->lostOn_ = std::this_thread::get_id();
        {
            std::lock_guard guard(clipboard->lock_);
            clipboard->lost_ = true;
        }
        clipboard->answered_.notify_all();
    }

    void Wake() {
        const char byte = 1;
        [[maybe_unused]] ssize_t written = write(wakePipe_[1], &byte, 1);
    }

    bool Stopping() {
        std::lock_guard guard(lock_);
        return stopping_;
    }

    void Run() {
        // A write to a server gone away raises SIGPIPE in the thread that wrote.
        sigset_t brokenPipe;
        sigemptyset(&brokenPipe);
        sigaddset(&brokenPipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
        pollfd fds[2] = {{wakePipe_[0], POLLIN, 0}, {ConnectionNumber(display_), POLLIN, 0}};
        while (!Stopping()) {
            if (!lost_) {
                TakeJobs();
                HandleQueued();
            }
            if (transfer_ && (lost_ || Clock::now() >= transfer_->deadline)) Finish(DesktopAnswer::Refused);
            int timeout = -1;
            if (transfer_) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(transfer_->deadline - Clock::now());
                timeout = static_cast<int>(std::clamp<int64_t>(left.count() + 1, 1, 1000));
            }
            // Once the connection is lost only the wake pipe is polled: a
            // dead connection would poll ready at once for ever.
            poll(fds, lost_ ? 1 : 2, timeout);
            char drain[64];
            while (read(wakePipe_[0], drain, sizeof(drain)) > 0) {
            }
        }
        // Xlib leaves a broken connection locked to the thread that met the
        // break: this thread makes every call after the start, and closes
        // the connection unless the start met the break.
        if (lost_ && lostOn_ != std::this_thread::get_id()) return;
        if (!lost_) XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
        ForgetConnection(display_);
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
            XSync(display_, False);
            HandleQueued();
            {
                std::lock_guard guard(lock_);
                syncsDone_ = syncTicket;
            }
            answered_.notify_all();
        }
    }

    void HandleQueued() {
        while (!lost_ && XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            Handle(event);
        }
    }

    void Handle(const XEvent& event) {
        switch (event.type) {
            case SelectionClear:
                if (event.xselectionclear.selection == atoms_.clipboard) SetOwned(false);
                break;
            case SelectionRequest: Answer(event.xselectionrequest); break;
            case SelectionNotify:
                if (transfer_ && event.xselection.requestor == window_ &&
                    event.xselection.selection == atoms_.clipboard && event.xselection.target == transfer_->target) {
                    Selected(event.xselection);
                }
                break;
            case PropertyNotify:
                if (transfer_ && transfer_->incr && event.xproperty.atom == atoms_.property &&
                    event.xproperty.state == PropertyNewValue) {
                    ChunkCame();
                }
                break;
            default: break;
        }
    }

    void SetOwned(bool owned) {
        std::lock_guard guard(lock_);
        owned_ = owned;
    }

    // ICCCM: ownership is taken at a real server time, which the server
    // gives as the stamp of a change to one of our own properties.
    Time ServerTime() {
        const unsigned char nothing = 0;
        XChangeProperty(display_, window_, atoms_.stamp, XA_STRING, 8, PropModeAppend, &nothing, 0);
        XSync(display_, False);
        XEvent event;
        Atom stamp = atoms_.stamp;
        if (XCheckIfEvent(display_, &event, &IsStampEvent, reinterpret_cast<XPointer>(&stamp)) == True) {
            return event.xproperty.time;
        }
        return CurrentTime;
    }

    void TakeOwnership(std::u16string text, uint64_t ticket) {
        const Time since = ServerTime();
        const std::vector<long> targets = {static_cast<long>(atoms_.targets), static_cast<long>(atoms_.timestamp),
                                           static_cast<long>(atoms_.utf8), static_cast<long>(XA_STRING)};
        served_ = {ServedLongs(atoms_.targets, XA_ATOM, targets),
                   ServedLongs(atoms_.timestamp, XA_INTEGER, {static_cast<long>(since)}),
                   ServedBytes(atoms_.utf8, atoms_.utf8, base::Utf16ToUtf8(text)),
                   ServedBytes(XA_STRING, XA_STRING, ToLatin1(text))};
        ownedSince_ = since;
        XSetSelectionOwner(display_, atoms_.clipboard, window_, since);
        const bool owned = XGetSelectionOwner(display_, atoms_.clipboard) == window_;
        {
            std::lock_guard guard(lock_);
            owned_ = owned;
            offersDone_ = ticket;
        }
        answered_.notify_all();
    }

    // The bytes one ChangeProperty request carries, its header aside.
    size_t MostBytesPerRequest() const {
        long units = XExtendedMaxRequestSize(display_);
        if (units == 0) units = XMaxRequestSize(display_);
        return static_cast<size_t>(units) * 4 - 64;
    }

    // Another program asks for the machine's text: the property it named
    // (the target, from an old client that named none) gets the value, and
    // a SelectionNotify says where; property None refuses a target we do
    // not have, a text one request cannot carry, or a request for a time
    // before we owned the selection.
    void Answer(const XSelectionRequestEvent& request) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = display_;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None;
        const Atom property = request.property != None ? request.property : request.target;
        const bool current = owned_ && request.selection == atoms_.clipboard &&
                             (request.time == CurrentTime || request.time >= ownedSince_);
        const auto served = std::find_if(served_.begin(), served_.end(),
                                         [&](const Served& each) { return each.target == request.target; });
        X11IgnoringErrors(display_, [&] {
            // The requestor may be gone meanwhile: its errors are no fault of ours.
            if (current && served != served_.end() && served->bytes.size() <= MostBytesPerRequest()) {
                XChangeProperty(display_, request.requestor, property, served->type, served->format, PropModeReplace,
                                served->bytes.data(), served->items);
                reply.xselection.property = property;
            }
            XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
        });
    }

    void BeginRead(uint64_t ticket, bool textWanted) {
        const auto now = Clock::now();
        transfer_ = Transfer{ticket, textWanted, 0, false, {}, now, now + kX11ClipboardPatience};
        XDeleteProperty(display_, window_, atoms_.property);
        const ::Window owner = XGetSelectionOwner(display_, atoms_.clipboard);
        if (owner == None) return Finish(DesktopAnswer::NoText);
        if (owner == window_) return Finish(DesktopAnswer::Ours);
        Ask(atoms_.targets);
    }

    void Ask(Atom target) {
        transfer_->target = target;
        XConvertSelection(display_, atoms_.clipboard, target, atoms_.property, window_, CurrentTime);
        XFlush(display_);
    }

    // The owner answered the last conversion asked.
    void Selected(const XSelectionEvent& answer) {
        const Atom target = transfer_->target;
        if (answer.property == None) {
            // Refused: an owner that does not list its targets may still
            // have text; one with neither text target has no text.
            if (target == atoms_.targets) return Ask(atoms_.utf8);
            if (target == atoms_.utf8) return Ask(XA_STRING);
            return Finish(DesktopAnswer::NoText);
        }
        const PropertyValue value = ReadProperty(display_, window_, atoms_.property);
        if (target == atoms_.targets) return TargetsCame(value);
        if (value.type == atoms_.incr) {
            // The deletion ReadProperty made asks for the first chunk.
            const bool announcedTooLarge =
                !value.longs.empty() && static_cast<unsigned long>(value.longs.front()) > kX11ClipboardMostBytes;
            if (announcedTooLarge) return Finish(DesktopAnswer::Refused);
            transfer_->incr = true;
            return;
        }
        if (value.tooLarge || value.format != 8) return Finish(DesktopAnswer::Refused);
        Finish(DesktopAnswer::Text, Decode(value.bytes));
    }

    void TargetsCame(const PropertyValue& value) {
        const auto offered = [&](Atom atom) {
            return std::find(value.longs.begin(), value.longs.end(), static_cast<long>(atom)) != value.longs.end();
        };
        const bool utf8 = value.format == 32 && offered(atoms_.utf8);
        const bool latin1 = value.format == 32 && offered(XA_STRING);
        if (!utf8 && !latin1) return Finish(DesktopAnswer::NoText);
        if (!transfer_->textWanted) return Finish(DesktopAnswer::Text);
        Ask(utf8 ? atoms_.utf8 : XA_STRING);
    }

    void ChunkCame() {
        const PropertyValue chunk = ReadProperty(display_, window_, atoms_.property);
        if (chunk.tooLarge || chunk.format != 8 || transfer_->bytes.size() + chunk.bytes.size() > kX11ClipboardMostBytes) {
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

    ::Display* const display_;
    const ClipboardAtoms atoms_;
    ::Window window_ = 0;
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
    bool stopping_ = false;                // lock_
    std::atomic<bool> lost_{false};
    std::thread::id lostOn_;  // written before lost_ is set

    // The clipboard's thread only.
    std::vector<Served> served_;
    Time ownedSince_ = CurrentTime;
    std::optional<Transfer> transfer_;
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
    ::Display* display = XOpenDisplay(displayName.c_str());
    if (display == nullptr) return false;
    auto clipboard = std::make_shared<X11Clipboard>(display);
    ConnectDesktopClipboard(machine, clipboard);  // first: the machine's clipboard outlives the slot
    X11ClipboardSlot& slot = machine.Get<X11ClipboardSlot>();
    if (slot.clipboard != nullptr) slot.clipboard->Stop();
    slot.clipboard = std::move(clipboard);
    return true;
}

void AwaitX11Clipboard(kernel::Machine& machine) {
    if (X11Clipboard* clipboard = machine.Get<X11ClipboardSlot>().clipboard.get()) clipboard->Await();
}

}  // namespace ui
