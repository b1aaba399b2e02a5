// The machine's d3d9.dll: found in the system folder, failures a test can
// inject, the ledger, and drawing in Direct3D 9's conventions.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/ui/d3d/d3d9_test_hooks.h"
#include "platform/ui/d3d/d3dx9.h"
#include "platform/ui/library_api.h"
#include "platform/ui/sync_api.h"
#include "platform/ui/wingdi.h"
#include "platform/ui/winuser.h"
#include "tests/platform/ui/library/machine_root.h"

namespace {

// Owns one COM reference and gives it up at the end of the scope. Locals are destroyed in reverse
// order, so a device declared after its Direct3D object is released before it.
template <typename T>
struct Released {
    T* object = nullptr;
    ~Released() {
        if (object != nullptr) object->Release();
    }
    // Lets the holder be passed straight to a call that returns an object through a pointer. The
    // slot must be empty at that point, because the call overwrites it and nothing here releases
    // an earlier object.
    T** operator&() { return &object; }
    T* operator->() const { return object; }
    T* get() const { return object; }
};

// The field order follows the vertex format D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1: position,
// normal, then one pair of texture coordinates.
struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};
// Eight floats of four bytes. The size doubles as the stream stride, so padding would shift every
// vertex after the first.
static_assert(sizeof(Vertex) == 32);

// Loads the library for each test and looks up its test hooks by name. Tests build their device
// with MakeDevice, draw with DrawQuad and compare what ReadBack returns.
class D3D9Test : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryW(u"d3d9.dll");
        ASSERT_NE(module_, nullptr);
        failCall_ = reinterpret_cast<OrvD3D9TestFailCallProc>(GetProcAddress(module_, kOrvD3D9TestFailCall));
        setCaps_ = reinterpret_cast<OrvD3D9TestSetCapsProc>(GetProcAddress(module_, kOrvD3D9TestSetCaps));
        liveObjects_ = reinterpret_cast<OrvD3D9TestLiveObjectsProc>(GetProcAddress(module_, kOrvD3D9TestLiveObjects));
        // A failed assertion in SetUp keeps the test body from running, so the tests can call the
        // hooks without checking them.
        ASSERT_TRUE(failCall_ && setCaps_ && liveObjects_);
    }
    void TearDown() override {
        // The handle is null when the load in SetUp failed. Objects held by a test's locals are
        // already released here, since the body has returned.
        if (module_ != nullptr) FreeLibrary(module_);
    }

    // A device with a width x height back buffer, lighting off, the texture
    // stage passing the texture (or the white diffuse colour when none is set).
    IDirect3DDevice9* MakeDevice(IDirect3D9* d3d, UINT width, UINT height) {
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = width;
        p.BackBufferHeight = height;
        p.BackBufferFormat = D3DFMT_A8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        // No window is created; the value is just a handle that is not null.
        p.hDeviceWindow = reinterpret_cast<HWND>(1);
        p.Windowed = TRUE;
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D16;
        IDirect3DDevice9* device = nullptr;
        EXPECT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, p.hDeviceWindow,
                                    D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device),
                  D3D_OK);
        // The failure is already recorded above, and the caller receives null.
        if (device == nullptr) return nullptr;
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        // With culling off a quad is drawn whichever way its corners wind.
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
        D3DXMATRIX ortho;
        // One unit equals one pixel with the origin in the middle of the target, and z from 0 to 1
        // passes through as depth. DrawQuad relies on this mapping, so it must be given the same
        // width and height.
        device->SetTransform(D3DTS_PROJECTION, D3DXMatrixOrthoLH(&ortho, float(width), float(height), 0, 1));
        return device;
    }

    // Draws a fan of four vertices given in pixels (y down) at depth z.
    static void DrawQuad(IDirect3DDevice9* device, UINT width, UINT height, const float (&corners)[4][2], float z,
                         const float (&uv)[4][2]) {
        // Pixel positions are moved to the centred, y-up space of the projection: on a 13 x 7
        // target the corner (0, 0) becomes (-6.5, 3.5). The normal (0, 0, 1) matters just when
        // lighting is on.
        Vertex vertices[4];
        for (int i = 0; i < 4; ++i)
            vertices[i] = {corners[i][0] - width / 2.0f, height / 2.0f - corners[i][1], z, 0, 0, 1, uv[i][0], uv[i][1]};
        Released<IDirect3DVertexBuffer9> buffer;
        // ASSERT returns from this helper alone; the calling test carries on with the failure
        // recorded.
        ASSERT_EQ(device->CreateVertexBuffer(sizeof vertices, 0, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1,
                                             D3DPOOL_DEFAULT, &buffer, nullptr),
                  D3D_OK);
        void* data = nullptr;
        // An offset and size of 0 lock the whole buffer.
        ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, vertices, sizeof vertices);
        buffer->Unlock();
        device->SetStreamSource(0, buffer.get(), 0, sizeof(Vertex));
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        // The fan's two triangles are corners 0, 1, 2 and 0, 2, 3, so they share a diagonal that
        // must be neither left open nor drawn twice.
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
        device->EndScene();
    }

    // Copies the render target into a system-memory surface, which can be locked for reading, and
    // returns its pixels row after row. The size must be that of the back buffer, because
    // GetRenderTargetData needs both surfaces to match in size and format.
    static std::vector<DWORD> ReadBack(IDirect3DDevice9* device, UINT width, UINT height) {
        Released<IDirect3DSurface9> target, copy;
        device->GetRenderTarget(0, &target);
        device->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
        EXPECT_EQ(device->GetRenderTargetData(target.get(), copy.get()), D3D_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<DWORD> pixels(std::size_t{width} * height);
        // Rows are copied one at a time because Pitch, the distance between rows in bytes, may be
        // larger than width * 4.
        for (UINT y = 0; y < height; ++y)
            std::memcpy(&pixels[y * width], static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, width * 4);
        copy->UnlockRect();
        return pixels;
    }

    // A default-pool texture holding `pixels`, uploaded through a system-memory surface.
    static IDirect3DTexture9* MakeTexture(IDirect3DDevice9* device, UINT width, UINT height,
                                          const std::vector<DWORD>& pixels) {
        // UpdateSurface copies from system memory to the default pool, so the pixels are written
        // to a staging surface first. `pixels` must hold at least width * height values.
        Released<IDirect3DSurface9> staging, level;
        device->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &staging, nullptr);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(staging->LockRect(&locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < height; ++y)
            std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, &pixels[y * width], width * 4);
        staging->UnlockRect();
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), D3D_OK);
        texture->GetSurfaceLevel(0, &level);
        EXPECT_EQ(device->UpdateSurface(staging.get(), nullptr, level.get(), nullptr), D3D_OK);
        // The caller owns this reference; the tests put it into a Released. The staging and level
        // references end here.
        return texture;
    }

    // Declared first, so it exists before SetUp loads the library and goes away after TearDown has
    // freed it.
    ui::testing::MachineRoot root_;
    HMODULE module_ = nullptr;
    OrvD3D9TestFailCallProc failCall_ = nullptr;
    OrvD3D9TestSetCapsProc setCaps_ = nullptr;
    OrvD3D9TestLiveObjectsProc liveObjects_ = nullptr;
};

TEST_F(D3D9Test, SystemFolderHoldsTheLibraryUntilATestRemovesIt) {
    // Found by its bare name, any case, as the same instance.
    HMODULE again = LoadLibraryW(u"D3D9.DLL");
    EXPECT_EQ(again, module_);
    // Pairs with the load above and leaves the fixture's own reference for TearDown.
    FreeLibrary(again);
    ui::RemoveSystemLibrary(u"d3d9.dll");
    SetLastError(0);
    // The load fails although module_ still refers to a loaded instance, so being in memory
    // already does not satisfy it.
    EXPECT_EQ(LoadLibraryW(u"d3d9.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    ui::RestoreSystemLibraries();
    again = LoadLibraryW(u"d3d9.dll");
    // The same handle comes back, so removing the library from the folder did not unload the
    // instance held by the fixture.
    EXPECT_EQ(again, module_);
    FreeLibrary(again);
    EXPECT_EQ(LoadLibraryW(u"d3d10.dll"), nullptr);
    // A file put into the system folder is found before the built-in one.
    root_.WriteFile("Windows/System32/d3d9.dll", "not a library");
    // The d3d10.dll load has just failed, so the error is cleared to make the next code belong to
    // this load.
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(u"d3d9.dll"), nullptr);
    // The search stops at the file it finds: a broken file is an error and the built-in library is
    // not used instead.
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
}

TEST_F(D3D9Test, InjectedFailuresAndTheLedger) {
    // The hook takes the name of the call that is to fail, and null ends the injection.
    failCall_("Direct3DCreate9");
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
    failCall_(nullptr);
    // The injection is off by now, so this null comes from the version number, which is not
    // D3D_SDK_VERSION.
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    {
        // The inner scope releases everything before the ledger is read again at the end.
        Released<IDirect3D9> d3d;
        d3d.object = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d.get(), nullptr);
        D3DDISPLAYMODE mode{};
        EXPECT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
        EXPECT_EQ(d3d->CheckDeviceType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, mode.Format, D3DFMT_A8R8G8B8, TRUE), D3D_OK);
        EXPECT_EQ(d3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, mode.Format, D3DUSAGE_DEPTHSTENCIL,
                                         D3DRTYPE_SURFACE, D3DFMT_D16),
                  D3D_OK);
        failCall_("GetAdapterDisplayMode");
        // The same call succeeded a few lines up, so the error can only come from the injection.
        EXPECT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3DERR_NOTAVAILABLE);
        failCall_(nullptr);

        Released<IDirect3DDevice9> device;
        device.object = MakeDevice(d3d.get(), 16, 8);
        ASSERT_NE(device.get(), nullptr);
        Released<IDirect3DTexture9> texture;
        // A power-of-two-only device refuses 16 x 8 only when square; 12 x 8 always.
        D3DCAPS9 caps{};
        d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps);
        // Assigned rather than added, so no other texture capability remains. 12 is not a power of
        // two, which makes the 12 x 8 texture fail. The device already exists at this point; the
        // new caps apply to its later calls.
        caps.TextureCaps = D3DPTEXTURECAPS_POW2;
        setCaps_(&caps);
        EXPECT_EQ(device->CreateTexture(12, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
                  D3DERR_INVALIDCALL);
        // A refused call leaves the slot null, so the same holder can take the next result without
        // losing a reference.
        EXPECT_EQ(texture.get(), nullptr);
        // Together with POW2 this flag allows other sizes under conditions, one of them being a
        // single mip level, which is what the call asks for.
        caps.TextureCaps |= D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
        setCaps_(&caps);
        EXPECT_EQ(device->CreateTexture(12, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), D3D_OK);
        setCaps_(nullptr);
        // Direct3D, device, back buffer, texture and its level.
        EXPECT_EQ(liveObjects_(), 5u);
        // Left bound on purpose: the local reference goes first and the device after it, so a
        // count of zero also shows that the device let go of its bound texture.
        device->SetTexture(0, texture.get());
    }
    EXPECT_EQ(liveObjects_(), 0u);
}

// A texture drawn on a screen-sized quad with the half-texel offset comes
// back pixel for pixel under bilinear filtering.
TEST_F(D3D9Test, HalfTexelOffsetReproducesTheTexture) {
    // Odd sizes put the target's middle between whole coordinates, at 6.5 and 3.5.
    constexpr UINT kWidth = 13, kHeight = 7;
    Released<IDirect3D9> d3d;
    d3d.object = Direct3DCreate9(D3D_SDK_VERSION);
    Released<IDirect3DDevice9> device;
    device.object = MakeDevice(d3d.get(), kWidth, kHeight);
    std::vector<DWORD> pixels(kWidth * kHeight);
    // The product wraps at 32 bits and the shift clears its top byte, so alpha stays 0xFF while
    // the colour changes from pixel to pixel. Pixel 1 is 0xFF9E3779.
    for (UINT i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | (i * 2654435761u >> 8);
    Released<IDirect3DTexture9> texture;
    texture.object = MakeTexture(device.get(), kWidth, kHeight, pixels);
    device->SetTexture(0, texture.get());
    // The vertices carry no colour and lighting is off, so diffuse is white and the product is the
    // texture's own colour.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    // Pixel x is sampled at x, but texel x has its centre at (x + 0.5) / 13. Adding 0.5 / 13 to u
    // makes the two meet, so the filter gives one texel the full weight. Without the offset
    // neighbouring texels would be averaged and the exact comparison would fail.
    const float du = 0.5f / kWidth, dv = 0.5f / kHeight;
    DrawQuad(device.get(), kWidth, kHeight, {{0, 0}, {kWidth, 0}, {kWidth, kHeight}, {0, kHeight}}, 0.5f,
             {{du, dv}, {1 + du, dv}, {1 + du, 1 + dv}, {du, 1 + dv}});
    EXPECT_EQ(ReadBack(device.get(), kWidth, kHeight), pixels);
}

// Pixel centres sit on whole coordinates; a centre on a left or top edge is
// inside, on a right or bottom edge outside.
TEST_F(D3D9Test, TopLeftRuleWithCentresOnWholeCoordinates) {
    struct Row {
        const char* name;
        float left, top, right, bottom;
        RECT covered;  // pixels, right and bottom exclusive
    };
    // From 0.5 to 2.5 the whole coordinates inside are 1 and 2; from 1.1 to 3.1 they are 2 and 3;
    // between 1.2 and 1.8 there is none. From 1 to 3 the left edge takes 1 and the right edge
    // leaves out 3.
    const Row kRows[] = {
        {"edges through centres", 1, 1, 3, 3, {1, 1, 3, 3}},
        {"edges between centres", 0.5f, 0.5f, 2.5f, 2.5f, {1, 1, 3, 3}},
        {"just past the centres", 1.1f, 1.1f, 3.1f, 3.1f, {2, 2, 4, 4}},
        {"thinner than a pixel", 1.2f, 1, 1.8f, 3, {0, 0, 0, 0}},
    };
    Released<IDirect3D9> d3d;
    d3d.object = Direct3DCreate9(D3D_SDK_VERSION);
    Released<IDirect3DDevice9> device;
    device.object = MakeDevice(d3d.get(), 6, 6);
    // The stage passes the white diffuse colour alone, so a covered pixel reads 0xFFFFFFFF and an
    // uncovered one keeps the clear value 0.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    for (const Row& row : kRows) {
        // Without a fresh clear, pixels of the row before would still be there and count as
        // covered.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        DrawQuad(device.get(), 6, 6, {{row.left, row.top}, {row.right, row.top}, {row.right, row.bottom}, {row.left, row.bottom}},
                 0.5f, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        const std::vector<DWORD> pixels = ReadBack(device.get(), 6, 6);
        for (LONG y = 0; y < 6; ++y)
            for (LONG x = 0; x < 6; ++x) {
                const bool inside = x >= row.covered.left && x < row.covered.right && y >= row.covered.top &&
                                    y < row.covered.bottom;
                EXPECT_EQ(pixels[y * 6 + x], inside ? 0xFFFFFFFFu : 0u) << row.name << " at " << x << ", " << y;
            }
    }
}

// LESSEQUAL against D16: an equal depth draws again, a farther one does not;
// blending SRCALPHA / INVSRCALPHA mixes with what is there.
TEST_F(D3D9Test, DepthTestAndAlphaBlending) {
    Released<IDirect3D9> d3d;
    d3d.object = Direct3DCreate9(D3D_SDK_VERSION);
    Released<IDirect3DDevice9> device;
    device.object = MakeDevice(d3d.get(), 4, 4);
    const std::vector<DWORD> red(16, 0xFFFF0000u), halfBlue(16, 0x800000FFu), green(16, 0xFF00FF00u);
    Released<IDirect3DTexture9> redTexture, blueTexture, greenTexture;
    redTexture.object = MakeTexture(device.get(), 4, 4, red);
    blueTexture.object = MakeTexture(device.get(), 4, 4, halfBlue);
    greenTexture.object = MakeTexture(device.get(), 4, 4, green);
    const float whole[4][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    // 0.125 is half a texel of a texture four wide.
    const float uv[4][2] = {{0.125f, 0.125f}, {1.125f, 0.125f}, {1.125f, 1.125f}, {0.125f, 1.125f}};
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    device->SetTexture(0, redTexture.get());
    DrawQuad(device.get(), 4, 4, whole, 0.5f, uv);
    device->SetTexture(0, greenTexture.get());
    DrawQuad(device.get(), 4, 4, whole, 0.75f, uv);  // behind: hidden
    // Index 5 is the pixel at x 1, y 1 of the 4 x 4 target, away from its edges.
    EXPECT_EQ(ReadBack(device.get(), 4, 4)[5], 0xFFFF0000u);
    // Switched on after the opaque draws, so the red below is stored unblended.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetTexture(0, blueTexture.get());
    DrawQuad(device.get(), 4, 4, whole, 0.5f, uv);  // equal depth passes
    // 0x80 / 255 of blue over red; alpha blends the same way.
    EXPECT_EQ(ReadBack(device.get(), 4, 4)[5], 0xBF7F0080u);
}

// A directional light along -z on a page turned by 60 degrees about x lights
// it by cos 60 degrees; the world matrix is recorded.
TEST_F(D3D9Test, DirectionalLightFollowsTheTurnedNormal) {
    Released<IDirect3D9> d3d;
    d3d.object = Direct3DCreate9(D3D_SDK_VERSION);
    Released<IDirect3DDevice9> device;
    device.object = MakeDevice(d3d.get(), 4, 4);
    // MakeDevice turns lighting off, so it has to be turned on again here.
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    // Zeroed first, here and for the material, so ambient, specular and emissive add nothing and
    // the result is the diffuse term alone.
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0, 0, -1};
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    D3DMATERIAL9 material{};
    material.Diffuse = {1, 1, 1, 1};
    device->SetMaterial(&material);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    // The normal turned by 60 degrees; the quad itself stays flat in view.
    D3DXMATRIX rotation;
    // The normal (0, 0, 1) becomes about (0, -0.866, 0.5). Its dot product with (0, 0, 1), the
    // direction towards the light, is 0.5.
    D3DXMatrixRotationX(&rotation, 3.14159265f / 3);
    device->SetTransform(D3DTS_WORLD, &rotation);
    D3DXMATRIX ortho, flatten;
    // The range -10 to 10 puts the quad's z of 0 at depth 0.5. With a range starting at 0 it would
    // lie on the near plane, where a rounding error could clip it.
    D3DXMatrixOrthoLH(&ortho, 4, 4, -10, 10);
    D3DXMatrixRotationX(&flatten, -3.14159265f / 3);
    // Vertices go through the world matrix and then this product, whose first factor undoes the
    // turn, so the corners land where an unturned quad's would. Lighting works with the world
    // matrix before projection and still sees the turned normal. The product is written over one
    // of its own inputs, which D3DXMatrixMultiply allows.
    device->SetTransform(D3DTS_PROJECTION, D3DXMatrixMultiply(&ortho, &flatten, &ortho));
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    DrawQuad(device.get(), 4, 4, {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, 0, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    const DWORD lit = ReadBack(device.get(), 4, 4)[5];
    // Alpha comes from the material's diffuse alpha and is not scaled by the angle to the light.
    EXPECT_EQ(lit >> 24, 0xFFu);
    for (int shift : {0, 8, 16}) EXPECT_NEAR(static_cast<int>((lit >> shift) & 0xFF), 128, 1);  // 0.5 x 255
    D3DMATRIX recorded{};
    EXPECT_EQ(device->GetTransform(D3DTS_WORLD, &recorded), D3D_OK);
    // Compared byte by byte: the matrix must come back exactly as it was set.
    EXPECT_EQ(std::memcmp(&recorded, &rotation, sizeof recorded), 0);
    auto transform = reinterpret_cast<OrvD3D9TestTransformProc>(GetProcAddress(module_, kOrvD3D9TestTransform));
    UINT count = 0;
    EXPECT_TRUE(transform(D3DTS_WORLD, 0, &recorded, &count));
    // The test sets the world transform once, and MakeDevice sets just the projection, so one
    // record is expected.
    EXPECT_EQ(count, 1u);
}

// What is drawn through a surface's DC reaches the surface at ReleaseDC.
TEST_F(D3D9Test, SurfaceDcDrawsIntoTheSurface) {
    Released<IDirect3D9> d3d;
    d3d.object = Direct3DCreate9(D3D_SDK_VERSION);
    Released<IDirect3DDevice9> device;
    device.object = MakeDevice(d3d.get(), 4, 4);
    Released<IDirect3DSurface9> surface;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr), D3D_OK);
    HDC dc = nullptr;
    ASSERT_EQ(surface->GetDC(&dc), D3D_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);  // busy while the DC is out
    HBRUSH brush = CreateSolidBrush(RGB(0x10, 0x20, 0x30));
    // Right and bottom are exclusive, so columns 4 to 7 are filled and 0 to 3 stay untouched.
    const RECT right{4, 0, 8, 4};
    FillRect(dc, &right, brush);
    // The brush was never selected into the DC, so it can be deleted while the DC is still out.
    DeleteObject(brush);
    EXPECT_EQ(surface->ReleaseDC(dc), D3D_OK);
    ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const DWORD* row = static_cast<const DWORD*>(locked.pBits);
    EXPECT_EQ(row[0], 0u);
    // GDI does not set a meaningful alpha, so the top byte is masked off. RGB() keeps red in the
    // low byte, while the surface format has it above green and blue, hence 0x102030.
    EXPECT_EQ(row[5] & 0x00FFFFFFu, 0x102030u);
    surface->UnlockRect();
}

}  // namespace
