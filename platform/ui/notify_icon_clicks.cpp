/*
 * Turns button presses and releases on an icon into window messages, picking the double-click
 * message by comparing a press with the one before it. Press remembers the latest press, so it
 * needs the presses in the order they happened; Release uses no stored state.
 */
#include "platform/ui/notify_icon_clicks.h"

#include <cstdlib>

#include "platform/ui/message_ids.h"

namespace ui {

namespace {

struct IconButtonMessages {
    UINT down;
    UINT up;
    UINT doubleClick;
};

constexpr IconButtonMessages kIconButtonMessages[] = {
    {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK},  // IconButton::Left
    {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK},  // IconButton::Right
};

// The enum value is the row number, so the table must keep IconButton's order.
const IconButtonMessages& MessagesOf(IconButton button) { return kIconButtonMessages[static_cast<int>(button)]; }

}  // namespace

NotifyIconClicks::NotifyIconClicks(UINT doubleClickMs, int halfWidth, int halfHeight)
    : doubleClickMs_(doubleClickMs), halfWidth_(halfWidth), halfHeight_(halfHeight) {}

// With a limit of 500 ms, left presses on one spot at 0, 200 and 400 ms give down, double click,
// down.
UINT NotifyIconClicks::Press(IconButton button, DWORD timeMs, POINT at) {
    // Unsigned difference: the times wrap after 49 days.
    const bool doubleClick = armed_ && button == lastButton_ && timeMs - lastTimeMs_ <= doubleClickMs_ &&
                             std::abs(at.x - lastAt_.x) <= halfWidth_ && std::abs(at.y - lastAt_.y) <= halfHeight_;
    // A third press starts over: it is a press, not another double click.
    armed_ = !doubleClick;
    lastButton_ = button;
    lastTimeMs_ = timeMs;
    lastAt_ = at;
    return doubleClick ? MessagesOf(button).doubleClick : MessagesOf(button).down;
}

UINT NotifyIconClicks::Release(IconButton button) const { return MessagesOf(button).up; }

}  // namespace ui
