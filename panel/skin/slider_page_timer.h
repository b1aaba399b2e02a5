#pragma once
// The slider's auto-repeat while the left button is held on its bar: a
// multimedia timer that first waits the keyboard delay, then ticks every
// 100 ms and posts the paging message to the slider's window while the
// button is down. It never touches the slider: paging runs on the UI thread
// when the dialog hands the message on.
//
// The timer thread and the UI thread meet only in the shared state below,
// under its lock. Stop kills the timer and waits until no tick is running,
// so after Stop (and so after the slider's destruction) nothing is posted
// for the slider any more; a tick of a timer already killed, or of an
// earlier start, is recognised by its id and dropped.
#include <memory>

#include "platform/ui/window_types.h"

class CSliderPageTimer {
public:
    CSliderPageTimer();
    ~CSliderPageTimer();  // stops and waits
    CSliderPageTimer(const CSliderPageTimer&) = delete;
    CSliderPageTimer& operator=(const CSliderPageTimer&) = delete;

    // Starts the first delay (the keyboard delay x 250 + 250 ms); a running
    // timer is stopped first. Each repeat posts (message, wParam, 0) to the
    // window while the left button is down.
    void Start(HWND window, UINT message, WPARAM wParam);
    // Kills the timer and returns once no tick of it runs. UI thread.
    void Stop();
    // 0 idle, 1 first delay, 2 repeating.
    int Phase() const;
    // The running timer's id, 0 when none.
    UINT TimerId() const;

    static constexpr UINT kRepeatMs = 100;
    static UINT FirstDelayMs();

    struct State;

private:
    std::shared_ptr<State> state_;
};
