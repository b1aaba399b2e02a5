/*
 * Takes mouse messages off the queue until none is left, dispatching none.
 */
#include "panel/framework/mouse_queue.h"

#include "platform/ui/window_api.h"

int DiscardMouseMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
    }
    return 0;
}
