#pragma once
// What the shell sends an icon's window for mouse buttons on the icon: the
// press and release messages, and for a second press of the same button
// within the double-click time and distance the double-click message in
// place of the press. The presenter feeds it the X server's button events
// (their own times, so a busy machine never turns a double click into two
// single ones); the result goes out through NotificationArea::Notify.
#include "platform/base/windows_types.h"
#include "platform/ui/window_types.h"

namespace ui {

enum class IconButton { Left, Right };

class NotifyIconClicks {
public:
    // `halfWidth`/`halfHeight`: how far the second press may lie from the
    // first (half of SM_CXDOUBLECLK and SM_CYDOUBLECLK).
    NotifyIconClicks(UINT doubleClickMs, int halfWidth, int halfHeight);
    // WM_xBUTTONDOWN or WM_xBUTTONDBLCLK.
    UINT Press(IconButton button, DWORD timeMs, POINT at);
    // WM_xBUTTONUP.
    UINT Release(IconButton button) const;

private:
    UINT doubleClickMs_;
    int halfWidth_;
    int halfHeight_;
    bool armed_ = false;  // the last press can start a double click
    IconButton lastButton_ = IconButton::Left;
    DWORD lastTimeMs_ = 0;
    POINT lastAt_{};
};

}  // namespace ui
