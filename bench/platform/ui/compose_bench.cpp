// The panel's typical redraw: the composed background copied into the
// 800 x 600 layered surface, then 50 alpha-blended skin images drawn over it
// through GDI+ with the toolkit's quality settings; some at reduced opacity
// through a colour matrix, as transparent or disabled controls are.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/kernel/machine.h"
#include "platform/ui/gdiplus.h"
#include "platform/ui/wingdi.h"

namespace {

using namespace Gdiplus;

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kImages = 50;

// A control face: a soft-edged rounded shape with a vertical shade.
std::unique_ptr<Bitmap> MakeSkinImage(int w, int h, int seed) {
    // The shape is a rectangle inset by 10 pixels and grown by a radius of 10, so alpha falls from
    // 230 to 0 across the last pixel of that radius. For w = 96 on the middle row, x = 0 gives dx
    // = 48 - 38 = 10 and edge 0, while x = 1 gives dx = 9 and edge 1.
    auto image = std::make_unique<Bitmap>(w, h, PixelFormat32bppARGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = std::max(0.0, std::abs(x - w / 2.0) - (w / 2.0 - 10));
            const double dy = std::max(0.0, std::abs(y - h / 2.0) - (h / 2.0 - 10));
            const double edge = std::clamp(10.0 - std::hypot(dx, dy), 0.0, 1.0);
            const auto alpha = static_cast<BYTE>(edge * 230);
            // Both computed channels stay inside a byte for this scene: seed 49 gives 40 + 147 =
            // 187, and the tallest image, 80 rows, ends at 80 + 79 = 159.
            image->SetPixel(x, y, Color(alpha, static_cast<BYTE>(40 + seed * 3), static_cast<BYTE>(80 + y), 200));
        }
    return image;
}

struct Scene {
    Scene() : scope(machine) {
        GdiplusStartupInput input;
        GdiplusStartup(&token, &input, nullptr);
        surfaceDc = CreateCompatibleDC(nullptr);
        BITMAPINFO info{};
        info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), kWidth, kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        surface = CreateDIBSection(surfaceDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        previousSurface = SelectObject(surfaceDc, surface);
        backgroundDc = CreateCompatibleDC(surfaceDc);
        // The bitmap is made from surfaceDc only after the 32-bit section is selected there; a
        // fresh memory DC holds a monochrome bitmap, and the background would take that format.
        background = CreateCompatibleBitmap(surfaceDc, kWidth, kHeight);
        previousBackground = SelectObject(backgroundDc, background);
        {
            Graphics graphics(backgroundDc);
            LinearGradientBrush shade(Rect(0, 0, kWidth, kHeight), Color(0xFF202830), Color(0xFF101418),
                                      LinearGradientModeVertical);
            graphics.FillRectangle(&shade, 0, 0, kWidth, kHeight);
        }
        for (int i = 0; i < kImages; ++i) images.push_back(MakeSkinImage(96 + (i % 4) * 16, 48 + (i % 3) * 16, i));
        ColorMatrix fade{};
        for (int i = 0; i < 5; ++i) fade.m[i][i] = 1;
        // Entry [3][3] scales alpha alone, so a face pixel of alpha 230 is blended at about 138
        // and its colour stays as it was.
        fade.m[3][3] = 0.6f;
        faded.SetColorMatrix(&fade);
    }
    // The bitmaps go before GdiplusShutdown, and each DC gets its first bitmap back before ours is
    // deleted, since GDI does not delete a bitmap that is still selected.
    ~Scene() {
        images.clear();
        SelectObject(backgroundDc, previousBackground);
        DeleteObject(background);
        DeleteDC(backgroundDc);
        SelectObject(surfaceDc, previousSurface);
        DeleteObject(surface);
        DeleteDC(surfaceDc);
        GdiplusShutdown(token);
    }

    void Redraw() {
        // The opaque copy wipes the previous frame, so the blending starts from the same pixels in
        // every iteration.
        BitBlt(surfaceDc, 0, 0, kWidth, kHeight, backgroundDc, 0, 0, SRCCOPY);
        Graphics graphics(surfaceDc);
        graphics.SetInterpolationMode(InterpolationModeHighQualityBicubic);
        graphics.SetSmoothingMode(SmoothingModeAntiAlias);
        for (int i = 0; i < kImages; ++i) {
            Bitmap* image = images[i].get();
            const int w = static_cast<int>(image->GetWidth()), h = static_cast<int>(image->GetHeight());
            // Seven columns, 110 by 80 apart: image 49 lands at (0, 560) and, being 64 high, is
            // clipped at the bottom edge. Images wider than 110 overlap their right neighbour.
            const Rect place((i % 7) * 110, (i / 7) * 80, w, h);
            if (i % 5 == 0) graphics.DrawImage(image, place, 0, 0, w, h, UnitPixel, &faded);
            else graphics.DrawImage(image, place);
        }
    }

    // The machine must stay declared before the scope, which is built on it and has to be
    // destroyed first.
    kernel::Machine machine;
    kernel::MachineScope scope;
    ULONG_PTR token = 0;
    HDC surfaceDc, backgroundDc;
    HBITMAP surface, background;
    HGDIOBJ previousSurface, previousBackground;
    std::vector<std::unique_ptr<Bitmap>> images;
    ImageAttributes faded;
};

void BM_ComposeLayeredSurface_800x600_50Images(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) scene.Redraw();
    state.counters["framesPerSecond"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ComposeLayeredSurface_800x600_50Images)->Unit(benchmark::kMillisecond);

}  // namespace
