// The demo under a virtual X server: a click sent to its real X window
// reaches its window procedure, and the X screen shows its picture. Skips
// when Xvfb is not installed. Real time: every wait polls up to a deadline.
#include <gtest/gtest.h>  // before the X headers, whose macros (None) it would trip on
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(20);

std::string FindProgram(const char* name) {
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
    Child(const std::vector<std::string>& args, const std::vector<std::string>& environment, int childFd) {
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
        for (char** each = environ; *each != nullptr; ++each) envp.push_back(*each);
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out_ = fds[0];
    }
    ~Child() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }
    bool Started() const { return pid_ > 0; }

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

    int Wait() {
        int status = 0;
        const auto deadline = Clock::now() + kPatience;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    std::string buffer_;
};

template <typename Check>
bool Eventually(Check check) {
    const auto deadline = Clock::now() + kPatience;
    while (!check()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

unsigned long ScreenPixel(Display* display, int x, int y) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return ~0ul;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

void SendButton(Display* display, Window window, int type, int x, int y, int rootX, int rootY) {
    XEvent event{};
    event.xbutton.type = type;
    event.xbutton.display = display;
    event.xbutton.window = window;
    event.xbutton.root = DefaultRootWindow(display);
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.x_root = rootX;
    event.xbutton.y_root = rootY;
    event.xbutton.button = Button1;
    event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
    event.xbutton.same_screen = True;
    XSendEvent(display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
    XFlush(display);
}

void SendEscape(Display* display, Window window) {
    XEvent event{};
    event.xkey.type = KeyPress;
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.keycode = XKeysymToKeycode(display, XK_Escape);
    event.xkey.same_screen = True;
    XSendEvent(display, window, True, KeyPressMask, &event);
    event.xkey.type = KeyRelease;
    XSendEvent(display, window, True, KeyReleaseMask, &event);
    XFlush(display);
}

TEST(LayeredDemoTest, HeadlessSnapshotsSaveTheWindowAndTheScreen) {
    char folder[] = "/tmp/orv_demo_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    Child demo({ORV_LAYERED_DEMO, "--snapshot", folder}, {}, 1);
    ASSERT_TRUE(demo.Started());
    EXPECT_EQ(demo.Wait(), 0);
    for (const char* name : {"/window.png", "/screen.png"}) {
        const std::string path = std::string(folder) + name;
        EXPECT_EQ(access(path.c_str(), R_OK), 0) << path;
        unlink(path.c_str());
    }
    std::system((std::string("rm -f ") + folder + "/window-*.png").c_str());
    rmdir(folder);
}

TEST(X11PresenterTest, ScriptedClickOnTheRealWindowReachesTheWindowProcedure) {
    const std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";

    Child server({xvfb, "-displayfd", "3", "-screen", "0", "800x600x24", "-nolisten", "tcp"}, {}, 3);
    ASSERT_TRUE(server.Started());
    const std::string number = server.WaitForLine("");
    ASSERT_FALSE(number.empty()) << "Xvfb gave no display";
    const std::string name = ":" + number;

    Child demo({ORV_LAYERED_DEMO, "--x11"}, {"DISPLAY=" + name}, 1);
    ASSERT_TRUE(demo.Started());
    std::istringstream ready(demo.WaitForLine("ready"));
    std::string word;
    int left = 0, top = 0, width = 0, height = 0, areaLeft = 0, areaTop = 0, areaRight = 0, areaBottom = 0;
    ready >> word >> left >> top >> width >> height >> areaLeft >> areaTop >> areaRight >> areaBottom;
    ASSERT_EQ(word, "ready");

    Display* display = XOpenDisplay(name.c_str());
    ASSERT_NE(display, nullptr);
    Window shown = 0;
    ASSERT_TRUE(Eventually([&] {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            XGetWindowAttributes(display, children[i], &attributes);
            if (attributes.map_state == IsViewable && attributes.x == left && attributes.y == top &&
                attributes.width == width) {
                shown = children[i];
            }
        }
        if (children != nullptr) XFree(children);
        return shown != 0;
    }));
    const int clickX = (areaLeft + areaRight) / 2;
    const int clickY = (areaTop + areaBottom) / 2;
    // The picture is on the X screen: the area red, the background blue.
    EXPECT_TRUE(Eventually([&] { return ScreenPixel(display, clickX, clickY) == 0xC81E1Eul; }));
    EXPECT_EQ(ScreenPixel(display, left + 5, top + 5), 0x1E2878ul);

    SendButton(display, shown, ButtonPress, clickX - left, clickY - top, clickX, clickY);
    SendButton(display, shown, ButtonRelease, clickX - left, clickY - top, clickX, clickY);
    const std::string clicked = demo.WaitForLine("clicked");
    EXPECT_EQ(clicked, "clicked " + std::to_string(clickX - left) + " " + std::to_string(clickY - top));
    EXPECT_TRUE(Eventually([&] { return ScreenPixel(display, clickX, clickY) == 0x1EC83Cul; }));
    SendEscape(display, shown);
    EXPECT_EQ(demo.Wait(), 0);
    XCloseDisplay(display);
}

}  // namespace
