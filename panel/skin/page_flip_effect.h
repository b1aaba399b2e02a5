#pragma once
// CPanelFlipEffect: switches between two panels of a skinned window as a page
// turning about its horizontal axis. Both panels are rendered into Direct3D
// textures; each frame draws one flat and turns the other in perspective,
// reads the frame back and publishes it into the window's layered surface
// with an overlay layer drawn on top. Runs on the UI thread. When Direct3D 9
// is missing or unsuitable Init fails and the caller switches without it.
#include "panel/skin/layer_dialog.h"
#include "platform/ui/d3d/d3d9.h"
#include "platform/ui/gdiplus.h"

class CPanelFlipEffect {
public:
    CPanelFlipEffect();
    ~CPanelFlipEffect();
    CPanelFlipEffect(const CPanelFlipEffect&) = delete;
    CPanelFlipEffect& operator=(const CPanelFlipEffect&) = delete;

    // Neither is owned.
    bool SetPanels(CLayerWnd* flatPanel, CLayerWnd* turningPanel);
    bool SetOverlayLayer(CLayerWnd* layer);
    // True at once when already initialised. A failure may leave part of
    // what was made; Close frees it.
    bool Init();
    // One half turn: forward ends edge-on at 90 degrees, backward flat at 0.
    void Run(bool forward);
    // Draws the turning panel at `angle` degrees over the flat one and
    // publishes the frame; a failed draw call publishes nothing.
    void RenderFrame(float angle);
    void Release();
    void Close() { Release(); }

private:
    bool CheckDevice();
    bool CreateDevice(HWND focusWindow);
    bool SetUpPipeline();
    bool MakeTexture(CLayerWnd* panel, IDirect3DTexture9** texture);
    bool MakeFrameResources();
    bool DrawFrame(float angle);
    void CopyFrame();
    void Publish();

    D3DFORMAT backBufferFormat_ = D3DFMT_A8R8G8B8;
    CWnd* window_ = nullptr;
    bool initialized_ = false;
    bool texturesReady_ = false;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    IDirect3DSurface9* stagingSurface_ = nullptr;
    IDirect3DSurface9* readbackSurface_ = nullptr;
    IDirect3DVertexBuffer9* flatQuad_ = nullptr;
    IDirect3DVertexBuffer9* turningQuad_ = nullptr;
    IDirect3DTexture9* turningTexture_ = nullptr;
    IDirect3DTexture9* flatTexture_ = nullptr;
    Gdiplus::Bitmap* frameBitmap_ = nullptr;
    IDirect3DSurface9* renderTarget_ = nullptr;
    CLayerWnd* flatPanel_ = nullptr;
    CLayerWnd* turningPanel_ = nullptr;
    CLayerWnd* overlayLayer_ = nullptr;
    RECT rect_{};
    int width_ = 0;
    int height_ = 0;
    // Publishes with its own transparency as the constant alpha.
    CLayerDialog* ownerDialog_ = nullptr;
    // The camera's distance and the perspective's far plane and aspect, for
    // the panel size of this Init.
    float cameraDistance_ = 0;
    float farPlane_ = 0;
    float aspect_ = 0;
};
