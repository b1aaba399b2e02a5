// The demo under a virtual X server: a click sent to its real X window
// reaches its window procedure, and the X screen shows its picture. Skips
// when Xvfb is not installed. Real time: every wait polls up to a deadline.
#include "tests/platform/ui/window/x11_desktop_stand_ins.h"
#include "tests/platform/ui/window/x11_test_support.h"

#include <X11/keysym.h>

#include <cstdio>

namespace {

using namespace x11_test;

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

    const XServer server = StartXServer(xvfb, "800x600x24");
    ASSERT_FALSE(server.name.empty()) << "Xvfb gave no display";
    const std::string& name = server.name;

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

// The stand-in window manager the desktop rows run under iconifies a
// window at its request, alone (a window transient for it stays, as under
// the managers that leave transients to their clients), and a map request
// restores it; it grants a client's raise; it records what each window
// carried when it asked to be mapped.
TEST(StandInWindowManagerTest, IconifiesAWindowAloneAtItsRequestAndRestoresItAtAMapRequest) {
    const std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
    const XServer server = StartXServer(xvfb, "800x600x24");
    ASSERT_FALSE(server.name.empty()) << "Xvfb gave no display";
    StandInWindowManager manager(server.name);
    ASSERT_TRUE(manager.Ready());
    Display* display = XOpenDisplay(server.name.c_str());
    ASSERT_NE(display, nullptr);
    const Window root = DefaultRootWindow(display);
    const Window owner = XCreateSimpleWindow(display, root, 10, 10, 200, 150, 0, 0, 0);
    const Window dialog = XCreateSimpleWindow(display, root, 60, 40, 100, 80, 0, 0, 0);
    XSetTransientForHint(display, dialog, owner);
    XMapWindow(display, owner);
    XMapWindow(display, dialog);
    ASSERT_TRUE(Eventually([&] { return StateOf(display, owner).viewable && StateOf(display, dialog).viewable; }));
    const std::vector<MapRecord> asked = manager.MapRequests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].transientFor, 0u);
    EXPECT_EQ(asked[1].transientFor, owner);

    XIconifyWindow(display, owner, DefaultScreen(display));
    EXPECT_TRUE(Eventually([&] { return !StateOf(display, owner).viewable && WmStateOf(display, owner) == IconicState; }));
    EXPECT_TRUE(StateOf(display, dialog).viewable) << "the transient went with its owner";

    XMapWindow(display, owner);
    EXPECT_TRUE(Eventually([&] { return StateOf(display, owner).viewable && WmStateOf(display, owner) == NormalState; }));
    const XWindowState back = StateOf(display, owner);
    EXPECT_EQ(back.x, 10);
    EXPECT_EQ(back.y, 10);

    // A client's raise is granted: its frame goes to the top of the stack.
    const auto frameOnTop = [&](Window client) {
        Window parent = 0, top = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(display, client, &top, &parent, &children, &count);
        if (children != nullptr) XFree(children);
        XQueryTree(display, root, &top, &top, &children, &count);
        const bool onTop = count > 0 && children[count - 1] == parent;
        if (children != nullptr) XFree(children);
        return onTop;
    };
    XRaiseWindow(display, dialog);
    EXPECT_TRUE(Eventually([&] { return frameOnTop(dialog); }));
    XRaiseWindow(display, owner);
    EXPECT_TRUE(Eventually([&] { return frameOnTop(owner); }));
    XCloseDisplay(display);
}

}  // namespace
