#include "tools/panel_machine/second_start_inbox.h"

#include <algorithm>

#include "platform/ui/sync_api.h"
#include "platform/ui/window_api.h"

namespace panel_machine {

SecondStartInbox::Answer SecondStartInbox::Start(const std::u16string& switches, std::chrono::milliseconds bound) {
    auto request = std::make_shared<Request>();
    request->switches = switches;
    std::unique_lock held(lock_);
    if (state_ != State::Open) return {};
    pending_.push_back(request);
    // The wake-up is posted under the inbox's lock, so Close cannot come
    // between the check above and the post, and the machine (which Close
    // precedes) is still there. The UI thread never holds the window
    // system's lock when it takes this one.
    if (!PostThreadMessageW(uiThread_, WM_TIMER, reinterpret_cast<WPARAM>(this),
                            reinterpret_cast<LPARAM>(&SecondStartInbox::OnWake))) {
        pending_.pop_back();
        return {};
    }
    answered_.wait_for(held, bound, [&] { return request->done; });
    if (request->done) return {Outcome::Started, request->exitCode};
    if (request->taken) return {Outcome::StillBusy, 0};
    // Not taken: it never runs, so an answer of "nothing started" holds.
    pending_.erase(std::remove(pending_.begin(), pending_.end(), request), pending_.end());
    return {state_ == State::Closed ? Outcome::NotRunning : Outcome::TimedOut, 0};
}

void SecondStartInbox::Open(std::function<int(const std::u16string&)> start) {
    std::lock_guard held(lock_);
    start_ = std::move(start);
    uiThread_ = GetCurrentThreadId();
    state_ = State::Open;
}

void SecondStartInbox::Close() {
    std::lock_guard held(lock_);
    state_ = State::Closed;
    pending_.clear();  // their askers see them not taken and answer NotRunning
    answered_.notify_all();
}

void SecondStartInbox::OnWake(HWND, UINT, UINT_PTR inbox, DWORD) {
    reinterpret_cast<SecondStartInbox*>(inbox)->RunPending();
}

// The start runs outside the lock: it runs the program's whole second start
// (which sends the first its activation message, on this very thread), and
// an asker that gives up meanwhile must not wait for it.
void SecondStartInbox::RunPending() {
    for (;;) {
        std::shared_ptr<Request> request;
        std::function<int(const std::u16string&)> start;
        {
            std::lock_guard held(lock_);
            if (state_ != State::Open || pending_.empty()) return;
            request = pending_.front();
            pending_.pop_front();
            request->taken = true;
            start = start_;
        }
        const int exitCode = start(request->switches);
        std::lock_guard held(lock_);
        request->exitCode = exitCode;
        request->done = true;
        answered_.notify_all();
    }
}

}  // namespace panel_machine
