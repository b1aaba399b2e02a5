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

// Colours travel as 8-bit channels, as the hardware's pipeline carries them.
struct Rgba {
    std::uint32_t r, g, b, a;
};
Rgba Unpack(std::uint32_t pixel) {
    return {(pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF, pixel >> 24};
}
std::uint32_t Pack(const Rgba& c) { return (c.a << 24) | (c.r << 16) | (c.g << 8) | c.b; }
std::uint32_t ToByte(float value) {
    return static_cast<std::uint32_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
}
// a x b / 255, rounded.
std::uint32_t Product(std::uint32_t a, std::uint32_t b) { return (a * b + 127) / 255; }

int Address(int index, int size, D3DTEXTUREADDRESS mode) {
    if (static_cast<unsigned>(index) < static_cast<unsigned>(size)) return index;
    if (mode == D3DTADDRESS_CLAMP) return std::clamp(index, 0, size - 1);
    const int wrapped = index % size;
    return wrapped < 0 ? wrapped + size : wrapped;
}

std::uint32_t Texel(const TextureView& texture, int x, int y) {
    x = Address(x, texture.width, texture.addressU);
    y = Address(y, texture.height, texture.addressV);
    return texture.pixels[static_cast<std::size_t>(y) * texture.width + x];
}

// Splits a texel-space coordinate into its left texel and a weight of 0..255
// in 1/256 steps (the filter's sub-texel precision).
void Split(float coordinate, int& index, std::uint32_t& weight) {
    const float base = std::floor(coordinate);
    index = static_cast<int>(base);
    const auto steps = static_cast<std::uint32_t>((coordinate - base) * 256.0f + 0.5f);
    if (steps >= 256) {
        ++index;
        weight = 0;
    } else {
        weight = steps;
    }
}

std::uint32_t Argument(DWORD argument, std::uint32_t texture, std::uint32_t diffuse) {
    return argument == D3DTA_TEXTURE ? texture : diffuse;  // current is the diffuse colour at stage 0
}

std::uint32_t Combine(DWORD op, std::uint32_t a1, std::uint32_t a2) {
    switch (op) {
        case D3DTOP_SELECTARG1: return a1;
        case D3DTOP_SELECTARG2: return a2;
        case D3DTOP_MODULATE: return Product(a1, a2);
        default: return a2;  // disabled: the diffuse colour passes
    }
}

Rgba StageOutput(const StageState& stage, std::uint32_t texturePixel, std::uint32_t diffusePixel) {
    const Rgba c1 = Unpack(Argument(stage.colorArg1, texturePixel, diffusePixel));
    const Rgba c2 = Unpack(Argument(stage.colorArg2, texturePixel, diffusePixel));
    const std::uint32_t a1 = Argument(stage.alphaArg1, texturePixel, diffusePixel) >> 24;
    const std::uint32_t a2 = Argument(stage.alphaArg2, texturePixel, diffusePixel) >> 24;
    return {Combine(stage.colorOp, c1.r, c2.r), Combine(stage.colorOp, c1.g, c2.g), Combine(stage.colorOp, c1.b, c2.b),
            Combine(stage.alphaOp, a1, a2)};
}

std::uint32_t BlendFactor(D3DBLEND factor, std::uint32_t sourceAlpha) {
    switch (factor) {
        case D3DBLEND_ZERO: return 0;
        case D3DBLEND_SRCALPHA: return sourceAlpha;
        case D3DBLEND_INVSRCALPHA: return 255 - sourceAlpha;
        default: return 255;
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

std::uint16_t DepthToD16(float z) { return static_cast<std::uint16_t>(std::clamp(z, 0.0f, 1.0f) * 65535.0f + 0.5f); }

std::uint32_t SampleTexture(const TextureView& texture, float u, float v) {
    if (texture.pixels == nullptr) return 0xFF000000u;
    // Texel centres sit at (i + 0.5) / size. Without mip maps the magnification
    // and minification filters meet at one texel per pixel; both are linear here.
    if (texture.magFilter != D3DTEXF_LINEAR || texture.minFilter != D3DTEXF_LINEAR) {
        const int x = static_cast<int>(std::floor(u * static_cast<float>(texture.width)));
        const int y = static_cast<int>(std::floor(v * static_cast<float>(texture.height)));
        return Texel(texture, x, y);
    }
    int x = 0, y = 0;
    std::uint32_t wx = 0, wy = 0;
    Split(u * static_cast<float>(texture.width) - 0.5f, x, wx);
    Split(v * static_cast<float>(texture.height) - 0.5f, y, wy);
    if (wx == 0 && wy == 0) return Texel(texture, x, y);  // on a texel centre
    const std::uint32_t p00 = Texel(texture, x, y), p10 = Texel(texture, x + 1, y);
    const std::uint32_t p01 = Texel(texture, x, y + 1), p11 = Texel(texture, x + 1, y + 1);
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t top = ((p00 >> shift) & 0xFF) * (256 - wx) + ((p10 >> shift) & 0xFF) * wx;
        const std::uint32_t bottom = ((p01 >> shift) & 0xFF) * (256 - wx) + ((p11 >> shift) & 0xFF) * wx;
        out |= ((top * (256 - wy) + bottom * wy + 32768) >> 16) << shift;
    }
    return out;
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
    // A lit page has one colour at every vertex: no need to interpolate it.
    const auto colorOf = [](const ScreenVertex& x) {
        return Pack({ToByte(x.r), ToByte(x.g), ToByte(x.b), ToByte(x.a)});
    };
    const std::uint32_t vertexColor = colorOf(*v[0]);
    const bool uniformColor = colorOf(*v[1]) == vertexColor && colorOf(*v[2]) == vertexColor;
    // Edge values step by a constant per pixel along a row.
    const FixedPoint* edges[3][2] = {{&p[1], &p[2]}, {&p[2], &p[0]}, {&p[0], &p[1]}};
    std::int64_t stepX[3];
    for (int k = 0; k < 3; ++k) stepX[k] = -(edges[k][1]->y - edges[k][0]->y) << kSubpixelBits;
    for (std::int64_t py = top; py <= bottom; ++py) {
        std::uint32_t* row = target.pixels + py * target.width;
        std::uint16_t* depthRow = target.depth == nullptr ? nullptr : target.depth + py * target.width;
        const std::int64_t sy = py << kSubpixelBits, sx = left << kSubpixelBits;
        std::int64_t e[3];
        for (int k = 0; k < 3; ++k) e[k] = Edge(*edges[k][0], *edges[k][1], sx, sy);
        for (std::int64_t px = left; px <= right; ++px, e[0] += stepX[0], e[1] += stepX[1], e[2] += stepX[2]) {
            if (e[0] + bias[0] < 0 || e[1] + bias[1] < 0 || e[2] + bias[2] < 0) continue;
            const float l0 = static_cast<float>(e[0] * inverseArea), l1 = static_cast<float>(e[1] * inverseArea),
                        l2 = static_cast<float>(e[2] * inverseArea);
            const float z = l0 * v[0]->z + l1 * v[1]->z + l2 * v[2]->z;
            const std::uint16_t depth = DepthToD16(z);
            if (depthRow != nullptr && state.zEnable && !DepthPasses(state.zFunc, depth, depthRow[px])) continue;
            // Perspective-correct: attributes over w are linear on the screen.
            const float w0 = l0 * v[0]->rhw, w1 = l1 * v[1]->rhw, w2 = l2 * v[2]->rhw;
            const float inverse = 1.0f / (w0 + w1 + w2);
            const auto attribute = [&](float ScreenVertex::*field) {
                return (w0 * (v[0]->*field) + w1 * (v[1]->*field) + w2 * (v[2]->*field)) * inverse;
            };
            const std::uint32_t diffuse =
                uniformColor ? vertexColor
                             : Pack({ToByte(attribute(&ScreenVertex::r)), ToByte(attribute(&ScreenVertex::g)),
                                     ToByte(attribute(&ScreenVertex::b)), ToByte(attribute(&ScreenVertex::a))});
            const std::uint32_t texel =
                SampleTexture(state.texture, attribute(&ScreenVertex::u), attribute(&ScreenVertex::v));
            Rgba out = StageOutput(state.stage, texel, diffuse);
            if (state.blend) {
                const Rgba destination = Unpack(row[px]);
                const std::uint32_t s = BlendFactor(state.srcBlend, out.a), d = BlendFactor(state.destBlend, out.a);
                const auto mix = [&](std::uint32_t source, std::uint32_t dest) {
                    return std::min<std::uint32_t>(255, (source * s + dest * d + 127) / 255);
                };
                out = {mix(out.r, destination.r), mix(out.g, destination.g), mix(out.b, destination.b),
                       mix(out.a, destination.a)};
            }
            row[px] = Pack(out);
            if (depthRow != nullptr && state.zEnable && state.zWrite) depthRow[px] = depth;
        }
    }
}

}  // namespace d3d9
