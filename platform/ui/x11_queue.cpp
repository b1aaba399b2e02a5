#include "platform/ui/x11_queue.h"

// Xlib's own interface for extensions: the queue's tail is not in Xlib.h.
#include <X11/Xlibint.h>

namespace ui {

void QueueBehind(::Display* display, const XClientMessageEvent* messages, int count) {
    LockDisplay(display);
    for (int each = 0; each < count; ++each) {
        const XClientMessageEvent& message = messages[each];
        // As the server sends it; Xlib reads it back into an event.
        xEvent wire{};
        wire.u.u.type = ClientMessage;
        wire.u.u.detail = 32;
        // Stamped with the last request the server is known to have read:
        // Xlib takes the stamp as news of what the server read.
        wire.u.u.sequenceNumber = static_cast<CARD16>(LastKnownRequestProcessed(display) & 0xffff);
        wire.u.clientMessage.window = static_cast<CARD32>(message.window);
        wire.u.clientMessage.u.l.type = static_cast<CARD32>(message.message_type);
        wire.u.clientMessage.u.l.longs0 = static_cast<INT32>(message.data.l[0]);
        wire.u.clientMessage.u.l.longs1 = static_cast<INT32>(message.data.l[1]);
        wire.u.clientMessage.u.l.longs2 = static_cast<INT32>(message.data.l[2]);
        wire.u.clientMessage.u.l.longs3 = static_cast<INT32>(message.data.l[3]);
        wire.u.clientMessage.u.l.longs4 = static_cast<INT32>(message.data.l[4]);
        _XEnq(display, &wire);
    }
    UnlockDisplay(display);
}

}  // namespace ui
