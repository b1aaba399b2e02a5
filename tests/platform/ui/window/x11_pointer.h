#pragma once
// The X pointer moved and pressed through the X test extension, as a person
// would: each request waits until the server has made its event (XSync),
// never for a fixed time. Whoever needs the event's effect waits for that
// state itself.
#include "tests/platform/ui/window/x11_test_support.h"

#include <X11/extensions/XTest.h>

namespace x11_test {

inline bool HasXTest(Display* display) {
    int event = 0, error = 0, major = 0, minor = 0;
    return XTestQueryExtension(display, &event, &error, &major, &minor) != 0;
}

inline void MovePointer(Display* display, int x, int y) {
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
}

inline void PressButton(Display* display, unsigned button, bool down) {
    XTestFakeButtonEvent(display, button, down ? True : False, CurrentTime);
    XSync(display, False);
}

// Moves there, presses and releases: `times` clicks in a row.
inline void ClickAt(Display* display, int x, int y, unsigned button = Button1, int times = 1) {
    MovePointer(display, x, y);
    for (int each = 0; each < times; ++each) {
        PressButton(display, button, true);
        PressButton(display, button, false);
    }
}

}  // namespace x11_test
