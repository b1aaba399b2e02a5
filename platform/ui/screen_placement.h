#pragma once
// Where a screen that places windows of its own accord (an X window manager)
// has one of the machine's top-level windows, against where the machine has
// it, for a presenter: which of the machine's moves the screen must be asked
// for, and which of the screen's reports are a placement of its own that the
// machine must follow. A report of a move the presenter asked for is its
// echo, not a placement; a placement handed to the machine holds the
// machine's older place off the screen until the machine has moved, so that
// a window the screen placed is never put back. A place reported again (a
// window manager's report after the server's own of one move) is no news,
// unless the screen made it after it had the machine's last asked move: a
// screen that refuses a move reports the place it kept, which may be the
// one it reported last, while a repeat made before the ask (the window
// manager's report of the move before, met late) is still no news.
#include <deque>
#include <optional>

#include "platform/ui/windef.h"

namespace ui {

class ScreenPlacement {
public:
    explicit ScreenPlacement(POINT shown) : placed_(shown) {}

    // The machine has the window at `machine`: true when the screen is to
    // be asked to move it there.
    bool Ask(POINT machine);

    // Whether the screen made a report after it had the last move asked
    // (an X event's serial against the move request's).
    enum class Made { AfterLastAsk, BeforeLastAsk };

    // The screen reports the window at `shown` while the machine has it at
    // `machine`: true when that is the screen's own placement, which the
    // machine is to follow.
    bool Reported(POINT shown, POINT machine, Made made = Made::AfterLastAsk);

private:
    static bool Same(POINT a, POINT b) { return a.x == b.x && a.y == b.y; }

    POINT placed_;                     // where the screen has it, or will once it grants the last move asked
    std::deque<POINT> asked_;          // moves asked and not reported yet, oldest first
    std::optional<POINT> reported_;    // the last place reported
    bool askedSinceReport_ = false;    // a move was asked after the last report
    std::optional<POINT> followedFrom_;  // the machine's place when it was handed the screen's, till it moves
};

}  // namespace ui
