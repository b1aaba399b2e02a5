// The X11 presenter: one X window per visible top-level window, showing its
// last picture (32-bit ARGB visual when the server has one), moved and
// stacked as the machine says; X pointer and key events become the
// machine's input through the input driver.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/base/text_conversion.h"
#include "platform/ui/display.h"
#include "platform/ui/input_driver.h"
#include "platform/ui/layered_snapshot.h"
#include "platform/ui/presenter.h"
#include "platform/ui/process.h"
#include "platform/ui/window_system.h"

namespace ui {

namespace {

struct KeyRow {
    KeySym keysym;
    int virtualKey;
};

constexpr KeyRow kKeys[] = {
    {XK_Return, VK_RETURN}, {XK_Escape, VK_ESCAPE},  {XK_BackSpace, VK_BACK},   {XK_Tab, VK_TAB},
    {XK_Left, VK_LEFT},     {XK_Right, VK_RIGHT},    {XK_Up, VK_UP},           {XK_Down, VK_DOWN},
    {XK_Home, VK_HOME},     {XK_End, VK_END},        {XK_Delete, VK_DELETE},   {XK_Insert, VK_INSERT},
    {XK_space, VK_SPACE},   {XK_Shift_L, VK_SHIFT},  {XK_Shift_R, VK_SHIFT},   {XK_Control_L, VK_CONTROL},
    {XK_Control_R, VK_CONTROL}, {XK_Menu, VK_APPS},
};

int VirtualKeyOf(KeySym keysym) {
    if (keysym >= XK_a && keysym <= XK_z) return static_cast<int>('A' + (keysym - XK_a));
    if (keysym >= XK_A && keysym <= XK_Z) return static_cast<int>(keysym);
    if (keysym >= XK_0 && keysym <= XK_9) return static_cast<int>(keysym);
    for (const KeyRow& row : kKeys) {
        if (row.keysym == keysym) return row.virtualKey;
    }
    return 0;
}

struct Shown {
    ::Window xwindow = 0;
    bool mapped = false;
    uint64_t version = 0;
    Snapshot picture;
    std::optional<std::u16string> title;  // as last given to the X server
};

// The program's name as an X class: its executable's file name without
// ".exe" (the machine's first process runs the program).
std::string ProgramClass(kernel::Machine& machine) {
    std::u16string image = DefaultProcess(machine).ImagePath();
    const size_t slash = image.find_last_of(u"\\/");
    if (slash != std::u16string::npos) image.erase(0, slash + 1);
    if (image.size() > 4 && image.compare(image.size() - 4, 4, u".exe") == 0) image.resize(image.size() - 4);
    return base::Utf16ToUtf8(image);
}

// WM_NAME holds Latin-1: what it cannot hold shows as '?'.
std::string Latin1Of(const std::u16string& text) {
    std::string latin1;
    for (char16_t unit : text) latin1 += unit < 0x100 ? static_cast<char>(unit) : '?';
    return latin1;
}

class X11Presenter {
public:
    X11Presenter(kernel::Machine& machine, ::Display* display) : machine_(machine), display_(display), input_(machine) {
        screen_ = DefaultScreen(display_);
        XVisualInfo info{};
        if (XMatchVisualInfo(display_, screen_, 32, TrueColor, &info)) {
            visual_ = info.visual;
            depth_ = 32;
        } else {
            visual_ = DefaultVisual(display_, screen_);
            depth_ = DefaultDepth(display_, screen_);
        }
        colormap_ = XCreateColormap(display_, RootWindow(display_, screen_), visual_, AllocNone);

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
        thread_ = std::thread([this] { Run(); });
    }

    ~X11Presenter() {
        {
            WindowSystem& system = machine_.Get<WindowSystem>();
            std::lock_guard guard(system.lock());
            system.windowChanged = nullptr;
        }
        stopping_ = true;
        Wake();
        thread_.join();
        for (auto& [hwnd, shown] : shown_) XDestroyWindow(display_, shown.xwindow);
        XFreeColormap(display_, colormap_);
        XCloseDisplay(display_);
        close(wakePipe_[0]);
        close(wakePipe_[1]);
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

    void Run() {
        kernel::MachineScope scope(machine_);
        pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        while (!stopping_) {
            SyncPending();
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                Handle(event);
            }
            XFlush(display_);
            poll(fds, 2, 100);
            char drain[64];
            while (read(wakePipe_[0], drain, sizeof(drain)) > 0) {
            }
        }
    }

    void SyncPending() {
        std::set<HWND> work;
        {
            std::lock_guard guard(lock_);
            work.swap(pending_);
        }
        for (HWND hwnd : work) Sync(hwnd);
    }

    void Sync(HWND hwnd) {
        WindowSystem& system = machine_.Get<WindowSystem>();
        bool show = false;
        RECT rect{};
        uint64_t version = 0;
        std::u16string title;
        {
            std::lock_guard guard(system.lock());
            ui::Window* window = system.Find(hwnd);
            show = window != nullptr && system.IsTopLevel(*window) && window->image.pixels &&
                   (window->style & (WS_VISIBLE | WS_MINIMIZE)) == WS_VISIBLE;
            if (show) {
                rect = window->rect;
                version = window->image.version;
                title = window->text;
            }
        }
        auto found = shown_.find(hwnd);
        if (!show) {
            if (found != shown_.end()) {
                XDestroyWindow(display_, found->second.xwindow);
                byX_.erase(found->second.xwindow);
                shown_.erase(found);
            }
            return;
        }
        const int width = std::max<LONG>(1, rect.right - rect.left);
        const int height = std::max<LONG>(1, rect.bottom - rect.top);
        if (found == shown_.end()) {
            XSetWindowAttributes attributes{};
            attributes.colormap = colormap_;
            attributes.border_pixel = 0;
            attributes.background_pixel = 0;
            attributes.override_redirect = True;  // the machine places and stacks its windows itself
            attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                                    KeyPressMask | KeyReleaseMask;
            Shown made;
            made.xwindow = XCreateWindow(display_, RootWindow(display_, screen_), rect.left, rect.top, width, height, 0,
                                         depth_, InputOutput, visual_,
                                         CWColormap | CWBorderPixel | CWBackPixel | CWOverrideRedirect | CWEventMask,
                                         &attributes);
            found = shown_.emplace(hwnd, std::move(made)).first;
            byX_[found->second.xwindow] = hwnd;
            XMapRaised(display_, found->second.xwindow);
        } else {
            XMoveResizeWindow(display_, found->second.xwindow, rect.left, rect.top, width, height);
            XRaiseWindow(display_, found->second.xwindow);
        }
        if (found->second.title != title) {
            Name(found->second.xwindow, title);
            found->second.title = title;
        }
        if (found->second.version != version) {
            if (std::optional<Snapshot> picture = SnapshotWindow(hwnd)) found->second.picture = std::move(*picture);
            found->second.version = version;
        }
        Draw(found->second);
    }

    // The window's text is its X title, in both forms a window manager, a
    // taskbar or a search by name reads; the program's name is its class.
    void Name(::Window xwindow, const std::u16string& title) {
        const std::string utf8 = base::Utf16ToUtf8(title);
        XChangeProperty(display_, xwindow, XInternAtom(display_, "_NET_WM_NAME", False),
                        XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
        XStoreName(display_, xwindow, Latin1Of(title).c_str());
        std::string program = ProgramClass(machine_);
        XClassHint hint{program.data(), program.data()};
        XSetClassHint(display_, xwindow, &hint);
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

    void Handle(const XEvent& event) {
        switch (event.type) {
            case Expose: {
                auto hwnd = byX_.find(event.xexpose.window);
                if (hwnd != byX_.end()) Draw(shown_[hwnd->second]);
                break;
            }
            case ButtonPress:
            case ButtonRelease: {
                const POINT at{event.xbutton.x_root, event.xbutton.y_root};
                const bool down = event.type == ButtonPress;
                switch (event.xbutton.button) {
                    case Button1: down ? input_.Press(MouseButton::Left, at) : input_.Release(MouseButton::Left, at); break;
                    case Button2: down ? input_.Press(MouseButton::Middle, at) : input_.Release(MouseButton::Middle, at); break;
                    case Button3: down ? input_.Press(MouseButton::Right, at) : input_.Release(MouseButton::Right, at); break;
                    case Button4: if (down) input_.Wheel(WHEEL_DELTA, at); break;
                    case Button5: if (down) input_.Wheel(-WHEEL_DELTA, at); break;
                    default: break;
                }
                break;
            }
            case MotionNotify: input_.MoveTo(POINT{event.xmotion.x_root, event.xmotion.y_root}); break;
            case KeyPress:
            case KeyRelease: {
                XKeyEvent key = event.xkey;
                const int virtualKey = VirtualKeyOf(XLookupKeysym(&key, 0));
                if (virtualKey == 0) break;
                if (event.type == KeyPress) input_.KeyDown(virtualKey);
                else input_.KeyUp(virtualKey);
                break;
            }
            default: break;
        }
    }

    kernel::Machine& machine_;
    ::Display* display_;
    InputDriver input_;
    int screen_ = 0;
    Visual* visual_ = nullptr;
    int depth_ = 24;
    Colormap colormap_ = 0;
    int wakePipe_[2] = {-1, -1};
    std::mutex lock_;
    std::set<HWND> pending_;
    std::map<HWND, Shown> shown_;   // presenter thread only
    std::map<::Window, HWND> byX_;  // presenter thread only
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Holds the presenter as a machine service, so it ends before the window system.
struct PresenterSlot {
    std::unique_ptr<X11Presenter> presenter;
};

}  // namespace

PresenterKind StartPresenter(kernel::Machine& machine, PresenterKind wanted) {
    if (wanted != PresenterKind::X11) return PresenterKind::Headless;
    static const bool threadsReady = XInitThreads() != 0;
    if (!threadsReady) return PresenterKind::Headless;
    ::Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return PresenterKind::Headless;
    {
        kernel::MachineScope scope(machine);
        const int screen = DefaultScreen(display);
        machine.Get<ui::Display>().SetMetrics(DisplayWidth(display, screen), DisplayHeight(display, screen),
                                              machine.Get<ui::Display>().Dpi());
    }
    machine.Get<WindowSystem>();  // made first, so it outlives the presenter
    auto& slot = machine.Get<PresenterSlot>();
    slot.presenter = std::make_unique<X11Presenter>(machine, display);
    return PresenterKind::X11;
}

}  // namespace ui
