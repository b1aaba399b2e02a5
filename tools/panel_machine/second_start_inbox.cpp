#include "tools/panel_machine/second_start_inbox.h"

#include <algorithm>
#include <utility>

#include "platform/ui/sync_api.h"
#include "platform/ui/window_api.h"

namespace panel_machine {

SecondStartInbox::Ticket SecondStartInbox::Submit(const std::u16string& switches, std::function<void()> settled) {
    auto request = std::make_shared<Request>();
    request->switches = switches;
    request->settled = std::move(settled);
    std::lock_guard held(lock_);
    if (state_ != State::Open) return nullptr;
    pending_.push_back(request);
    // The wake-up is posted under the inbox's lock, so Close cannot come
    // between the check above and the post, and the machine (which Close
    // precedes) is still there. The UI thread never holds the window
    // system's lock when it takes this one.
    if (!PostThreadMessageW(uiThread_, WM_TIMER, reinterpret_cast<WPARAM>(this),
                            reinterpret_cast<LPARAM>(&SecondStartInbox::OnWake))) {
        pending_.pop_back();
        return nullptr;
    }
    return request;
}

std::optional<SecondStartInbox::Answer> SecondStartInbox::AnswerOf(const Request& request) {
    if (request.done) return Answer{Outcome::Started, request.exitCode};
    if (request.dropped) return Answer{Outcome::NotRunning, 0};
    return std::nullopt;
}

std::optional<SecondStartInbox::Answer> SecondStartInbox::Settled(const Ticket& ticket) {
    std::lock_guard held(lock_);
    return AnswerOf(*ticket);
}

SecondStartInbox::Answer SecondStartInbox::Withdraw(const Ticket& ticket) {
    std::lock_guard held(lock_);
    if (std::optional<Answer> settled = AnswerOf(*ticket)) return *settled;
    if (ticket->taken) return {Outcome::StillBusy, 0};
    // Not taken: it never runs, so an answer of "nothing started" holds.
    pending_.erase(std::remove(pending_.begin(), pending_.end(), ticket), pending_.end());
    ticket->dropped = true;
    return {Outcome::TimedOut, 0};
}

void SecondStartInbox::Open(std::function<int(const std::u16string&)> start) {
    std::lock_guard held(lock_);
    start_ = std::move(start);
    uiThread_ = GetCurrentThreadId();
    state_ = State::Open;
}

void SecondStartInbox::Close() {
    std::vector<Ticket> dropped;
    {
        std::lock_guard held(lock_);
        state_ = State::Closed;
        dropped.swap(pending_);
        for (const Ticket& each : dropped) each->dropped = true;
    }
    for (const Ticket& each : dropped)
        if (each->settled) each->settled();
}

void SecondStartInbox::OnWake(HWND, UINT, UINT_PTR inbox, DWORD) {
    reinterpret_cast<SecondStartInbox*>(inbox)->RunPending();
}

// The start runs outside the lock: it runs the program's whole second start
// (which sends the first its activation message, on this very thread), and
// an asker that gives up meanwhile must not wait for it.
void SecondStartInbox::RunPending() {
    for (;;) {
        Ticket request;
        std::function<int(const std::u16string&)> start;
        {
            std::lock_guard held(lock_);
            if (state_ != State::Open || pending_.empty()) return;
            request = pending_.front();
            pending_.erase(pending_.begin());
            request->taken = true;
            start = start_;
        }
        const int exitCode = start(request->switches);
        {
            std::lock_guard held(lock_);
            request->exitCode = exitCode;
            request->done = true;
        }
        if (request->settled) request->settled();
    }
}

}  // namespace panel_machine
