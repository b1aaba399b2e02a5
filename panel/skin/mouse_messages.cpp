/*
 * Empties the mouse queue without dispatching, one message per pass.
 */
#include "panel/skin/mouse_messages.h"

#include "platform/ui/window_api.h"

void DiscardQueuedMouseMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_MOUSEFIRST, 0x20E, PM_REMOVE)) {
    }
}
