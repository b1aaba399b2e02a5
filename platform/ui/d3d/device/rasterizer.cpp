#include "platform/ui/d3d/device/rasterizer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/ui/d3d/device/bilinear.h"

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

std::int64_t FloorDivide(std::int64_t a, std::int64_t b) {  // b > 0
    const std::int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Colours travel as 8-bit channels, as the hardware's pipeline carries them.
struct Rgba {
    std::uint32_t r, g, b, a;
};
Rgba Unpack(std::uint32_t pixel) {
    return {(pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF, pixel >> 24};
}
std::uint32_t Pack(const Rgba& c) { return (c.a << 24) | (c.r << 16) | (c.g << 8) | c.b; }
// A NaN (an attribute over a w of 0) counts as 0.
std::uint32_t ToByte(float value) {
    if (!(value > 0.0f)) return 0;
    return static_cast<std::uint32_t>(std::min(value, 1.0f) * 255.0f + 0.5f);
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

// floor(value) for values well inside the 64-bit range, without a library call.
std::int64_t Floor(double value) {
    const auto truncated = static_cast<std::int64_t>(value);
    return static_cast<double>(truncated) > value ? truncated - 1 : truncated;
}

// A texel-space coordinate in 1/256 steps, rounded: the left texel is the
// value >> 8 and the weight of the right one the low 8 bits (the filter's
// sub-texel precision).
// Coordinates are held to +-2^30 texels (a NaN goes to the low end) so the
// texel index fits an int whatever the vertices held.
std::int64_t Steps256(double coordinate) {
    constexpr double kLimit = 1 << 30;
    if (!(coordinate > -kLimit)) coordinate = -kLimit;
    if (!(coordinate < kLimit)) coordinate = kLimit;
    return Floor(coordinate * 256.0 + 0.5);
}

// The bilinear fetch at texel-space steps (x256, y256), as SampleTexture.
std::uint32_t SampleLinear(const TextureView& texture, std::int64_t x256, std::int64_t y256) {
    const auto x = static_cast<int>(x256 >> 8), y = static_cast<int>(y256 >> 8);
    const auto wx = static_cast<std::uint32_t>(x256 & 0xFF), wy = static_cast<std::uint32_t>(y256 & 0xFF);
    // Inside the texture the four texels are read directly; at its edges the
    // address mode places them.
    if (x >= 0 && y >= 0 && x + 1 < texture.width && y + 1 < texture.height) {
        const std::uint32_t* row = texture.pixels + static_cast<std::size_t>(y) * texture.width + x;
        if ((wx | wy) == 0) return row[0];
        return Bilinear(row[0], row[1], row[texture.width], row[texture.width + 1], wx, wy);
    }
    if ((wx | wy) == 0) return Texel(texture, x, y);
    return Bilinear(Texel(texture, x, y), Texel(texture, x + 1, y), Texel(texture, x, y + 1),
                    Texel(texture, x + 1, y + 1), wx, wy);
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

// The stage for one diffuse colour over a whole triangle, as four 256-entry
// tables (texel channel -> output channel): a lit page modulates every texel
// by the same colour.
class UniformStage {
public:
    UniformStage(const StageState& stage, std::uint32_t diffuse) {
        for (std::uint32_t c = 0; c < 256; ++c) {
            const std::uint32_t texel = c * 0x01010101u;
            const Rgba out = StageOutput(stage, texel, diffuse);
            tables_[0][c] = static_cast<std::uint8_t>(out.r);
            tables_[1][c] = static_cast<std::uint8_t>(out.g);
            tables_[2][c] = static_cast<std::uint8_t>(out.b);
            tables_[3][c] = static_cast<std::uint8_t>(out.a);
        }
        // Texels pass unchanged when each output channel is its texel channel.
        identity_ = true;
        for (int k = 0; k < 4; ++k)
            for (std::uint32_t c = 0; c < 256; ++c) identity_ = identity_ && tables_[k][c] == c;
    }
    bool Identity() const { return identity_; }
    std::uint32_t Apply(std::uint32_t texel) const {
        return Pack({tables_[0][(texel >> 16) & 0xFF], tables_[1][(texel >> 8) & 0xFF], tables_[2][texel & 0xFF],
                     tables_[3][texel >> 24]});
    }

private:
    std::array<std::array<std::uint8_t, 256>, 4> tables_{};
    bool identity_ = false;
};

std::uint32_t BlendFactor(D3DBLEND factor, std::uint32_t sourceAlpha) {
    switch (factor) {
        case D3DBLEND_ZERO: return 0;
        case D3DBLEND_SRCALPHA: return sourceAlpha;
        case D3DBLEND_INVSRCALPHA: return 255 - sourceAlpha;
        default: return 255;
    }
}

std::uint32_t Blend(const RasterState& state, std::uint32_t source, std::uint32_t destinationPixel) {
    const Rgba out = Unpack(source), destination = Unpack(destinationPixel);
    const std::uint32_t s = BlendFactor(state.srcBlend, out.a), d = BlendFactor(state.destBlend, out.a);
    const auto mix = [&](std::uint32_t a, std::uint32_t b) { return std::min<std::uint32_t>(255, (a * s + b * d + 127) / 255); };
    return Pack({mix(out.r, destination.r), mix(out.g, destination.g), mix(out.b, destination.b),
                 mix(out.a, destination.a)});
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

std::uint16_t DepthToD16(double z) {
    if (!(z > 0.0)) return 0;  // a NaN as 0
    return static_cast<std::uint16_t>(std::min(z, 1.0) * 65535.0 + 0.5);
}

// An attribute over the triangle as a plane in pixel coordinates: its value
// is e0 x k[0] + e1 x k[1] + e2 x k[2] for the edge values e of a pixel, so a
// step along a row adds a constant.
struct Plane {
    double k[3];
    double At(const std::int64_t (&e)[3]) const {
        return static_cast<double>(e[0]) * k[0] + static_cast<double>(e[1]) * k[1] + static_cast<double>(e[2]) * k[2];
    }
    double Step(const std::int64_t (&stepX)[3]) const {
        return static_cast<double>(stepX[0]) * k[0] + static_cast<double>(stepX[1]) * k[1] +
               static_cast<double>(stepX[2]) * k[2];
    }
};

// Where the attributes of the vertices go: over w for the perspective-correct
// ones, straight for depth (which is already linear on the screen).
enum Attribute { kDepth, kInverseW, kUOverW, kVOverW, kROverW, kGOverW, kBOverW, kAOverW, kAttributes };

// The pixel work of one triangle, with its fast cases decided once: the
// filter, a lit page's one colour as tables, opaque output over source-alpha
// blending as a plain write.
class PixelPipeline {
public:
    PixelPipeline(const RasterState& state, bool depthTest, std::uint32_t vertexColor, bool uniformColor)
        : state_(state), texture_(state.texture), stage_(state.stage, vertexColor), vertexColor_(vertexColor),
          uniformColor_(uniformColor), depthTest_(depthTest), depthWrite_(depthTest && state.zWrite),
          linear_(texture_.magFilter == D3DTEXF_LINEAR && texture_.minFilter == D3DTEXF_LINEAR),
          opaqueOver_(state.srcBlend == D3DBLEND_SRCALPHA && state.destBlend == D3DBLEND_INVSRCALPHA),
          texelsU_(texture_.width), texelsV_(texture_.height) {}

    int Attributes() const { return uniformColor_ ? kROverW : kAttributes; }

    // `count` pixels from `row` on; each attribute is start + step x n.
    void Span(std::uint32_t* row, std::uint16_t* depthRow, std::int64_t count, const double* start,
              const double* step) const {
        // Direct3D's default comparison gets a loop of its own.
        if (!depthTest_)
            Span(row, depthRow, count, start, step, [](std::uint16_t, std::uint16_t) { return true; });
        else if (state_.zFunc == D3DCMP_LESSEQUAL)
            Span(row, depthRow, count, start, step, [](std::uint16_t in, std::uint16_t stored) { return in <= stored; });
        else
            Span(row, depthRow, count, start, step,
                 [this](std::uint16_t in, std::uint16_t stored) { return DepthPasses(state_.zFunc, in, stored); });
    }

private:
    template <typename Passes>
    void Span(std::uint32_t* row, std::uint16_t* depthRow, std::int64_t count, const double* start, const double* step,
              Passes passes) const {
        if (CopySpan(row, depthRow, count, start, step, passes) ||
            AffineRowSpan(row, depthRow, count, start, step, passes))
            return;
        for (std::int64_t n = 0; n < count; ++n) {
            const auto at = [&](int a) { return start[a] + step[a] * static_cast<double>(n); };
            const std::uint16_t depth = DepthToD16(at(kDepth));
            if (!passes(depth, depthRow[n])) continue;
            const double inverse = 1.0 / at(kInverseW);
            std::uint32_t diffuse = vertexColor_;
            if (!uniformColor_) {
                const auto channel = [&](int a) { return ToByte(static_cast<float>(at(a) * inverse)); };
                diffuse = Pack({channel(kROverW), channel(kGOverW), channel(kBOverW), channel(kAOverW)});
            }
            row[n] = Write(Color(Texel(at(kUOverW) * inverse, at(kVOverW) * inverse), diffuse), row[n]);
            if (depthWrite_) depthRow[n] = depth;
        }
    }

    // A span that takes one texel per pixel, on texel centres, from one row
    // of the texture at one depth (a panel lying flat, unlit or lit head-on)
    // is a copy. Its ends decide: with 1 / w constant the texel steps are
    // linear in n, so ends that agree with "one texel on, weight 0" (away from
    // a rounding boundary) hold for every pixel between; the depth, monotone
    // along the span, is the same throughout when it is at both ends.
    template <typename Passes>
    bool CopySpan(std::uint32_t* row, std::uint16_t* depthRow, std::int64_t count, const double* start,
                  const double* step, Passes passes) const {
        if (!linear_ || texture_.pixels == nullptr || !uniformColor_ || !stage_.Identity() ||
            (state_.blend && !opaqueOver_) || count < 2)
            return false;
        const double last = static_cast<double>(count - 1);
        if (!(std::abs(step[kInverseW]) * last <= 1e-12 * std::abs(start[kInverseW]))) return false;
        const auto raw = [&](int a, double n, double texels) {
            return ((start[a] + step[a] * n) / (start[kInverseW] + step[kInverseW] * n) * texels - 0.5) * 256.0 + 0.5;
        };
        const double x0 = raw(kUOverW, 0, texelsU_), x1 = raw(kUOverW, last, texelsU_);
        const double y0 = raw(kVOverW, 0, texelsV_), y1 = raw(kVOverW, last, texelsV_);
        const auto centred = [](double value) {
            const double fraction = value - std::floor(value);
            return fraction > 0.01 && fraction < 0.99 && value > 0 && value < double{1 << 30};
        };
        if (!centred(x0) || !centred(x1) || !centred(y0) || !centred(y1)) return false;
        const auto sx = static_cast<std::int64_t>(x0), sy = static_cast<std::int64_t>(y0);
        if ((sx & 0xFF) != 0 || (sy & 0xFF) != 0 || static_cast<std::int64_t>(y1) != sy ||
            static_cast<std::int64_t>(x1) != sx + 256 * (count - 1))
            return false;
        const std::int64_t tx = sx >> 8, ty = sy >> 8;
        if (tx + count > texture_.width || ty >= texture_.height) return false;
        const std::uint16_t depth = DepthToD16(start[kDepth]);
        if (DepthToD16(start[kDepth] + step[kDepth] * last) != depth) return false;
        const std::uint32_t* texels = texture_.pixels + ty * texture_.width + tx;
        // Locals, not members: the stores through row and depthRow could
        // otherwise alias this object, and every pixel would reload them.
        const bool writeDepth = depthWrite_, plain = !state_.blend;
        for (std::int64_t n = 0; n < count; ++n) {
            if (!passes(depth, depthRow[n])) continue;
            row[n] = plain ? texels[n] : Write(texels[n], row[n]);
            if (writeDepth) depthRow[n] = depth;
        }
        return true;
    }

    // With 1 / w constant along the span (a page turning about its
    // horizontal axis keeps each row at one depth) the texel steps are linear
    // in n: x walks in 32.32 fixed point, and when one texel row pair serves
    // the whole span (its 1/256 step the same at both ends, so between them
    // too) it is found once.
    template <typename Passes>
    bool AffineRowSpan(std::uint32_t* row, std::uint16_t* depthRow, std::int64_t count, const double* start,
                       const double* step, Passes passes) const {
        if (!linear_ || texture_.pixels == nullptr || !uniformColor_ || count < 2) return false;
        const double last = static_cast<double>(count - 1);
        if (!(std::abs(step[kInverseW]) * last <= 1e-12 * std::abs(start[kInverseW]))) return false;
        const double inverse = 1.0 / start[kInverseW];
        const auto raw = [&](int a, double n, double texels) {
            return ((start[a] + step[a] * n) * inverse * texels - 0.5) * 256.0 + 0.5;
        };
        // Ends within +-2^29 steps keep x and its step inside 62 bits of 32.32.
        constexpr double kLimit = double{1 << 29};
        const double x0 = raw(kUOverW, 0, texelsU_), x1 = raw(kUOverW, last, texelsU_);
        const double y0 = raw(kVOverW, 0, texelsV_), y1 = raw(kVOverW, last, texelsV_);
        if (!(std::abs(x0) < kLimit && std::abs(x1) < kLimit && std::abs(y0) < kLimit && std::abs(y1) < kLimit))
            return false;
        const std::int64_t y256 = Floor(y0);
        if (Floor(y1) != y256) return false;
        const int width = texture_.width, height = texture_.height;
        const auto ty = static_cast<int>(y256 >> 8);
        const auto wy = static_cast<std::uint32_t>(y256 & 0xFF);
        const std::uint32_t* top = texture_.pixels + std::size_t{static_cast<unsigned>(Address(ty, height, texture_.addressV))} * width;
        const std::uint32_t* bottom =
            texture_.pixels + std::size_t{static_cast<unsigned>(Address(ty + 1, height, texture_.addressV))} * width;
        constexpr double kFixed = 4294967296.0;  // 2^32
        std::int64_t x = std::llround(x0 * kFixed);
        const std::int64_t dx = std::llround(step[kUOverW] * inverse * texelsU_ * 256.0 * kFixed);
        // Locals, not members: the stores through row and depthRow could
        // otherwise alias this object, and every pixel would reload them.
        const bool writeDepth = depthWrite_, identity = stage_.Identity();
        const D3DTEXTUREADDRESS addressU = texture_.addressU;
        const double depthStart = start[kDepth], depthStep = step[kDepth];
        for (std::int64_t n = 0; n < count; ++n, x += dx) {
            const std::uint16_t depth = DepthToD16(depthStart + depthStep * static_cast<double>(n));
            if (!passes(depth, depthRow[n])) continue;
            const std::int64_t x256 = x >> 32;
            const auto tx = static_cast<int>(x256 >> 8);
            const auto wx = static_cast<std::uint32_t>(x256 & 0xFF);
            std::uint32_t texel;
            if (tx >= 0 && tx + 1 < width) {
                texel = Bilinear(top[tx], top[tx + 1], bottom[tx], bottom[tx + 1], wx, wy);
            } else {
                const int left = Address(tx, width, addressU), right = Address(tx + 1, width, addressU);
                texel = Bilinear(top[left], top[right], bottom[left], bottom[right], wx, wy);
            }
            row[n] = Write(identity ? texel : stage_.Apply(texel), row[n]);
            if (writeDepth) depthRow[n] = depth;
        }
        return true;
    }

    std::uint32_t Texel(double u, double v) const {
        if (texture_.pixels == nullptr) return 0xFF000000u;
        if (!linear_) return SampleTexture(texture_, static_cast<float>(u), static_cast<float>(v));
        return SampleLinear(texture_, Steps256(u * texelsU_ - 0.5), Steps256(v * texelsV_ - 0.5));
    }
    std::uint32_t Color(std::uint32_t texel, std::uint32_t diffuse) const {
        if (uniformColor_) return stage_.Identity() ? texel : stage_.Apply(texel);
        return Pack(StageOutput(state_.stage, texel, diffuse));
    }
    std::uint32_t Write(std::uint32_t color, std::uint32_t destination) const {
        if (!state_.blend || (opaqueOver_ && (color >> 24) == 0xFF)) return color;
        return Blend(state_, color, destination);
    }

    const RasterState& state_;
    const TextureView& texture_;
    const UniformStage stage_;
    const std::uint32_t vertexColor_;
    const bool uniformColor_, depthTest_, depthWrite_, linear_, opaqueOver_;
    const double texelsU_, texelsV_;
};

}  // namespace

std::uint16_t DepthToD16(float z) {
    if (!(z > 0.0f)) return 0;  // a NaN as 0
    return static_cast<std::uint16_t>(std::min(z, 1.0f) * 65535.0f + 0.5f);
}

std::uint32_t SampleTexture(const TextureView& texture, float u, float v) {
    if (texture.pixels == nullptr) return 0xFF000000u;
    // Texel centres sit at (i + 0.5) / size. Without mip maps the magnification
    // and minification filters meet at one texel per pixel; both are linear here.
    if (texture.magFilter != D3DTEXF_LINEAR || texture.minFilter != D3DTEXF_LINEAR) {
        const int x = static_cast<int>(std::floor(u * static_cast<float>(texture.width)));
        const int y = static_cast<int>(std::floor(v * static_cast<float>(texture.height)));
        return Texel(texture, x, y);
    }
    return SampleLinear(texture, Steps256(static_cast<double>(u) * texture.width - 0.5),
                        Steps256(static_cast<double>(v) * texture.height - 0.5));
}

// Rows of spans: for each row the pixels whose centres pass all three edge
// tests are found with integer arithmetic, then walked with the attributes
// stepped along the row in double precision (perspective-correct: the
// attributes over w and 1 / w are linear on the screen).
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
    if (left > right || top > bottom) return;
    const std::int64_t bias[3] = {IsTopLeft(p[1], p[2]) ? 0 : -1, IsTopLeft(p[2], p[0]) ? 0 : -1,
                                  IsTopLeft(p[0], p[1]) ? 0 : -1};

    // The planes: vertex k's weight is e_k / area.
    const double inverseArea = 1.0 / static_cast<double>(area);
    Plane planes[kAttributes];
    for (int k = 0; k < 3; ++k) {
        const ScreenVertex& x = *v[k];
        const double weight = inverseArea, overW = static_cast<double>(x.rhw) * inverseArea;
        planes[kDepth].k[k] = x.z * weight;
        planes[kInverseW].k[k] = overW;
        planes[kUOverW].k[k] = x.u * overW;
        planes[kVOverW].k[k] = x.v * overW;
        planes[kROverW].k[k] = x.r * overW;
        planes[kGOverW].k[k] = x.g * overW;
        planes[kBOverW].k[k] = x.b * overW;
        planes[kAOverW].k[k] = x.a * overW;
    }
    // A lit page has one colour at every vertex: no need to interpolate it.
    const auto colorOf = [](const ScreenVertex& x) {
        return Pack({ToByte(x.r), ToByte(x.g), ToByte(x.b), ToByte(x.a)});
    };
    const std::uint32_t vertexColor = colorOf(*v[0]);
    const bool uniformColor = colorOf(*v[1]) == vertexColor && colorOf(*v[2]) == vertexColor;
    const bool depthTest = target.depth != nullptr && state.zEnable;
    const PixelPipeline pipeline(state, depthTest, vertexColor, uniformColor);
    const int attributes = pipeline.Attributes();

    // Edge values step by a constant per pixel along a row.
    const FixedPoint* edges[3][2] = {{&p[1], &p[2]}, {&p[2], &p[0]}, {&p[0], &p[1]}};
    std::int64_t stepX[3];
    for (int k = 0; k < 3; ++k) stepX[k] = -(edges[k][1]->y - edges[k][0]->y) << kSubpixelBits;
    double step[kAttributes];
    for (int a = 0; a < attributes; ++a) step[a] = planes[a].Step(stepX);

    for (std::int64_t py = top; py <= bottom; ++py) {
        const std::int64_t sy = py << kSubpixelBits, sx = left << kSubpixelBits;
        std::int64_t e[3];
        for (int k = 0; k < 3; ++k) e[k] = Edge(*edges[k][0], *edges[k][1], sx, sy);
        // The span: every edge test e + bias + step x n >= 0 solved for n.
        std::int64_t first = 0, last = right - left;
        for (int k = 0; k < 3; ++k) {
            const std::int64_t value = e[k] + bias[k];
            if (stepX[k] > 0)
                first = std::max(first, FloorDivide(-value + stepX[k] - 1, stepX[k]));
            else if (stepX[k] < 0)
                last = std::min(last, FloorDivide(value, -stepX[k]));
            else if (value < 0)
                last = -1;
        }
        if (first > last) continue;
        for (int k = 0; k < 3; ++k) e[k] += stepX[k] * first;
        double start[kAttributes];
        for (int a = 0; a < attributes; ++a) start[a] = planes[a].At(e);
        const std::int64_t offset = py * target.width + left + first;
        pipeline.Span(target.pixels + offset, depthTest ? target.depth + offset : nullptr, last - first + 1, start,
                      step);
    }
}

}  // namespace d3d9
