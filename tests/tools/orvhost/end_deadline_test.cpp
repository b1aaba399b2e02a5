// The process's end, bounded: once a deadline is set, a process whose
// thread never ends (a join that never returns) ends at that deadline with
// the status given and the lines that say so; a deadline set earlier
// stands, with the last status given; a run that ended in time and
// disarmed it ends as it would; a deadline without leave to end the process
// ends nothing. Each case runs in a child process of its own.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "end_deadline.h"

namespace orvhost {
namespace {

using Clock = EndDeadline::Clock;
constexpr auto kDeadlineSoon = std::chrono::milliseconds(200);
// Far past every deadline a case sets: a child still running then is stuck.
constexpr auto kChildGiveUp = std::chrono::seconds(30);

// A thread that never ends, joined: what a run's end meets when one of its
// threads waits on another program that never answers.
[[noreturn]] void JoinAThreadThatNeverEnds() {
    int never[2];
    if (::pipe(never) != 0) ::_exit(90);
    std::thread stuck([&never] {
        char byte = 0;
        while (::read(never[0], &byte, 1) != 0) {
        }
    });
    stuck.join();
    ::_exit(91);
}

// Until the clock has passed `when`: the state a disarmed deadline must
// outlive.
void UntilPast(Clock::time_point when) {
    while (Clock::now() <= when) std::this_thread::yield();
}

struct Ended {
    bool inTime = false;
    int status = -1;
    std::string out, err;
    Clock::duration after{};
};

std::string Drain(int descriptor) {
    std::string text;
    char bytes[256];
    for (ssize_t got; (got = ::read(descriptor, bytes, sizeof(bytes))) > 0;) text.append(bytes, static_cast<size_t>(got));
    return text;
}

// Runs `body` in a child whose stdout and stderr the row reads; waits for
// its end through a pidfd, never for a fixed time.
Ended RunChild(const std::function<void()>& body) {
    int out[2], err[2];
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(err), 0);
    const auto started = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::close(out[0]);
        ::close(err[0]);
        body();
        ::_exit(92);
    }
    ::close(out[1]);
    ::close(err[1]);
    Ended ended;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    EXPECT_GE(pidfd, 0) << std::strerror(errno);
    pollfd done{pidfd, POLLIN, 0};
    ended.inTime = ::poll(&done, 1, static_cast<int>(std::chrono::milliseconds(kChildGiveUp).count())) == 1;
    ended.after = Clock::now() - started;
    if (!ended.inTime) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ended.out = Drain(out[0]);
    ended.err = Drain(err[0]);
    ::close(out[0]);
    ::close(err[0]);
    ::close(pidfd);
    return ended;
}

TEST(EndDeadline, AThreadThatNeverEndsKeepsNoProcessPastItsDeadline) {
    const struct {
        const char* name;
        std::function<void()> body;
        int status;
        const char* out;
        const char* err;
    } rows[] = {
        {"a deadline, then a thread that never ends",
         [] {
             EndDeadline deadline(true);
             deadline.Arm(Clock::now() + kDeadlineSoon, 143, "panel: ended (143)\n", "orvhost: a thread did not end\n");
             JoinAThreadThatNeverEnds();
         },
         143, "panel: ended (143)\n", "orvhost: a thread did not end\n"},
        {"an earlier deadline stands, with the last status",
         [] {
             EndDeadline deadline(true);
             deadline.Arm(Clock::now() + kDeadlineSoon, 143, "", "first\n");
             deadline.Arm(Clock::now() + kChildGiveUp * 2, 0, "panel: ended (0)\n", "");
             JoinAThreadThatNeverEnds();
         },
         0, "panel: ended (0)\n", ""},
        {"disarmed in time: the run ends as it would",
         [] {
             const auto when = Clock::now() + kDeadlineSoon;
             {
                 EndDeadline deadline(true);
                 deadline.Arm(when, 143, "", "too late\n");
                 deadline.Disarm();
                 UntilPast(when + kDeadlineSoon);
             }
             ::_exit(7);
         },
         7, "", ""},
        {"no leave to end the process",
         [] {
             const auto when = Clock::now() + kDeadlineSoon;
             {
                 EndDeadline deadline(false);
                 deadline.Arm(when, 143, "", "too late\n");
                 UntilPast(when + kDeadlineSoon);
             }
             ::_exit(5);
         },
         5, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Ended ended = RunChild(row.body);
        ASSERT_TRUE(ended.inTime) << "the child was still running after " << kChildGiveUp.count() << " s";
        EXPECT_EQ(ended.status, row.status) << ended.err;
        EXPECT_EQ(ended.out, row.out);
        EXPECT_EQ(ended.err, row.err);
        EXPECT_GE(ended.after, kDeadlineSoon);
    }
}

}  // namespace
}  // namespace orvhost
