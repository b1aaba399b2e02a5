#pragma once
// Another program on the X desktop's clipboard, for the clipboard rows: an
// owner of CLIPBOARD on a connection and a thread of its own, answering
// the targets it is given (INCR, chunk by chunk, for a value above its
// chunk size), or one that never answers; and a requestor's read of the
// selection with a deadline. Include after the machine's headers (Xlib's
// macros).
#include "tests/platform/ui/window/x11_test_support.h"

#include <X11/Xatom.h>
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace x11_test {

struct OfferedTarget {
    std::string target;  // its atom's name
    std::string type;    // the property's type
    std::string bytes;
    long incrSize = -1;  // the size an INCR transfer announces (a lower bound only); -1: the true size
};

class ClipboardOwner {
public:
    // `answers` false: owns the selection and never answers a request.
    ClipboardOwner(const std::string& server, std::vector<OfferedTarget> targets, bool answers = true,
                   size_t chunk = 64 * 1024)
        : display_(XOpenDisplay(server.c_str())), targets_(std::move(targets)), answers_(answers), chunk_(chunk) {
        if (display_ == nullptr || pipe(wake_) != 0) return;
        clipboard_ = AtomOf("CLIPBOARD");
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
        owns_ = XGetSelectionOwner(display_, clipboard_) == window_;
        thread_ = std::thread([this] { Run(); });
    }
    ~ClipboardOwner() { End(); }
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;

    bool Owns() const { return owns_; }
    // How many requests for one of its targets (TARGETS aside) it answered.
    int Answered() const { return answered_; }
    // Closes its connection: the selection has no owner once this returns.
    void End() {
        if (thread_.joinable()) {
            stopping_ = true;
            const char byte = 1;
            [[maybe_unused]] ssize_t written = write(wake_[1], &byte, 1);
            thread_.join();
        }
        if (display_ != nullptr) XCloseDisplay(display_);
        display_ = nullptr;
        if (wake_[0] >= 0) close(wake_[0]), close(wake_[1]);
        wake_[0] = wake_[1] = -1;
    }

private:
    struct Incr {
        const OfferedTarget* value;
        ::Window requestor;
        ::Atom property;
        size_t sent;
    };

    ::Atom AtomOf(const std::string& name) { return XInternAtom(display_, name.c_str(), False); }

    void Run() {
        pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        while (!stopping_) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (!answers_) continue;
                if (event.type == SelectionRequest) Answer(event.xselectionrequest);
                if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) NextChunk(event.xproperty);
            }
            poll(fds, 2, -1);
        }
    }

    void Answer(const XSelectionRequestEvent& request) {
        XEvent reply{};
        reply.xselection = {SelectionNotify, 0, True, display_, request.requestor, request.selection,
                            request.target, None, request.time};
        const ::Atom property = request.property != None ? request.property : request.target;
        if (request.target == AtomOf("TARGETS")) {
            std::vector<long> atoms{static_cast<long>(AtomOf("TARGETS"))};
            for (const OfferedTarget& each : targets_) atoms.push_back(static_cast<long>(AtomOf(each.target)));
            XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
            reply.xselection.property = property;
        }
        for (const OfferedTarget& each : targets_) {
            if (request.target != AtomOf(each.target)) continue;
            if (each.bytes.size() > chunk_) {
                XSelectInput(display_, request.requestor, PropertyChangeMask);
                long size = each.incrSize >= 0 ? each.incrSize : static_cast<long>(each.bytes.size());
                XChangeProperty(display_, request.requestor, property, AtomOf("INCR"), 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(&size), 1);
                incr_[request.requestor] = {&each, request.requestor, property, 0};
            } else {
                XChangeProperty(display_, request.requestor, property, AtomOf(each.type), 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(each.bytes.data()),
                                static_cast<int>(each.bytes.size()));
            }
            reply.xselection.property = property;
            ++answered_;
        }
        XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
        XFlush(display_);
    }

    // The requestor deleted the last chunk (or the INCR announcement): the
    // next one, and a zero-length one at the end.
    void NextChunk(const XPropertyEvent& deleted) {
        auto found = incr_.find(deleted.window);
        if (found == incr_.end() || found->second.property != deleted.atom) return;
        Incr& transfer = found->second;
        const size_t length = std::min(chunk_, transfer.value->bytes.size() - transfer.sent);
        XChangeProperty(display_, transfer.requestor, transfer.property, AtomOf(transfer.value->type), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(transfer.value->bytes.data() + transfer.sent),
                        static_cast<int>(length));
        transfer.sent += length;
        if (length == 0) incr_.erase(found);
        XFlush(display_);
    }

    Display* display_;
    std::vector<OfferedTarget> targets_;
    const bool answers_;
    const size_t chunk_;
    ::Atom clipboard_ = 0;
    ::Window window_ = 0;
    bool owns_ = false;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::atomic<int> answered_{0};
    std::map<::Window, Incr> incr_;  // the thread's
    std::thread thread_;
};

// A program that asks for CLIPBOARD's UTF8_STRING as fast as it can, from
// one window, on a connection and a thread of its own: of the selection's
// owner through the server, or (given `windows`) of each of them straight,
// with SelectionRequest events it sends itself. The answers come to a
// window of a second connection whose socket it reads raw, 32 bytes at a
// time, counting them: Xlib reads all the server has sent into its queue
// whenever it waits to write, so a flooding connection that also took the
// answers would hold them by the hundred thousand in this process's heap,
// which the rows measure as the machine's.
class ClipboardFlood {
public:
    explicit ClipboardFlood(const std::string& server, std::vector<::Window> windows = {})
        : display_(XOpenDisplay(server.c_str())), answers_(XOpenDisplay(server.c_str())),
          windows_(std::move(windows)) {
        if (display_ == nullptr || answers_ == nullptr) return;
        window_ = XCreateSimpleWindow(answers_, DefaultRootWindow(answers_), 0, 0, 1, 1, 0, 0, 0);
        XSync(answers_, False);  // from here on only the raw reads touch its socket
        fcntl(ConnectionNumber(answers_), F_SETFL, fcntl(ConnectionNumber(answers_), F_GETFL) | O_NONBLOCK);
        thread_ = std::thread([this] { Run(); });
    }
    ~ClipboardFlood() { End(); }
    ClipboardFlood(const ClipboardFlood&) = delete;
    ClipboardFlood& operator=(const ClipboardFlood&) = delete;

    bool Started() const { return display_ != nullptr && answers_ != nullptr; }
    long Sent() const { return sent_; }
    long Answered() const { return answered_; }
    void End() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        for (Display** each : {&display_, &answers_}) {
            if (*each != nullptr) XCloseDisplay(*each);
            *each = nullptr;
        }
    }

private:
    void Run() {
        const ::Atom clipboard = XInternAtom(display_, "CLIPBOARD", False);
        const ::Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        const ::Atom property = XInternAtom(display_, "TEST_FLOOD", False);
        XEvent request{};
        request.xselectionrequest = {SelectionRequest, 0, True, display_, 0, window_, clipboard, utf8, property,
                                     CurrentTime};
        constexpr int kBurst = 256;
        while (!stopping_) {
            for (int each = 0; each < kBurst; ++each) {
                if (windows_.empty()) XConvertSelection(display_, clipboard, utf8, property, window_, CurrentTime);
                for (const ::Window window : windows_) {
                    request.xselectionrequest.owner = window;
                    XSendEvent(display_, window, False, NoEventMask, &request);
                }
            }
            sent_ += kBurst * static_cast<long>(std::max<size_t>(windows_.size(), 1));
            XFlush(display_);  // the flooding connection is sent no events: nothing queues on it
            CountAnswers();
        }
    }

    // Every event is 32 bytes; a SelectionNotify's property is at 20. What
    // came so far is read without waiting, into one block.
    void CountAnswers() {
        const int fd = ConnectionNumber(answers_);
        for (;;) {
            const ssize_t got = read(fd, pending_ + pendingBytes_, sizeof(pending_) - pendingBytes_);
            if (got <= 0) return;
            pendingBytes_ += static_cast<size_t>(got);
            size_t at = 0;
            for (; pendingBytes_ - at >= 32; at += 32) {
                uint32_t property = 0;
                std::memcpy(&property, pending_ + at + 20, sizeof(property));
                if ((pending_[at] & 0x7F) == SelectionNotify && property != None) ++answered_;
            }
            std::memmove(pending_, pending_ + at, pendingBytes_ - at);
            pendingBytes_ -= at;
        }
    }

    Display* display_;
    Display* answers_;
    unsigned char pending_[32 * 1024] = {};  // the thread's
    size_t pendingBytes_ = 0;
    const std::vector<::Window> windows_;
    ::Window window_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<long> sent_{0};
    std::atomic<long> answered_{0};
    std::thread thread_;
};

// The X server's time now: the stamp of a change to a window's property.
inline ::Time ServerTimeOf(Display* display) {
    const ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    const unsigned char nothing = 0;
    XChangeProperty(display, window, XInternAtom(display, "TEST_TIME", False), XA_STRING, 8, PropModeAppend, &nothing,
                    0);
    XEvent event{};
    XWindowEvent(display, window, PropertyChangeMask, &event);
    XDestroyWindow(display, window);
    return event.xproperty.time;
}

// What the selection's owner answered a requestor's conversion.
struct Converted {
    bool answered = false;  // a SelectionNotify came before the deadline
    bool refused = false;   // its property was None
    ::Atom type = 0;
    std::string bytes;        // format 8
    std::vector<long> longs;  // format 32
};

// Asks CLIPBOARD's owner for `target` from the test's own connection and
// waits for the answer (up to the patience).
inline Converted ConvertClipboard(Display* display, const std::string& target,
                                  Clock::duration patience = kPatience) {
    Converted converted;
    const ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const ::Atom property = XInternAtom(display, "TEST_CLIPBOARD", False);
    XConvertSelection(display, XInternAtom(display, "CLIPBOARD", False), XInternAtom(display, target.c_str(), False),
                      property, window, CurrentTime);
    XFlush(display);
    const auto deadline = Clock::now() + patience;
    XEvent event{};
    while (Clock::now() < deadline) {
        if (XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
            converted.answered = true;
            break;
        }
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 50);
    }
    if (converted.answered && event.xselection.property == None) converted.refused = true;
    if (converted.answered && !converted.refused) {
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, window, property, 0, 1 << 22, True, AnyPropertyType, &converted.type, &format,
                           &items, &after, &data);
        if (format == 8) converted.bytes.assign(reinterpret_cast<char*>(data), items);
        if (format == 32) converted.longs.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + items);
        if (data != nullptr) XFree(data);
    }
    XDestroyWindow(display, window);
    return converted;
}

inline std::vector<std::string> AtomNames(Display* display, const std::vector<long>& atoms) {
    std::vector<std::string> names;
    for (long atom : atoms) {
        char* name = XGetAtomName(display, static_cast<::Atom>(atom));
        names.emplace_back(name != nullptr ? name : "");
        if (name != nullptr) XFree(name);
    }
    return names;
}

}  // namespace x11_test
