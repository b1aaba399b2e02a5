#include "platform/ui/x11_tray_icons.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/icon_api.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window_api.h"
#include "platform/ui/x11_window_names.h"

namespace ui {

namespace {

// The side of an icon's window before a tray sizes it, and its distance
// from the screen's corner when it stands alone.
constexpr int kTrayIconSide = 24;
constexpr int kTrayIconMargin = 8;
// The least a tray may make it: the notification area's small icon.
constexpr int kTrayIconSmallestSide = 16;
// Behind the icon's transparent pixels.
constexpr std::uint32_t kTrayIconBackground = 0x2A3038;
constexpr long kSystemTrayRequestDock = 0;
constexpr long kXembedMapped = 1;

// Over the background, as the screen shows it (the icon's words are
// premultiplied).
std::uint32_t OverTrayBackground(std::uint32_t argb) {
    const std::uint32_t alpha = argb >> 24;
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const std::uint32_t behind = (kTrayIconBackground >> shift) & 0xFF;
        const std::uint32_t front = (argb >> shift) & 0xFF;
        out |= std::min<std::uint32_t>(255, front + (behind * (255 - alpha) + 127) / 255) << shift;
    }
    return out;
}

}  // namespace

X11TrayIcons::X11TrayIcons(kernel::Machine& machine, ::Display* display, int screen)
    : machine_(machine), display_(display), screen_(screen) {
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen_);
    traySelection_ = XInternAtom(display_, selection.c_str(), False);
    manager_ = XInternAtom(display_, "MANAGER", False);
    // A tray that starts announces itself to the root window's structure
    // listeners.
    XSelectInput(display_, RootWindow(display_, screen_), StructureNotifyMask);
}

X11TrayIcons::~X11TrayIcons() {
    for (auto& [key, shown] : shown_) XDestroyWindow(display_, shown.xwindow);
}

void X11TrayIcons::Sync() {
    const std::vector<NotifyIcon> icons = MachineNotificationArea(machine_).Icons();
    for (auto each = shown_.begin(); each != shown_.end();) {
        const bool present = std::any_of(icons.begin(), icons.end(), [&](const NotifyIcon& icon) {
            return IconKey{icon.window, icon.id} == each->first;
        });
        if (present) {
            ++each;
            continue;
        }
        XDestroyWindow(display_, each->second.xwindow);
        each = shown_.erase(each);
    }
    for (const NotifyIcon& icon : icons) {
        auto found = shown_.find(IconKey{icon.window, icon.id});
        ShownIcon& shown = found != shown_.end() ? found->second : Make(icon);
        if (shown.tip != icon.tip) {
            shown.tip = icon.tip;
            Name(shown);
        }
        if (shown.icon != icon.icon) {
            shown.icon = icon.icon;
            Draw(shown);
        }
    }
}

X11TrayIcons::ShownIcon& X11TrayIcons::Make(const NotifyIcon& icon) {
    const int width = DisplayWidth(display_, screen_);
    const int height = DisplayHeight(display_, screen_);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = kTrayIconBackground;
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    const ::Window xwindow =
        XCreateWindow(display_, RootWindow(display_, screen_), width - kTrayIconSide - kTrayIconMargin,
                      height - kTrayIconSide - kTrayIconMargin, kTrayIconSide, kTrayIconSide, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    ShownIcon made{.xwindow = xwindow,
                   .width = kTrayIconSide,
                   .height = kTrayIconSide,
                   .clicks = NotifyIconClicks(GetDoubleClickTime(), GetSystemMetrics(SM_CXDOUBLECLK) / 2,
                                              GetSystemMetrics(SM_CYDOUBLECLK) / 2)};
    made.tip = icon.tip;
    ShownIcon& shown = shown_.emplace(IconKey{icon.window, icon.id}, std::move(made)).first->second;
    Name(shown);
    // The hints are there before the tray reads them at the dock request.
    const bool trayRuns = XGetSelectionOwner(display_, traySelection_) != 0;
    AskForSize(xwindow, trayRuns, trayRuns ? kTrayIconSmallestSide : kTrayIconSide, kTrayIconSide);
    shown.docked = trayRuns && Dock(xwindow);
    if (!shown.docked) XMapRaised(display_, xwindow);
    return shown;
}

// A tray sizes what it embeds from its size hints: without them some give
// the icon a single pixel of width beside the tray's height. The icon asks
// for a square at least `least` on a side, as large as the tray makes it;
// standing alone it keeps the side it has.
void X11TrayIcons::AskForSize(::Window xwindow, bool docked, int least, int base) {
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr) return;
    hints->flags = PMinSize | PBaseSize | PAspect;
    hints->min_width = hints->min_height = least;
    hints->base_width = hints->base_height = base;
    hints->min_aspect.x = hints->min_aspect.y = hints->max_aspect.x = hints->max_aspect.y = 1;
    if (!docked) {
        hints->flags |= PPosition | PMaxSize;
        hints->max_width = hints->max_height = kTrayIconSide;
    }
    XSetWMNormalHints(display_, xwindow, hints);
    XFree(hints);
}

bool X11TrayIcons::Dock(::Window xwindow) {
    const ::Window tray = XGetSelectionOwner(display_, traySelection_);
    if (tray == 0) return false;
    // The tray maps the window when it embeds it.
    const long info[2] = {0, kXembedMapped};
    const Atom xembedInfo = XInternAtom(display_, "_XEMBED_INFO", False);
    XChangeProperty(display_, xwindow, xembedInfo, xembedInfo, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(info), 2);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = tray;
    request.xclient.message_type = XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False);
    request.xclient.format = 32;
    request.xclient.data.l[0] = CurrentTime;
    request.xclient.data.l[1] = kSystemTrayRequestDock;
    request.xclient.data.l[2] = static_cast<long>(xwindow);
    XSendEvent(display_, tray, False, NoEventMask, &request);
    return true;
}

void X11TrayIcons::Name(const ShownIcon& shown) {
    NameX11Window(display_, shown.xwindow, shown.tip, X11ProgramClass(machine_));
}

void X11TrayIcons::Draw(const ShownIcon& shown) {
    LoadedIcon icon{};
    const bool hasPicture = MachineIcons(machine_).Find(shown.icon, icon) && icon.pixels;
    std::vector<std::uint32_t> pixels(static_cast<size_t>(shown.width) * shown.height, kTrayIconBackground);
    if (hasPicture && icon.width > 0 && icon.height > 0) {
        // Centred at its own size, or made smaller (nearest pixel) to fit a
        // tray smaller than it.
        const int side = std::min(shown.width, shown.height);
        const int larger = std::max(icon.width, icon.height);
        const int drawnWidth = larger > side ? std::max(1, icon.width * side / larger) : icon.width;
        const int drawnHeight = larger > side ? std::max(1, icon.height * side / larger) : icon.height;
        const int left = (shown.width - drawnWidth) / 2;
        const int top = (shown.height - drawnHeight) / 2;
        for (int y = 0; y < drawnHeight; ++y)
            for (int x = 0; x < drawnWidth; ++x) {
                const size_t from = static_cast<size_t>(y * icon.height / drawnHeight) * icon.width +
                                    static_cast<size_t>(x * icon.width / drawnWidth);
                pixels[static_cast<size_t>(top + y) * shown.width + left + x] = OverTrayBackground((*icon.pixels)[from]);
            }
    }
    Visual* visual = DefaultVisual(display_, screen_);
    XImage* image = XCreateImage(display_, visual, DefaultDepth(display_, screen_), ZPixmap, 0, nullptr,
                                 static_cast<unsigned>(shown.width), static_cast<unsigned>(shown.height), 32, 0);
    if (image == nullptr) return;
    image->data = reinterpret_cast<char*>(pixels.data());  // 0x00RRGGBB words, as a true-colour visual wants
    GC gc = XCreateGC(display_, shown.xwindow, 0, nullptr);
    XPutImage(display_, shown.xwindow, gc, image, 0, 0, 0, 0, static_cast<unsigned>(shown.width),
              static_cast<unsigned>(shown.height));
    XFreeGC(display_, gc);
    image->data = nullptr;
    XDestroyImage(image);
}

bool X11TrayIcons::Handle(const XEvent& event) {
    if (event.type == ClientMessage && event.xclient.message_type == manager_ &&
        static_cast<Atom>(event.xclient.data.l[1]) == traySelection_) {
        OnTrayStarted();
        return true;
    }
    auto found = std::find_if(shown_.begin(), shown_.end(),
                              [&](const auto& entry) { return entry.second.xwindow == event.xany.window; });
    if (found == shown_.end()) return false;
    ShownIcon& shown = found->second;
    switch (event.type) {
        case Expose:
            if (event.xexpose.count == 0) Draw(shown);
            break;
        case ConfigureNotify:
            // The tray gave it its size: the picture is drawn again at it.
            if (shown.width != event.xconfigure.width || shown.height != event.xconfigure.height) {
                shown.width = std::max(1, event.xconfigure.width);
                shown.height = std::max(1, event.xconfigure.height);
                Draw(shown);
            }
            if (shown.docked) AskForSquare(shown);
            break;
        case ButtonPress:
        case ButtonRelease: Click(found->first, shown, event.xbutton); break;
        default: break;
    }
    return true;
}

// Many trays give an icon its minimum width beside their own height: the
// icon then asks, through its hints and a resize request (a tray follows
// one or the other), for a square as thick as the tray, once for each
// thickness, so that a tray that keeps its size is not asked for ever.
void X11TrayIcons::AskForSquare(ShownIcon& shown) {
    if (shown.width == shown.height) return;  // no round trip to the server for a square icon
    const int side = TrayIsVertical() ? shown.width : shown.height;
    if (side == shown.askedSide) return;
    shown.askedSide = side;
    AskForSize(shown.xwindow, true, side, side);
    XResizeWindow(display_, shown.xwindow, static_cast<unsigned>(side), static_cast<unsigned>(side));
}

// The tray's orientation, which its selection's owner carries; horizontal
// when it says none.
bool X11TrayIcons::TrayIsVertical() {
    const ::Window tray = XGetSelectionOwner(display_, traySelection_);
    if (tray == 0) return false;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long orientation = 0;
    if (XGetWindowProperty(display_, tray, XInternAtom(display_, "_NET_SYSTEM_TRAY_ORIENTATION", False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
        data != nullptr && format == 32 && items == 1)
        orientation = reinterpret_cast<long*>(data)[0];
    if (data != nullptr) XFree(data);
    return orientation == 1;
}

void X11TrayIcons::OnTrayStarted() {
    // Made again, each asks the new tray to dock it; a docked one stays.
    for (auto each = shown_.begin(); each != shown_.end();) {
        if (each->second.docked) {
            ++each;
            continue;
        }
        XDestroyWindow(display_, each->second.xwindow);
        each = shown_.erase(each);
    }
    Sync();
}

void X11TrayIcons::Click(const IconKey& key, ShownIcon& shown, const XButtonEvent& button) {
    IconButton which = IconButton::Left;
    if (button.button == Button3) which = IconButton::Right;
    else if (button.button != Button1) return;
    // A menu the click opens opens at the pointer; a popup stands beside
    // the icon, which the shell knows the place of.
    SetCursorPos(button.x_root, button.y_root);
    const LONG left = button.x_root - button.x, top = button.y_root - button.y;
    MachineNotificationArea(machine_).SetIconRect(key.first, key.second,
                                                  RECT{left, top, left + shown.width, top + shown.height});
    const UINT message = button.type == ButtonPress
                             ? shown.clicks.Press(which, static_cast<DWORD>(button.time), POINT{button.x_root, button.y_root})
                             : shown.clicks.Release(which);
    MachineNotificationArea(machine_).Notify(key.first, key.second, message);
}

}  // namespace ui
