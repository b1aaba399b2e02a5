/*
 * Takes the place from the event when a client sent it, and otherwise asks the server, which costs
 * round trips.
 */
#include "platform/ui/x11_placement.h"

#include "platform/ui/x11_focus.h"

namespace ui {

std::optional<POINT> X11PlaceOnScreen(::Display* display, const XConfigureEvent& configured) {
    if (configured.send_event) return POINT{configured.x, configured.y};
    bool found = false;
    int x = 0, y = 0;
    // The window may be destroyed before the server reads these requests; Xlib's default handler
    // would end the program on that error.
    X11IgnoringErrors(display, [&] {
        XWindowAttributes attributes{};
        ::Window child = 0;
        // The order matters: `attributes.root` is filled only by the first call.
        found = XGetWindowAttributes(display, configured.window, &attributes) != 0 &&
                XTranslateCoordinates(display, configured.window, attributes.root, 0, 0, &x, &y, &child) != 0;
    });
    if (!found) return std::nullopt;
    return POINT{x, y};
}

}  // namespace ui
