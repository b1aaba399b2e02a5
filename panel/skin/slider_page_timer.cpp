#include "panel/skin/slider_page_timer.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "panel/skin/control_ticker.h"
#include "panel/skin/timer_cookie_registry.h"
#include "platform/ui/input_keys.h"
#include "platform/ui/timer_api.h"
#include "platform/ui/window_api.h"

struct CSliderPageTimer::State {
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    std::mutex lock;
    std::condition_variable idle;
    UINT timerId = 0;
    int phase = 0;
    int ticksRunning = 0;
    uint64_t cookie = 0;
};

namespace {

CTimerCookieRegistry<CSliderPageTimer::State>& Timers() { return CTimerCookieRegistry<CSliderPageTimer::State>::Instance(); }

void PageTimerProc(UINT timerId, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    const std::shared_ptr<CSliderPageTimer::State> state = Timers().Find(user);
    if (!state) return;
    {
        std::lock_guard guard(state->lock);
        if (timerId != state->timerId || state->phase == 0) return;  // a late tick of a stopped timer
        if (state->phase == 1) {
            // The first delay is over: repeat every 100 ms from now on, and go on at once.
            timeKillEvent(timerId);
            state->timerId = timeSetEvent(CSliderPageTimer::kRepeatMs, 0, &PageTimerProc, user, TIME_PERIODIC);
            state->phase = state->timerId != 0 ? 2 : 0;
            if (state->phase == 0) return;
        }
        ++state->ticksRunning;
    }
    const bool buttonDown = (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
    if (buttonDown) PostMessageW(state->window, state->message, state->wParam, 0);
    std::lock_guard guard(state->lock);
    if (!buttonDown && state->timerId != 0) {
        timeKillEvent(state->timerId);
        state->timerId = 0;
        state->phase = 0;
    }
    --state->ticksRunning;
    state->idle.notify_all();
}

}  // namespace

CSliderPageTimer::CSliderPageTimer() : state_(std::make_shared<State>()) {
    state_->cookie = Timers().Add(state_);
}

CSliderPageTimer::~CSliderPageTimer() {
    Stop();
    Timers().Remove(state_->cookie);
}

UINT CSliderPageTimer::FirstDelayMs() { return CControlTicker::KeyboardDelayMs(); }

void CSliderPageTimer::Start(HWND window, UINT message, WPARAM wParam) {
    Stop();
    std::lock_guard guard(state_->lock);
    state_->window = window;
    state_->message = message;
    state_->wParam = wParam;
    state_->timerId = timeSetEvent(FirstDelayMs(), 0, &PageTimerProc, state_->cookie, TIME_PERIODIC);
    state_->phase = state_->timerId != 0 ? 1 : 0;
}

void CSliderPageTimer::Stop() {
    std::unique_lock guard(state_->lock);
    if (state_->timerId != 0) timeKillEvent(state_->timerId);
    state_->timerId = 0;
    state_->phase = 0;
    state_->idle.wait(guard, [this] { return state_->ticksRunning == 0; });
}

int CSliderPageTimer::Phase() const {
    std::lock_guard guard(state_->lock);
    return state_->phase;
}

UINT CSliderPageTimer::TimerId() const {
    std::lock_guard guard(state_->lock);
    return state_->timerId;
}
