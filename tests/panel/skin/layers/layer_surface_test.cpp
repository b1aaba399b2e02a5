/*
 * Checks the picture that a root layer publishes to its host window: size, place, transparency,
 * outline and redraws. The tests without MakeRoot go through the order by hand: create the host,
 * attach it to the root, set a background if there is one, build the surface, give the root its
 * rectangle, then invalidate. Pixels are read back from the window, so they show what was really
 * published.
 */
#include <memory>

#include "platform/ui/gdi_objects.h"
#include "platform/ui/window_system.h"
#include "tests/panel/skin/layers/probe_layer.h"
#include "tests/panel/skin/support/skin_test_support.h"
#include "tests/panel/skin/support/test_controls.h"

namespace skin_test {
namespace {

class LayerSurfaceTest : public RootTest {
protected:
    // Gives -1 when the window has no published image, a value no alpha can have, so that case
    // fails the comparison with the expected alpha.
    int ConstantAlpha() {
        return ui::ReadWindow<int>(host_.m_hWnd, -1, [](ui::WindowSystem&, ui::Window& window) {
            return window.image.published ? static_cast<int>(window.image.constantAlpha) : -1;
        });
    }
};

TEST_F(LayerSurfaceTest, TransparencyBecomesTheWindowsConstantAlpha) {
    MakeRoot(200, 100);
    const struct {
        int percent;
        int alpha;
    } rows[] = {{0, 255}, {50, 127}, {100, 0}, {-20, 255}, {140, 0}};
    // Alpha is 255 * (100 - percent) / 100 cut to an integer, so 50 gives 127; percentages outside
    // 0 to 100 act as the nearer end.
    for (const auto& row : rows) {
        root_.SetTransparency(row.percent);
        root_.Invalidate(FALSE);
        EXPECT_EQ(ConstantAlpha(), row.alpha) << row.percent;
    }
    EXPECT_EQ(PixelAt(10, 10), 0xFF808080u);  // the picture itself stays opaque grey
}

TEST_F(LayerSurfaceTest, BuildSurfaceTakesTheBackgroundsSizeAndCentresTheWindow) {
    ASSERT_TRUE(host_.CreateHost({0, 0, 10, 10}));
    root_.AttachWindow(&host_);
    root_.SetBackgroundImage(SolidPng("bg.png", 300, 200, 0xFF336699).c_str());
    root_.SetBackgroundImage(u"");  // an empty path changes nothing
    ASSERT_NE(root_.GetBackgroundImage(), nullptr);
    // Width and height 0 stand for the image's 300 x 200. Centred, that is (1920 - 300) / 2 = 810
    // and (1080 - 200) / 2 = 440.
    root_.BuildSurface(0, 0, nullptr, 2, 0xFFFFFFFF);
    CRect window;
    host_.GetWindowRect(&window);
    EXPECT_EQ(window, CRect(810, 440, 1110, 640));  // on a 1920 x 1080 screen
    EXPECT_EQ(root_.GetSurfaceSize(), CSize(300, 200));
    root_.SetRect(CRect(0, 0, 300, 200), FALSE);
    root_.Invalidate(TRUE);
    EXPECT_EQ(PixelAt(150, 100), 0xFF336699u);
}

// The markup builds a dialog's controls before the dialog has its size, and
// a control may redraw itself then: the redraw's clip must not outlive it,
// or every later full redraw would draw nothing.
TEST_F(LayerSurfaceTest, ARedrawBeforeTheRootHasItsSizeLeavesNoClipBehind) {
    ASSERT_TRUE(host_.CreateHost({0, 0, 10, 10}));
    root_.AttachWindow(&host_);
    root_.BuildSurface(120, 80, nullptr, 0, 0);
    root_.SetRect(CRect(0, 0, 10, 10), FALSE);  // the dialog template's size
    auto* early = new SolidCtrl(0xFF00FF00);
    early->Create(CRect(10, 10, 30, 30), &root_, 1);
    // The layer starts at (10, 10), just outside the 10 x 10 root, so this redraw has an empty
    // area to clip to.
    early->Invalidate(FALSE);
    auto* late = new SolidCtrl(0xFF0000FF);
    late->Create(CRect(60, 10, 80, 30), &root_, 2);
    root_.SetRect(CRect(0, 0, 120, 80), FALSE);
    root_.Invalidate(TRUE);
    const ui::Snapshot picture = Snapshot();
    EXPECT_EQ(picture.At(20, 20), 0xFF00FF00u);
    EXPECT_EQ(picture.At(70, 20), 0xFF0000FFu);
    // One draw, from the full redraw: neither Create nor SetRect above drew it.
    EXPECT_EQ(late->draws, 1);
}

TEST_F(LayerSurfaceTest, WithoutABackgroundTheSurfaceIsGreyAndAFailedLoadLeavesNone) {
    ASSERT_TRUE(host_.CreateHost({0, 0, 10, 10}));
    root_.AttachWindow(&host_);
    root_.SetBackgroundImage(PathOf("missing.png").c_str());
    EXPECT_EQ(root_.GetBackgroundImage(), nullptr);
    root_.BuildSurface(120, 80, nullptr, 0, 0);
    root_.SetRect(CRect(0, 0, 120, 80), FALSE);
    root_.Invalidate(TRUE);
    const ui::Snapshot picture = Snapshot();
    EXPECT_EQ(picture.width, 120);
    EXPECT_EQ(picture.height, 80);
    EXPECT_EQ(picture.At(0, 0), 0xFF808080u);
    EXPECT_EQ(picture.At(119, 79), 0xFF808080u);
}

TEST_F(LayerSurfaceTest, AnOutlineLeavesTheCornersTransparentAndIsStroked) {
    ASSERT_TRUE(host_.CreateHost({0, 0, 10, 10}));
    root_.AttachWindow(&host_);
    root_.SetBackgroundImage(SolidPng("bg.png", 100, 100, 0xFF0000FF).c_str());
    Gdiplus::GraphicsPath outline;
    outline.AddEllipse(0, 0, 99, 99);
    root_.BuildSurface(100, 100, &outline, 2, 0xFFFF0000);
    root_.SetRect(CRect(0, 0, 100, 100), FALSE);
    root_.Invalidate(TRUE);
    EXPECT_EQ(PixelAt(1, 1), 0x00000000u);      // corner: outside the outline
    EXPECT_EQ(PixelAt(50, 50), 0xFF0000FFu);    // inside: the background
    EXPECT_EQ(PixelAt(50, 0) >> 24, 0xFFu);     // on the outline: the border
    EXPECT_EQ((PixelAt(50, 0) >> 16) & 0xFF, 0xFFu);
}

TEST_F(LayerSurfaceTest, RebuildingTheSurfaceAndDestroyingTheRootLeakNoGdiObject) {
    const size_t before = ui::Gdi().Count();
    {
        HostWnd host;
        ASSERT_TRUE(host.CreateHost({0, 0, 10, 10}));
        auto root = std::make_unique<CLayerDialog>();
        root->AttachWindow(&host);
        root->SetBackgroundImage(SolidPng("bg.png", 40, 30, 0xFF00FF00).c_str());
        // Each build replaces the surface before it, and PrepareSurface comes in between, so a GDI
        // object kept from one of them would raise the count below.
        root->BuildSurface(0, 0, nullptr, 0, 0);
        root->BuildSurface(50, 50, nullptr, 0, 0);
        root->PrepareSurface(50, 50);
        root->BuildSurface(60, 60, nullptr, 0, 0);
        root->Invalidate(TRUE);
        // The root goes while its host window still exists.
        root.reset();
        host.DestroyWindow();
    }
    EXPECT_EQ(ui::Gdi().Count(), before);
}

TEST_F(LayerSurfaceTest, RequestRedrawDrawsOneLayerWithoutItsBackground) {
    MakeRoot(100, 100);
    EventLog log;
    auto* layer = new ProbeLayer("L", 0xFF00FF00, &log);
    layer->Create(CRect(10, 10, 30, 30), &root_, 0);
    root_.Invalidate(TRUE);
    // Changes the colour without drawing, so the red pixel below comes from RequestRedraw.
    layer->SetColor(0xFFFF0000);
    layer->RequestRedraw(layer);
    EXPECT_EQ(PixelAt(20, 20), 0xFFFF0000u);
    root_.RequestRedraw(nullptr);  // nothing
}

}  // namespace
}  // namespace skin_test
