// The skin demo as a person sees it: a real window on a virtual X server,
// its slider's thumb dragged with the X test extension. The drag gives the
// same reports as the headless road, and the X screen shows the same pixels.
// Each step waits for the report it makes, never for a fixed time.
#include "tests/platform/ui/window/x11_pointer.h"

#include "tools/skin_images/demo_skin.h"
#include "tools/skindemo/demo_layout.h"

namespace {

using namespace x11_test;

constexpr int kSliderRow = (skindemo::kVolumeRect.top + skindemo::kVolumeRect.bottom) / 2;

TEST(SkinRoadX11, AnXTestDragGivesTheHeadlessReportsAndPixels) {
    const std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
    const XServer server = StartXServer(xvfb, "1024x768x24");
    ASSERT_FALSE(server.name.empty()) << "Xvfb gave no display";
    const std::string& name = server.name;
    Display* display = XOpenDisplay(name.c_str());
    ASSERT_NE(display, nullptr);
    if (!HasXTest(display)) {
        XCloseDisplay(display);
        GTEST_SKIP() << "the X server has no XTEST extension";
    }

    Child demo({ORV_SKINDEMO, "--x11"}, {"DISPLAY=" + name}, 1);
    ASSERT_TRUE(demo.Started());
    std::istringstream ready(demo.WaitForLine("ready"));
    std::string word;
    int left = 0, top = 0, width = 0, height = 0;
    ready >> word >> left >> top >> width >> height;
    ASSERT_EQ(word, "ready");
    std::istringstream thumbLine(demo.WaitForLine("thumb"));
    int thumbX = 0, thumbY = 0;
    thumbLine >> word >> thumbX >> thumbY;
    ASSERT_EQ(word, "thumb");
    const auto onScreen = [&](int x, int y) { return std::pair{left + x, top + y}; };
    const auto pixelAt = [&](int x, int y) { return ScreenPixel(display, left + x, top + y); };
    const auto rgb = [](std::uint32_t argb) { return static_cast<unsigned long>(argb & 0xFFFFFF); };
    ASSERT_TRUE(Eventually([&] { return pixelAt(24, 72) == rgb(demo_skin::kButtonNormal); }))
        << "the window never showed";

    MovePointer(display, thumbX, thumbY);
    PressButton(display, Button1, true);
    // Each move waits for its report before the next; a move past the end
    // reports nothing new.
    const struct {
        int x;
        const char* report;
    } moves[] = {{72, "ValueChanged volume 35 0"},
                 {100, "ValueChanged volume 50 0"},
                 {150, "ValueChanged volume 76 0"},
                 {194, "ValueChanged volume 100 0"},
                 {244, nullptr}};
    for (const auto& move : moves) {
        const auto [screenX, screenY] = onScreen(skindemo::kVolumeRect.left + move.x, kSliderRow);
        MovePointer(display, screenX, screenY);
        if (move.report != nullptr) {
            EXPECT_EQ(demo.WaitForLine("ValueChanged"), move.report);
        }
    }
    PressButton(display, Button1, false);
    EXPECT_EQ(demo.WaitForLine("ValueChanged"), "ValueChanged volume 100 1");

    const int bar = skindemo::kVolumeRect.left;
    EXPECT_TRUE(Eventually([&] { return pixelAt(bar + 180, kSliderRow) == rgb(demo_skin::kSliderFill); }));
    EXPECT_TRUE(Eventually([&] { return pixelAt(bar + 194, kSliderRow) == rgb(demo_skin::kThumbNormal); }));
    EXPECT_EQ(pixelAt(136, 72), rgb(demo_skin::kButtonDisabled));
    EXPECT_EQ(pixelAt(26, 114), rgb(demo_skin::kCheckMark));
    EXPECT_EQ(pixelAt(450, 200), rgb(demo_skin::kPanelBackground));
    XCloseDisplay(display);
}

}  // namespace
