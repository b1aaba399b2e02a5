#pragma once
// The process's end, bounded. Once a run's end is asked for (a signal, a
// second start that closes the panel), what is left to end -- threads the
// run joins, some of which wait on another program (an X server, a
// clipboard client, a socket's peer) -- may take only so long: when the
// deadline passes first, the process ends at once with the run's status,
// after the lines that say so, whatever those threads are doing.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace orvhost {

class EndDeadline {
public:
    using Clock = std::chrono::steady_clock;

    // `endsProcess` false: a deadline that passes ends nothing (the process
    // is a caller's, which ends it as it sees fit).
    explicit EndDeadline(bool endsProcess);
    // Disarms and ends its watch.
    ~EndDeadline();
    EndDeadline(const EndDeadline&) = delete;
    EndDeadline& operator=(const EndDeadline&) = delete;

    // From now on the process ends at `deadline` at the latest, with
    // `status`, after `outLine` on stdout and `errLine` on stderr (each
    // when not empty, each a whole line with its line feed). A deadline
    // set before that is earlier stands; the status and lines are the
    // last given.
    void Arm(Clock::time_point deadline, int status, std::string outLine, std::string errLine);
    // The run has ended in time: nothing ends the process from here.
    void Disarm();

private:
    void Watch();

    std::mutex lock_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool disarmed_ = false;
    Clock::time_point deadline_ = Clock::time_point::max();
    int status_ = 0;
    std::string outLine_, errLine_;
    std::thread watcher_;
};

}  // namespace orvhost
