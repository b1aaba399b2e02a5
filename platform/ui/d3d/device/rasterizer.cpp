#include "platform/ui/d3d/device/rasterizer.h"

#include <algorithm>
#include <cmath>

namespace d3d9 {
namespace {

constexpr int kSubpixelBits = 4;
constexpr float kSubpixel = 1 << kSubpixelBits;
// Coordinates beyond this are outside any target; clamping keeps the fixed
// point products inside 64 bits.
constexpr float kGuardBand = 1 << 20;

struct FixedPoint {
    std::int64_t x, y;
};

FixedPoint Snap(const ScreenVertex& v) {
    const auto snap = [](float value) {
        return static_cast<std::int64_t>(std::lround(std::clamp(value, -kGuardBand, kGuardBand) * kSubpixel));
    };
    return {snap(v.x), snap(v.y)};
}

// > 0 inside for triangles wound clockwise on the screen (y down).
std::int64_t Edge(const FixedPoint& a, const FixedPoint& b, std::int64_t px, std::int64_t py) {
    return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// A pixel centre on the edge belongs to the triangle when the edge is a top
// edge (horizontal, interior below) or a left edge.
bool IsTopLeft(const FixedPoint& a, const FixedPoint& b) {
    const std::int64_t dx = b.x - a.x;
    const std::int64_t dy = b.y - a.y;
    return (dy == 0 && dx > 0) || dy < 0;
}

float Channel(std::uint32_t pixel, int shift) { return static_cast<float>((pixel >> shift) & 0xFF) / 255.0f; }
Color Unpack(std::uint32_t pixel) { return {Channel(pixel, 16), Channel(pixel, 8), Channel(pixel, 0), Channel(pixel, 24)}; }
std::uint32_t ToByte(float value) {
    return static_cast<std::uint32_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}
std::uint32_t Pack(const Color& c) {
    return (ToByte(c.a) << 24) | (ToByte(c.r) << 16) | (ToByte(c.g) << 8) | ToByte(c.b);
}

int Address(int index, int size, D3DTEXTUREADDRESS mode) {
    if (mode == D3DTADDRESS_CLAMP) return std::clamp(index, 0, size - 1);
    const int wrapped = index % size;
    return wrapped < 0 ? wrapped + size : wrapped;
}

Color Texel(const TextureView& texture, int x, int y) {
    x = Address(x, texture.width, texture.addressU);
    y = Address(y, texture.height, texture.addressV);
    return Unpack(texture.pixels[static_cast<std::size_t>(y) * texture.width + x]);
}

Color Mix(const Color& a, const Color& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Color Argument(DWORD argument, const Color& texture, const Color& diffuse) {
    return argument == D3DTA_TEXTURE ? texture : diffuse;  // current is the diffuse colour at stage 0
}

float Combine(DWORD op, float a1, float a2) {
    switch (op) {
        case D3DTOP_SELECTARG1: return a1;
        case D3DTOP_SELECTARG2: return a2;
        case D3DTOP_MODULATE: return a1 * a2;
        default: return a2;  // disabled: the diffuse colour passes
    }
}

Color StageOutput(const StageState& stage, const Color& texture, const Color& diffuse) {
    const Color c1 = Argument(stage.colorArg1, texture, diffuse), c2 = Argument(stage.colorArg2, texture, diffuse);
    const Color a1 = Argument(stage.alphaArg1, texture, diffuse), a2 = Argument(stage.alphaArg2, texture, diffuse);
    return {Combine(stage.colorOp, c1.r, c2.r), Combine(stage.colorOp, c1.g, c2.g),
            Combine(stage.colorOp, c1.b, c2.b), Combine(stage.alphaOp, a1.a, a2.a)};
}

float BlendFactor(D3DBLEND factor, float sourceAlpha) {
    switch (factor) {
        case D3DBLEND_ZERO: return 0.0f;
        case D3DBLEND_SRCALPHA: return sourceAlpha;
        case D3DBLEND_INVSRCALPHA: return 1.0f - sourceAlpha;
        default: return 1.0f;
    }
}

bool DepthPasses(D3DCMPFUNC function, std::uint16_t incoming, std::uint16_t stored) {
    switch (function) {
        case D3DCMP_NEVER: return false;
        case D3DCMP_LESS: return incoming < stored;
        case D3DCMP_EQUAL: return incoming == stored;
        case D3DCMP_LESSEQUAL: return incoming <= stored;
        case D3DCMP_GREATER: return incoming > stored;
        case D3DCMP_NOTEQUAL: return incoming != stored;
        case D3DCMP_GREATEREQUAL: return incoming >= stored;
        default: return true;
    }
}

}  // namespace

std::uint16_t DepthToD16(float z) { return static_cast<std::uint16_t>(std::lround(std::clamp(z, 0.0f, 1.0f) * 65535.0f)); }

Color SampleTexture(const TextureView& texture, float u, float v) {
    if (texture.pixels == nullptr) return {0, 0, 0, 1};
    // Texel centres sit at (i + 0.5) / size. Without mip maps the magnification
    // and minification filters meet at one texel per pixel; both are linear here.
    if (texture.magFilter != D3DTEXF_LINEAR || texture.minFilter != D3DTEXF_LINEAR) {
        const int x = static_cast<int>(std::floor(u * static_cast<float>(texture.width)));
        const int y = static_cast<int>(std::floor(v * static_cast<float>(texture.height)));
        return Texel(texture, x, y);
    }
    const float x = u * static_cast<float>(texture.width) - 0.5f;
    const float y = v * static_cast<float>(texture.height) - 0.5f;
    const float x0 = std::floor(x), y0 = std::floor(y);
    const float fx = x - x0, fy = y - y0;
    const int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
    const Color top = Mix(Texel(texture, ix, iy), Texel(texture, ix + 1, iy), fx);
    const Color bottom = Mix(Texel(texture, ix, iy + 1), Texel(texture, ix + 1, iy + 1), fx);
    return Mix(top, bottom, fy);
}

void DrawTriangle(const RasterTarget& target, const RasterState& state, const ScreenVertex& v0In,
                  const ScreenVertex& v1In, const ScreenVertex& v2In) {
    const ScreenVertex* v[3] = {&v0In, &v1In, &v2In};
    FixedPoint p[3] = {Snap(v0In), Snap(v1In), Snap(v2In)};
    std::int64_t area = Edge(p[0], p[1], p[2].x, p[2].y);
    if (area == 0) return;
    if (area < 0) {  // no culling: wind every triangle one way
        std::swap(p[1], p[2]);
        std::swap(v[1], v[2]);
        area = -area;
    }
    const auto toPixel = [](std::int64_t fixed, bool up) {
        const std::int64_t floor = fixed >= 0 ? fixed >> kSubpixelBits : -((-fixed + (1 << kSubpixelBits) - 1) >> kSubpixelBits);
        return up && (fixed & ((1 << kSubpixelBits) - 1)) != 0 ? floor + 1 : floor;
    };
    const std::int64_t left = std::max<std::int64_t>(toPixel(std::min({p[0].x, p[1].x, p[2].x}), true), target.clip.left);
    const std::int64_t right = std::min<std::int64_t>(toPixel(std::max({p[0].x, p[1].x, p[2].x}), false), target.clip.right - 1);
    const std::int64_t top = std::max<std::int64_t>(toPixel(std::min({p[0].y, p[1].y, p[2].y}), true), target.clip.top);
    const std::int64_t bottom = std::min<std::int64_t>(toPixel(std::max({p[0].y, p[1].y, p[2].y}), false), target.clip.bottom - 1);
    const std::int64_t bias[3] = {IsTopLeft(p[1], p[2]) ? 0 : -1, IsTopLeft(p[2], p[0]) ? 0 : -1,
                                  IsTopLeft(p[0], p[1]) ? 0 : -1};
    const double inverseArea = 1.0 / static_cast<double>(area);
    for (std::int64_t py = top; py <= bottom; ++py) {
        std::uint32_t* row = target.pixels + py * target.width;
        std::uint16_t* depthRow = target.depth == nullptr ? nullptr : target.depth + py * target.width;
        for (std::int64_t px = left; px <= right; ++px) {
            const std::int64_t sx = px << kSubpixelBits, sy = py << kSubpixelBits;
            const std::int64_t e0 = Edge(p[1], p[2], sx, sy), e1 = Edge(p[2], p[0], sx, sy), e2 = Edge(p[0], p[1], sx, sy);
            if (e0 + bias[0] < 0 || e1 + bias[1] < 0 || e2 + bias[2] < 0) continue;
            const float l0 = static_cast<float>(e0 * inverseArea), l1 = static_cast<float>(e1 * inverseArea),
                        l2 = static_cast<float>(e2 * inverseArea);
            const float z = l0 * v[0]->z + l1 * v[1]->z + l2 * v[2]->z;
            const std::uint16_t depth = DepthToD16(z);
            if (depthRow != nullptr && state.zEnable && !DepthPasses(state.zFunc, depth, depthRow[px])) continue;
            // Perspective-correct: attributes over w are linear on the screen.
            const float w0 = l0 * v[0]->rhw, w1 = l1 * v[1]->rhw, w2 = l2 * v[2]->rhw;
            const float inverse = 1.0f / (w0 + w1 + w2);
            const auto attribute = [&](float ScreenVertex::*field) {
                return (w0 * (v[0]->*field) + w1 * (v[1]->*field) + w2 * (v[2]->*field)) * inverse;
            };
            const Color diffuse{attribute(&ScreenVertex::r), attribute(&ScreenVertex::g), attribute(&ScreenVertex::b),
                                attribute(&ScreenVertex::a)};
            const Color texel = SampleTexture(state.texture, attribute(&ScreenVertex::u), attribute(&ScreenVertex::v));
            Color out = StageOutput(state.stage, texel, diffuse);
            if (state.blend) {
                const Color destination = Unpack(row[px]);
                const float s = BlendFactor(state.srcBlend, out.a), d = BlendFactor(state.destBlend, out.a);
                out = {out.r * s + destination.r * d, out.g * s + destination.g * d, out.b * s + destination.b * d,
                       out.a * s + destination.a * d};
            }
            row[px] = Pack(out);
            if (depthRow != nullptr && state.zEnable && state.zWrite) depthRow[px] = depth;
        }
    }
}

}  // namespace d3d9
