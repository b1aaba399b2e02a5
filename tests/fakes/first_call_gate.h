#pragma once
// Holds the first call through a hook until the test lets it go, so a test
// can start a second caller while the first is inside its request. Later
// calls pass. Hold() is what the hook calls; WaitHeld() tells the test the
// first call has arrived; Release() lets it go on.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace fakes {

class FirstCallGate {
public:
    void Hold() {
        std::unique_lock<std::mutex> hold(lock_);
        if (held_) return;
        held_ = true;
        changed_.notify_all();
        changed_.wait(hold, [this] { return released_; });
    }
    bool WaitHeld(std::chrono::seconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, limit, [this] { return held_; });
    }
    void Release() {
        std::lock_guard<std::mutex> hold(lock_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

}  // namespace fakes
