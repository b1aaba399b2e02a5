#pragma once
// The machine's X presenter in the test's own process, on a virtual X
// server of the test's own, with the test's connection to that server for
// the X test extension. Include the machine's headers before this one:
// Xlib's macros (Status, None) would trip them.
#include "platform/kernel/clock.h"
#include "platform/ui/presenter.h"
#include "tests/platform/ui/window/window_test_support.h"
#include "tests/platform/ui/window/x11_pointer.h"

#include <stdlib.h>

#include <memory>
#include <string>

namespace x11_test {

class X11MachineTest : public ui::testing::WindowTest {
public:
    Display* display() const { return connection_.get(); }

protected:
    // Starts the server and the presenter on it; skips the test where Xvfb
    // or the X test extension is missing (the caller looks at IsSkipped).
    void StartScreen() {
        StartServer();
        if (!ScreenStarted()) return;
        StartPresenterOn(serverName_);
    }
    // The two halves, for a test that puts something between them (a
    // window manager): the server with the test's connection, then the
    // machine's presenter on it.
    void StartServer() {
        const std::string xvfb = FindProgram("Xvfb");
        if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
        XServer server = StartXServer(xvfb, "800x600x24");
        ASSERT_FALSE(server.name.empty()) << "Xvfb gave no display";
        server_ = std::move(server.process);
        serverName_ = server.name;
        connection_.reset(XOpenDisplay(server.name.c_str()));
        ASSERT_NE(connection_, nullptr);
        if (!HasXTest(display())) GTEST_SKIP() << "the X server has no XTEST extension";
        XSetErrorHandler(&IgnoreXErrors);
    }
    void StartPresenterOn(const std::string& name) {
        setenv("DISPLAY", name.c_str(), 1);
        machine_.Get<kernel::Clock>().UseRealTime();
        // The server ends before the machine does: the presenter only notes it.
        ASSERT_EQ(ui::StartPresenter(machine_, ui::PresenterKind::X11, [] {}), ui::PresenterKind::X11);
    }
    bool ScreenStarted() const { return !IsSkipped() && !HasFatalFailure(); }

    std::unique_ptr<x11_test::Child> server_;  // not the fixture's child windows
    std::string serverName_;
    std::unique_ptr<Display, int (*)(Display*)> connection_{nullptr, &XCloseDisplay};
};

}  // namespace x11_test
