#include "panel/skin/slider_page_timer.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

#include "platform/ui/input_keys.h"
#include "platform/ui/system_info.h"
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

// The timer's user value is a cookie, not a pointer: a tick already taken
// by the timer thread when the slider goes away finds no state and does
// nothing, instead of following a freed pointer.
class Registry {
public:
    uint64_t Add(const std::shared_ptr<CSliderPageTimer::State>& state) {
        std::lock_guard guard(lock_);
        const uint64_t cookie = next_++;
        states_[cookie] = state;
        return cookie;
    }
    void Remove(uint64_t cookie) {
        std::lock_guard guard(lock_);
        states_.erase(cookie);
    }
    std::shared_ptr<CSliderPageTimer::State> Find(uint64_t cookie) {
        std::lock_guard guard(lock_);
        auto found = states_.find(cookie);
        return found == states_.end() ? nullptr : found->second.lock();
    }

private:
    std::mutex lock_;
    uint64_t next_ = 1;
    std::map<uint64_t, std::weak_ptr<CSliderPageTimer::State>> states_;
};

Registry& Timers() {
    static Registry registry;
    return registry;
}

void Tick(UINT timerId, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    const std::shared_ptr<CSliderPageTimer::State> state = Timers().Find(user);
    if (!state) return;
    {
        std::lock_guard guard(state->lock);
        if (timerId != state->timerId || state->phase == 0) return;  // a late tick of a stopped timer
        if (state->phase == 1) {
            // The first delay is over: repeat every 100 ms from now on, and go on at once.
            timeKillEvent(timerId);
            state->timerId = timeSetEvent(CSliderPageTimer::kRepeatMs, 0, &Tick, user, TIME_PERIODIC);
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

UINT CSliderPageTimer::FirstDelayMs() {
    UINT delay = 1;
    if (!SystemParametersInfoW(SPI_GETKEYBOARDDELAY, 0, &delay, 0) || delay > 3) delay = 1;
    return delay * 250 + 250;
}

void CSliderPageTimer::Start(HWND window, UINT message, WPARAM wParam) {
    Stop();
    std::lock_guard guard(state_->lock);
    state_->window = window;
    state_->message = message;
    state_->wParam = wParam;
    state_->timerId = timeSetEvent(FirstDelayMs(), 0, &Tick, state_->cookie, TIME_PERIODIC);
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
