// The X11 presenter: one X window per visible top-level window, showing its
// last picture (32-bit ARGB visual when the server has one), moved and
// stacked as the machine says; X pointer and key events become the
// machine's input through the input driver, in the order the X server sent
// them and after the window state it sent before them.
//
// A program's own windows and its dialogs are left to the window manager
// (x11_window_roles.h says which are which), so that it and a taskbar see
// them: a minimised program window is iconified, not destroyed, and
// mapping it again (the window manager's restore, or any client's request)
// restores it; the window manager's close is the system menu's Close, and
// where it places a window (a person's move there, its own centring or
// tiling) the machine moves the window too, never the other way round. A
// dialog stays above its owner only; while the machine hides it with its
// minimised owner it has no X window. Menus, drop lists and tips are placed
// and stacked by the machine alone. The notification area's icons show
// through x11_tray_icons.h.
//
// Every window carries its names and size hints before it is mapped, where
// a window manager reads them. The keyboard focus follows the machine's
// activation (x11_focus.h) while the keyboard is the program's, or a person
// acted in it since it left; the machine hears the focus leave for another
// program, or come back from one, as Windows sends its activation.
//
// A broken connection (the X server ended, as at the end of a session) is
// the presenter's to meet when its caller listens for it: from then on it
// leaves the connection alone until the machine ends it. A write to a
// server that went away, or stopped reading, fails with EPIPE, which Xlib
// meets as that loss: the program is never ended by SIGPIPE, a signal that
// Windows does not have.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ui/display.h"
#include "platform/ui/input_driver.h"
#include "platform/ui/icon_api.h"
#include "platform/ui/ime_api.h"
#include "platform/ui/layered_snapshot.h"
#include "platform/ui/presenter.h"
#include "platform/ui/process.h"
#include "platform/ui/screen_placement.h"
#include "platform/ui/window_system.h"
#include "platform/ui/x11_clipboard.h"
#include "platform/ui/x11_connections.h"
#include "platform/ui/x11_focus.h"
#include "platform/ui/x11_input_method.h"
#include "platform/ui/x11_keys.h"
#include "platform/ui/x11_placement.h"
#include "platform/ui/x11_tray_icons.h"
#include "platform/ui/x11_window_names.h"
#include "platform/ui/x11_window_roles.h"

namespace ui {

namespace {

struct Shown {
    ::Window xwindow = 0;
    X11Role role = X11Role::Popup;
    HWND owner = nullptr;  // the machine's owner, as last shown
    ::Window ownerX = 0;   // the owner's X window the manager was told of
    bool managed = false;  // the window manager's (see the file's head)
    bool iconic = false;   // minimised: unmapped or iconified, never destroyed
    bool mapped = false;   // viewable as far as the last MapNotify or UnmapNotify said
    bool mapAsked = false; // mapped by the presenter since the last UnmapNotify
    ScreenPlacement placement{POINT{}};  // where the window manager has it (managed windows)
    unsigned long moveRequest = 0;       // the serial of the last move asked of the screen
    // The window manager's minimise or restore, posted to the machine as a
    // system command it has not followed yet: till then the machine's state
    // is older than the screen's, and is not shown.
    WPARAM awaited = 0;
    int width = 0;
    int height = 0;
    uint64_t version = 0;
    Snapshot picture;
    std::optional<std::u16string> title;  // as last given to the X server
    BYTE opacity = 255;                   // as last given; a window made opaque carries none
    std::optional<POINT> spot;            // the composition's place as last given to the input method
    POINT spotFrom{};                     // where the window stood then
};

// The connections whose loss the presenters meet themselves. Xlib has one
// handler of broken connections for the whole process, and by default it
// calls exit(); the handler stays Xlib's (or whoever set it) for every other
// connection. Made once and never destroyed: a connection can break while
// the process runs its exit handlers.
struct WatchedConnections {
    std::mutex lock;
    std::set<::Display*> displays;
    std::set<::Display*> broken;  // of those, the ones whose loss Xlib met
    std::map<::Display*, std::pair<BreakHook, void*>> hooks;
    XIOErrorHandler previous = nullptr;
};

WatchedConnections& Watched() {
    static auto* watched = new WatchedConnections;
    return *watched;
}

// Returning lets Xlib go on to the connection's exit handler, which for a
// watched connection notes the loss and returns in its turn: the connection
// is then dead, and every later request on it returns at once (a wait for
// an event would not: see ConnectionBroke).
int ConnectionBroken(::Display* display) {
    WatchedConnections& watched = Watched();
    XIOErrorHandler previous = nullptr;
    std::pair<BreakHook, void*> hook{nullptr, nullptr};
    {
        std::lock_guard guard(watched.lock);
        if (watched.displays.count(display) == 0) {
            previous = watched.previous;
        } else {
            watched.broken.insert(display);
            if (auto found = watched.hooks.find(display); found != watched.hooks.end()) hook = found->second;
        }
    }
    if (hook.first != nullptr) hook.first(display, hook.second);
    return previous != nullptr ? previous(display) : 0;
}

}  // namespace

// See x11_connections.h.
void WatchConnection(::Display* display, XIOErrorExitHandler lost, void* data) {
    WatchedConnections& watched = Watched();
    {
        std::lock_guard guard(watched.lock);
        watched.displays.insert(display);
        if (watched.previous == nullptr) watched.previous = XSetIOErrorHandler(&ConnectionBroken);
    }
    XSetIOErrorExitHandler(display, lost, data);
}

void ForgetConnection(::Display* display) {
    WatchedConnections& watched = Watched();
    std::lock_guard guard(watched.lock);
    watched.displays.erase(display);
    watched.broken.erase(display);
    watched.hooks.erase(display);
}

void SetBreakHook(::Display* display, BreakHook hook, void* data) {
    WatchedConnections& watched = Watched();
    std::lock_guard guard(watched.lock);
    if (hook == nullptr) watched.hooks.erase(display);
    else watched.hooks[display] = {hook, data};
}

bool ConnectionBroke(::Display* display) {
    WatchedConnections& watched = Watched();
    std::lock_guard guard(watched.lock);
    return watched.broken.count(display) != 0;
}

namespace {

// What the machine says of a top-level window, read under its lock.
struct WindowFacts {
    bool shown = false;      // visible, top-level, with a picture
    bool minimized = false;
    X11Role role = X11Role::Popup;
    HWND owner = nullptr;
    bool modal = false;      // a dialog whose owner is disabled while it runs
    RECT rect{};
    uint64_t version = 0;
    bool opaque = false;     // no per-pixel alpha: its picture's alpha means nothing
    BYTE constantAlpha = 255;
    std::u16string title;
    std::optional<POINT> spot;  // where the composition of its keyboard goes, in its coordinates
};

// How long a click waits at most for a server's commit of the composition
// it completes: a server that hangs holds the panel no longer.
constexpr auto kCompletionPatience = std::chrono::seconds(2);

// What the machine hears of a key: a key's press (with all the layout
// typed, none included) or release, or an input-method server's result.
ScreenInput KeyInputOf(const X11KeyInput& key) {
    using Kind = ScreenInput::Kind;
    if (key.kind == X11KeyInput::Kind::Committed) return {.kind = Kind::ImeResult, .text = key.typed};
    ScreenInput input{.kind = key.kind == X11KeyInput::Kind::KeyDown ? Kind::KeyDown : Kind::KeyUp,
                      .value = key.virtualKey};
    if (key.kind == X11KeyInput::Kind::KeyDown) {
        input.layoutTyped = true;
        std::copy_n(key.typed.begin(), std::min<size_t>(key.typed.size(), 2), std::begin(input.typed));
    }
    return input;
}

// The set of SIGPIPE alone.
sigset_t BrokenPipeSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

class X11Presenter {
public:
    X11Presenter(kernel::Machine& machine, ::Display* display, ScreenLostListener onLost)
        : machine_(machine), display_(display), input_(machine), onLost_(std::move(onLost)) {
        if (onLost_) WatchConnection(display_, &X11Presenter::ConnectionLost, this);
        screen_ = DefaultScreen(display_);
        tray_.emplace(machine, display, screen_);
        XVisualInfo info{};
        if (XMatchVisualInfo(display_, screen_, 32, TrueColor, &info)) {
            visual_ = info.visual;
            depth_ = 32;
        } else {
            visual_ = DefaultVisual(display_, screen_);
            depth_ = DefaultDepth(display_, screen_);
        }
        colormap_ = XCreateColormap(display_, RootWindow(display_, screen_), visual_, AllocNone);
        wmProtocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
        wmDeleteWindow_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        wmState_ = XInternAtom(display_, "WM_STATE", False);
        keys_.emplace(display_, methodWatch_);

        if (pipe(wakePipe_) == 0) {
            fcntl(wakePipe_[1], F_SETFL, O_NONBLOCK);
            fcntl(wakePipe_[0], F_SETFL, O_NONBLOCK);
        }
        WindowSystem& system = machine.Get<WindowSystem>();
        {
            std::lock_guard guard(system.lock());
            system.windowChanged = [this](HWND hwnd) { Changed(hwnd); };
            for (HWND top : system.TopLevelOrder()) pending_.insert(top);
        }
        trayPending_ = true;
        MachineNotificationArea(machine).SetChangeListener([this] {
            trayPending_ = true;
            Wake();
        });
        thread_ = std::thread([this] { Run(); });
    }

    ~X11Presenter() {
        MachineNotificationArea(machine_).SetChangeListener(nullptr);
        {
            WindowSystem& system = machine_.Get<WindowSystem>();
            std::lock_guard guard(system.lock());
            system.windowChanged = nullptr;
        }
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        caughtUp_.notify_all();
        Wake();
        // A call the input method's server holds (one stopped, or gone with
        // a key in flight) ends at once, so that the thread ends.
        methodWatch_->Hurry();
        thread_.join();
        close(wakePipe_[0]);
        close(wakePipe_[1]);
    }

    // See AwaitScreenInput. Never called with the window system's lock
    // held: the presenter's thread takes it to hand the input over.
    void AwaitInput() {
        if (std::this_thread::get_id() == thread_.get_id()) return;
        std::unique_lock held(lock_);
        const uint64_t ticket = ++catchUpsWanted_;
        Wake();
        caughtUp_.wait(held, [&] { return catchUpsDone_ >= ticket || lost_ || stopping_; });
    }

private:
    // Called with the window system's lock held: only note it and wake the thread.
    void Changed(HWND hwnd) {
        {
            std::lock_guard guard(lock_);
            pending_.insert(hwnd);
        }
        Wake();
    }

    void Wake() {
        const char byte = 1;
        [[maybe_unused]] ssize_t written = write(wakePipe_[1], &byte, 1);
    }

    // The connection's exit handler, met inside an Xlib call on the
    // presenter's thread (or, during the start, on the starting thread).
    static void ConnectionLost(::Display*, void* presenter) {
        auto* self = static_cast<X11Presenter*>(presenter);
        if (self->lost_.load()) return;
        self->lostOn_ = std::this_thread::get_id();
        {
            std::lock_guard guard(self->lock_);
            self->lost_ = true;
        }
        self->caughtUp_.notify_all();
        self->onLost_();
    }

    // Xlib leaves a broken connection locked to the thread that met the
    // break: a call from any other thread would wait for ever. So the
    // presenter's thread, which makes every call after the start, also
    // ends the connection; a break met by the starting thread leaves the
    // connection as it is.
    void CloseConnection() {
        if (lost_ && lostOn_ != std::this_thread::get_id()) return;
        keys_.reset();  // its input method's contexts belong to the windows
        for (auto& [hwnd, shown] : shown_) XDestroyWindow(display_, shown.xwindow);
        tray_.reset();
        XFreeColormap(display_, colormap_);
        XCloseDisplay(display_);
        if (onLost_) ForgetConnection(display_);
    }

    void Run() {
        kernel::MachineScope scope(machine_);
        // The SIGPIPE a write raises goes to the thread that wrote, and this
        // thread makes every call after the start. It inherits the start's
        // mask with SIGPIPE blocked; blocked here too, so that it does not
        // hang on where the thread was made, it stays so for the thread's
        // life and is dropped with the thread.
        const sigset_t brokenPipe = BrokenPipeSignals();
        pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
        // The wake pipe last: once the connection is lost only it is polled,
        // as a dead connection would poll ready at once for ever.
        pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        while (!stopping_) {
            if (lost_) ForgetPending();
            else Exchange();
            poll(lost_ ? &fds[1] : fds, lost_ ? 1 : 2, 100);
            char drain[64];
            while (read(wakePipe_[0], drain, sizeof(drain)) > 0) {
            }
        }
        CloseConnection();
    }

    // Shows what the machine changed, and hands it the X server's events.
    // Someone waiting for the input sent so far gets a round trip first:
    // every event the server made before it answers is then read.
    void Exchange() {
        uint64_t wanted = 0;
        {
            std::lock_guard guard(lock_);
            wanted = catchUpsWanted_;
        }
        // A program started in the machine: a person launched it. The
        // keyboard's leaving the server told before then is read first, so
        // that the start counts after it.
        const uint64_t starts = ProgramStarts();
        const bool started = starts != startsSeen_;
        SyncPending();
        if (trayPending_.exchange(false)) tray_->Sync();
        if (wanted != catchUpsDone_ || started) XSync(display_, False);
        // Not a further event once the connection broke: what is still in
        // the queue would be read through a dead connection (Xlib's key
        // tables among it).
        do {
            while (!lost_ && XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                // A press or a key on one of the program's windows (its tray
                // icons too): a person acts in the program.
                if (event.type == ButtonPress || event.type == KeyPress) personActed_.Acted(display_);
                if (keys_->Filter(event)) continue;  // the input method's own
                if (!tray_->Handle(event)) Take(event);
            }
            for (const X11KeyInput& committed : keys_->MarkWhenIdle())
                Deliver(keys_->CompletingIn(), KeyInputOf(committed));
            GoOnWithHeld();
        } while (!lost_ && XPending(display_) > 0);
        // A server that never hands the completion's mark back keeps
        // nothing waiting for long.
        if (keys_->Completing() && std::chrono::steady_clock::now() >= completeBy_) {
            for (const X11KeyInput& committed : keys_->StopCompleting())
                Deliver(keys_->CompletingIn(), KeyInputOf(committed));
            GoOnWithHeld();
        }
        if (started) {
            startsSeen_ = starts;
            personActed_.Acted(display_);
        }
        FollowActivation();
        XFlush(display_);
        if (wanted != catchUpsDone_) {
            {
                std::lock_guard guard(lock_);
                catchUpsDone_ = wanted;
            }
            caughtUp_.notify_all();
        }
    }

    // A press of the pointer, or the keyboard leaving a window, reaches the
    // machine only after the composition open there is completed into the
    // box that had it: the click on OK saves what was composed, and a click
    // into the next box does not take it there. The keys the method hands
    // back, and what it commits, go on meanwhile: the person pressed those
    // before.
    void Take(const XEvent& event) {
        const bool key = event.type == KeyPress || event.type == KeyRelease;
        if (!key && (keys_->Completing() || StartsCompletion(event))) {
            held_.push_back(event);
            return;
        }
        Handle(event);
        GoOnWithHeld();
    }

    void GoOnWithHeld() {
        while (!keys_->Completing() && !held_.empty()) {
            const XEvent next = held_.front();
            held_.pop_front();
            if (StartsCompletion(next)) {
                held_.push_front(next);
                return;
            }
            Handle(next);
        }
    }

    // Completes the composition the event ends; true while the server's
    // commit of it may be on its way.
    bool StartsCompletion(const XEvent& event) {
        ::Window xwindow = 0;
        Time time = 0;
        if (event.type == ButtonPress && byX_.count(event.xbutton.window) != 0) {
            // A press anywhere in the program ends the composition where
            // the person typed.
            xwindow = keys_->ComposingIn();
            time = event.xbutton.time;
        } else if (event.type == FocusOut && event.xfocus.detail != NotifyInferior &&
                   event.xfocus.detail != NotifyPointer) {
            xwindow = event.xfocus.window;
        }
        if (xwindow == 0 || byX_.count(xwindow) == 0) return false;
        for (const X11KeyInput& committed : keys_->Complete(xwindow, time)) Deliver(xwindow, KeyInputOf(committed));
        if (!keys_->Completing()) return false;
        completeBy_ = std::chrono::steady_clock::now() + kCompletionPatience;
        return true;
    }

    void ForgetPending() {
        std::lock_guard guard(lock_);
        pending_.clear();
    }

    void SyncPending() {
        std::set<HWND> work;
        {
            std::lock_guard guard(lock_);
            work.swap(pending_);
        }
        for (HWND hwnd : work) Sync(hwnd);
    }

    WindowFacts ReadFacts(HWND hwnd) {
        WindowSystem& system = machine_.Get<WindowSystem>();
        WindowFacts facts;
        std::lock_guard guard(system.lock());
        ui::Window* window = system.Find(hwnd);
        facts.shown = window != nullptr && system.IsTopLevel(*window) && window->image.pixels &&
                      (window->style & WS_VISIBLE) != 0;
        if (!facts.shown) return facts;
        facts.minimized = (window->style & WS_MINIMIZE) != 0;
        facts.role = X11RoleOf(window->style, window->exStyle, window->owner != nullptr);
        facts.owner = window->owner;
        facts.modal = facts.role == X11Role::Dialog && window->owner != nullptr && !system.IsEnabledDeep(window->owner);
        // A minimised window keeps the place it had before.
        facts.rect = facts.minimized ? window->restoreRect : window->rect;
        facts.version = window->image.version;
        facts.opaque = !window->image.perPixelAlpha;
        facts.constantAlpha = window->image.constantAlpha;
        facts.title = window->text;
        facts.spot = CompositionSpotIn(system, hwnd);
        return facts;
    }

    void Sync(HWND hwnd, int depth = 0) {
        const WindowFacts facts = ReadFacts(hwnd);
        auto found = shown_.find(hwnd);
        // An owner the machine shows and the screen does not yet (the two
        // came up together) is made first: the window manager then knows
        // whose dialog this is.
        if (facts.shown && found == shown_.end() && facts.owner != nullptr && shown_.count(facts.owner) == 0 &&
            depth < kDeepestOwnership)
            Sync(facts.owner, depth + 1);
        if (!facts.shown || (facts.minimized && found == shown_.end())) {
            // Hidden, or minimised before it ever showed: nothing on the screen.
            if (found != shown_.end()) {
                personActed_.Withdrawn(found->second.xwindow);
                XDestroyWindow(display_, found->second.xwindow);
                goneX_[found->second.xwindow] = hwnd;
                byX_.erase(found->second.xwindow);
                shown_.erase(found);
            }
            return;
        }
        const int width = std::max<LONG>(1, facts.rect.right - facts.rect.left);
        const int height = std::max<LONG>(1, facts.rect.bottom - facts.rect.top);
        if (found == shown_.end()) {
            found = shown_.emplace(hwnd, Make(facts, width, height)).first;
            byX_[found->second.xwindow] = hwnd;
            // Its dialogs that stayed on the screen while it was off it (a
            // hide and show the screen saw only half of) are told whose
            // they are now.
            for (auto& [owned, other] : shown_)
                if (other.owner == hwnd && other.ownerX != found->second.xwindow) Changed(owned);
            XMapRaised(display_, found->second.xwindow);
            found->second.mapAsked = true;
        } else if (FollowsAwaited(found->second, facts)) {
        } else if (facts.minimized) {
            if (!found->second.iconic) Iconify(found->second);
        } else {
            TellOwner(found->second, facts);
            const bool sized = width != found->second.width || height != found->second.height;
            if (sized) {
                HintSize(found->second.xwindow, facts.rect.left, facts.rect.top, width, height);
                found->second.width = width;
                found->second.height = height;
            }
            // Only the machine's own moves: a place the window manager
            // gave, which the machine has yet to follow, is kept.
            const bool moved = found->second.placement.Ask(POINT{facts.rect.left, facts.rect.top});
            if (moved) found->second.moveRequest = NextRequest(display_);
            if (moved || sized)
                XMoveResizeWindow(display_, found->second.xwindow, facts.rect.left, facts.rect.top, width, height);
            // Mapping an iconified window is its restore: the window manager
            // shows it again (also a dialog it iconified with its owner, which
            // the machine showed again with its owner's restore before the
            // screen saw it hidden). A managed window that shows is otherwise
            // left where its manager stacks it, and one it unmapped is mapped
            // again only for a person acting in the program: many grant a
            // client's raise, and one asked at a new picture would lift the
            // window over the program a person brought to the front. One
            // the manager has mapped again itself (a person's restore from
            // its taskbar) stands where it put it: raised as well, it would
            // cover the dialogs that came back over it.
            const bool unmappedByOthers =
                found->second.managed && !found->second.mapAsked && !found->second.mapped;
            if (!found->second.managed || found->second.iconic ||
                (unmappedByOthers && MayTakeTheFront(found->second.xwindow) != FrontTaken::No)) {
                XMapRaised(display_, found->second.xwindow);
                found->second.mapAsked = true;
            }
            found->second.iconic = false;
        }
        if (found->second.opacity != facts.constantAlpha) {
            SetX11WindowOpacity(display_, found->second.xwindow, facts.constantAlpha);
            found->second.opacity = facts.constantAlpha;
        }
        if (found->second.title != facts.title) {
            NameX11Window(display_, found->second.xwindow, facts.title, X11ProgramClass(machine_));
            found->second.title = facts.title;
        }
        if (found->second.version != facts.version) {
            if (std::optional<Snapshot> picture = SnapshotWindow(hwnd)) found->second.picture = std::move(*picture);
            // A picture drawn through a window DC has no alpha worth the name
            // (what GDI never touched is zero): it shows opaque, as the
            // machine composes it, not see-through where a compositing X
            // server honours the visual's alpha.
            if (facts.opaque)
                for (std::uint32_t& pixel : found->second.picture.pixels) pixel |= 0xFF000000u;
            found->second.version = facts.version;
        }
        if (!found->second.iconic) Draw(found->second);
        if (facts.spot) PlaceSpot(found->second, *facts.spot, POINT{facts.rect.left, facts.rect.top});
    }

    // Tells the input method where the person types in the window: a server
    // that draws the composition there turns the place into a point of the
    // screen as it hears it, so it hears it again when the window moved.
    void PlaceSpot(Shown& shown, POINT spot, POINT from) {
        const bool moved = from.x != shown.spotFrom.x || from.y != shown.spotFrom.y;
        if (shown.spot && shown.spot->x == spot.x && shown.spot->y == spot.y && !moved) return;
        keys_->PlaceSpot(shown.xwindow, XPoint{Clamp16(spot.x), Clamp16(spot.y)}, moved);
        shown.spot = spot;
        shown.spotFrom = from;
    }

    static short Clamp16(LONG value) {
        return static_cast<short>(std::clamp<LONG>(value, std::numeric_limits<short>::min(),
                                                   std::numeric_limits<short>::max()));
    }

    // The machine has not followed the window manager's minimise or restore
    // yet: the screen already shows what it will, and keeps it.
    static bool FollowsAwaited(Shown& shown, const WindowFacts& facts) {
        if (shown.awaited == (facts.minimized ? SC_MINIMIZE : SC_RESTORE)) shown.awaited = 0;
        return shown.awaited != 0;
    }

    Shown Make(const WindowFacts& facts, int width, int height) {
        XSetWindowAttributes attributes{};
        attributes.colormap = colormap_;
        attributes.border_pixel = 0;
        attributes.background_pixel = 0;
        // The machine places and stacks its popups itself.
        attributes.override_redirect = IsManaged(facts.role) ? False : True;
        attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                                KeyPressMask | KeyReleaseMask | StructureNotifyMask | PropertyChangeMask |
                                FocusChangeMask | KeymapStateMask;
        Shown made;
        made.role = facts.role;
        made.managed = IsManaged(facts.role);
        made.width = width;
        made.height = height;
        made.placement = ScreenPlacement(POINT{facts.rect.left, facts.rect.top});
        made.xwindow = XCreateWindow(display_, RootWindow(display_, screen_), facts.rect.left, facts.rect.top, width,
                                     height, 0, depth_, InputOutput, visual_,
                                     CWColormap | CWBorderPixel | CWBackPixel | CWOverrideRedirect | CWEventMask,
                                     &attributes);
        // A window manager reads these at the map request.
        NameX11Window(display_, made.xwindow, facts.title, X11ProgramClass(machine_));
        made.title = facts.title;
        HintSize(made.xwindow, facts.rect.left, facts.rect.top, width, height);
        XWMHints* input = XAllocWMHints();
        if (input != nullptr) {
            input->flags = InputHint | StateHint;
            input->input = True;  // focused by whoever focuses it (the manager, or the presenter)
            input->initial_state = NormalState;
            XSetWMHints(display_, made.xwindow, input);
            XFree(input);
        }
        // Its owner, shown before it, was made first: handles grow with
        // each window made, and a batch is synced in their order.
        const auto owner = shown_.find(facts.owner);
        made.owner = facts.owner;
        made.ownerX = owner != shown_.end() ? owner->second.xwindow : 0;
        DescribeX11Window(display_, made.xwindow, made.role, made.ownerX, facts.modal);
        return made;
    }

    // A dialog whose owner's X window was made again names the new one to
    // the window manager, which keeps it over that one and hides it with it.
    void TellOwner(Shown& shown, const WindowFacts& facts) {
        if (shown.role != X11Role::Dialog) return;
        const auto owner = shown_.find(facts.owner);
        const ::Window ownerX = owner != shown_.end() ? owner->second.xwindow : 0;
        shown.owner = facts.owner;
        if (ownerX == 0 || ownerX == shown.ownerX) return;
        XSetTransientForHint(display_, shown.xwindow, ownerX);
        shown.ownerX = ownerX;
    }

    // The machine's place and size, which the window manager keeps.
    void HintSize(::Window xwindow, int x, int y, int width, int height) {
        XSizeHints* hints = XAllocSizeHints();
        if (hints == nullptr) return;
        hints->flags = USPosition | PPosition | USSize | PMinSize | PMaxSize;
        hints->x = x;
        hints->y = y;
        hints->width = hints->min_width = hints->max_width = width;
        hints->height = hints->min_height = hints->max_height = height;
        XSetWMNormalHints(display_, xwindow, hints);
        XFree(hints);
    }

    // With a window manager the window is iconified (it unmaps it and keeps
    // it for its restore); without one the window is unmapped, and mapping
    // it again restores it all the same.
    void Iconify(Shown& shown) {
        shown.iconic = true;
        if (shown.managed && X11WindowManagerRuns(display_, screen_)) XIconifyWindow(display_, shown.xwindow, screen_);
        else XUnmapWindow(display_, shown.xwindow);
    }

    // The window manager placed a managed window of its own accord (a
    // person moved it there, or the manager keeps it on the screen, centres
    // or tiles it): the machine moves it there as the system's own move
    // does, in its queue's order, ahead of the input that came after.
    void FollowPlacement(const XConfigureEvent& configured) {
        const auto hwnd = byX_.find(configured.window);
        if (hwnd == byX_.end()) return;
        Shown& shown = shown_[hwnd->second];
        if (!shown.managed || shown.iconic) return;
        const std::optional<POINT> at = X11PlaceOnScreen(display_, configured);
        const WindowFacts facts = ReadFacts(hwnd->second);
        if (!at || !facts.shown || facts.minimized) return;
        // An event's serial is the last request the server had read when
        // it was made: one below the move's was made before the move.
        const auto made = configured.serial >= shown.moveRequest ? ScreenPlacement::Made::AfterLastAsk
                                                                 : ScreenPlacement::Made::BeforeLastAsk;
        if (shown.placement.Reported(*at, POINT{facts.rect.left, facts.rect.top}, made))
            PostMessageW(hwnd->second, WM_SYSCOMMAND, SC_MOVE, MAKELPARAM(at->x, at->y));
    }

    uint64_t ProgramStarts() {
        WindowSystem& system = machine_.Get<WindowSystem>();
        std::lock_guard guard(system.lock());
        return system.input.programStarts;
    }

    std::vector<::Window> OurWindows() const {
        std::vector<::Window> ours;
        for (const auto& [xwindow, hwnd] : byX_) ours.push_back(xwindow);
        return ours;
    }

    // The machine activated a window since the last look: it gets the
    // keyboard on the X screen once it is viewable, unless the keyboard is
    // with another program and nobody acted in this one since it went
    // there. An activation the screen meets late (a window's first show, a
    // redraw that activates, on a busy machine) never takes the keyboard,
    // and with it the front, from the program a person has just brought
    // forward; one that follows a person's click or key here does.
    void FollowActivation() {
        HWND active = nullptr;
        uint64_t activations = 0, starts = 0;
        {
            WindowSystem& system = machine_.Get<WindowSystem>();
            std::lock_guard guard(system.lock());
            active = system.input.active;
            activations = system.input.activations;
            starts = system.input.programStarts;
        }
        if (activations != activationsSeen_) {
            activationsSeen_ = activations;
            focusWanted_ = active;
        }
        auto found = shown_.find(focusWanted_);
        if (found == shown_.end()) return;
        // A window manager focuses a window as it maps it, or leaves it
        // where it is: it is not asked again, least of all once a person
        // may have gone on to another program.
        if (found->second.managed && !found->second.mapped && X11WindowManagerRuns(display_, screen_)) {
            focusWanted_ = nullptr;
            return;
        }
        if (!found->second.mapped || found->second.iconic) return;
        // A start made since this look began (the one a second start's
        // activation follows) is taken first.
        if (starts != startsSeen_) {
            Wake();
            return;
        }
        const FrontTaken taken = MayTakeTheFront(found->second.xwindow);
        // What the server sent before it answered (a person's click on
        // another program, or on this one) is read first.
        if (XEventsQueued(display_, QueuedAlready) > 0) {
            Wake();
            return;
        }
        const HWND wanted = focusWanted_;
        focusWanted_ = nullptr;
        personActed_.ActivationFollowed();
        if (taken == FrontTaken::Yes) FocusX11Window(display_, screen_, found->second.xwindow, found->second.managed);
        // Refused: the machine hears that another program keeps the
        // foreground, so that its window is no longer active there, and
        // the next activation (a person's) is one the screen is asked for.
        if (taken == FrontTaken::No)
            input_.Deliver(wanted, {.kind = ScreenInput::Kind::Foreground, .topLevel = nullptr});
    }

    // Whether a window of the program may ask for the keyboard and the
    // front: not while another program has the keyboard, unless a person
    // acted in this one, or started a program in the machine, since a
    // program other than this one last took the front. Already: the
    // window has it (a window manager focuses a window it maps).
    enum class FrontTaken { Yes, No, Already };
    FrontTaken MayTakeTheFront(::Window xwindow) {
        const X11Keyboard keyboard = X11KeyboardOf(display_, OurWindows(), xwindow);
        if (keyboard == X11Keyboard::There) return FrontTaken::Already;
        return keyboard == X11Keyboard::AnotherProgram && !personActed_.StandsWithAnotherProgramInFront(display_)
                   ? FrontTaken::No
                   : FrontTaken::Yes;
    }

    // The keyboard left the program's windows for another program's (or
    // none), or came to one of them from elsewhere; the focus's moves among
    // them, and around a grab, are the machine's own business.
    void FocusMoved(const XFocusChangeEvent& change) {
        if (change.mode != NotifyNormal && change.mode != NotifyWhileGrabbed) return;
        if (change.detail == NotifyInferior || change.detail == NotifyPointer) return;
        auto hwnd = byX_.find(change.window);
        if (hwnd == byX_.end()) return;
        if (change.type == FocusIn) {
            KeyboardCame(hwnd->second);
            KeyboardToTheActiveWindow(hwnd->second);
            return;
        }
        if (X11FocusIsOurs(display_, OurWindows())) return;
        personActed_.KeyboardLeft();
        keyboardAway_ = true;
        input_.Deliver(hwnd->second, {.kind = ScreenInput::Kind::Foreground, .topLevel = nullptr});
    }

    // The manager gave the keyboard to a window the machine holds disabled
    // under its modal dialog (it focuses what it maps, and it mapped the
    // owner after the dialog): the dialog, active in the machine, asks the
    // screen for it back, as a press on the disabled owner brings it.
    void KeyboardToTheActiveWindow(HWND received) {
        HWND active = nullptr;
        {
            WindowSystem& system = machine_.Get<WindowSystem>();
            std::lock_guard guard(system.lock());
            if (system.IsEnabledDeep(received)) return;
            active = system.input.active;
        }
        if (active != nullptr && active != received && shown_.count(active) != 0) focusWanted_ = active;
    }

    void KeyboardCame(HWND topLevel) {
        keyboardAway_ = false;
        input_.Deliver(topLevel, {.kind = ScreenInput::Kind::Foreground, .topLevel = topLevel});
    }

    void Draw(Shown& shown) {
        Snapshot& picture = shown.picture;
        if (picture.width == 0 || picture.height == 0) return;
        XImage* image = XCreateImage(display_, visual_, depth_, ZPixmap, 0, nullptr, picture.width, picture.height, 32, 0);
        if (image == nullptr) return;
        image->data = reinterpret_cast<char*>(picture.pixels.data());  // 0xAARRGGBB words, as the visual wants
        GC gc = XCreateGC(display_, shown.xwindow, 0, nullptr);
        XPutImage(display_, shown.xwindow, gc, image, 0, 0, 0, 0, picture.width, picture.height);
        XFreeGC(display_, gc);
        image->data = nullptr;
        XDestroyImage(image);
    }

    // X input goes to the machine through the queue of the window's thread,
    // behind the window manager's restore, minimise and close posted there
    // before it and behind the thread's earlier input, however far behind
    // the thread is: routed before that, a click right after a restore met
    // the window still minimised and was lost.
    //
    // Input the server gave a window the presenter has since taken off the
    // screen goes to the machine's window all the same: a click on a tip
    // the machine hid as the pointer left its tool, which the screen still
    // showed under the click, reaches what lies under it there, as input
    // to the hidden window does; one for a window gone goes nowhere.
    void Deliver(::Window xwindow, const ScreenInput& input) {
        const auto shown = byX_.find(xwindow);
        const auto gone = goneX_.find(xwindow);
        input_.Deliver(shown != byX_.end() ? shown->second : gone != goneX_.end() ? gone->second : nullptr, input);
    }

    // X buttons 1 to 3 are the mouse's, 4 and 5 the wheel's turns (a press
    // each, their releases nothing). False for what the machine does not hear.
    static bool ButtonInput(unsigned button, bool down, ScreenInput& input) {
        constexpr MouseButton kMouse[] = {MouseButton::Left, MouseButton::Middle, MouseButton::Right};
        if (button >= Button1 && button <= Button3) {
            input.kind = down ? ScreenInput::Kind::ButtonDown : ScreenInput::Kind::ButtonUp;
            input.button = kMouse[button - Button1];
            return true;
        }
        if ((button != Button4 && button != Button5) || !down) return false;
        input.kind = ScreenInput::Kind::Wheel;
        input.value = button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA;
        return true;
    }

    // The machine hears the window manager's minimise, restore and close as
    // it hears its own system menu's.
    void PostSystemCommand(::Window xwindow, WPARAM command) {
        auto hwnd = byX_.find(xwindow);
        if (hwnd == byX_.end()) return;
        if (command == SC_MINIMIZE || command == SC_RESTORE) shown_[hwnd->second].awaited = command;
        PostMessageW(hwnd->second, WM_SYSCOMMAND, command, 0);
    }

    Shown* ShownOf(::Window xwindow) {
        auto hwnd = byX_.find(xwindow);
        return hwnd == byX_.end() ? nullptr : &shown_[hwnd->second];
    }

    // WM_STATE's first word: 1 normal, 3 iconic; 0 when it cannot be read.
    long WmStateOf(::Window xwindow) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        long state = 0;
        if (XGetWindowProperty(display_, xwindow, wmState_, 0, 2, False, wmState_, &type, &format, &items, &after,
                               &data) == Success &&
            data != nullptr && format == 32 && items >= 1)
            state = reinterpret_cast<long*>(data)[0];
        if (data != nullptr) XFree(data);
        return state;
    }

    void HandleWindowState(const XEvent& event) {
        Shown* shown = nullptr;
        switch (event.type) {
            case MapNotify:
                if ((shown = ShownOf(event.xmap.window)) == nullptr) break;
                shown->mapped = true;
                // Mapped again while minimised: a restore.
                if (shown->iconic) {
                    shown->iconic = false;
                    PostSystemCommand(event.xmap.window, SC_RESTORE);
                }
                // A restore the machine never saw as a minimise (the window
                // manager's iconic state was gone when it was read) leaves
                // the dialogs it unmapped with their owner shown in the
                // machine: they are looked at again, and come back.
                for (auto& [hwnd, other] : shown_)
                    if (other.role == X11Role::Dialog && !other.mapAsked) Changed(hwnd);
                break;
            case ConfigureNotify: FollowPlacement(event.xconfigure); break;
            case DestroyNotify: goneX_.erase(event.xdestroywindow.window); break;  // nothing more comes from it
            case UnmapNotify:
                if ((shown = ShownOf(event.xunmap.window)) != nullptr) shown->mapped = shown->mapAsked = false;
                break;
            case FocusIn:
            case FocusOut:
                if (event.type == FocusIn) focusedIn_ = event.xfocus.window;
                if (event.xfocus.detail != NotifyInferior && event.xfocus.detail != NotifyPointer &&
                    byX_.count(event.xfocus.window) != 0) {
                    if (event.type == FocusIn) keys_->KeyboardCame(event.xfocus.window);
                    else keys_->KeyboardLeft(event.xfocus.window);
                }
                FocusMoved(event.xfocus);
                break;
            case PropertyNotify:
                // The window manager iconified it of its own accord (its
                // taskbar, a key): the machine minimises it too. A dialog
                // it iconifies with its owner follows the owner in the
                // machine as well, and is never minimised on its own.
                if (event.xproperty.atom == wmState_ && (shown = ShownOf(event.xproperty.window)) != nullptr &&
                    shown->role == X11Role::ProgramWindow && !shown->iconic &&
                    WmStateOf(event.xproperty.window) == IconicState) {
                    shown->iconic = true;
                    PostSystemCommand(event.xproperty.window, SC_MINIMIZE);
                }
                break;
            case ClientMessage:
                if (event.xclient.message_type == wmProtocols_ &&
                    static_cast<Atom>(event.xclient.data.l[0]) == wmDeleteWindow_)
                    PostSystemCommand(event.xclient.window, SC_CLOSE);
                break;
            default: break;
        }
    }

    void Handle(const XEvent& event) {
        switch (event.type) {
            case Expose: {
                Shown* shown = ShownOf(event.xexpose.window);
                if (shown != nullptr && !shown->iconic) Draw(*shown);
                break;
            }
            case ButtonPress:
            case ButtonRelease: {
                ScreenInput input{.screen = POINT{event.xbutton.x_root, event.xbutton.y_root}};
                if (ButtonInput(event.xbutton.button, event.type == ButtonPress, input))
                    Deliver(event.xbutton.window, input);
                break;
            }
            case MotionNotify:
                Deliver(event.xmotion.window, {.kind = ScreenInput::Kind::Move,
                                               .screen = POINT{event.xmotion.x_root, event.xmotion.y_root}});
                break;
            case KeyPress:
            case KeyRelease: {
                // A key on one of the windows after the keyboard left for
                // another program: X gave it back with no focus event of a
                // window's own (the other program's window closed and the
                // focus fell back to the root, with the pointer here; no
                // window manager runs). The window takes the foreground as
                // it would from its focus coming in, before the key.
                if (keyboardAway_ && event.type == KeyPress) {
                    if (auto hwnd = byX_.find(event.xkey.window); hwnd != byX_.end()) KeyboardCame(hwnd->second);
                }
                XEvent copy = event;
                for (const X11KeyInput& key : keys_->Read(copy)) Deliver(event.xkey.window, KeyInputOf(key));
                break;
            }
            case KeymapNotify:
                // The keys held as the keyboard comes back (sent after the
                // focus's coming in): what was let go meanwhile, elsewhere,
                // is let go here too. The keyboard's window takes them.
                for (const X11KeyInput& key : keys_->KeyboardCameBack(event.xkeymap))
                    Deliver(focusedIn_, KeyInputOf(key));
                break;
            case MappingNotify: {
                XMappingEvent copy = event.xmapping;
                keys_->LayoutChanged(copy);
                break;
            }
            default: HandleWindowState(event); break;
        }
    }

    kernel::Machine& machine_;
    ::Display* display_;
    InputDriver input_;
    const ScreenLostListener onLost_;  // empty: Xlib's exit() meets a loss
    std::atomic<bool> lost_{false};
    std::thread::id lostOn_;  // written before lost_ is set
    std::optional<X11TrayIcons> tray_;  // presenter thread only; before the connection closes
    std::optional<X11Keys> keys_;       // presenter thread only, after the start; before the connection closes
    // What waits for a completion's commit (Take); presenter thread only.
    std::deque<XEvent> held_;
    std::chrono::steady_clock::time_point completeBy_;
    const std::shared_ptr<X11MethodWatch> methodWatch_ = std::make_shared<X11MethodWatch>();
    int screen_ = 0;
    Visual* visual_ = nullptr;
    int depth_ = 24;
    Colormap colormap_ = 0;
    Atom wmProtocols_ = 0;
    Atom wmDeleteWindow_ = 0;
    Atom wmState_ = 0;
    int wakePipe_[2] = {-1, -1};
    std::mutex lock_;
    std::condition_variable caughtUp_;  // with lock_: a catch-up is done, or the screen is lost or stopping
    uint64_t catchUpsWanted_ = 0;       // lock_
    uint64_t catchUpsDone_ = 0;         // written under lock_ by the presenter's thread
    std::set<HWND> pending_;
    std::atomic<bool> trayPending_{false};
    std::map<HWND, Shown> shown_;   // presenter thread only
    std::map<::Window, HWND> byX_;  // presenter thread only
    std::map<::Window, HWND> goneX_;  // destroyed, their DestroyNotify not read yet; presenter thread only
    uint64_t activationsSeen_ = 0;  // presenter thread only
    HWND focusWanted_ = nullptr;    // activated, not yet focused on X; presenter thread only
    ::Window focusedIn_ = 0;        // the last window the keyboard came to; presenter thread only
    bool keyboardAway_ = false;     // the machine heard the keyboard leave, and not come back; presenter thread only
    X11PersonActed personActed_{display_};  // presenter thread only
    uint64_t startsSeen_ = 0;       // programStarts as last read; presenter thread only
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Holds SIGPIPE back from the starting thread while it talks to the server;
// one that a write raised meanwhile is taken, never delivered.
class QuietBrokenPipe {
public:
    QuietBrokenPipe() : brokenPipe_(BrokenPipeSignals()) {
        pthread_sigmask(SIG_BLOCK, &brokenPipe_, &previous_);
        wasPending_ = Pending();
    }
    ~QuietBrokenPipe() {
        if (!wasPending_ && Pending()) {
            const timespec now{};
            sigtimedwait(&brokenPipe_, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    QuietBrokenPipe(const QuietBrokenPipe&) = delete;
    QuietBrokenPipe& operator=(const QuietBrokenPipe&) = delete;

private:
    static bool Pending() {
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        return sigismember(&pending, SIGPIPE) == 1;
    }
    sigset_t brokenPipe_{};
    sigset_t previous_{};
    bool wasPending_ = false;
};

// Holds the presenter as a machine service, so it ends before the window system.
struct PresenterSlot {
    std::unique_ptr<X11Presenter> presenter;
};

}  // namespace

void AwaitScreenInput(kernel::Machine& machine) {
    if (X11Presenter* presenter = machine.Get<PresenterSlot>().presenter.get()) presenter->AwaitInput();
}

PresenterKind StartPresenter(kernel::Machine& machine, PresenterKind wanted, ScreenLostListener onLost) {
    if (wanted != PresenterKind::X11) return PresenterKind::Headless;
    static const bool threadsReady = XInitThreads() != 0;
    if (!threadsReady) return PresenterKind::Headless;
    const QuietBrokenPipe quiet;
    ::Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return PresenterKind::Headless;
    {
        kernel::MachineScope scope(machine);
        const int screen = DefaultScreen(display);
        machine.Get<ui::Display>().SetMetrics(DisplayWidth(display, screen), DisplayHeight(display, screen),
                                              machine.Get<ui::Display>().Dpi());
    }
    // Made first, so that they outlive the presenter (the tick count stamps
    // every input it hands over, up to its end).
    machine.Get<WindowSystem>();
    MachineNotificationArea(machine);
    MachineIcons(machine);
    {
        kernel::MachineScope scope(machine);
        GetTickCountValue();
    }
    auto& slot = machine.Get<PresenterSlot>();
    slot.presenter = std::make_unique<X11Presenter>(machine, display, std::move(onLost));
    // After the presenter's slot, so it stops first; without a connection
    // of its own the machine's clipboard stays the machine's.
    StartX11Clipboard(machine, DisplayString(display));
    return PresenterKind::X11;
}

}  // namespace ui
