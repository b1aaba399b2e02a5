#pragma once
// Second starts asked for from outside the machine (another host process
// run on the same state folder) and carried out where the script's `second`
// step carries them out: on the panel's UI thread, between the messages its
// loop hands out, so the program meets them as it meets a second start made
// inside the machine. The asking thread only hands the switches over and
// waits, with a bound, for the start to end.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ui/window_types.h"

namespace panel_machine {

class SecondStartInbox {
public:
    enum class Outcome {
        Started,     // the second start ran; its exit code is given
        NotRunning,  // the panel had not come up yet, or has ended: nothing started
        TimedOut,    // the UI thread did not take it within the bound: nothing started
        StillBusy,   // taken, but not ended within the bound (it ends later)
    };
    struct Answer {
        Outcome outcome = Outcome::NotRunning;
        int exitCode = 0;
    };

    // Any thread but the UI thread, inside the machine's scope: starts the
    // program again with `switches` on the UI thread and waits up to `bound`
    // for it to end.
    Answer Start(const std::u16string& switches, std::chrono::milliseconds bound);

    // On the UI thread, once the main window's loop is about to run: from
    // now on requests run on this thread through `start`, which returns the
    // second start's exit code.
    void Open(std::function<int(const std::u16string&)> start);
    // On the UI thread as the panel ends: requests not yet run, and every
    // later one, are answered NotRunning.
    void Close();

private:
    struct Request {
        std::u16string switches;
        bool taken = false;
        bool done = false;
        int exitCode = 0;
    };
    enum class State { NotOpen, Open, Closed };

    static void OnWake(HWND, UINT, UINT_PTR inbox, DWORD);
    void RunPending();

    std::mutex lock_;
    std::condition_variable answered_;
    State state_ = State::NotOpen;
    DWORD uiThread_ = 0;
    std::function<int(const std::u16string&)> start_;
    std::deque<std::shared_ptr<Request>> pending_;
};

}  // namespace panel_machine
