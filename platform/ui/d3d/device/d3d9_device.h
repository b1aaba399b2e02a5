/*
 * Declares the class that serves IDirect3DDevice9 by drawing into memory. Its overrides fill the
 * private state, and a draw gathers that state through LitDiffuse and CurrentRasterState. Bound
 * objects sit in Ref members, so each lives at least until it is replaced or the device is
 * destroyed. The state has no lock of its own, so calls on one device must not overlap.
 */
#pragma once
// The device: fixed-function state, one back buffer with a D16 depth buffer,
// and triangle fans of XYZ | NORMAL | TEX1 vertices drawn by rasterizer.h.
#include <cstdint>
#include <map>
#include <vector>

#include "platform/ui/d3d/device/d3d9_resources.h"
#include "platform/ui/d3d/device/rasterizer.h"

namespace d3d9 {

class Device final : public ComObject<IDirect3DDevice9> {
public:
    // The back buffer is made here; null when it cannot be.
    static Device* Create(IDirect3D9* parent, const D3DPRESENT_PARAMETERS& parameters);
    ~Device() override;

    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* shared) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               HANDLE* shared) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, HANDLE* shared) override;
    HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                          const POINT* destinationPoint) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT SetTexture(DWORD stage, IDirect3DTexture9* texture) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT SetVertexShader(void* shader) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;

private:
    // An entry appears with SetLight and is ignored by the lighting until LightEnable turns it on.
    struct Light {
        D3DLIGHT9 light{};
        bool enabled = false;
    };

    // The back buffer must not be null: its size is read at once to shape the depth buffer and the
    // viewport.
    Device(IDirect3D9* parent, Surface* backBuffer);
    DWORD RenderState(D3DRENDERSTATETYPE state) const;
    RasterState CurrentRasterState();
    D3DCOLORVALUE LitDiffuse(const D3DVECTOR& normal, const D3DMATRIX& world) const;

    Ref<IDirect3D9> parent_;
    Ref<Surface> backBuffer_;
    // Starts as the back buffer and is never null.
    Ref<Surface> renderTarget_;
    // One 16-bit depth for each back buffer pixel, in rows of depthWidth_. It is never resized, so
    // it limits how large a render target may be.
    std::vector<std::uint16_t> depth_;
    UINT depthWidth_, depthHeight_;
    bool inScene_ = false;
    // The keys are fixed by the constructor; SetRenderState changes values only.
    std::map<DWORD, DWORD> renderStates_;
    std::map<DWORD, D3DMATRIX> transforms_;
    // Must lie within the current render target, as Clear fills rows from it without checking.
    D3DVIEWPORT9 viewport_{};
    D3DMATERIAL9 material_{};
    std::map<DWORD, Light> lights_;
    StageState stage_;
    // Holds the addressing and filter modes only; CurrentRasterState adds the bound texture's
    // pixels and size to a copy.
    TextureView sampler_;
    Ref<Texture> texture_;
    Ref<VertexBuffer> stream_;
    // In bytes, and not tested until a draw.
    UINT streamOffset_ = 0, streamStride_ = 0;
    DWORD fvf_ = 0;
};

}  // namespace d3d9
