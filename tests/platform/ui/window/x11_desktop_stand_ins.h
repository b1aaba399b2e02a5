#pragma once
// A window manager and a system tray that behave as a person's desktop
// runs them, for tests that must meet what a program meets there. Each is an
// X client of its own (its own connection, answering on its own thread), as
// the real ones are:
// - the window manager redirects the root's map and configure requests,
//   records each window's names, hints and state as its map request finds them,
//   puts the window in a frame of its own, gives the keyboard focus to a
//   window as it maps and to a window clicked (a passive grab replays the
//   click to it), to its own no-focus window when the desktop is clicked,
//   and to a window a client asks for (_NET_ACTIVE_WINDOW); it iconifies a
//   window its client asks it to (WM_CHANGE_STATE), alone: a window that
//   is transient for it stays, as it does under the managers that do not
//   hide transients with their owner; a map request is the restore; it
//   grants a client's request to raise or lower its window, as many do,
//   and any client's request to move a window (as `xdotool windowmove`
//   makes it): the frame moves, and the window hears its new place on the
//   screen from the manager, as the conventions ask (the server tells it
//   nothing: it did not move in its frame); told to, it refuses moves (as
//   a tiling manager does, or most with the window maximised), and the
//   window hears the place it keeps;
// - the system tray holds the tray selection and docks each icon at its own
//   height and the icon's minimum width, as several real trays do; it grants
//   an icon's later resize request or new minimum size at that height.
// Every wait of a test on them polls for the state it needs up to a deadline.
#include "tests/platform/ui/window/x11_test_support.h"

#include <X11/Xatom.h>
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace x11_test {

// One X client answering its events on a thread of its own until it ends.
// A derived class opens the connection, makes its windows and calls
// Start(); its destructor calls Stop() before its members go.
class XClientThread {
public:
    XClientThread(const XClientThread&) = delete;
    XClientThread& operator=(const XClientThread&) = delete;
    bool Ready() const { return display_ != nullptr && ready_; }

protected:
    explicit XClientThread(const std::string& displayName) : display_(XOpenDisplay(displayName.c_str())) {
        if (pipe(wake_) == 0) fcntl(wake_[0], F_SETFL, O_NONBLOCK);
    }
    virtual ~XClientThread() {
        if (display_ != nullptr) XCloseDisplay(display_);
        close(wake_[0]);
        close(wake_[1]);
    }
    virtual void Handle(XEvent& event) = 0;

    void Start() {
        ready_ = true;
        thread_ = std::thread([this] { Run(); });
    }
    void Stop() {
        stopping_ = true;
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(wake_[1], &byte, 1);
        if (thread_.joinable()) thread_.join();
    }

    Display* display_;
    std::mutex lock_;  // what the test reads of the client's records

private:
    void Run() {
        pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        while (!stopping_) {
            while (XPending(display_) > 0) {
                XEvent event{};
                XNextEvent(display_, &event);
                std::lock_guard guard(lock_);
                Handle(event);
            }
            XFlush(display_);
            poll(fds, 2, -1);
        }
    }

    int wake_[2] = {-1, -1};
    bool ready_ = false;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// The text of a string property; empty when it is missing.
inline std::string StringProperty(Display* display, Window window, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, &type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr && format == 8)
        text.assign(reinterpret_cast<const char*>(data), items);
    if (data != nullptr) XFree(data);
    return text;
}

// The window's WM_STATE as its window manager set it last; 0 (withdrawn)
// when it set none.
inline long WmStateOf(Display* display, Window window) {
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long state = 0;
    if (XGetWindowProperty(display, window, wmState, 0, 2, False, wmState, &type, &format, &items, &after, &data) ==
            Success &&
        data != nullptr && format == 32 && items >= 1)
        state = reinterpret_cast<long*>(data)[0];
    if (data != nullptr) XFree(data);
    return state;
}

// What a window carried when it asked to be mapped.
struct MapRecord {
    Window window = 0;
    std::string name;         // WM_NAME
    std::string netName;      // _NET_WM_NAME
    std::string instance;     // WM_CLASS, first part
    std::string className;    // WM_CLASS, second part
    bool sizeHints = false;   // WM_NORMAL_HINTS present
    bool placedByProgram = false;  // they give the place (USPosition or PPosition)
    Window transientFor = 0;       // WM_TRANSIENT_FOR
    std::string type;              // _NET_WM_WINDOW_TYPE's first atom, by name
    long decorations = -1;         // _MOTIF_WM_HINTS' decorations when given
    bool modal = false;            // _NET_WM_STATE holds _NET_WM_STATE_MODAL
};

class StandInWindowManager : public XClientThread {
public:
    explicit StandInWindowManager(const std::string& displayName) : XClientThread(displayName) {
        if (display_ == nullptr) return;
        root_ = DefaultRootWindow(display_);
        netActiveWindow_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        netWmName_ = XInternAtom(display_, "_NET_WM_NAME", False);
        wmState_ = XInternAtom(display_, "WM_STATE", False);
        wmChangeState_ = XInternAtom(display_, "WM_CHANGE_STATE", False);
        // Off the screen, always mapped: where the focus goes when no window has it.
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        noFocus_ = XCreateWindow(display_, root_, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, CWOverrideRedirect,
                                 &attributes);
        XMapWindow(display_, noFocus_);
        XSelectInput(display_, root_, SubstructureRedirectMask | SubstructureNotifyMask | ButtonPressMask);
        XSync(display_, False);
        Start();
    }
    ~StandInWindowManager() override { Stop(); }

    std::vector<MapRecord> MapRequests() {
        std::lock_guard guard(lock_);
        return mapRequests_;
    }
    // From now on moves of its windows are refused (or granted again).
    void RefuseMoves(bool refuse) { refuseMoves_ = refuse; }

    // How many presses on its windows it has handled (focused their window
    // and passed the press on to it).
    int Presses() {
        std::lock_guard guard(lock_);
        return presses_;
    }
    // Each time it gave a window the keyboard, and why: a failing row says
    // who moved the keyboard last.
    std::string FocusLog() {
        std::lock_guard guard(lock_);
        std::string log;
        for (const std::string& entry : focusLog_) log += " " + entry;
        return log;
    }

private:
    void Handle(XEvent& event) override {
        switch (event.type) {
            case MapRequest: OnMapRequest(event.xmaprequest.window); break;
            case ConfigureRequest: OnConfigureRequest(event.xconfigurerequest); break;
            case UnmapNotify:
                // The client took its window off the screen: its frame goes too.
                if (auto frame = frames_.find(event.xunmap.window);
                    frame != frames_.end() && event.xunmap.event == frame->second)
                    XUnmapWindow(display_, frame->second);
                break;
            case DestroyNotify:
                if (auto frame = frames_.find(event.xdestroywindow.window); frame != frames_.end()) {
                    XDestroyWindow(display_, frame->second);
                    frames_.erase(frame);
                }
                break;
            case ButtonPress: OnButtonPress(event.xbutton); break;
            case PropertyNotify:
                if (event.xproperty.atom == XA_WM_TRANSIENT_FOR) OnOwnerChanged(event.xproperty.window);
                break;
            case ClientMessage:
                if (frames_.count(event.xclient.window) == 0) break;
                if (event.xclient.message_type == netActiveWindow_) Focus(event.xclient.window, "asked");
                if (event.xclient.message_type == wmChangeState_ && event.xclient.data.l[0] == IconicState)
                    Iconify(event.xclient.window);
                break;
            default: break;
        }
    }

    void OnMapRequest(Window client) {
        MapRecord record{.window = client};
        char* name = nullptr;
        if (XFetchName(display_, client, &name) && name != nullptr) record.name = name;
        if (name != nullptr) XFree(name);
        record.netName = StringProperty(display_, client, netWmName_);
        XClassHint hint{};
        if (XGetClassHint(display_, client, &hint)) {
            record.instance = hint.res_name != nullptr ? hint.res_name : "";
            record.className = hint.res_class != nullptr ? hint.res_class : "";
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        XSizeHints sizes{};
        long given = 0;
        record.sizeHints = XGetWMNormalHints(display_, client, &sizes, &given) != 0;
        record.placedByProgram = record.sizeHints && (sizes.flags & (USPosition | PPosition)) != 0;
        Window owner = 0;
        if (XGetTransientForHint(display_, client, &owner)) record.transientFor = owner;
        record.type = AtomNameOf(FirstLong(client, "_NET_WM_WINDOW_TYPE", 0, XA_ATOM));
        const Atom motif = XInternAtom(display_, "_MOTIF_WM_HINTS", False);
        if ((FirstLong(client, "_MOTIF_WM_HINTS", 0, motif) & 2) != 0)
            record.decorations = FirstLong(client, "_MOTIF_WM_HINTS", 2, motif);
        record.modal = HoldsAtom(client, "_NET_WM_STATE", "_NET_WM_STATE_MODAL");
        mapRequests_.push_back(record);

        if (frames_.count(client) == 0) Frame(client);
        XMapWindow(display_, client);
        XMapRaised(display_, frames_[client]);
        const long normal[2] = {NormalState, 0};
        XChangeProperty(display_, client, wmState_, wmState_, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(normal), 2);
        Focus(client, "mapped");
    }

    // A dialog names another owner while it shows: the manager keeps it
    // over that one from now on (the record of its last map says so).
    void OnOwnerChanged(Window client) {
        Window owner = 0;
        if (frames_.count(client) == 0 || !XGetTransientForHint(display_, client, &owner)) return;
        for (auto record = mapRequests_.rbegin(); record != mapRequests_.rend(); ++record) {
            if (record->window != client) continue;
            record->transientFor = owner;
            break;
        }
        XRaiseWindow(display_, frames_[client]);
    }

    // A frame of the client's own place and size (the programs here ask
    // for no decorations), which takes its clicks first.
    void Frame(Window client) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, client, &attributes);
        const Window frame = XCreateSimpleWindow(display_, root_, attributes.x, attributes.y,
                                                 static_cast<unsigned>(std::max(1, attributes.width)),
                                                 static_cast<unsigned>(std::max(1, attributes.height)), 0, 0, 0);
        XSelectInput(display_, frame, SubstructureRedirectMask | SubstructureNotifyMask);
        XSelectInput(display_, client, PropertyChangeMask);
        XAddToSaveSet(display_, client);
        XReparentWindow(display_, client, frame, 0, 0);
        XGrabButton(display_, AnyButton, AnyModifier, frame, False, ButtonPressMask, GrabModeSync, GrabModeAsync, None,
                    None);
        frames_[client] = frame;
    }

    void OnConfigureRequest(const XConfigureRequestEvent& request) {
        XWindowChanges changes{.x = request.x, .y = request.y, .width = request.width, .height = request.height,
                               .border_width = request.border_width, .sibling = request.above,
                               .stack_mode = request.detail};
        auto frame = frames_.find(request.window);
        if (frame == frames_.end()) {
            XConfigureWindow(display_, request.window, static_cast<unsigned>(request.value_mask), &changes);
            return;
        }
        // A move refused is no request to move: the client hears the place
        // it keeps.
        XConfigureRequestEvent granted = request;
        if (refuseMoves_) granted.value_mask &= ~static_cast<unsigned long>(CWX | CWY);
        // The client hears its new place first: once the frame shows there,
        // the client has been told.
        if ((request.value_mask & (CWX | CWY)) != 0) TellPlace(granted, frame->second);
        // The frame takes the place and the stacking (above or below all,
        // whatever sibling is named), the client the size within it.
        XConfigureWindow(display_, frame->second,
                         static_cast<unsigned>(granted.value_mask & (CWX | CWY | CWWidth | CWHeight | CWStackMode)),
                         &changes);
        XResizeWindow(display_, request.window, static_cast<unsigned>(std::max(1, request.width)),
                      static_cast<unsigned>(std::max(1, request.height)));
    }

    // The client's place on the screen (its frame's, as the request moves
    // it), in a ConfigureNotify the manager sends.
    void TellPlace(const XConfigureRequestEvent& request, Window frame) {
        XWindowAttributes framed{}, inside{};
        if (!XGetWindowAttributes(display_, frame, &framed) || !XGetWindowAttributes(display_, request.window, &inside))
            return;
        XEvent told{};
        told.xconfigure.type = ConfigureNotify;
        told.xconfigure.event = request.window;
        told.xconfigure.window = request.window;
        told.xconfigure.x = (request.value_mask & CWX) != 0 ? request.x : framed.x;
        told.xconfigure.y = (request.value_mask & CWY) != 0 ? request.y : framed.y;
        told.xconfigure.width = (request.value_mask & CWWidth) != 0 ? request.width : inside.width;
        told.xconfigure.height = (request.value_mask & CWHeight) != 0 ? request.height : inside.height;
        told.xconfigure.above = None;
        told.xconfigure.override_redirect = False;
        XSendEvent(display_, request.window, False, StructureNotifyMask, &told);
    }

    void OnButtonPress(const XButtonEvent& button) {
        if (button.window == root_) {
            // The desktop: no window keeps the keyboard.
            XSetInputFocus(display_, noFocus_, RevertToPointerRoot, button.time);
            const long none = 0;
            XChangeProperty(display_, root_, netActiveWindow_, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&none), 1);
            return;
        }
        for (const auto& [client, frame] : frames_) {
            if (frame != button.window) continue;
            Focus(client, "pressed");
            break;
        }
        XAllowEvents(display_, ReplayPointer, button.time);
        XSync(display_, False);  // counted once the server has done it
        ++presses_;
    }

    // The long at that index of a 32-bit property of that type; 0 when missing.
    long FirstLong(Window client, const char* property, long index, Atom type) {
        Atom actual = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        long value = 0;
        if (XGetWindowProperty(display_, client, XInternAtom(display_, property, False), index, 1, False, type, &actual,
                               &format, &items, &after, &data) == Success &&
            data != nullptr && format == 32 && items == 1)
            value = reinterpret_cast<long*>(data)[0];
        if (data != nullptr) XFree(data);
        return value;
    }

    // Whether a list of atoms (a state's) holds that one.
    bool HoldsAtom(Window client, const char* property, const char* wanted) {
        Atom actual = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        bool holds = false;
        const Atom atom = XInternAtom(display_, wanted, False);
        if (XGetWindowProperty(display_, client, XInternAtom(display_, property, False), 0, 32, False, XA_ATOM, &actual,
                               &format, &items, &after, &data) == Success &&
            data != nullptr && format == 32)
            for (unsigned long i = 0; i < items; ++i) holds = holds || reinterpret_cast<Atom*>(data)[i] == atom;
        if (data != nullptr) XFree(data);
        return holds;
    }

    std::string AtomNameOf(long atom) {
        if (atom == 0) return {};
        char* name = XGetAtomName(display_, static_cast<Atom>(atom));
        std::string text = name != nullptr ? name : "";
        if (name != nullptr) XFree(name);
        return text;
    }

    void Iconify(Window client) {
        XUnmapWindow(display_, frames_[client]);
        XUnmapWindow(display_, client);
        const long iconic[2] = {IconicState, 0};
        XChangeProperty(display_, client, wmState_, wmState_, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(iconic), 2);
    }

    void Focus(Window client, const char* why) {
        char* name = nullptr;
        const std::string named = XFetchName(display_, client, &name) && name != nullptr ? name : "?";
        if (name != nullptr) XFree(name);
        focusLog_.push_back(std::string(why) + ":" + named);  // under lock_, as every event is handled
        XRaiseWindow(display_, frames_[client]);
        XSetInputFocus(display_, client, RevertToPointerRoot, CurrentTime);
        const long active = static_cast<long>(client);
        XChangeProperty(display_, root_, netActiveWindow_, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&active), 1);
    }

    Window root_ = 0;
    Window noFocus_ = 0;
    Atom netActiveWindow_ = 0;
    Atom netWmName_ = 0;
    Atom wmState_ = 0;
    Atom wmChangeState_ = 0;
    std::map<Window, Window> frames_;  // client to frame
    std::vector<MapRecord> mapRequests_;
    std::vector<std::string> focusLog_;
    int presses_ = 0;
    std::atomic<bool> refuseMoves_{false};
};

class StandInSystemTray : public XClientThread {
public:
    static constexpr int kHeight = 24;

    StandInSystemTray(const std::string& displayName, int screenHeight) : XClientThread(displayName) {
        if (display_ == nullptr) return;
        const Window root = DefaultRootWindow(display_);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = 0x101010;
        container_ = XCreateWindow(display_, root, 0, screenHeight - kHeight, 200, kHeight, 0, CopyFromParent,
                                   InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XSelectInput(display_, container_, SubstructureRedirectMask | SubstructureNotifyMask);
        XMapWindow(display_, container_);
        // The selection's owner is a window of its own, as the protocol
        // expects, carrying the tray's orientation.
        owner_ = XCreateSimpleWindow(display_, root, -1, -1, 1, 1, 0, 0, 0);
        const long horizontal = 0;
        XChangeProperty(display_, owner_, XInternAtom(display_, "_NET_SYSTEM_TRAY_ORIENTATION", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&horizontal), 1);
        opcode_ = XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False);
        const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display_));
        const Atom selection = XInternAtom(display_, name.c_str(), False);
        XSetSelectionOwner(display_, selection, owner_, CurrentTime);
        XEvent announce{};
        announce.xclient.type = ClientMessage;
        announce.xclient.window = root;
        announce.xclient.message_type = XInternAtom(display_, "MANAGER", False);
        announce.xclient.format = 32;
        announce.xclient.data.l[0] = CurrentTime;
        announce.xclient.data.l[1] = static_cast<long>(selection);
        announce.xclient.data.l[2] = static_cast<long>(owner_);
        XSendEvent(display_, root, False, StructureNotifyMask, &announce);
        XSync(display_, False);
        Start();
    }
    ~StandInSystemTray() override { Stop(); }

    // The first icon docked; 0 when none is.
    Window DockedIcon() {
        std::lock_guard guard(lock_);
        return icons_.empty() ? 0 : icons_.front();
    }

private:
    void Handle(XEvent& event) override {
        switch (event.type) {
            case ClientMessage:
                if (event.xclient.message_type == opcode_ && event.xclient.data.l[1] == 0)
                    Dock(static_cast<Window>(event.xclient.data.l[2]));
                break;
            case PropertyNotify:
                if (event.xproperty.atom == XA_WM_NORMAL_HINTS && Docked(event.xproperty.window))
                    Size(event.xproperty.window, 0);
                break;
            case ConfigureRequest:
                if (Docked(event.xconfigurerequest.window))
                    Size(event.xconfigurerequest.window, event.xconfigurerequest.width);
                break;
            default: break;
        }
    }

    bool Docked(Window icon) const { return std::find(icons_.begin(), icons_.end(), icon) != icons_.end(); }

    void Dock(Window icon) {
        if (Docked(icon)) return;
        XSelectInput(display_, icon, PropertyChangeMask | StructureNotifyMask);
        XReparentWindow(display_, icon, container_, static_cast<int>(icons_.size()) * kHeight, 0);
        icons_.push_back(icon);
        Size(icon, 0);
        XMapWindow(display_, icon);
    }

    // As high as the tray; as wide as asked, but never narrower than the
    // icon's minimum width (a single pixel without one).
    void Size(Window icon, int asked) {
        XSizeHints hints{};
        long given = 0;
        int least = 1;
        if (XGetWMNormalHints(display_, icon, &hints, &given) && (hints.flags & PMinSize) != 0)
            least = std::max(1, hints.min_width);
        XResizeWindow(display_, icon, static_cast<unsigned>(std::max(asked, least)), kHeight);
    }

    Window container_ = 0;
    Window owner_ = 0;
    Atom opcode_ = 0;
    std::vector<Window> icons_;
};

}  // namespace x11_test
