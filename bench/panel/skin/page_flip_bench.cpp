// One frame of the page flip at 800 x 600 (RenderFrame: both panels drawn by
// the software device, read back and published into the window) beside
// pixman compositing the same two panels, the turning one through the same
// projective transform with bilinear filtering. Goal: 200 frames a second.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "panel/skin/layer_dialog.h"
#include "panel/skin/page_flip_effect.h"
#include "platform/kernel/machine.h"
#include "platform/ui/afx_win.h"
#include "platform/ui/d3d/d3dx9.h"
#include "platform/ui/gdiplus.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr float kAngle = 45;

// The alpha byte is fixed at 0xFF, so every pixel is opaque, and each mask keeps its channel
// within one byte. Both benchmarks draw from this function, which gives them identical pictures.
// For example, x = 10, y = 20, seed = 1 gives red 51, green 181 and blue (1 + 6) * 31 + 1 = 218,
// that is 0xFF33B5DA.
std::uint32_t PatternPixel(int x, int y, int seed) {
    return 0xFF000000u | static_cast<std::uint32_t>(((x * 5 + seed) & 0xFF) << 16 | ((y * 9 + seed) & 0xFF) << 8 |
                                                    (((x / 7 + y / 3) * 31 + seed) & 0xFF));
}

class PatternLayer : public CLayerWnd {
public:
    // The pattern is computed once here, so Draw has only a finished bitmap to copy.
    explicit PatternLayer(int seed) : bitmap_(kWidth, kHeight, PixelFormat32bppARGB) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) bitmap_.SetPixel(x, y, Gdiplus::Color(PatternPixel(x, y, seed)));
    }
    void Draw(CDC* dc, const RECT*) override {
        Gdiplus::Graphics graphics(dc->GetSafeHdc());
        graphics.DrawImage(&bitmap_, 0, 0, kWidth, kHeight);
    }
    BOOL IsContainer() override { return FALSE; }

private:
    Gdiplus::Bitmap bitmap_;
};

class HostWnd : public CWnd {};

// Member order matters: the scope is built from the machine, so the machine must be declared
// before it.
struct FlipWindow {
    FlipWindow() : scope(machine) {
        // GDI+ has to be running before the two layers are made, since each builds a
        // Gdiplus::Bitmap in its constructor.
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&token, &input, nullptr);
        host.CreateEx(0, AfxRegisterWndClass(0), u"", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr);
        root.AttachWindow(&host);
        root.BuildSurface(kWidth, kHeight, nullptr, 0, 0);
        root.SetRect(CRect(0, 0, kWidth, kHeight), FALSE);
        // Seeds 101 and 1 are the ones the pixman benchmark gives its flat and turning buffers.
        flat = std::make_unique<PatternLayer>(101);
        turning = std::make_unique<PatternLayer>(1);
        flat->Create(CRect(0, 0, kWidth, kHeight), &root, 1);
        turning->Create(CRect(0, 0, kWidth, kHeight), &root, 2);
        effect.SetPanels(flat.get(), turning.get());
    }
    ~FlipWindow() {
        // The effect and the root were given plain pointers to the layers, so both let go of them
        // while the unique_ptrs still hold the objects.
        effect.Close();
        root.RemoveChild(flat.get());
        root.RemoveChild(turning.get());
        host.DestroyWindow();
        Gdiplus::GdiplusShutdown(token);
    }

    kernel::Machine machine;
    kernel::MachineScope scope;
    ULONG_PTR token = 0;
    HostWnd host;
    CLayerDialog root;
    std::unique_ptr<PatternLayer> flat, turning;
    CPanelFlipEffect effect;
};

void BM_PageFlipFrame(benchmark::State& state) {
    FlipWindow window;
    // The window and the effect are set up before the loop, so their cost is not timed. A failed
    // Init reports an error and returns without running an iteration.
    if (!window.effect.Init()) {
        state.SkipWithError("Init failed");
        return;
    }
    for (auto _ : state) window.effect.RenderFrame(kAngle);
    // kIsRate divides the iteration count by the measured time; the goal of 200 a second means 5
    // ms a frame.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PageFlipFrame)->Unit(benchmark::kMillisecond);

// The turning page's corners on the screen, through the flip's matrices.
std::array<std::array<double, 2>, 4> TurnedCorners() {
    // d is the cotangent of half the field of view, about 9.51. From that distance the plane z = 0
    // shows exactly y = -1 to 1, so an unturned page fills the window.
    const float d = 1.0f / std::tan(0.20943952f / 2), aspect = float(kWidth) / kHeight;
    D3DXMATRIX projection, view, rotation, scaling, world, all;
    D3DXMatrixPerspectiveFovLH(&projection, 0.20943952f, aspect, 1.0f, kHeight * d / 2);
    const D3DXVECTOR3 eye(0, 0, -d), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // The page shrinks as it turns: at 45 degrees the scale is 1 - 45 * 0.2 / 90 = 0.9.
    const float scale = 1.0f - kAngle * 0.2f / 90.0f;
    D3DXMatrixRotationX(&rotation, kAngle * 0.017453292f);
    D3DXMatrixScaling(&scaling, scale, scale, 1);
    // D3DX multiplies row vectors from the left, so the leftmost matrix acts first: rotation,
    // scaling, view, then projection. Swapping factors would change the picture.
    D3DXMatrixMultiply(&world, &rotation, &scaling);
    D3DXMatrixMultiply(&all, &world, &view);
    D3DXMatrixMultiply(&all, &all, &projection);
    // The order is top left, top right, bottom right, bottom left, matching the unit square's
    // corners in SquareToQuad. Another order would mirror or twist the texture.
    const float corners[4][2] = {{-aspect, 1}, {aspect, 1}, {aspect, -1}, {-aspect, -1}};
    std::array<std::array<double, 2>, 4> out{};
    for (int i = 0; i < 4; ++i) {
        const float x = corners[i][0], y = corners[i][1];
        // The corners have z = 0, so the matrix's third row drops out of these sums.
        const float cx = x * all.m[0][0] + y * all.m[1][0] + all.m[3][0];
        const float cy = x * all.m[0][1] + y * all.m[1][1] + all.m[3][1];
        const float cw = x * all.m[0][3] + y * all.m[1][3] + all.m[3][3];
        // Dividing by cw gives the perspective, and y is flipped because pixel rows count
        // downwards. At 45 degrees the top left corner lands near (65, 122); unturned it would be
        // (0, 0).
        out[i] = {(cx / cw + 1) * kWidth / 2, (1 - cy / cw) * kHeight / 2};
    }
    return out;
}

// The homography taking the unit square's corners (0,0) (1,0) (1,1) (0,1) to q.
std::array<double, 9> SquareToQuad(const std::array<std::array<double, 2>, 4>& q) {
    // Both sums are zero for a parallelogram; g and h are then zero too and the map is affine.
    const double sx = q[0][0] - q[1][0] + q[2][0] - q[3][0], sy = q[0][1] - q[1][1] + q[2][1] - q[3][1];
    const double dx1 = q[1][0] - q[2][0], dx2 = q[3][0] - q[2][0], dy1 = q[1][1] - q[2][1], dy2 = q[3][1] - q[2][1];
    // This is zero when corners 1, 2 and 3 lie on one line, so the quad must not be degenerate.
    const double den = dx1 * dy2 - dx2 * dy1;
    const double g = (sx * dy2 - dx2 * sy) / den, h = (dx1 * sy - sx * dy1) / den;
    // The matrix is stored row by row. At (1, 0) the x numerator is q[1][0] * (1 + g) and the
    // divisor 1 + g, which gives back q[1][0].
    return {q[1][0] - q[0][0] + g * q[1][0], q[3][0] - q[0][0] + h * q[3][0], q[0][0],
            q[1][1] - q[0][1] + g * q[1][1], q[3][1] - q[0][1] + h * q[3][1], q[0][1],
            g, h, 1};
}

// Divides the adjugate by the determinant, so m must be invertible.
std::array<double, 9> Inverse(const std::array<double, 9>& m) {
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    return {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
            (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
            (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
}

void BM_PixmanProjectiveComposite(benchmark::State& state) {
    std::vector<std::uint32_t> flat(kWidth * kHeight), turning(kWidth * kHeight), frame(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            flat[y * kWidth + x] = PatternPixel(x, y, 101);
            turning[y * kWidth + x] = PatternPixel(x, y, 1);
        }
    // Pixman works directly on the vectors' memory, so they must outlive the images and not be
    // resized. The stride is in bytes, four to a pixel.
    pixman_image_t* flatImage = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, flat.data(), kWidth * 4);
    pixman_image_t* turningImage =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, turning.data(), kWidth * 4);
    pixman_image_t* frameImage = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, frame.data(), kWidth * 4);
    // Screen to texture: the inverse of texture (pixels) -> unit square -> screen quad.
    const std::array<double, 9> screenFromSquare = SquareToQuad(TurnedCorners());
    std::array<double, 9> squareFromScreen = Inverse(screenFromSquare);
    pixman_f_transform floating{};
    // Rows 0 and 1 are scaled from the unit square to texture pixels, so its centre (0.5, 0.5)
    // becomes (400, 300). Row 2 is the perspective divisor and stays unscaled.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            floating.m[r][c] = squareFromScreen[r * 3 + c] * (r == 0 ? kWidth : r == 1 ? kHeight : 1);
    pixman_transform transform;
    pixman_transform_from_pixman_f_transform(&transform, &floating);
    pixman_image_set_transform(turningImage, &transform);
    pixman_image_set_filter(turningImage, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    for (auto _ : state) {
        // SRC overwrites the whole frame, so nothing carries over from the previous iteration.
        // OVER then lays the turning page on top, and the flat one stays visible outside its quad.
        pixman_image_composite32(PIXMAN_OP_SRC, flatImage, nullptr, frameImage, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        pixman_image_composite32(PIXMAN_OP_OVER, turningImage, nullptr, frameImage, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    pixman_image_unref(flatImage);
    pixman_image_unref(turningImage);
    pixman_image_unref(frameImage);
}
BENCHMARK(BM_PixmanProjectiveComposite)->Unit(benchmark::kMillisecond);

}  // namespace
