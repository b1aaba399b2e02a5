// What the ThreadSanitizer build leaves out of libX11's mutex reports
// (cmake/tsan_default_options.cpp): the second unlock of a broken
// connection's lock, met in the Xlib calls the X code makes, and nothing
// else. Each case runs in a child on an X server of its own, the
// connection's end taken as the X presenter takes it (both handlers return).
// Skips without ThreadSanitizer or Xvfb.
#include "tests/platform/ui/window/x11_test_support.h"
// After Xlib.h: the display's own lock, for the misuse below.
#include <X11/Xlibint.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <gmock/gmock.h>

#include <csignal>
#include <cstdlib>

#include "tests/fakes/thread_sanitizer.h"

namespace {

using namespace x11_test;

constexpr char kBroke[] = "the connection broke";

int BrokenConnectionReturns(Display*) { return 0; }
void LostConnectionReturns(Display*, void*) {
    const std::string line = std::string(kBroke) + "\n";
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, line.data(), line.size());
}

// The server goes for good, and the connection does not know it yet.
void ServerGoes(XServer& server) {
    server.process->Signal(SIGTERM);
    server.process->Wait();
}

struct LockReportCase {
    const char* name;
    void (*provoke)(XServer&, Display*);
    bool breaks;    // the connection's end is met
    bool reported;  // ThreadSanitizer reports the unlock
};

const LockReportCase kLockReportCases[] = {
    {"a break met reading events (XPending)",
     [](XServer& server, Display* display) {
         ServerGoes(server);
         XPending(display);
     },
     true, false},
    {"a break met waiting for a reply (XGetInputFocus)",
     [](XServer& server, Display* display) {
         ServerGoes(server);
         Window focus = 0;
         int revert = 0;
         XGetInputFocus(display, &focus, &revert);
     },
     true, false},
    {"a break met writing (XFlush)",
     [](XServer& server, Display* display) {
         ServerGoes(server);
         XNoOp(display);
         XFlush(display);
     },
     true, false},
    // The keyboard's map, read again as a change comes (the keys' names,
    // the map a key is read under, Xlib's own copy).
    {"a break met reading the keyboard's map (XkbGetMap)",
     [](XServer& server, Display* display) {
         ServerGoes(server);
         XkbDescPtr map = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
         if (map != nullptr) XkbFreeKeyboard(map, 0, True);
     },
     true, false},
    {"a break met reading the keys' names (XkbGetNames)",
     [](XServer& server, Display* display) {
         XkbDescPtr map = XkbGetMap(display, 0, XkbUseCoreKbd);
         ServerGoes(server);
         if (map != nullptr) {
             XkbGetNames(display, XkbKeyNamesMask, map);
             XkbFreeKeyboard(map, 0, True);
         }
     },
     true, false},
    {"a break met as Xlib refreshes its map (XRefreshKeyboardMapping)",
     [](XServer& server, Display* display) {
         XKeysymToKeycode(display, XK_space);  // Xlib's own copy read
         ServerGoes(server);
         XMappingEvent change{};
         change.type = MappingNotify;
         change.display = display;
         change.request = MappingKeyboard;
         change.first_keycode = 8;
         change.count = 1;
         XRefreshKeyboardMapping(&change);
     },
     true, false},
    // The same unlock of libX11's, in a call the X code does not make: the
    // suppression names no more than the X code's calls.
    {"a break met in a call the X code does not make (XGetGeometry)",
     [](XServer& server, Display* display) {
         ServerGoes(server);
         Window root = 0;
         int x = 0;
         int y = 0;
         unsigned width = 0;
         unsigned height = 0;
         unsigned border = 0;
         unsigned depth = 0;
         XGetGeometry(display, DefaultRootWindow(display), &root, &x, &y, &width, &height, &border, &depth);
     },
     true, true},
    {"this tree's code unlocking the display's lock it does not hold",
     [](XServer&, Display* display) { UnlockDisplay(display); }, false, true},
};

TEST(X11LockReportsDeathTest, OnlyABrokenConnectionsSecondUnlockInTheXCodesCallsIsLeftOut) {
    if (!fakes::kThreadSanitizer) GTEST_SKIP() << "needs a ThreadSanitizer build (make test-tsan)";
    const std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const LockReportCase& row : kLockReportCases) {
        SCOPED_TRACE(row.name);
        const ::testing::Matcher<const std::string&> report =
            ::testing::HasSubstr("ThreadSanitizer: unlock of an unlocked mutex");
        const ::testing::Matcher<const std::string&> broke = ::testing::HasSubstr(kBroke);
        EXPECT_EXIT(
            {
                XInitThreads();
                std::signal(SIGPIPE, SIG_IGN);  // a write to the gone server fails, as the presenter's do
                XServer server = StartXServer(xvfb, "320x240x24");
                Display* display = server.name.empty() ? nullptr : XOpenDisplay(server.name.c_str());
                if (display == nullptr) std::_Exit(2);
                XSetIOErrorHandler(&BrokenConnectionReturns);
                XSetIOErrorExitHandler(display, &LostConnectionReturns, nullptr);
                row.provoke(server, display);
                server.process.reset();  // a server left running would hold the child's output open
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0),
            ::testing::AllOf(row.breaks ? broke : ::testing::Not(broke),
                             row.reported ? report : ::testing::Not(report)));
    }
}

}  // namespace
