#pragma once
// A real input-method server on a test's virtual X server: ibus with its X
// front end, in a session bus of its own, with one of its engines chosen
// as a person chooses it. A program started after Start meets it through
// XMODIFIERS ("@im=ibus"), as the user's session gives it. Skips (the
// caller looks at Skipped) only where ibus or the engine is not installed.
// Every wait polls the state it needs up to a deadline.
#include "tests/platform/ui/window/x11_test_support.h"

#include <X11/Xatom.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace x11_test {

class IbusServer {
public:
    // Where Start found nothing to run, why; empty when it runs.
    const std::string& Skipped() const { return skipped_; }

    // The bus, then the daemon with its X front end on the display; true
    // once the server is listed on the display and owns its name there.
    bool Start(Display* display, const std::string& displayName, const std::string& engine) {
        const std::string dbus = FindProgram("dbus-daemon");
        daemon_ = FindProgram("ibus-daemon");
        ibus_ = FindProgram("ibus");
        if (dbus.empty() || daemon_.empty() || ibus_.empty() || access("/usr/libexec/ibus-x11", X_OK) != 0) {
            skipped_ = "ibus is not installed";
            return false;
        }
        if (!EngineInstalled(engine)) {
            skipped_ = "the ibus engine " + engine + " is not installed";
            return false;
        }
        // Settings, the daemon's address and caches in a folder of the
        // test's own, never the user's: Hangul starts in its Hangul mode.
        char folder[] = "/tmp/ibus_server_XXXXXX";
        if (mkdtemp(folder) == nullptr) return false;
        folder_ = folder;
        std::filesystem::create_directories(folder_ / "glib-2.0" / "settings");
        std::ofstream(folder_ / "glib-2.0" / "settings" / "keyfile")
            << "[org/freedesktop/ibus/engine/hangul]\ninitial-input-mode='hangul'\n";
        const std::vector<std::string> home{"XDG_CONFIG_HOME=" + folder_.string(), "XDG_CACHE_HOME=" + folder_.string(),
                                            "XDG_RUNTIME_DIR=" + folder_.string(), "GSETTINGS_BACKEND=keyfile"};
        bus_ = std::make_unique<Child>(std::vector<std::string>{dbus, "--session", "--nofork", "--print-address=1"},
                                       home, 1);
        address_ = bus_->Started() ? bus_->WaitForLine("") : std::string();
        if (address_.empty()) return false;
        environment_ = home;
        environment_.insert(environment_.end(), {"DBUS_SESSION_BUS_ADDRESS=" + address_, "DISPLAY=" + displayName,
                                                 // A python without the bindings some engines need stops them quietly.
                                                 "PATH=/usr/bin:/bin", "LANG=C.UTF-8", "XMODIFIERS=@im=ibus"});
        server_ = std::make_unique<Child>(std::vector<std::string>{daemon_, "--xim", "--replace", "--panel=disable"}, environment_, 2);
        if (!server_->Started()) return false;
        // Its panel, where installed, chooses the first engine of the user's
        // list as it comes up: an engine is chosen after that only.
        const bool panel = false;
        return Eventually([&] { return Listed(display) && (!panel || PanelShows(display)); });
    }

    // Chooses the engine for the context with the keyboard (the global
    // engine); true once ibus says it is the one. Hangul starts in its
    // Hangul mode.
    bool UseEngine(const std::string& engine) {
        return Eventually([&] {
            Run({ibus_, "engine", engine});
            return Output({ibus_, "engine"}) == engine;
        });
    }

    // What a command of the session prints, its last line break dropped.
    std::string Output(const std::vector<std::string>& args) {
        Child child(args, environment_, 1);
        std::string all, line;
        while (!(line = child.WaitForLine("")).empty()) all += line + "\n";
        child.Wait();
        if (!all.empty()) all.pop_back();
        return all;
    }
    int Run(const std::vector<std::string>& args) {
        Child child(args, environment_, 1);
        return child.Wait();
    }

private:
    static bool EngineInstalled(const std::string& engine) {
        const std::string file = "/usr/share/ibus/component/" + engine + ".xml";
        return access(file.c_str(), R_OK) == 0;
    }

    // As Xlib asks before it speaks to a server: its name in the root
    // window's XIM_SERVERS, and an owner of that name.
    static bool Listed(Display* display) {
        const Atom server = XInternAtom(display, "@server=ibus", True);
        const Atom servers = XInternAtom(display, "XIM_SERVERS", True);
        if (server == 0 || servers == 0) return false;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;
        bool listed = false;
        if (XGetWindowProperty(display, DefaultRootWindow(display), servers, 0, 64, False, XA_ATOM, &type, &format,
                               &count, &left, &data) == Success &&
            data != nullptr && format == 32) {
            const Atom* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long at = 0; at < count; ++at) listed = listed || atoms[at] == server;
        }
        if (data != nullptr) XFree(data);
        return listed && XGetSelectionOwner(display, server) != 0;
    }

    static bool PanelShows(Display* display) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return false;
        bool shows = false;
        for (unsigned at = 0; at < count && !shows; ++at) {
            XClassHint hint{};
            if (!XGetClassHint(display, children[at], &hint)) continue;
            shows = hint.res_name != nullptr && std::string(hint.res_name) == "ibus-ui-gtk3";
            if (hint.res_name != nullptr) XFree(hint.res_name);
            if (hint.res_class != nullptr) XFree(hint.res_class);
        }
        if (children != nullptr) XFree(children);
        return shows;
    }

    std::string skipped_;
    std::string daemon_, ibus_;
    std::string address_;
    std::vector<std::string> environment_;
    std::unique_ptr<Child> bus_;
    std::unique_ptr<Child> server_;  // ended before its bus

public:
    ~IbusServer() {
        server_.reset();
        bus_.reset();
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

private:
    std::filesystem::path folder_;
};

}  // namespace x11_test
