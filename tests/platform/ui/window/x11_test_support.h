#pragma once
// Running a program under a virtual X server from a test: finding programs,
// a child process whose output comes back line by line, waiting with a
// deadline, and reading the X screen. Real time: every wait polls up to a
// deadline.
#include <gtest/gtest.h>  // before the X headers, whose macros (None) it would trip on
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace x11_test {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(20);

inline std::string FindProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path == nullptr ? "/usr/bin:/bin" : path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// A child process whose stdout (or the given descriptor) comes back through a pipe.
class Child {
public:
    // `ownGroup`: the child leads a process group of its own, and every
    // process of the group (what it started, and left behind) ends with it.
    Child(const std::vector<std::string>& args, const std::vector<std::string>& environment, int childFd,
          bool ownGroup = false)
        : ownGroup_(ownGroup) {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);  // first: it may be the very descriptor dup2 makes
        posix_spawn_file_actions_adddup2(&actions, fds[1], childFd);
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
        // The test's own environment, less what is given: a shell keeps the
        // last of two entries of one name, and the test's may be stale (the
        // DISPLAY of an earlier test's server).
        for (char** each = environ; *each != nullptr; ++each) {
            const std::string_view inherited(*each);
            const auto given = [&](const std::string& entry) {
                const size_t equals = entry.find('=');
                return equals != std::string::npos && inherited.substr(0, equals + 1) == entry.substr(0, equals + 1);
            };
            if (std::none_of(environment.begin(), environment.end(), given)) envp.push_back(*each);
        }
        envp.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (ownGroup_) {
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
            posix_spawnattr_setpgroup(&attributes, 0);
        }
        if (posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out_ = fds[0];
    }
    ~Child() {
        if (pid_ > 0 && !exited_) {
            // A child that does not end at SIGTERM within the patience (one
            // stuck on a server that never answers) is killed: the test
            // fails, it does not hang.
            kill(ownGroup_ ? -pid_ : pid_, SIGTERM);
            int status = 0;
            if (!WaitStatus(status)) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
        // What the child started and left running (a server's helpers,
        // which would hold the test's output open after it ends) goes too.
        if (pid_ > 0 && ownGroup_) kill(-pid_, SIGKILL);
        if (out_ >= 0) close(out_);
    }
    bool Started() const { return pid_ > 0; }
    // Whether the process still runs; one that ended is reaped.
    bool Running() {
        if (pid_ <= 0 || exited_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
        exited_ = true;
        return false;
    }
    void Signal(int signal) const {
        if (pid_ > 0 && !exited_) kill(pid_, signal);
    }

    // The next line that starts with `prefix`, or empty at the deadline or the end.
    std::string WaitForLine(const std::string& prefix) {
        const auto deadline = Clock::now() + kPatience;
        for (;;) {
            for (size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (line.rfind(prefix, 0) == 0) return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return {};
            pollfd fd{out_, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left)) <= 0) return {};
            char chunk[256];
            const ssize_t got = read(out_, chunk, sizeof(chunk));
            if (got <= 0) return {};
            buffer_.append(chunk, static_cast<size_t>(got));
        }
    }

    // The exit status; -1 for a process killed by a signal or still running at the deadline.
    int Wait() {
        int status = 0;
        if (!WaitStatus(status)) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The process's whole wait status (how it ended); false at the deadline.
    bool WaitStatus(int& status) {
        const auto deadline = Clock::now() + kPatience;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        exited_ = true;
        return true;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool ownGroup_ = false;
    bool exited_ = false;
    std::string buffer_;
};

// A virtual X server on a display number of its own choosing, and that
// display's name. Two servers that start at the same moment (tests running
// in parallel) can both pick one number; the loser says "server already
// running" and exits without a number, and a fresh start picks another.
struct XServer {
    std::unique_ptr<Child> process;
    std::string name;  // ":<number>", empty when no server started
};

inline XServer StartXServer(const std::string& xvfb, const char* screenSize) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto process = std::make_unique<Child>(
            std::vector<std::string>{xvfb, "-displayfd", "3", "-screen", "0", screenSize, "-nolisten", "tcp"},
            std::vector<std::string>{}, 3);
        if (!process->Started()) return {};
        const std::string number = process->WaitForLine("");
        if (!number.empty()) return {std::move(process), ":" + number};
    }
    return {};
}

template <typename Check>
bool Eventually(Check check, std::chrono::milliseconds patience = kPatience) {
    const auto deadline = Clock::now() + patience;
    while (!check()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A window that went away between two questions is no error here.
inline int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

struct XWindowState {
    bool exists = false;
    bool viewable = false;
    int x = 0, y = 0, width = 0, height = 0;  // on the screen, whatever its parent
};

inline XWindowState StateOf(Display* display, Window window) {
    XSync(display, False);
    XWindowAttributes attributes{};
    if (window == 0 || !XGetWindowAttributes(display, window, &attributes)) return {};
    Window child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {true, attributes.map_state == IsViewable, x, y, attributes.width, attributes.height};
}

inline unsigned long ScreenPixel(Display* display, int x, int y) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return ~0ul;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

}  // namespace x11_test
