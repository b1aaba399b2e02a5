#include "end_deadline.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <utility>

namespace orvhost {
namespace {

void WriteAll(int descriptor, const std::string& text) {
    const char* at = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, at, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        at += written;
        left -= static_cast<size_t>(written);
    }
}

// What the run printed and has not flushed goes out first, unless a stuck
// thread holds the stream: the end never waits for it.
void FlushUnlessHeld(FILE* stream) {
    if (ftrylockfile(stream) != 0) return;
    fflush_unlocked(stream);
    funlockfile(stream);
}

}  // namespace

EndDeadline::EndDeadline(bool endsProcess) {
    if (!endsProcess) return;
    // The watch takes no signal: each is for the run's own handling, which
    // a thread that sleeps until the deadline would swallow.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    watcher_ = std::thread([this] { Watch(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

EndDeadline::~EndDeadline() {
    Disarm();
    if (watcher_.joinable()) watcher_.join();
}

void EndDeadline::Arm(Clock::time_point deadline, int status, std::string outLine, std::string errLine) {
    std::lock_guard held(lock_);
    if (disarmed_) return;
    armed_ = true;
    deadline_ = std::min(deadline_, deadline);
    status_ = status;
    outLine_ = std::move(outLine);
    errLine_ = std::move(errLine);
    changed_.notify_all();
}

void EndDeadline::Disarm() {
    std::lock_guard held(lock_);
    disarmed_ = true;
    changed_.notify_all();
}

void EndDeadline::Watch() {
    std::unique_lock held(lock_);
    for (;;) {
        if (disarmed_) return;
        if (armed_ && Clock::now() >= deadline_) break;
        if (armed_) changed_.wait_until(held, deadline_);
        else changed_.wait(held);
    }
    FlushUnlessHeld(stdout);
    FlushUnlessHeld(stderr);
    WriteAll(STDOUT_FILENO, outLine_);
    WriteAll(STDERR_FILENO, errLine_);
    // No exit handler runs: one may join the very thread that is stuck.
    _exit(status_);
}

}  // namespace orvhost
