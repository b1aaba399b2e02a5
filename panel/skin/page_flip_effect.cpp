/*
 * Renders a page turn off screen with Direct3D and copies each frame into the layered window.
 * SetPanels must come before Init, which takes size and place from the turning panel, builds the
 * device and the quads and draws each panel once into a texture, so later changes in a panel stay
 * out of the flip. Run then calls RenderFrame for a fixed list of angles. A frame goes from the
 * render target to a system-memory surface, into a bitmap and onto the root dialog's surface under
 * its lock. Release resets the state, so another Init can follow.
 */
#include "panel/skin/page_flip_effect.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "panel/skin/critical_section_lock.h"
#include "platform/ui/d3d/d3dx9.h"
#include "platform/ui/library_api.h"

namespace {

constexpr DWORD kQuadFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// The field order must follow kQuadFvf: Direct3D expects position, normal and texture coordinates
// packed in that sequence.
struct QuadVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
// Eight floats of 4 bytes; padding would break the match between the stride and the vertex format.
static_assert(sizeof(QuadVertex) == 32);

// The half-angle of the 12-degree field of view, and its full value.
constexpr float kFieldOfView = 0.20943952f;
constexpr float kFlipDegreesToRadians = 0.017453292f;
// The turning page's half width: the aspect of a 980 x 132 panel, for which
// it fills the view exactly.
constexpr float kTurningHalfWidth = 7.4242425f;

// Steps of 3 degrees near the flat position, then of 10.
constexpr float kForwardAngles[] = {3, 6, 9, 12, 22, 32, 42, 52, 62, 72, 82, 90};
// Must keep the same length as the forward list (12), because the conditional expression in Run
// has to yield one array type.
constexpr float kBackwardAngles[] = {80, 70, 60, 50, 40, 30, 20, 10, 7, 4, 1, 0};

// Sets the pointer to null after the release, which is what lets Release run twice, for example
// from Close and then the destructor.
template <typename T>
void ReleaseInterface(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

// The fixed-function state the frames rely on, as rows.
struct RenderStateRow {
    D3DRENDERSTATETYPE state;
    DWORD value;
};
// Normals are renormalised because the world matrix scales the turning page. The blend factors are
// set once here, while blending itself is switched on and off within each frame.
constexpr RenderStateRow kRenderStates[] = {
    {D3DRS_LIGHTING, TRUE},           {D3DRS_NORMALIZENORMALS, TRUE}, {D3DRS_CULLMODE, D3DCULL_NONE},
    {D3DRS_ZENABLE, D3DZB_TRUE},      {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
    {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
};
struct StageRow {
    D3DTEXTURESTAGESTATETYPE type;
    DWORD value;
};
// Multiplies the texture by the lit diffuse colour, so the turning page darkens as it tilts away
// from the light; the alpha comes from the texture, as the material's own alpha is 1.
constexpr StageRow kStageStates[] = {
    {D3DTSS_COLOROP, D3DTOP_MODULATE}, {D3DTSS_COLORARG1, D3DTA_TEXTURE}, {D3DTSS_COLORARG2, D3DTA_DIFFUSE},
    {D3DTSS_ALPHAOP, D3DTOP_MODULATE}, {D3DTSS_ALPHAARG1, D3DTA_TEXTURE}, {D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},
};
struct SamplerRow {
    D3DSAMPLERSTATETYPE type;
    DWORD value;
};
constexpr SamplerRow kSamplerStates[] = {
    {D3DSAMP_MAGFILTER, D3DTEXF_LINEAR}, {D3DSAMP_MINFILTER, D3DTEXF_LINEAR}, {D3DSAMP_MIPFILTER, D3DTEXF_POINT}};

}  // namespace

CPanelFlipEffect::CPanelFlipEffect() = default;

CPanelFlipEffect::~CPanelFlipEffect() { Release(); }

// Takes effect at the next real initialisation: once Init has succeeded, the textures, size and
// position stay those of the earlier panels until Release.
bool CPanelFlipEffect::SetPanels(CLayerWnd* flatPanel, CLayerWnd* turningPanel) {
    flatPanel_ = flatPanel;
    turningPanel_ = turningPanel;
    return true;
}

bool CPanelFlipEffect::SetOverlayLayer(CLayerWnd* layer) {
    overlayLayer_ = layer;
    return true;
}

bool CPanelFlipEffect::Init() {
    if (initialized_) return true;
    if (turningPanel_ == nullptr || flatPanel_ == nullptr) return false;
    window_ = turningPanel_->GetOwnerWnd();
    if (window_ == nullptr || window_->m_hWnd == nullptr) return false;
    // Root coordinates, because Publish draws the frame at this place on the root's surface. They
    // are read once, so a panel moved during the flip is not followed.
    turningPanel_->GetRectInRoot(&rect_);
    width_ = rect_.right - rect_.left;
    height_ = rect_.bottom - rect_.top;
    // Both values are divisors later (half texel, aspect), and a zero back buffer size would make
    // Direct3D take the window's size instead.
    if (width_ <= 0 || height_ <= 0) return false;
    CWnd* topLevel = window_->GetTopLevelParent();
    const HWND focusWindow = topLevel != nullptr ? topLevel->m_hWnd : window_->m_hWnd;

    // Only to learn that Direct3D 9 is there: Direct3DCreate9 binds on its own.
    HMODULE library = LoadLibraryW(u"D3D9.DLL");
    if (library == nullptr) return false;
    FreeLibrary(library);
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    // The order matters: each step uses what the one before it made, and the chain stops at the
    // first failure.
    if (d3d_ == nullptr || !CheckDevice() || !CreateDevice(focusWindow) || !SetUpPipeline()) return false;

    if (frameBitmap_ == nullptr) frameBitmap_ = new Gdiplus::Bitmap(width_, height_, PixelFormat32bppARGB);
    // A skinned dialog's run-time class follows its dialog base, not its
    // root layer, so only the language's cast finds the root in it.
    ownerDialog_ = dynamic_cast<CLayerDialog*>(turningPanel_->GetRootLayer());
    if (ownerDialog_ == nullptr) return false;

    // Has to follow the cast above, since MakeTexture draws the panels under ownerDialog_'s lock.
    if (!MakeFrameResources()) return false;
    texturesReady_ = true;
    initialized_ = true;
    return true;
}

// Asks whether the hardware device can render windowed into the back buffer format in the current
// display mode, with a 16-bit depth surface.
bool CPanelFlipEffect::CheckDevice() {
    D3DDISPLAYMODE mode{};
    if (FAILED(d3d_->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode))) return false;
    if (FAILED(d3d_->CheckDeviceType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, mode.Format, backBufferFormat_, TRUE)))
        return false;
    if (FAILED(d3d_->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, mode.Format, D3DUSAGE_DEPTHSTENCIL,
                                       D3DRTYPE_SURFACE, D3DFMT_D16)))
        return false;
    D3DCAPS9 caps{};
    return SUCCEEDED(d3d_->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps));
}

// The back buffer serves only as a render target of exactly the panel's size: frames are read back
// from it and are not presented to the window.
bool CPanelFlipEffect::CreateDevice(HWND focusWindow) {
    D3DCAPS9 caps{};
    if (FAILED(d3d_->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps))) return false;
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = static_cast<UINT>(width_);
    parameters.BackBufferHeight = static_cast<UINT>(height_);
    parameters.BackBufferFormat = backBufferFormat_;
    parameters.BackBufferCount = 1;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = window_->m_hWnd;
    parameters.Windowed = TRUE;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D16;
    parameters.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    // Falls back to software vertex processing on adapters without hardware transform and
    // lighting; four vertices per quad cost little either way.
    const DWORD processing = (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0 ? D3DCREATE_HARDWARE_VERTEXPROCESSING
                                                                                   : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    if (FAILED(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, focusWindow, processing, &parameters, &device_)))
        return false;
    // Both panels become textures of the panel's size.
    if (FAILED(device_->GetDeviceCaps(&caps))) return false;
    if (caps.MaxTextureWidth < static_cast<DWORD>(width_)) return false;
    // A panel of 980 x 132 is neither square nor a power of two on either side, so adapters that
    // insist on such textures are refused.
    if ((caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0) return false;
    return (caps.TextureCaps & D3DPTEXTURECAPS_POW2) == 0 ||
           (caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0;
}

bool CPanelFlipEffect::SetUpPipeline() {
    const float w = static_cast<float>(width_), h = static_cast<float>(height_);
    // Texture coordinates shifted by half a texel: pixel centres sit on whole
    // coordinates, texel centres half-way, so each pixel takes one texel.
    const float du = 0.5f / w, dv = 0.5f / h;
    // Measured in pixels around the centre: for 980 x 132, x runs from -490 to 490 and y from 66
    // to -66. At z = 1 the orthographic projection puts it on the far plane, so the turning page
    // passes the depth test in front of it.
    const QuadVertex flat[4] = {{-w / 2, h / 2, 1, 0, 0, 1, du, dv},
                                {w / 2, h / 2, 1, 0, 0, 1, 1 + du, dv},
                                {w / 2, -h / 2, 1, 0, 0, 1, 1 + du, 1 + dv},
                                {-w / 2, -h / 2, 1, 0, 0, 1, du, 1 + dv}};
    // Measured in camera units with a half height of 1, which fills the view's height at
    // cameraDistance_ when the page is flat.
    const QuadVertex turning[4] = {{-kTurningHalfWidth, 1, 0, 0, 0, 1, du, dv},
                                   {kTurningHalfWidth, 1, 0, 0, 0, 1, 1 + du, dv},
                                   {kTurningHalfWidth, -1, 0, 0, 0, 1, 1 + du, 1 + dv},
                                   {-kTurningHalfWidth, -1, 0, 0, 0, 1, du, 1 + dv}};
    // Creates a vertex buffer and copies four corners into it. After a failure a buffer already
    // created stays in its member, where Release finds it.
    const auto fill = [this](IDirect3DVertexBuffer9** buffer, const QuadVertex (&vertices)[4]) {
        if (FAILED(device_->CreateVertexBuffer(sizeof vertices, 0, kQuadFvf, D3DPOOL_DEFAULT, buffer, nullptr)))
            return false;
        void* data = nullptr;
        if (FAILED((*buffer)->Lock(0, sizeof vertices, &data, 0))) return false;
        std::memcpy(data, vertices, sizeof vertices);
        return SUCCEEDED((*buffer)->Unlock());
    };
    if (!fill(&flatQuad_, flat) || !fill(&turningQuad_, turning)) return false;

    for (const RenderStateRow& row : kRenderStates)
        if (FAILED(device_->SetRenderState(row.state, row.value))) return false;
    // The light travels along -z and the normals point to +z, so a flat page gets full light and
    // keeps its texture's colours; at 90 degrees no diffuse light is left.
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0, 0, -1};
    D3DMATERIAL9 material{};
    material.Diffuse = {1, 1, 1, 1};
    if (FAILED(device_->SetLight(0, &light)) || FAILED(device_->LightEnable(0, TRUE)) ||
        FAILED(device_->SetMaterial(&material)))
        return false;
    for (const StageRow& row : kStageStates)
        if (FAILED(device_->SetTextureStageState(0, row.type, row.value))) return false;
    if (FAILED(device_->SetVertexShader(nullptr))) return false;
    for (const SamplerRow& row : kSamplerStates)
        if (FAILED(device_->SetSamplerState(0, row.type, row.value))) return false;

    // Per Init: a later flip of another size has its own projection.
    cameraDistance_ = 1.0f / std::tan(kFieldOfView / 2);
    // For a height of 132 the camera stands 1 / tan(6 degrees), about 9.51, from the page and the
    // far plane lies at about 628. A turning page reaches only 1 unit towards or away from the
    // camera, so neither plane cuts it.
    farPlane_ = h * cameraDistance_ / 2;
    aspect_ = w / h;
    return true;
}

// The panel drawn into the staging surface's DC, then uploaded into a new
// texture. The staging surface is cleared first so nothing of the other
// panel shows through a transparent one.
bool CPanelFlipEffect::MakeTexture(CLayerWnd* panel, IDirect3DTexture9** texture) {
    D3DLOCKED_RECT locked{};
    if (FAILED(stagingSurface_->LockRect(&locked, nullptr, 0))) return false;
    // Cleared row by row because the surface's pitch may be larger than width * 4.
    for (int y = 0; y < height_; ++y)
        std::memset(static_cast<BYTE*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch, 0,
                    static_cast<size_t>(width_) * 4);
    if (FAILED(stagingSurface_->UnlockRect())) return false;
    HDC surfaceDc = nullptr;
    if (FAILED(stagingSurface_->GetDC(&surfaceDc))) return false;
    CDC dc;
    dc.Attach(surfaceDc);
    {
        // Under the window's lock, as every other draw: a panel keeps its
        // canvas from one draw to the next, and a worker may redraw it.
        CCriticalSectionScope scope(&ownerDialog_->GetLock());
        panel->Draw(&dc, nullptr);
    }
    // Detached first, or the CDC's destructor would delete a handle that belongs to the surface.
    // The surface also has to get its DC back before it can be the source of the upload.
    dc.Detach();
    if (FAILED(stagingSurface_->ReleaseDC(surfaceDc))) return false;
    // UpdateSurface copies from system memory to the default pool and needs equal formats, hence
    // the same backBufferFormat_ as the staging surface.
    if (FAILED(device_->CreateTexture(static_cast<UINT>(width_), static_cast<UINT>(height_), 1, 0, backBufferFormat_,
                                      D3DPOOL_DEFAULT, texture, nullptr)))
        return false;
    IDirect3DSurface9* level = nullptr;
    if (FAILED((*texture)->GetSurfaceLevel(0, &level))) return false;
    const HRESULT uploaded = device_->UpdateSurface(stagingSurface_, nullptr, level, nullptr);
    // Drops only the reference taken by GetSurfaceLevel, before the result is tested, so a failed
    // upload does not keep it.
    level->Release();
    return SUCCEEDED(uploaded);
}

// One staging surface serves both panels in turn. The readback surface must be in system memory
// and match the render target's size and format for GetRenderTargetData to accept it.
bool CPanelFlipEffect::MakeFrameResources() {
    const UINT w = static_cast<UINT>(width_), h = static_cast<UINT>(height_);
    if (FAILED(device_->CreateOffscreenPlainSurface(w, h, backBufferFormat_, D3DPOOL_SYSTEMMEM, &stagingSurface_,
                                                    nullptr)))
        return false;
    if (!MakeTexture(turningPanel_, &turningTexture_) || !MakeTexture(flatPanel_, &flatTexture_)) return false;
    if (FAILED(device_->CreateOffscreenPlainSurface(w, h, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &readbackSurface_,
                                                    nullptr)))
        return false;
    return SUCCEEDED(device_->GetRenderTarget(0, &renderTarget_));
}

// Nothing waits between frames, so the turn lasts as long as its 12 frames take to render and
// publish, and the calling thread is busy throughout.
void CPanelFlipEffect::Run(bool forward) {
    for (float angle : forward ? kForwardAngles : kBackwardAngles) RenderFrame(angle);
}

void CPanelFlipEffect::RenderFrame(float angle) {
    if (!initialized_ || !texturesReady_) return;
    if (!DrawFrame(angle)) return;
    // CopyFrame moves 4 bytes per pixel, so other formats are not copied.
    if (backBufferFormat_ != D3DFMT_A8R8G8B8 && backBufferFormat_ != D3DFMT_X8R8G8B8) return;
    CopyFrame();
    Publish();
}

// Draws in two passes: the flat panel opaquely in pixel units, then the turning one blended over
// it in perspective. The result ends up in readbackSurface_.
bool CPanelFlipEffect::DrawFrame(float angle) {
    if (FAILED(device_->SetRenderTarget(0, renderTarget_))) return false;
    // Clears to transparent black and to the greatest depth, which the flat panel at depth 1 still
    // passes.
    if (FAILED(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0))) return false;
    if (FAILED(device_->BeginScene())) return false;
    // A failed call ends the scene and leaves blending off for the next frame.
    const auto abandon = [this] {
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device_->EndScene();
        return false;
    };

    D3DXMATRIX identity, projection, view, world, rotation, scaling;
    D3DXMatrixScaling(&identity, 1, 1, 1);
    D3DXMatrixOrthoLH(&projection, static_cast<float>(width_), static_cast<float>(height_), 0.0f, 1.0f);
    if (FAILED(device_->SetTexture(0, flatTexture_)) ||
        FAILED(device_->SetStreamSource(0, flatQuad_, 0, sizeof(QuadVertex))) || FAILED(device_->SetFVF(kQuadFvf)) ||
        FAILED(device_->SetTransform(D3DTS_PROJECTION, &projection)) ||
        FAILED(device_->SetTransform(D3DTS_WORLD, &identity)) || FAILED(device_->SetTransform(D3DTS_VIEW, &identity)) ||
        FAILED(device_->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2)))
        return abandon();

    const D3DVIEWPORT9 viewport{0, 0, static_cast<DWORD>(width_), static_cast<DWORD>(height_), 0.0f, 1.0f};
    const D3DXVECTOR3 eye(0, 0, -cameraDistance_), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixPerspectiveFovLH(&projection, kFieldOfView, aspect_, 1.0f, farPlane_);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // Shrinks the page as it turns: 1.0 at 0 degrees, 0.9 at 45 and 0.8 at 90.
    const float scale = 1.0f - angle * 0.2f / 90.0f;
    D3DXMatrixRotationX(&rotation, angle * kFlipDegreesToRadians);
    D3DXMatrixScaling(&scaling, scale, scale, 1.0f);
    // Rotates first and scales afterwards; z is not scaled, so the perspective depth of the turn
    // stays as it was.
    D3DXMatrixMultiply(&world, &rotation, &scaling);
    if (FAILED(device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE)) || FAILED(device_->SetTexture(0, turningTexture_)) ||
        FAILED(device_->SetStreamSource(0, turningQuad_, 0, sizeof(QuadVertex))) ||
        FAILED(device_->SetViewport(&viewport)) || FAILED(device_->SetTransform(D3DTS_PROJECTION, &projection)) ||
        FAILED(device_->SetTransform(D3DTS_VIEW, &view)) || FAILED(device_->SetTransform(D3DTS_WORLD, &world)) ||
        FAILED(device_->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2)))
        return abandon();

    // Blending goes off again because the next frame's flat pass must overwrite the target, alpha
    // included.
    if (FAILED(device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE)) || FAILED(device_->EndScene())) return false;
    return SUCCEEDED(device_->GetRenderTargetData(renderTarget_, readbackSurface_));
}

// Both formats store a pixel as the same 4 bytes, so rows are copied unchanged; they go one at a
// time because pitch and stride may differ. If a lock fails, the bitmap keeps its previous
// content.
void CPanelFlipEffect::CopyFrame() {
    D3DLOCKED_RECT locked{};
    if (FAILED(readbackSurface_->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return;
    const Gdiplus::Rect whole(0, 0, width_, height_);
    Gdiplus::BitmapData data{};
    if (frameBitmap_->LockBits(&whole, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, &data) == Gdiplus::Ok) {
        for (int y = 0; y < height_; ++y)
            std::memcpy(static_cast<BYTE*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride,
                        static_cast<const BYTE*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                        static_cast<size_t>(width_) * 4);
        frameBitmap_->UnlockBits(&data);
    }
    readbackSurface_->UnlockRect();
}

// The order sets what ends up on top: animated layers are redrawn first, the frame covers them,
// and the overlay goes last. The lock is held until the publish, so a worker's redraw cannot land
// in between.
void CPanelFlipEffect::Publish() {
    CCriticalSectionScope scope(&ownerDialog_->GetLock());
    std::vector<CLayerWnd*> animated;
    ownerDialog_->CollectAnimatedChildren(animated);
    for (CLayerWnd* layer : animated) layer->Invalidate(FALSE);
    CDC* surface = ownerDialog_->GetMemoryDC();
    {
        Gdiplus::Graphics graphics(surface->GetSafeHdc());
        // Passing the width and height keeps GDI+ from scaling the bitmap by its resolution.
        graphics.DrawImage(frameBitmap_, rect_.left, rect_.top, width_, height_);
    }
    if (overlayLayer_ != nullptr) overlayLayer_->DrawInRoot(surface);
    ownerDialog_->Publish();
}

// Frees the resources before the device that made them, and the device before the Direct3D object.
// The panel and overlay pointers stay, so Init can run again without setting them anew.
void CPanelFlipEffect::Release() {
    ReleaseInterface(readbackSurface_);
    ReleaseInterface(stagingSurface_);
    ReleaseInterface(renderTarget_);
    ReleaseInterface(turningTexture_);
    ReleaseInterface(flatTexture_);
    delete frameBitmap_;
    frameBitmap_ = nullptr;
    ReleaseInterface(flatQuad_);
    ReleaseInterface(turningQuad_);
    ReleaseInterface(device_);
    ReleaseInterface(d3d_);
    initialized_ = false;
    texturesReady_ = false;
}
