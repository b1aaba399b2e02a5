// The panel rows as a developer runs them: from a desktop's terminal, where
// $DISPLAY names a live X server with a window manager, the rows that mean a
// headless run stay headless and pass as on CI; and a test program that a
// time limit sends SIGTERM during a panel run ends at once, the run with it.
// Both start this very program again (a child process), as a terminal or a
// time limit would.
#include <gtest/gtest.h>  // before the X headers, whose macros (None) it would trip on

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/platform/ui/window/x11_test_support.h"

#include <X11/Xatom.h>

namespace {

namespace fs = std::filesystem;
using x11_test::Clock;

// The headless rows the desktop run repeats: the picture of a run without a
// window (on a screen it showed no welcome message) and a fresh state's
// first step of every kind (on a screen each run stayed up after its steps,
// so the program never ended).
constexpr const char* kHeadlessRows =
    "PanelCommandTest.TheHeadlessPictureShowsTheWelcomeMessageOverTheMainWindow:"
    "PanelCommandTest.EveryStepKindAsAFreshStatesFirstStepEnds";
// Far beyond what the rows take headless in the sanitizer build (about 12 s
// alone, 45 s beside two suites' runs), within CTest's limit for one test
// (tests/tools/CMakeLists.txt). A row whose panel comes on the screen fails
// as its window shows, not at this limit.
constexpr auto kRowsLimit = std::chrono::seconds(240);
// How long a started program may take to reach its panel run's first step.
constexpr auto kStartLimit = std::chrono::seconds(60);

// This test program started again with `args`, `environment` before what it
// inherits (a CTest shard's split dropped, so the rows named all run), its
// stdout and stderr in the file `output`.
class ProgramAgain {
public:
    ProgramAgain(const std::vector<std::string>& args, const std::vector<std::string>& environment, fs::path output)
        : output_(std::move(output)) {
        char self[PATH_MAX] = {};
        const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
        if (length <= 0) return;
        std::vector<std::string> argv{std::string(self, static_cast<size_t>(length))};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argvPointers;
        for (std::string& arg : argv) argvPointers.push_back(arg.data());
        argvPointers.push_back(nullptr);
        std::vector<std::string> own = environment;
        const auto given = [&environment](std::string_view entry) {
            for (const char* dropped : {"GTEST_TOTAL_SHARDS=", "GTEST_SHARD_INDEX=", "GTEST_FILTER="})
                if (entry.starts_with(dropped)) return true;
            for (const std::string& mine : environment)
                if (entry.substr(0, entry.find('=') + 1) == mine.substr(0, mine.find('=') + 1)) return true;
            return false;
        };
        std::vector<char*> envp;
        for (std::string& entry : own) envp.push_back(entry.data());
        for (char** each = environ; *each != nullptr; ++each)
            if (!given(*each)) envp.push_back(*each);
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (posix_spawn(&pid_, argvPointers[0], &actions, nullptr, argvPointers.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (pid_ <= 0) return;
        ended_fd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
        written_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (written_ >= 0) inotify_add_watch(written_, output_.c_str(), IN_MODIFY | IN_CLOSE_WRITE);
    }
    ~ProgramAgain() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (ended_fd_ >= 0) close(ended_fd_);
        if (written_ >= 0) close(written_);
    }
    ProgramAgain(const ProgramAgain&) = delete;
    ProgramAgain& operator=(const ProgramAgain&) = delete;

    bool Started() const { return pid_ > 0; }
    void Signal(int signal) const {
        if (pid_ > 0 && !ended_) kill(pid_, signal);
    }
    // How it ended (its wait status), or nothing while it runs at `deadline`.
    std::optional<int> EndBy(Clock::time_point deadline) {
        if (ended_) return status_;
        while (waitpid(pid_, &status_, WNOHANG) == 0) {
            if (Clock::now() > deadline) return std::nullopt;
            pollfd end{ended_fd_, POLLIN, 0};
            poll(&end, 1, MillisecondsTo(deadline));
        }
        ended_ = true;
        return status_;
    }
    // Waits until the program writes, ends, `other` has something to read
    // (-1: none), or `deadline`: the caller looks again at what it awaits.
    void AwaitChange(Clock::time_point deadline, int other = -1) {
        pollfd waits[3] = {{ended_fd_, POLLIN, 0}, {written_, POLLIN, 0}, {other, POLLIN, 0}};
        if (poll(waits, other >= 0 ? 3 : 2, MillisecondsTo(deadline)) <= 0) return;
        char drained[4096];
        while (written_ >= 0 && read(written_, drained, sizeof(drained)) > 0) {
        }
    }
    static int MillisecondsTo(Clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return static_cast<int>(std::max<long long>(left, 0) + 1);
    }
    std::string Output() const {
        std::ifstream file(output_, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

private:
    fs::path output_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
    int ended_fd_ = -1;  // a pidfd: readable once the program ended
    int written_ = -1;   // an inotify on the output file
};

// How many windows the window manager manages on the screen.
int ManagedWindows(Display* display) {
    const Atom list = XInternAtom(display, "_NET_CLIENT_LIST", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), list, 0, 1024, False, XA_WINDOW, &type, &format,
                           &count, &left, &data) != Success)
        return 0;
    if (data != nullptr) XFree(data);
    return type == XA_WINDOW ? static_cast<int>(count) : 0;
}

std::string HowItEnded(int status) {
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "exited with " + std::to_string(WEXITSTATUS(status));
}

class PanelCommandDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::path(testing::TempDir()) / ("panel_desktop_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    fs::path folder_;
};

// The developer's desktop: an X server with a window manager that has taken
// the screen, and $DISPLAY naming it in the program's environment.
TEST_F(PanelCommandDesktop, TheHeadlessRowsPassWithDisplayNamingADesktop) {
    const std::string xvfb = x11_test::FindProgram("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
    const std::string openbox = x11_test::FindProgram("openbox");
    if (openbox.empty()) GTEST_SKIP() << "openbox is not installed";
    x11_test::XServer server = x11_test::StartXServer(xvfb, "1280x1024x24");
    ASSERT_FALSE(server.name.empty()) << "Xvfb gave no display";
    x11_test::Child manager({openbox}, {"DISPLAY=" + server.name}, STDOUT_FILENO);
    ASSERT_TRUE(manager.Started());
    std::unique_ptr<Display, int (*)(Display*)> connection(XOpenDisplay(server.name.c_str()), &XCloseDisplay);
    ASSERT_NE(connection, nullptr);
    const Atom managing = XInternAtom(connection.get(), "WM_S0", False);
    ASSERT_TRUE(x11_test::Eventually([&] { return XGetSelectionOwner(connection.get(), managing) != 0; }))
        << "openbox never took the screen";

    ProgramAgain rows({std::string("--gtest_filter=") + kHeadlessRows}, {"DISPLAY=" + server.name},
                      folder_ / "rows.txt");
    ASSERT_TRUE(rows.Started());
    // No window of theirs comes on the desktop while they run.
    const auto limit = Clock::now() + kRowsLimit;
    // The manager's list of its windows changes on the root.
    XSelectInput(connection.get(), DefaultRootWindow(connection.get()), PropertyChangeMask);
    XSync(connection.get(), False);
    std::optional<int> status;
    int windows = 0;
    while (!(status = rows.EndBy(Clock::now())) && Clock::now() < limit &&
           (windows = ManagedWindows(connection.get())) == 0) {
        if (XQLength(connection.get()) == 0) rows.AwaitChange(limit, ConnectionNumber(connection.get()));
        for (XEvent event{}; XPending(connection.get()) > 0;) XNextEvent(connection.get(), &event);
    }
    if (!status) {
        rows.Signal(SIGTERM);
        rows.EndBy(Clock::now() + x11_test::kPatience);
        FAIL() << (windows != 0 ? "a headless row's panel came on the desktop's screen"
                                : "the headless rows still ran after " + std::to_string(kRowsLimit.count()) +
                                      " s on the desktop")
               << ":\n" << rows.Output();
    }
    const std::string output = rows.Output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << HowItEnded(*status) << "\n" << output;
    EXPECT_NE(output.find("[  PASSED  ] 2 tests."), std::string::npos) << output;
}

// SIGTERM, as a time limit sends it, while the program's row holds a panel
// run: the program ends by it, within the patience, not after the run.
TEST_F(PanelCommandDesktop, SigtermEndsATestProgramDuringAPanelRun) {
    const fs::path state = folder_ / "state";
    fs::create_directories(state);
    ProgramAgain held({"--gtest_filter=PanelCommandChild.DISABLED_HoldsAPanelRunAwaitingAFile",
                       "--gtest_also_run_disabled_tests"},
                      {"ORV_HELD_PANEL_STATE=" + state.string()}, folder_ / "held.txt");
    ASSERT_TRUE(held.Started());
    const std::string awaiting = "panel: await " + (folder_ / "never").string() + ": awaiting\n";
    const auto limit = Clock::now() + kStartLimit;
    while (held.Output().find(awaiting) == std::string::npos && !held.EndBy(Clock::now()) && Clock::now() < limit)
        held.AwaitChange(limit);
    ASSERT_NE(held.Output().find(awaiting), std::string::npos) << held.Output();
    held.Signal(SIGTERM);
    const std::optional<int> status = held.EndBy(Clock::now() + x11_test::kPatience);
    if (!status) {
        held.Signal(SIGKILL);
        FAIL() << "the program still ran " << x11_test::kPatience.count() << " s after SIGTERM:\n" << held.Output();
    }
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << HowItEnded(*status) << "\n"
                                                                       << held.Output();
}

}  // namespace
