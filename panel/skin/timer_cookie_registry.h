#pragma once
// The user value a control's multimedia timer carries: a cookie, not a
// pointer. A tick the timer thread has already taken when the control goes
// away finds no state and does nothing, instead of following a freed
// pointer. One registry per state type, shared by every timer of it.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

template <typename State>
class CTimerCookieRegistry {
public:
    static CTimerCookieRegistry& Instance() {
        static CTimerCookieRegistry registry;
        return registry;
    }
    uint64_t Add(const std::shared_ptr<State>& state) {
        std::lock_guard guard(lock_);
        const uint64_t cookie = next_++;
        states_[cookie] = state;
        return cookie;
    }
    void Remove(uint64_t cookie) {
        std::lock_guard guard(lock_);
        states_.erase(cookie);
    }
    std::shared_ptr<State> Find(uint64_t cookie) {
        std::lock_guard guard(lock_);
        auto found = states_.find(cookie);
        return found == states_.end() ? nullptr : found->second.lock();
    }

private:
    std::mutex lock_;
    uint64_t next_ = 1;
    std::map<uint64_t, std::weak_ptr<State>> states_;
};
