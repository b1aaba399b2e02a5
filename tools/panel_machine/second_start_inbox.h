#pragma once
// Second starts asked for from outside the machine (another host process
// run on the same state folder) and carried out where the script's `second`
// step carries them out: on the panel's UI thread, between the messages its
// loop hands out, so the program meets them as it meets a second start made
// inside the machine. The asking thread only hands the switches over and
// never waits here: it is told when the start has settled, and may give up
// on one at any time, after which a start not yet taken never runs.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/window_types.h"

namespace panel_machine {

class SecondStartInbox {
public:
    enum class Outcome {
        Started,     // the second start ran; its exit code is given
        NotRunning,  // the panel had not come up yet, or has ended: nothing started
        TimedOut,    // the asker gave up before the UI thread took it: nothing started
        StillBusy,   // taken, but not ended when the asker gave up (it ends later)
    };
    struct Answer {
        Outcome outcome = Outcome::NotRunning;
        int exitCode = 0;
    };
    struct Request;
    using Ticket = std::shared_ptr<Request>;

    // Any thread but the UI thread, inside the machine's scope: hands
    // `switches` to the UI thread to start the program again with them.
    // `settled` is called once the start has ended or can no longer run (the
    // panel ended), on the UI thread and outside the inbox's lock; it must
    // not wait. None when the panel is not running: nothing was handed over.
    Ticket Submit(const std::u16string& switches, std::function<void()> settled);
    // The answer once the start has settled; none while it may still run.
    std::optional<Answer> Settled(const Ticket& ticket);
    // The asker gives up: a start not yet taken is withdrawn and never runs
    // (TimedOut, or NotRunning once the panel ended); one taken is
    // StillBusy; one ended is Started.
    Answer Withdraw(const Ticket& ticket);

    // On the UI thread, once the main window's loop is about to run: from
    // now on requests run on this thread through `start`, which returns the
    // second start's exit code.
    void Open(std::function<int(const std::u16string&)> start);
    // On the UI thread as the panel ends: requests not yet run, and every
    // later one, are answered NotRunning.
    void Close();

private:
    enum class State { NotOpen, Open, Closed };

    static void OnWake(HWND, UINT, UINT_PTR inbox, DWORD);
    void RunPending();
    static std::optional<Answer> AnswerOf(const Request& request);

    std::mutex lock_;
    State state_ = State::NotOpen;
    DWORD uiThread_ = 0;
    std::function<int(const std::u16string&)> start_;
    std::vector<Ticket> pending_;  // oldest first
};

struct SecondStartInbox::Request {
    std::u16string switches;
    std::function<void()> settled;
    bool taken = false;
    bool done = false;
    bool dropped = false;  // the panel ended before it was taken
    int exitCode = 0;
};

}  // namespace panel_machine
