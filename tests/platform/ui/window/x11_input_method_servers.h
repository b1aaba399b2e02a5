#pragma once
// Real input-method servers on a test's virtual X server, as a person runs
// them: ibus (its X front end, ibus-x11) inside a D-Bus session of its own,
// and uim-xim (a server that answers every key before the client goes on).
// Every wait is for a state: the server's name owned on the X server, its
// window gone, the engine the daemon reports; never a fixed time. A test
// skips where the package is missing (ServersMissing says which).
#include "tests/platform/ui/window/x11_test_support.h"

#include <X11/Xatom.h>
#include <dirent.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace x11_test {

// The window that holds the server's name ("@server=NAME") on the display;
// 0 while no server of that name runs.
inline Window InputMethodServerWindow(Display* display, const std::string& name) {
    const Atom server = XInternAtom(display, ("@server=" + name).c_str(), False);
    return XGetSelectionOwner(display, server);
}

// Runs a program to its end; its first line of output, empty on failure.
inline std::string OutputOf(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    Child child(args, environment, 1);
    if (!child.Started()) return {};
    std::string line = child.WaitForLine("");
    return child.Wait() == 0 ? line : std::string();
}

// A server's window's going, as the X server tells: its DestroyNotify.
class ServerWindowWatch {
public:
    ServerWindowWatch(Display* display, Window window) : display_(display), window_(window) {
        XSelectInput(display_, window_, StructureNotifyMask);
        XSync(display_, False);
    }
    // Waits for the window's end; false at the deadline.
    bool AwaitGone() {
        return Eventually([&] {
            XSync(display_, False);
            XEvent event;
            while (XCheckTypedEvent(display_, DestroyNotify, &event))
                if (event.xdestroywindow.window == window_) return true;
            return false;
        });
    }

private:
    Display* display_;
    Window window_;
};

// ibus with its X front end on one display, in a D-Bus session of its own.
class IbusServer {
public:
    // The missing programs' names, empty when all are installed.
    static std::string Missing() {
        std::string missing;
        for (const char* program : {"dbus-daemon", "ibus-daemon", "ibus"})
            if (FindProgram(program).empty()) missing += std::string(missing.empty() ? "" : ", ") + program;
        if (access("/usr/libexec/ibus-x11", X_OK) != 0) missing += std::string(missing.empty() ? "" : ", ") + "ibus-x11";
        return missing;
    }

    // Settings of the daemon and its engines ("NAME=value"), given before
    // Start: a settings folder of the test's own, for one. The daemon then
    // runs its configuration service too, which some engines (Hangul) wait
    // for as they start.
    void Configure(std::vector<std::string> environment) { extra_ = std::move(environment); }

    // The program of ibus's own windows (the composition beside the caret,
    // the candidates), run by the daemon after ShowPanel.
    static constexpr const char* kPanel = "/usr/libexec/ibus-ui-gtk3";
    // Before Start: the daemon runs its panel, which draws the composition
    // of a context that does not draw it itself at the context's spot.
    void ShowPanel() { panel_ = true; }

    // Starts the session bus and the daemon with its X front end on the
    // display, and waits until the front end holds its name there.
    bool Start(const std::string& displayName, Display* display) {
        display_ = display;
        displayName_ = displayName;
        // Quiet, and without the accessibility bus a toolkit would start
        // through it: what the servers print is no part of the test's.
        bus_ = std::make_unique<Child>(
            std::vector<std::string>{"/bin/sh", "-c",
                                     "exec " + FindProgram("dbus-daemon") +
                                         " --session --nofork --nopidfile --print-address=1 2>/dev/null"},
            std::vector<std::string>{"NO_AT_BRIDGE=1"}, 1, true);
        if (!bus_->Started()) return false;
        address_ = bus_->WaitForLine("unix:");
        if (address_.empty()) return false;
        // No panel, no configuration, no emoji window: the X front end and
        // the engines alone. A python3 without its bindings on PATH would
        // end some engines silently: the system's own PATH.
        daemon_ = std::make_unique<Child>(
            std::vector<std::string>{"/bin/sh", "-c",
                                     "exec " + FindProgram("ibus-daemon") +
                                         " --xim" + std::string(extra_.empty() ? " --single" : "") +
                                         (panel_ ? std::string(" --panel=") + kPanel : std::string(" --panel=disable")) +
                                         " --emoji-extension=disable --replace 2>/dev/null"},
            Environment(), 1, true);
        return daemon_->Started() && AwaitServer() && (!panel_ || AwaitPanel());
    }

    // Waits until the panel holds its name on the daemon's own bus: the daemon
    // tells it of the contexts that gain the focus from then on.
    bool AwaitPanel() {
        return Eventually([&] {
            return OutputOf({"/bin/sh", "-c",
                             "dbus-send --address=\"$(ibus address)\" --print-reply --dest=org.freedesktop.DBus "
                             "/org/freedesktop/DBus "
                             "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.IBus.Panel 2>/dev/null | "
                             "grep -c 'boolean true'"},
                            Environment()) == "1";
        });
    }

    // Waits until the X front end holds its name on the display.
    bool AwaitServer() { return Eventually([&] { return InputMethodServerWindow(display_, "ibus") != 0; }); }

    // Chooses the engine all input contexts use, and waits until the daemon
    // says it is the one (a daemon still starting refuses it).
    bool UseEngine(const std::string& engine) {
        return Eventually([&] {
            OutputOf({FindProgram("ibus"), "engine", engine}, Environment());
            return OutputOf({FindProgram("ibus"), "engine"}, Environment()) == engine;
        });
    }

    // `ibus restart` as a person runs it after adding an engine: waits for
    // the X front end's window to go (the server leaves its clients) and
    // for the new one to hold the name.
    bool Restart() {
        const Window before = InputMethodServerWindow(display_, "ibus");
        if (before == 0) return false;
        ServerWindowWatch watch(display_, before);
        OutputOf({"/bin/sh", "-c", "exec " + FindProgram("ibus") + " restart 2>/dev/null >&2; echo $?"},
                 Environment());
        return watch.AwaitGone();
    }

    // SIGSTOP of the daemon: it stops answering its X front end, which
    // goes on taking the client's requests and then waits on it with the
    // client's keys in hand (SIGCONT: goes on).
    void HoldDaemon() { daemon_->Signal(SIGSTOP); }
    void ReleaseDaemon() { daemon_->Signal(SIGCONT); }

    // The environment of the daemon and of the `ibus` commands.
    std::vector<std::string> Environment() const {
        std::vector<std::string> environment = extra_;
        environment.insert(environment.end(), {"DISPLAY=" + displayName_, "DBUS_SESSION_BUS_ADDRESS=" + address_,
                                               "PATH=/usr/bin:/bin", "LANG=C.UTF-8", "NO_AT_BRIDGE=1", "GTK_A11Y=none"});
        return environment;
    }

private:
    Display* display_ = nullptr;
    std::string displayName_;
    std::string address_;
    std::vector<std::string> extra_;
    bool panel_ = false;
    // The daemon ends before its bus, each with every process it started
    // (the X front end, the panel, the engines; what the bus started for
    // its clients): each leads a process group of its own.
    std::unique_ptr<Child> bus_;
    std::unique_ptr<Child> daemon_;
};

// uim's X server: it answers every key before the client goes on, so a
// stopped one holds the client's key.
class UimServer {
public:
    // The user's locale uim-xim answers in: a C locale's client is refused.
    static constexpr const char* kLocale = "en_US.UTF-8";

    static std::string Missing() {
        if (FindProgram("uim-xim").empty()) return "uim-xim";
        if (OutputOf({"/bin/sh", "-c", "locale -a | grep -qix 'en_US.utf-\\?8' && echo yes"}, {}) != "yes")
            return "the en_US.UTF-8 locale";
        return {};
    }

    // Starts uim-xim on the display and waits until it holds its name; what
    // it says on its error output is kept for Said(). A server that ends as it starts (seen under load: its connection
    // broke at once) is started again, four times at most.
    bool Start(const std::string& displayName, Display* display) {
        said_ = ::testing::TempDir() + "uim_xim_" + std::to_string(getpid()) + ".txt";
        for (int attempt = 0; attempt < 5; ++attempt) {
            server_ = std::make_unique<Child>(
                std::vector<std::string>{"/bin/sh", "-c", "exec " + FindProgram("uim-xim") + " 2>'" + said_ + "'"},
                std::vector<std::string>{"DISPLAY=" + displayName, std::string("LANG=") + kLocale, "LC_ALL=",
                                         "XMODIFIERS=@im=uim"},
                1);
            if (!server_->Started()) return false;
            bool up = false;
            Eventually([&] { return (up = InputMethodServerWindow(display, "uim") != 0) || !server_->Running(); });
            if (up) return true;
        }
        return false;
    }

    // What the server said on its error output.
    std::string Said() const {
        std::ifstream file(said_);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // SIGSTOP: the server stops answering (SIGCONT: goes on).
    void Stop() { server_->Signal(SIGSTOP); }
    void Resume() { server_->Signal(SIGCONT); }

    ~UimServer() {
        Resume();
        server_.reset();
        if (!said_.empty()) unlink(said_.c_str());
    }

private:
    std::string said_;
    std::unique_ptr<Child> server_;
};

}  // namespace x11_test
