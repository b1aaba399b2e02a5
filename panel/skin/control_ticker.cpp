/*
 * Runs a periodic multimedia timer whose callback only posts a window message. The callback
 * receives a cookie, not a pointer, and looks the shared State up in a registry, so a tick
 * arriving after destruction finds nothing. The State's lock guards the run's fields, and its
 * count of running ticks lets Stop wait for callbacks that have already passed their check.
 */
#include "panel/skin/control_ticker.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "panel/skin/timer_cookie_registry.h"
#include "platform/ui/system_info.h"
#include "platform/ui/timer_api.h"
#include "platform/ui/window_api.h"

struct CControlTicker::State {
    std::mutex lock;
    std::condition_variable idle;
    HWND window = nullptr;
    WPARAM control = 0;
    LPARAM generation = 0;
    UINT timerId = 0;
    int ticksRunning = 0;
    uint64_t cookie = 0;
};

namespace {

// Starts at 1 because generation 0 means that nothing runs.
std::atomic<LPARAM> nextGeneration{1};

CTimerCookieRegistry<CControlTicker::State>& Tickers() { return CTimerCookieRegistry<CControlTicker::State>::Instance(); }

void TickerTimerProc(UINT timerId, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    const std::shared_ptr<CControlTicker::State> state = Tickers().Find(user);
    if (!state) return;
    HWND window;
    WPARAM control;
    LPARAM generation;
    {
        std::lock_guard guard(state->lock);
        if (timerId != state->timerId || state->generation == 0) return;  // a late tick of a stopped timer
        window = state->window;
        control = state->control;
        generation = state->generation;
        ++state->ticksRunning;
    }
    // Posted outside the lock; ticksRunning, raised above, is what holds Stop back until the post
    // is done.
    PostMessageW(window, SKIN_WM_CONTROL_FIRST, control, generation);
    std::lock_guard guard(state->lock);
    --state->ticksRunning;
    state->idle.notify_all();
}

// A failed read or a value above the highest gives the fallback, which also keeps the subtraction
// in KeyboardRepeatMs from going below 28.
UINT ReadSetting(UINT action, UINT fallback, UINT highest) {
    UINT value = fallback;
    if (!SystemParametersInfoW(action, 0, &value, 0) || value > highest) value = fallback;
    return value;
}

}  // namespace

CControlTicker::CControlTicker() : state_(std::make_shared<State>()) { state_->cookie = Tickers().Add(state_); }

CControlTicker::~CControlTicker() {
    // Stop comes before Remove, so no tick is still posting when the cookie is withdrawn.
    Stop();
    Tickers().Remove(state_->cookie);
}

UINT CControlTicker::KeyboardDelayMs() { return ReadSetting(SPI_GETKEYBOARDDELAY, 1, 3) * 250 + 250; }

UINT CControlTicker::KeyboardRepeatMs() { return 400 - ReadSetting(SPI_GETKEYBOARDSPEED, 31, 31) * 12; }

LPARAM CControlTicker::Start(HWND window, WPARAM control, UINT periodMs) {
    Stop();
    std::lock_guard guard(state_->lock);
    state_->window = window;
    state_->control = control;
    state_->generation = nextGeneration.fetch_add(1);
    // Called with the lock held: a first tick that fires at once has to wait until timerId is
    // stored, or it would take itself for a late one and be dropped.
    state_->timerId = timeSetEvent(periodMs, 0, &TickerTimerProc, state_->cookie, TIME_PERIODIC);
    if (state_->timerId == 0) state_->generation = 0;
    return state_->generation;
}

void CControlTicker::Stop() {
    std::unique_lock guard(state_->lock);
    if (state_->timerId != 0) timeKillEvent(state_->timerId);
    state_->timerId = 0;
    // From here IsCurrent refuses messages of this run that are still in the queue.
    state_->generation = 0;
    // The wait releases the lock, which the running callbacks need to lower the count.
    state_->idle.wait(guard, [this] { return state_->ticksRunning == 0; });
}

bool CControlTicker::IsCurrent(LPARAM generation) const {
    std::lock_guard guard(state_->lock);
    return generation != 0 && generation == state_->generation;
}

UINT CControlTicker::TimerId() const {
    std::lock_guard guard(state_->lock);
    return state_->timerId;
}
