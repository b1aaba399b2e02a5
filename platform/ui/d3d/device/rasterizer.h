#pragma once
// The fixed-function back end: triangles already in screen space, filled in
// Direct3D 9's conventions - pixel centres on whole coordinates, vertices
// snapped to 1/16 pixel, the top-left fill rule - with perspective-correct
// texture coordinates and colour, one texture stage, a 16-bit depth test and
// alpha blending.
#include <cstdint>

#include "platform/ui/d3d/d3d9.h"

namespace d3d9 {

struct ScreenVertex {
    float x, y;      // pixels
    float z;         // depth 0..1
    float rhw;       // 1 / clip w
    float u, v;
    float r, g, b, a;  // diffuse 0..1
};

struct TextureView {
    const std::uint32_t* pixels = nullptr;  // null: no texture bound
    int width = 0, height = 0;
    D3DTEXTUREFILTERTYPE magFilter = D3DTEXF_POINT, minFilter = D3DTEXF_POINT;
    D3DTEXTUREADDRESS addressU = D3DTADDRESS_WRAP, addressV = D3DTADDRESS_WRAP;
};

struct StageState {
    DWORD colorOp = D3DTOP_MODULATE, colorArg1 = D3DTA_TEXTURE, colorArg2 = D3DTA_CURRENT;
    DWORD alphaOp = D3DTOP_SELECTARG1, alphaArg1 = D3DTA_TEXTURE, alphaArg2 = D3DTA_CURRENT;
};

struct RasterTarget {
    std::uint32_t* pixels = nullptr;  // 0xAARRGGBB, rows of `width`
    int width = 0, height = 0;
    std::uint16_t* depth = nullptr;   // null: no depth buffer
    RECT clip{};                      // the viewport, inside the target
};

struct RasterState {
    bool zEnable = true, zWrite = true;
    D3DCMPFUNC zFunc = D3DCMP_LESSEQUAL;
    bool blend = false;
    D3DBLEND srcBlend = D3DBLEND_ONE, destBlend = D3DBLEND_ZERO;
    StageState stage;
    TextureView texture;
};

void DrawTriangle(const RasterTarget& target, const RasterState& state, const ScreenVertex& v0,
                  const ScreenVertex& v1, const ScreenVertex& v2);

// A texel fetched with the view's filter at (u, v), as 0xAARRGGBB;
// bilinear weights have 1/256 steps.
std::uint32_t SampleTexture(const TextureView& texture, float u, float v);

std::uint16_t DepthToD16(float z);

}  // namespace d3d9
