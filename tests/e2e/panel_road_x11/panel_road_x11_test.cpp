// The panel as a person sees it: the host runs it on a virtual X server,
// where the X presenter shows its main window, and the X screen shows the
// headless road's pictures (its goldens) at the road's points: the start
// page and the gain-control page.
#include "tests/platform/ui/window/x11_test_support.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "tests/fakes/golden_image.h"

namespace {

using namespace x11_test;

const std::filesystem::path kGoldens = ORV_PANEL_ROAD_GOLDENS;
// Every so many pixels across and down the window is compared.
constexpr int kPointStep = 7;

// The mapped top-level window of that size: the presenter's picture of the
// main window (no window manager moves it).
std::optional<std::pair<int, int>> FindWindowOfSize(Display* display, int width, int height) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return std::nullopt;
    std::optional<std::pair<int, int>> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            attributes.width == width && attributes.height == height)
            found = std::pair{attributes.x, attributes.y};
    }
    if (children != nullptr) XFree(children);
    return found;
}

// The first point, in window coordinates, where the screen differs from
// the picture's opaque pixels; empty when they all agree. `compared`
// counts the points looked at.
std::string FirstDifference(Display* display, int left, int top, const ui::Snapshot& picture, int& compared) {
    compared = 0;
    XImage* image = XGetImage(display, DefaultRootWindow(display), left, top, static_cast<unsigned>(picture.width),
                              static_cast<unsigned>(picture.height), AllPlanes, ZPixmap);
    if (image == nullptr) return "the screen cannot be read";
    std::string difference;
    for (int y = 0; y < picture.height && difference.empty(); y += kPointStep)
        for (int x = 0; x < picture.width && difference.empty(); x += kPointStep) {
            const std::uint32_t wanted = picture.At(x, y);
            if ((wanted >> 24) != 0xFF) continue;  // what shows through depends on the screen behind
            ++compared;
            const unsigned long seen = XGetPixel(image, x, y) & 0xFFFFFF;
            if (seen != (wanted & 0xFFFFFF)) {
                std::ostringstream text;
                text << "(" << x << "," << y << ") shows " << std::hex << seen << ", the golden " << (wanted & 0xFFFFFF);
                difference = text.str();
            }
        }
    XDestroyImage(image);
    return difference;
}

TEST(PanelRoadX11, TheXScreenShowsTheHeadlessPicturesAtTheRoadsPoints) {
    const std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
    const std::optional<ui::Snapshot> start = golden::LoadPng((kGoldens / "start.png").string());
    const std::optional<ui::Snapshot> agc = golden::LoadPng((kGoldens / "agc.png").string());
    ASSERT_TRUE(start.has_value() && agc.has_value()) << "the panel road's goldens are missing";

    Child server({xvfb, "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {}, 3);
    ASSERT_TRUE(server.Started());
    const std::string number = server.WaitForLine("");
    ASSERT_FALSE(number.empty()) << "Xvfb gave no display";
    const std::string name = ":" + number;
    // Closed however the test ends.
    const std::unique_ptr<Display, int (*)(Display*)> connection(XOpenDisplay(name.c_str()), &XCloseDisplay);
    Display* display = connection.get();
    ASSERT_NE(display, nullptr);

    // Each page stays long enough for the screen to be compared.
    const std::filesystem::path folder = ::testing::TempDir();
    const std::filesystem::path script = folder / "panel_road_x11.script";
    {
        std::ofstream file(script);
        file << "wait 600\nsnapshot " << (folder / "panel_road_x11_start.png").string() << "\nwait 8000\n"
             << "page MicInAGC\nwait 600\nsnapshot " << (folder / "panel_road_x11_agc.png").string()
             << "\nwait 8000\nexit\n";
    }
    Child panel({ORVHOST_PROGRAM, "panel", "--script", script.string()}, {"DISPLAY=" + name}, 1);
    ASSERT_TRUE(panel.Started());
    ASSERT_EQ(panel.WaitForLine("panel: started"), "panel: started on the X screen (close its window to end)");

    const struct {
        const char* page;
        const ui::Snapshot& golden;
    } pages[] = {{"start", *start}, {"agc", *agc}};
    for (const auto& each : pages) {
        SCOPED_TRACE(each.page);
        ASSERT_NE(panel.WaitForLine("panel: snapshot"), "") << "the panel never reached the page";
        std::optional<std::pair<int, int>> place;
        ASSERT_TRUE(Eventually([&] { return (place = FindWindowOfSize(display, each.golden.width, each.golden.height)).has_value(); }))
            << "the main window never showed on the X screen";
        std::string difference;
        int compared = 0;
        EXPECT_TRUE(Eventually([&] {
            difference = FirstDifference(display, place->first, place->second, each.golden, compared);
            return difference.empty();
        })) << difference;
        // Most of the window is opaque: the comparison covers it.
        const int points = ((each.golden.width + kPointStep - 1) / kPointStep) *
                           ((each.golden.height + kPointStep - 1) / kPointStep);
        EXPECT_GT(compared, points / 2) << "of " << points;
    }
    EXPECT_NE(panel.WaitForLine("panel: ended"), "");
    EXPECT_EQ(panel.Wait(), 0);
}

}  // namespace
