#pragma once
// A control's periodic tick (repeat, caret blink, rotation) that never
// touches the control on the timer's thread: each tick of a multimedia timer
// posts SKIN_WM_CONTROL_FIRST to the owner window taken at Start, with the
// control in WPARAM and the run's generation in LPARAM, and the control does
// its work in OnPrivateMessage on the UI thread once IsCurrent accepts the
// generation. Generations are never reused, so a tick posted by a run that
// has since stopped (or by an earlier run) is recognised and dropped.
//
// Stop kills the timer and returns only when no tick of it runs any more
// (the timer's own kill does not wait): after Stop, and so after the
// control's destruction, nothing more is posted for the run.
#include <memory>

#include "platform/ui/window_types.h"

// Private window messages 2025..3023 carry a layer of the window in WPARAM.
constexpr UINT SKIN_WM_CONTROL_FIRST = 2025;

class CControlTicker {
public:
    CControlTicker();
    ~CControlTicker();  // stops and waits
    CControlTicker(const CControlTicker&) = delete;
    CControlTicker& operator=(const CControlTicker&) = delete;

    // Stops a running timer, then ticks every periodMs. Returns the new
    // run's generation, or 0 when no timer could be made (nothing runs then).
    LPARAM Start(HWND window, WPARAM control, UINT periodMs);
    // Kills the timer and returns once no tick of it runs. UI thread.
    void Stop();
    // The message's generation is the running one.
    bool IsCurrent(LPARAM generation) const;
    // The running timer's id, 0 when none.
    UINT TimerId() const;

    // The keyboard's auto-repeat timing: the delay (0..3) as 250..1000 ms and
    // the speed (0..31) as a period of 400 down to 28 ms.
    static UINT KeyboardDelayMs();
    static UINT KeyboardRepeatMs();

    struct State;

private:
    std::shared_ptr<State> state_;
};
