// A 980 x 600 skinned window with 30 image controls over a background:
// the ordinary redraw of one control (Invalidate(0): its area only, then
// the publish) beside a full redraw of the surface. Goal: a third of the
// full redraw's time or less.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "panel/skin/layer_dialog.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_image.h"
#include "platform/kernel/machine.h"
#include "platform/ui/afx_win.h"
#include "platform/ui/gdiplus.h"

namespace {

constexpr int kWidth = 980;
constexpr int kHeight = 600;
constexpr int kControls = 30;

// A control that draws its face image at full quality, as buttons do.
class ImageCtrl : public CxSkinCtrl {
public:
    explicit ImageCtrl(Gdiplus::Bitmap* face) : face_(face) {}
    void Draw(CDC* dc, const RECT* /*clip*/) override {
        Gdiplus::Graphics graphics(dc->GetSafeHdc());
        ApplyTransform(graphics);
        CRect client;
        GetClientRect(&client);
        DrawSkinImage(graphics, face_, client, 0, FALSE, TRUE, 15, 15);
    }

private:
    Gdiplus::Bitmap* face_;
};

class HostWnd : public CWnd {};

struct Surface {
    Surface() : scope(machine) {
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&token, &input, nullptr);
        face = std::make_unique<Gdiplus::Bitmap>(120, 40, PixelFormat32bppARGB);
        {
            Gdiplus::Graphics graphics(face.get());
            const Gdiplus::SolidBrush brush{Gdiplus::Color(0xC0306090)};
            graphics.FillEllipse(&brush, 0, 0, 120, 40);
        }
        host.CreateEx(0, AfxRegisterWndClass(0), u"", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr, nullptr);
        root.AttachWindow(&host);
        root.BuildSurface(kWidth, kHeight, nullptr, 0, 0);
        root.SetRect(CRect(0, 0, kWidth, kHeight), FALSE);
        for (int i = 0; i < kControls; ++i) {
            auto* control = new ImageCtrl(face.get());
            const int x = 20 + (i % 6) * 160;
            const int y = 20 + (i / 6) * 110;
            control->Create(CRect(x, y, x + 140, y + 40), &root, i + 1);
            controls.push_back(control);
        }
        root.Invalidate(TRUE);
    }
    ~Surface() {
        root.DestroyChildren();
        host.DestroyWindow();
        Gdiplus::GdiplusShutdown(token);
    }
    kernel::Machine machine;
    kernel::MachineScope scope;
    ULONG_PTR token = 0;
    std::unique_ptr<Gdiplus::Bitmap> face;
    HostWnd host;
    CLayerDialog root;
    std::vector<ImageCtrl*> controls;
};

void BM_InvalidateOneControl(benchmark::State& state) {
    Surface surface;
    for (auto _ : state) surface.controls[14]->Invalidate(FALSE);
}
BENCHMARK(BM_InvalidateOneControl)->Unit(benchmark::kMicrosecond);

void BM_FullRedraw(benchmark::State& state) {
    Surface surface;
    for (auto _ : state) surface.root.Invalidate(TRUE);
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace
