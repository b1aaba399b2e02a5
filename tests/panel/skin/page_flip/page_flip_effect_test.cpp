// The page flip over the machine's d3d9.dll: every failure of Init leaves
// nothing alive after Close, the frames reproduce the panels pixel for pixel
// where they lie flat, and each Init has its own projection.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "panel/skin/page_flip_effect.h"
#include "platform/ui/d3d/d3d9_test_hooks.h"
#include "platform/ui/d3d/d3dx9.h"
#include "platform/ui/library_api.h"
#include "tests/panel/skin/support/skin_test_support.h"

namespace skin_test {
namespace {

// A layer showing a picture whose every pixel differs from its neighbours.
class PatternLayer : public CLayerWnd {
public:
    PatternLayer(int width, int height, int seed) : bitmap_(width, height, PixelFormat32bppARGB) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) bitmap_.SetPixel(x, y, Gdiplus::Color(Expected(x, y, seed)));
    }
    static Gdiplus::ARGB Expected(int x, int y, int seed) {
        return 0xFF000000u | static_cast<Gdiplus::ARGB>(((x * 5 + seed) & 0xFF) << 16 | ((y * 9 + seed) & 0xFF) << 8 |
                                                       (((x / 7 + y / 3) * 31 + seed) & 0xFF));
    }
    void Draw(CDC* dc, const RECT*) override {
        Gdiplus::Graphics graphics(dc->GetSafeHdc());
        graphics.DrawImage(&bitmap_, 0, 0, static_cast<INT>(bitmap_.GetWidth()), static_cast<INT>(bitmap_.GetHeight()));
    }
    BOOL IsContainer() override { return FALSE; }

private:
    Gdiplus::Bitmap bitmap_;
};

constexpr int kTurningSeed = 1, kFlatSeed = 101;

class PageFlipTest : public RootTest {
public:  // the failure rows reach the fixture
    // A root of width + 20 by height + 40 with both panels at (10, 20) and a
    // 10 x 10 overlay in the top-left corner.
    void MakePanels(int width, int height) {
        MakeRoot(width + 20, height + 40);
        const CRect place(10, 20, 10 + width, 20 + height);
        flat_ = std::make_unique<PatternLayer>(width, height, kFlatSeed);
        turning_ = std::make_unique<PatternLayer>(width, height, kTurningSeed);
        overlay_ = std::make_unique<PatternLayer>(10, 10, 55);
        flat_->Create(place, &root_, 1);
        turning_->Create(place, &root_, 2);
        overlay_->Create(CRect(0, 0, 10, 10), &root_, 3);
        effect_.SetPanels(flat_.get(), turning_.get());
        effect_.SetOverlayLayer(overlay_.get());
    }
    void TearDown() override {
        effect_.Close();
        for (CLayerWnd* layer : {static_cast<CLayerWnd*>(flat_.get()), static_cast<CLayerWnd*>(turning_.get()),
                                 static_cast<CLayerWnd*>(overlay_.get())})
            if (layer != nullptr) root_.RemoveChild(layer);
        if (module_ != nullptr) {
            Hook<OrvD3D9TestFailCallProc>(kOrvD3D9TestFailCall)(nullptr);
            Hook<OrvD3D9TestSetCapsProc>(kOrvD3D9TestSetCaps)(nullptr);
            FreeLibrary(module_);
        }
        RootTest::TearDown();
    }

    // The machine's d3d9.dll, held by the test so its hooks stay reachable.
    template <typename Proc>
    Proc Hook(const char* name) {
        if (module_ == nullptr) module_ = LoadLibraryW(u"d3d9.dll");
        return reinterpret_cast<Proc>(GetProcAddress(module_, name));
    }
    ULONG LiveObjects() { return Hook<OrvD3D9TestLiveObjectsProc>(kOrvD3D9TestLiveObjects)(); }
    std::vector<D3DMATRIX> Transforms(D3DTRANSFORMSTATETYPE state) {
        auto read = Hook<OrvD3D9TestTransformProc>(kOrvD3D9TestTransform);
        std::vector<D3DMATRIX> out;
        D3DMATRIX m{};
        for (UINT i = 0; read(state, i, &m, nullptr); ++i) out.push_back(m);
        return out;
    }

    std::unique_ptr<PatternLayer> flat_, turning_, overlay_;
    CPanelFlipEffect effect_;
    HMODULE module_ = nullptr;
};

struct FailureRow {
    const char* name;
    std::function<void(PageFlipTest&)> arrange;
    const char* failingCall;
};

TEST_F(PageFlipTest, EveryInitFailureIsFalseAndCloseFreesWhatWasMade) {
    const auto caps = [](DWORD textureCaps, DWORD maxWidth) {
        return [=](PageFlipTest& test) {
            D3DCAPS9 c{D3DDEVTYPE_HAL, 0, D3DDEVCAPS_HWTRANSFORMANDLIGHT, textureCaps, maxWidth, 4096};
            test.Hook<OrvD3D9TestSetCapsProc>(kOrvD3D9TestSetCaps)(&c);
        };
    };
    const FailureRow kRows[] = {
        {"no d3d9.dll", [](PageFlipTest&) { ui::RemoveSystemLibrary(u"d3d9.dll"); }, nullptr},
        {"empty rectangle", [](PageFlipTest& test) { test.turning_->SetRect(CRect(10, 20, 10, 20), FALSE); }, nullptr},
        {"textures narrower than the panel", caps(0, 97), nullptr},
        {"square textures only", caps(D3DPTEXTURECAPS_SQUAREONLY, 4096), nullptr},
        {"power-of-two textures only", caps(D3DPTEXTURECAPS_POW2, 4096), nullptr},
        {"Direct3D missing", nullptr, "Direct3DCreate9"},
        {"display mode", nullptr, "GetAdapterDisplayMode"},
        {"device type", nullptr, "CheckDeviceType"},
        {"depth format", nullptr, "CheckDeviceFormat"},
        {"caps", nullptr, "GetDeviceCaps"},
        {"device", nullptr, "CreateDevice"},
        {"vertex buffers", nullptr, "CreateVertexBuffer"},
        {"vertex buffer lock", nullptr, "Lock"},
        {"render states", nullptr, "SetRenderState"},
        {"light", nullptr, "SetLight"},
        {"material", nullptr, "SetMaterial"},
        {"texture stage", nullptr, "SetTextureStageState"},
        {"sampler", nullptr, "SetSamplerState"},
        {"staging and read-back surfaces", nullptr, "CreateOffscreenPlainSurface"},
        {"surface DC", nullptr, "GetDC"},
        {"textures", nullptr, "CreateTexture"},
        {"upload", nullptr, "UpdateSurface"},
        {"render target", nullptr, "GetRenderTarget"},
    };
    MakePanels(98, 13);
    for (const FailureRow& row : kRows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(LiveObjects(), 0u);
        if (row.arrange) row.arrange(*this);
        if (row.failingCall != nullptr) Hook<OrvD3D9TestFailCallProc>(kOrvD3D9TestFailCall)(row.failingCall);
        EXPECT_FALSE(effect_.Init());
        effect_.Close();
        EXPECT_EQ(LiveObjects(), 0u);
        // Put everything back: the next row starts from a working machine.
        ui::RestoreSystemLibraries();
        turning_->SetRect(CRect(10, 20, 108, 33), FALSE);
        Hook<OrvD3D9TestFailCallProc>(kOrvD3D9TestFailCall)(nullptr);
        Hook<OrvD3D9TestSetCapsProc>(kOrvD3D9TestSetCaps)(nullptr);
        EXPECT_TRUE(effect_.Init());
        EXPECT_TRUE(effect_.Init());  // already initialised
        effect_.Close();
    }
    EXPECT_EQ(LiveObjects(), 0u);
}

// Rotation about x by a, then a scale in x and y only: z's column keeps
// sin a and cos a unscaled.
float AngleOf(const D3DMATRIX& world) {
    return std::atan2(world.m[1][2], world.m[2][2]) / 0.017453292f;
}

TEST_F(PageFlipTest, RunRendersTwelveAnglesEachWay) {
    MakePanels(98, 13);
    ASSERT_TRUE(effect_.Init());
    const uint64_t before = ui::WindowImageVersion(host_.m_hWnd);
    effect_.Run(true);
    effect_.Run(false);
    EXPECT_EQ(ui::WindowImageVersion(host_.m_hWnd), before + 24);  // one publish a frame
    // The flat quad's identity and the turning page's matrix, frame by frame.
    const std::vector<D3DMATRIX> world = Transforms(D3DTS_WORLD);
    ASSERT_EQ(world.size(), 48u);
    const float expected[] = {3,  6,  9,  12, 22, 32, 42, 52, 62, 72, 82, 90,
                              80, 70, 60, 50, 40, 30, 20, 10, 7,  4,  1,  0};
    for (size_t frame = 0; frame < 24; ++frame) {
        EXPECT_EQ(world[2 * frame].m[1][1], 1.0f) << frame;
        EXPECT_NEAR(AngleOf(world[2 * frame + 1]), expected[frame], 1e-3) << frame;
        const float scale = 1.0f - expected[frame] * 0.2f / 90.0f;
        EXPECT_NEAR(world[2 * frame + 1].m[0][0], scale, 1e-6) << frame;
    }
}

// For a 980 x 132 panel the turning page fills the view: at 0 degrees the
// frame is the turning panel pixel for pixel; at 90 degrees it is edge-on
// and the flat panel shows everywhere but on the centre rows.
TEST_F(PageFlipTest, FramesReproduceThePanelsWhereTheyLieFlat) {
    constexpr int kWidth = 980, kHeight = 132;
    MakePanels(kWidth, kHeight);
    ASSERT_TRUE(effect_.Init());
    effect_.RenderFrame(0);
    ui::Snapshot picture = Snapshot();
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (picture.At(10 + x, 20 + y) != PatternLayer::Expected(x, y, kTurningSeed) && ++wrong <= 5)
                ADD_FAILURE() << "at 0 degrees, pixel " << x << ", " << y;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(picture.At(3, 4), PatternLayer::Expected(3, 4, 55));  // the overlay on top

    effect_.RenderFrame(90);
    picture = Snapshot();
    wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
        if (std::abs(y - kHeight / 2) <= 1) continue;
        for (int x = 0; x < kWidth; ++x)
            if (picture.At(10 + x, 20 + y) != PatternLayer::Expected(x, y, kFlatSeed) && ++wrong <= 5)
                ADD_FAILURE() << "at 90 degrees, pixel " << x << ", " << y;
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(PageFlipTest, AFailedDrawCallPublishesNothing) {
    MakePanels(98, 13);
    ASSERT_TRUE(effect_.Init());
    const uint64_t before = ui::WindowImageVersion(host_.m_hWnd);
    Hook<OrvD3D9TestFailCallProc>(kOrvD3D9TestFailCall)("DrawPrimitive");
    effect_.RenderFrame(30);
    EXPECT_EQ(ui::WindowImageVersion(host_.m_hWnd), before);
    // The scene was ended: the next frame draws.
    Hook<OrvD3D9TestFailCallProc>(kOrvD3D9TestFailCall)(nullptr);
    effect_.RenderFrame(30);
    EXPECT_GT(ui::WindowImageVersion(host_.m_hWnd), before);
}

// The camera distance, far plane and aspect belong to each Init.
TEST_F(PageFlipTest, ALaterFlipOfAnotherSizeHasItsOwnProjection) {
    MakePanels(980, 132);
    ASSERT_TRUE(effect_.Init());
    effect_.RenderFrame(45);
    effect_.Close();
    turning_->SetRect(CRect(10, 20, 410, 320), FALSE);
    ASSERT_TRUE(effect_.Init());
    effect_.RenderFrame(45);
    const std::vector<D3DMATRIX> projections = Transforms(D3DTS_PROJECTION);
    ASSERT_EQ(projections.size(), 4u);  // orthographic, then perspective, per frame
    const float d = 1.0f / std::tan(0.20943952f / 2);
    D3DXMATRIX expected;
    D3DXMatrixPerspectiveFovLH(&expected, 0.20943952f, 400.0f / 300.0f, 1.0f, 300 * d / 2);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(projections[3].m[i / 4][i % 4], expected.m[i / 4][i % 4]) << i;
    D3DXMatrixPerspectiveFovLH(&expected, 0.20943952f, 980.0f / 132.0f, 1.0f, 132 * d / 2);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(projections[1].m[i / 4][i % 4], expected.m[i / 4][i % 4]) << i;
}

// On a skinned dialog, as the shell turns its pages: the dialog's run-time
// class follows its dialog base, yet the effect finds the root it publishes
// into, and the frame shows the flat panel where the turning one stands
// edge-on.
class PageFlipOnDialogTest : public DialogTest {};

TEST_F(PageFlipOnDialogTest, TurnsThePanelsOfASkinnedDialog) {
    constexpr int kWidth = 100, kHeight = 60;
    MakeDialog(kWidth + 20, kHeight + 20);
    auto* flat = new PatternLayer(kWidth, kHeight, kFlatSeed);
    auto* turning = new PatternLayer(kWidth, kHeight, kTurningSeed);
    flat->Create(CRect(10, 10, 10 + kWidth, 10 + kHeight), dialog_->GetRoot(), 1);
    turning->Create(CRect(10, 10, 10 + kWidth, 10 + kHeight), dialog_->GetRoot(), 2);
    CPanelFlipEffect effect;
    effect.SetPanels(flat, turning);
    ASSERT_TRUE(effect.Init());
    const uint64_t before = ui::WindowImageVersion(dialog_->m_hWnd);
    effect.RenderFrame(90);
    EXPECT_GT(ui::WindowImageVersion(dialog_->m_hWnd), before);
    const ui::Snapshot picture = Snapshot();
    EXPECT_EQ(picture.At(10 + 5, 10 + 5), PatternLayer::Expected(5, 5, kFlatSeed));
    EXPECT_EQ(picture.At(10 + 90, 10 + 50), PatternLayer::Expected(90, 50, kFlatSeed));
    effect.Close();
}

}  // namespace
}  // namespace skin_test
