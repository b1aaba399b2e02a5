#pragma once
// The machine's clipboard text as the X desktop's CLIPBOARD selection, on an
// X connection and a thread of its own (a hidden window that owns the
// selection and asks for it), so that copy and paste work both ways with
// the desktop's other programs.
//
// A Copy in the machine makes it the selection's owner: it answers TARGETS,
// TIMESTAMP, UTF8_STRING and STRING (Latin-1, each character outside it a
// '?'); a text larger than one request can carry is refused. While it owns
// the selection the machine reads its own copy with no X round trip; once
// another program takes it (SelectionClear), a read asks that owner for
// UTF8_STRING, or STRING when only that is offered, INCR transfers
// included. A read waits at most kX11ClipboardPatience of real time for
// each answer, and takes at most kX11ClipboardMostBytes: more, a silent
// owner or a refusal pastes nothing and leaves the machine's clipboard as
// it was. Malformed UTF-8 is read with U+FFFD in place of each bad sequence.
//
// Other programs' requests are answered with no round trip each, and the
// thread looks at the machine's Copy, paste and end between any two of
// them; a request the thread is too far behind to answer in time is
// dropped unanswered, and behind them the thread makes no round trip (a
// Copy takes the selection at once, a paste finds nothing). So a program
// that asks as fast as it can neither grows the machine's memory nor delays
// its Copy or its end. Only the server's word that another program took
// the selection since the machine last did makes the machine let go of it.
#include <chrono>
#include <cstddef>
#include <string>

#include "platform/kernel/machine.h"

namespace ui {

constexpr auto kX11ClipboardPatience = std::chrono::seconds(2);
constexpr size_t kX11ClipboardMostBytes = size_t{1} << 20;

// Joins the machine's clipboard to `displayName`'s CLIPBOARD until the
// machine ends; false when no connection opens (the clipboard stays the
// machine's own).
bool StartX11Clipboard(kernel::Machine& machine, const std::string& displayName);

// Stops the clipboard's thread now, as the machine's end does, whatever
// other programs ask meanwhile; the machine's clipboard is its own again.
void StopX11Clipboard(kernel::Machine& machine);

// Returns once the clipboard's thread has handled every event the X server
// sent it before the call (another program took the selection, say). At
// once without an X clipboard.
void AwaitX11Clipboard(kernel::Machine& machine);

}  // namespace ui
