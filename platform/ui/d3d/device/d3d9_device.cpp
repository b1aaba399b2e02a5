/*
 * Carries out the device's calls: setters store state, and DrawPrimitive later reads it to
 * transform and light vertices, clip them in depth and hand screen triangles to DrawTriangle.
 * Clear and the triangles write into the current render target's pixels and into one depth buffer
 * whose size is fixed at construction. Bad arguments mostly give D3DERR_INVALIDCALL, while a
 * request for a feature the device does not have asserts and then returns E_NOTIMPL. Drawing needs
 * an open scene, a bound stream and the served vertex format; Clear works outside a scene too.
 */
#include "platform/ui/d3d/device/d3d9_device.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace d3d9 {
namespace {

// The one vertex layout that can be drawn: three position floats, three normal floats and two
// texture coordinates, so 8 x 4 = 32 bytes. The float indices in DrawPrimitive's loader depend on
// this order.
constexpr DWORD kServedFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
constexpr UINT kServedStride = 32;

struct RenderStateDefault {
    D3DRENDERSTATETYPE state;
    DWORD value;
};
// Direct3D's defaults for the states the device reads (a device made with an
// automatic depth buffer starts with the depth test on).
constexpr RenderStateDefault kRenderStateDefaults[] = {
    {D3DRS_ZENABLE, D3DZB_TRUE},        {D3DRS_ZWRITEENABLE, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_ONE},     {D3DRS_DESTBLEND, D3DBLEND_ZERO},
    {D3DRS_CULLMODE, D3DCULL_CCW},      {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRS_ALPHABLENDENABLE, FALSE},    {D3DRS_LIGHTING, TRUE},
    {D3DRS_AMBIENT, 0},                 {D3DRS_NORMALIZENORMALS, FALSE},
};

D3DMATRIX Identity() {
    D3DMATRIX m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// Vectors are rows here, so Multiply(a, b) applies a first and b second. The sums accumulate with
// +=, which is why the result must start zeroed.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX out{};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            for (int k = 0; k < 4; ++k) out.m[row][column] += a.m[row][k] * b.m[k][column];
    return out;
}

// A vertex after world, view and projection but before the divide by w. Its colour is already lit,
// so clipping can interpolate it like any other attribute.
struct ClipVertex {
    float x, y, z, w;
    float u, v;
    D3DCOLORVALUE color;
};

ClipVertex Lerp(const ClipVertex& a, const ClipVertex& b, float t) {
    const auto mix = [t](float p, float q) { return p + (q - p) * t; };
    return {mix(a.x, b.x), mix(a.y, b.y), mix(a.z, b.z), mix(a.w, b.w), mix(a.u, b.u), mix(a.v, b.v),
            {mix(a.color.r, b.color.r), mix(a.color.g, b.color.g), mix(a.color.b, b.color.b), mix(a.color.a, b.color.a)}};
}

// Sutherland-Hodgman against one plane, distance(v) >= 0 inside.
template <typename Distance>
int ClipPolygon(const ClipVertex* in, int count, ClipVertex* out, Distance distance) {
    // The output needs room for one vertex more than the input, since cutting a convex polygon by
    // one plane adds at most one. An empty input skips the loop, so the modulo below never sees a
    // zero count.
    int written = 0;
    for (int i = 0; i < count; ++i) {
        const ClipVertex& a = in[i];
        const ClipVertex& b = in[(i + 1) % count];
        const float da = distance(a), db = distance(b);
        if (da >= 0) out[written++] = a;
        // The edge crosses the plane, so one distance is negative and the other is not, and the
        // divisor cannot be zero. Distances 3 and -1 give t = 3 / 4 = 0.75, where the interpolated
        // distance is 3 - 4 x 0.75 = 0.
        if ((da >= 0) != (db >= 0)) out[written++] = Lerp(a, b, da / (da - db));
    }
    return written;
}

float Clamp01(float value) { return std::clamp(value, 0.0f, 1.0f); }

}  // namespace

Device* Device::Create(IDirect3D9* parent, const D3DPRESENT_PARAMETERS& parameters) {
    Surface* backBuffer = Surface::Create(parameters.BackBufferWidth, parameters.BackBufferHeight,
                                          parameters.BackBufferFormat, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    if (backBuffer == nullptr) return nullptr;
    // The constructor takes two references to the surface, one as back buffer and one as first
    // render target, so the creator's own can be dropped right after.
    auto* device = new Device(parent, backBuffer);
    backBuffer->Release();  // the device holds it
    return device;
}

Device::Device(IDirect3D9* parent, Surface* backBuffer)
    : parent_(parent), backBuffer_(backBuffer), renderTarget_(backBuffer),
      depth_(std::size_t{backBuffer->Width()} * backBuffer->Height(), 0xFFFF), depthWidth_(backBuffer->Width()),
      depthHeight_(backBuffer->Height()) {
    // Seeding the map also fixes which states SetRenderState accepts: a state without a row in the
    // table is refused, so supporting a new one starts there.
    for (const auto& row : kRenderStateDefaults) renderStates_[row.state] = row.value;
    viewport_ = {0, 0, backBuffer->Width(), backBuffer->Height(), 0.0f, 1.0f};
}

Device::~Device() = default;

DWORD Device::RenderState(D3DRENDERSTATETYPE state) const {
    // A state that is not in the map reads as 0.
    const auto found = renderStates_.find(state);
    return found == renderStates_.end() ? 0 : found->second;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) {
    ORV_D3D9_INJECTED_FAILURE();
    if (caps == nullptr) return D3DERR_INVALIDCALL;
    *caps = Library::Instance().Caps();
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
    ORV_D3D9_INJECTED_FAILURE();
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (index != 0) return D3DERR_NOTAVAILABLE;  // one render target
    // The caller gets a reference of its own and must release it. The out pointer was cleared
    // before the index check, so a refused index leaves null behind.
    renderTarget_->AddRef();
    *surface = renderTarget_.Get();
    return D3D_OK;
}

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
    ORV_D3D9_INJECTED_FAILURE();
    // A null surface is refused as well, so renderTarget_ always names a surface, and Clear,
    // SetViewport and DrawPrimitive dereference it without a check.
    Surface* target = AsSurface(surface);
    if (index != 0 || target == nullptr || (target->Usage() & D3DUSAGE_RENDERTARGET) == 0) return D3DERR_INVALIDCALL;
    // The depth buffer must cover the target.
    if (target->Width() > depthWidth_ || target->Height() > depthHeight_) return D3DERR_INVALIDCALL;
    renderTarget_.Reset(target);
    // The viewport goes back to the whole new target. Keeping the old one could leave it reaching
    // past a smaller target, and Clear trusts it for its row bounds.
    viewport_ = {0, 0, target->Width(), target->Height(), 0.0f, 1.0f};
    return D3D_OK;
}

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, HANDLE* shared) {
    ORV_D3D9_INJECTED_FAILURE();
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (levels != 1 || shared != nullptr) {
        assert(!"mip chains and shared textures are not implemented");
        return E_NOTIMPL;
    }
    const D3DCAPS9 caps = Library::Instance().Caps();
    // A power of two shares no bit with its predecessor: 64 & 63 is 0, but 96 & 95 is 64. Zero
    // passes this test too.
    const bool powerOfTwo = (width & (width - 1)) == 0 && (height & (height - 1)) == 0;
    if (width > caps.MaxTextureWidth || height > caps.MaxTextureHeight) return D3DERR_INVALIDCALL;
    if ((caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0 && width != height) return D3DERR_INVALIDCALL;
    // Other sizes are refused only when the caps demand powers of two without the conditional
    // exception.
    if ((caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0 && !powerOfTwo &&
        (caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) == 0)
        return D3DERR_INVALIDCALL;
    Texture* made = Texture::Create(width, height, format, pool, usage);
    // Whatever made Texture::Create fail, the caller sees it as a lack of video memory.
    if (made == nullptr) return D3DERR_OUTOFVIDEOMEMORY;
    *texture = made;
    return D3D_OK;
}

// Usage and pool do not affect the buffer made. The one-vertex minimum applies only to the served
// format; other formats need just a length from 1 to 1 << 26 bytes (64 MiB).
HRESULT Device::CreateVertexBuffer(UINT length, DWORD, DWORD fvf, D3DPOOL, IDirect3DVertexBuffer9** buffer,
                                   HANDLE* shared) {
    ORV_D3D9_INJECTED_FAILURE();
    if (buffer == nullptr) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (shared != nullptr) {
        assert(!"shared vertex buffers are not implemented");
        return E_NOTIMPL;
    }
    // A buffer smaller than one vertex of its format is refused, as Direct3D does.
    if (length == 0 || (fvf == kServedFvf && length < kServedStride) || length > (1u << 26)) return D3DERR_INVALIDCALL;
    *buffer = new VertexBuffer(length);
    return D3D_OK;
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, HANDLE* shared) {
    ORV_D3D9_INJECTED_FAILURE();
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (shared != nullptr) {
        assert(!"shared surfaces are not implemented");
        return E_NOTIMPL;
    }
    if (pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;  // not a pool for plain surfaces
    Surface* made = Surface::Create(width, height, format, pool, 0);
    if (made == nullptr) return D3DERR_INVALIDCALL;
    *surface = made;
    return D3D_OK;
}

HRESULT Device::UpdateSurface(IDirect3DSurface9* sourceInterface, const RECT* sourceRect,
                              IDirect3DSurface9* destinationInterface, const POINT* destinationPoint) {
    ORV_D3D9_INJECTED_FAILURE();
    Surface* source = AsSurface(sourceInterface);
    Surface* destination = AsSurface(destinationInterface);
    // Both surfaces must be known to this library and neither may be busy. The copy then goes one
    // way, from system memory to the default pool, with no format conversion.
    if (source == nullptr || destination == nullptr || source->Busy() || destination->Busy()) return D3DERR_INVALIDCALL;
    if (source->Pool() != D3DPOOL_SYSTEMMEM || destination->Pool() != D3DPOOL_DEFAULT ||
        source->Format() != destination->Format())
        return D3DERR_INVALIDCALL;
    const RECT whole{0, 0, static_cast<LONG>(source->Width()), static_cast<LONG>(source->Height())};
    const RECT rect = sourceRect != nullptr ? *sourceRect : whole;
    const POINT at = destinationPoint != nullptr ? *destinationPoint : POINT{0, 0};
    // An empty or inverted rectangle is refused, not treated as a copy of nothing. It also means
    // width and height below are at least 1.
    if (rect.left < 0 || rect.top < 0 || rect.left >= rect.right || rect.top >= rect.bottom ||
        rect.right > whole.right || rect.bottom > whole.bottom || at.x < 0 || at.y < 0)
        return D3DERR_INVALIDCALL;
    // 64-bit sizes keep the bounds sums from wrapping: a destination x of 2147483647 plus a width
    // of 1 would overflow a 32-bit LONG.
    const std::int64_t width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (at.x + width > destination->Width() || at.y + height > destination->Height()) return D3DERR_INVALIDCALL;
    // Rows are copied singly because the two surfaces may differ in width. Offsets count 4-byte
    // pixels: with a destination 256 wide and the point (10, 5), the first row lands at 5 x 256 +
    // 10 = 1290.
    for (std::int64_t y = 0; y < height; ++y)
        std::memcpy(destination->Pixels() + (at.y + y) * destination->Width() + at.x,
                    source->Pixels() + (rect.top + y) * source->Width() + rect.left, static_cast<std::size_t>(width) * 4);
    return D3D_OK;
}

HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTargetInterface, IDirect3DSurface9* destinationInterface) {
    ORV_D3D9_INJECTED_FAILURE();
    Surface* target = AsSurface(renderTargetInterface);
    Surface* destination = AsSurface(destinationInterface);
    if (target == nullptr || destination == nullptr || destination->Busy()) return D3DERR_INVALIDCALL;
    if ((target->Usage() & D3DUSAGE_RENDERTARGET) == 0 || destination->Pool() != D3DPOOL_SYSTEMMEM ||
        target->Width() != destination->Width() || target->Height() != destination->Height() ||
        target->Format() != destination->Format())
        return D3DERR_INVALIDCALL;
    // Equal width, height and format were required above, so both surfaces have the same row
    // length and one block copy does.
    std::memcpy(destination->Pixels(), target->Pixels(), std::size_t{target->Width()} * target->Height() * 4);
    return D3D_OK;
}

HRESULT Device::BeginScene() {
    ORV_D3D9_INJECTED_FAILURE();
    // Scenes do not nest: a second BeginScene fails and leaves the first one open. DrawPrimitive
    // checks the same flag.
    if (inScene_) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    ORV_D3D9_INJECTED_FAILURE();
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

// Without rectangles the viewport is cleared.
HRESULT Device::Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD) {
    ORV_D3D9_INJECTED_FAILURE();
    // The count and the rectangle pointer must be given together or not at all. Any flag besides
    // target and depth, stencil included, is refused.
    if ((count == 0) != (rects == nullptr) || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER)) != 0)
        return D3DERR_INVALIDCALL;
    if (count != 0) {
        assert(!"clearing rectangles is not implemented");
        return E_NOTIMPL;
    }
    Surface& target = *renderTarget_.Get();
    const std::uint16_t depth = DepthToD16(z);
    // SetViewport and SetRenderTarget keep the viewport inside the target, and the target is no
    // larger than the depth buffer, so these rows stay inside both.
    for (DWORD y = viewport_.Y; y < viewport_.Y + viewport_.Height; ++y) {
        if ((flags & D3DCLEAR_TARGET) != 0) {
            std::uint32_t* row = target.Pixels() + std::size_t{y} * target.Width() + viewport_.X;
            std::fill(row, row + viewport_.Width, color);
        }
        if ((flags & D3DCLEAR_ZBUFFER) != 0) {
            // Depth rows step by the depth buffer's width, not the target's. With a depth buffer
            // 640 wide and a target 320 wide, row 2 starts at 1280 here but at 640 in the colour
            // pixels.
            std::uint16_t* row = depth_.data() + std::size_t{y} * depthWidth_ + viewport_.X;
            std::fill(row, row + viewport_.Width, depth);
        }
    }
    return D3D_OK;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    ORV_D3D9_INJECTED_FAILURE();
    if (matrix == nullptr || (state != D3DTS_WORLD && state != D3DTS_VIEW && state != D3DTS_PROJECTION))
        return D3DERR_INVALIDCALL;
    transforms_[state] = *matrix;
    Library::Instance().RecordTransform(state, *matrix);
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    ORV_D3D9_INJECTED_FAILURE();
    if (matrix == nullptr || (state != D3DTS_WORLD && state != D3DTS_VIEW && state != D3DTS_PROJECTION))
        return D3DERR_INVALIDCALL;
    // A transform that was never set reads as identity, which lets DrawPrimitive run before the
    // caller has set all three.
    const auto found = transforms_.find(state);
    *matrix = found == transforms_.end() ? Identity() : found->second;
    return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
    ORV_D3D9_INJECTED_FAILURE();
    if (viewport == nullptr || viewport->Width == 0 || viewport->Height == 0) return D3DERR_INVALIDCALL;
    const Surface& target = *renderTarget_.Get();
    // The sums are made in 64 bits, since X = 0xFFFFFFFF with Width = 2 would wrap to 1 and pass.
    // The depth tests are written as negated comparisons so that a NaN, which fails every
    // comparison, is refused.
    if (std::uint64_t{viewport->X} + viewport->Width > target.Width() ||
        std::uint64_t{viewport->Y} + viewport->Height > target.Height() || !(viewport->MinZ >= 0.0f) ||
        !(viewport->MaxZ <= 1.0f) || !(viewport->MinZ <= viewport->MaxZ))
        return D3DERR_INVALIDCALL;
    viewport_ = *viewport;
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
    ORV_D3D9_INJECTED_FAILURE();
    if (viewport == nullptr) return D3DERR_INVALIDCALL;
    *viewport = viewport_;
    return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* material) {
    ORV_D3D9_INJECTED_FAILURE();
    if (material == nullptr) return D3DERR_INVALIDCALL;
    material_ = *material;
    return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) {
    ORV_D3D9_INJECTED_FAILURE();
    if (light == nullptr) return D3DERR_INVALIDCALL;
    if (light->Type != D3DLIGHT_DIRECTIONAL) {
        assert(!"point and spot lights are not implemented");
        return E_NOTIMPL;
    }
    const D3DVECTOR& d = light->Direction;
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) return D3DERR_INVALIDCALL;
    // At most eight different indices are held. Once full, an index already present can still be
    // replaced.
    if (lights_.size() >= 8 && !lights_.contains(index)) return D3DERR_INVALIDCALL;
    // Only the description is overwritten, so a light that was enabled stays enabled; a new entry
    // starts disabled.
    lights_[index].light = *light;
    return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
    ORV_D3D9_INJECTED_FAILURE();
    auto found = lights_.find(index);
    if (found == lights_.end()) return D3DERR_INVALIDCALL;  // a default light is not made here
    found->second.enabled = enable != FALSE;
    return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    ORV_D3D9_INJECTED_FAILURE();
    // Only states seeded by the constructor are accepted. The value itself is stored unchecked.
    if (!renderStates_.contains(state)) {
        assert(!"render state not implemented");
        return E_NOTIMPL;
    }
    renderStates_[state] = value;
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DTexture9* texture) {
    ORV_D3D9_INJECTED_FAILURE();
    if (stage != 0) {
        assert(!"texture stages beyond 0 are not implemented");
        return E_NOTIMPL;
    }
    Texture* found = AsTexture(texture);
    // A null texture unbinds the stage, but a pointer that is not null and not recognised is an
    // error and leaves the old binding in place.
    if (texture != nullptr && found == nullptr) return D3DERR_INVALIDCALL;
    texture_.Reset(found);
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    ORV_D3D9_INJECTED_FAILURE();
    // Indexed directly by the state's number: D3DTSS_COLOROP is 1 and D3DTSS_ALPHAARG2 is 6, so
    // slot 0 is a filler. The range check below must run before the array is used.
    DWORD StageState::*fields[] = {nullptr, &StageState::colorOp, &StageState::colorArg1, &StageState::colorArg2,
                                   &StageState::alphaOp, &StageState::alphaArg1, &StageState::alphaArg2};
    if (stage != 0 || type < D3DTSS_COLOROP || type > D3DTSS_ALPHAARG2) {
        assert(!"texture stage state not implemented");
        return E_NOTIMPL;
    }
    stage_.*fields[type] = value;
    return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    ORV_D3D9_INJECTED_FAILURE();
    if (sampler != 0) {
        assert(!"samplers beyond 0 are not implemented");
        return E_NOTIMPL;
    }
    switch (type) {
        case D3DSAMP_ADDRESSU: sampler_.addressU = static_cast<D3DTEXTUREADDRESS>(value); break;
        case D3DSAMP_ADDRESSV: sampler_.addressV = static_cast<D3DTEXTUREADDRESS>(value); break;
        case D3DSAMP_MAGFILTER: sampler_.magFilter = static_cast<D3DTEXTUREFILTERTYPE>(value); break;
        case D3DSAMP_MINFILTER: sampler_.minFilter = static_cast<D3DTEXTUREFILTERTYPE>(value); break;
        case D3DSAMP_MIPFILTER: break;  // one level: nothing to choose between
        default: assert(!"sampler state not implemented"); return E_NOTIMPL;
    }
    return D3D_OK;
}

HRESULT Device::SetFVF(DWORD fvf) {
    ORV_D3D9_INJECTED_FAILURE();
    // Any format is accepted here; DrawPrimitive is what refuses those it cannot draw.
    fvf_ = fvf;
    return D3D_OK;
}

HRESULT Device::SetVertexShader(void* shader) {
    ORV_D3D9_INJECTED_FAILURE();
    if (shader != nullptr) {
        assert(!"vertex shaders are not implemented");
        return E_NOTIMPL;
    }
    return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
    ORV_D3D9_INJECTED_FAILURE();
    VertexBuffer* found = AsVertexBuffer(buffer);
    if (stream != 0 || (buffer != nullptr && found == nullptr)) return D3DERR_INVALIDCALL;
    // Offset and stride are stored unchecked, and DrawPrimitive tests them against the buffer's
    // length. A null buffer clears the stream, after which draws fail.
    stream_.Reset(found);
    streamOffset_ = offset;
    streamStride_ = stride;
    return D3D_OK;
}

RasterState Device::CurrentRasterState() {
    RasterState state;
    state.zEnable = RenderState(D3DRS_ZENABLE) != D3DZB_FALSE;
    state.zWrite = RenderState(D3DRS_ZWRITEENABLE) != FALSE;
    state.zFunc = static_cast<D3DCMPFUNC>(RenderState(D3DRS_ZFUNC));
    state.blend = RenderState(D3DRS_ALPHABLENDENABLE) != FALSE;
    state.srcBlend = static_cast<D3DBLEND>(RenderState(D3DRS_SRCBLEND));
    state.destBlend = static_cast<D3DBLEND>(RenderState(D3DRS_DESTBLEND));
    state.stage = stage_;
    // sampler_ supplies the addressing and filter modes; the texture's pixels and size are put
    // into this copy only. The pixel pointer is thus fetched anew for each draw, and does not
    // linger in the device's state after SetTexture.
    state.texture = sampler_;
    if (texture_) {
        Surface& level = texture_->Level();
        state.texture.pixels = level.Pixels();
        state.texture.width = static_cast<int>(level.Width());
        state.texture.height = static_cast<int>(level.Height());
    }
    return state;
}

// Diffuse lighting of directional lights; normals go through the inverse
// transpose of the world matrix (its cofactors: the scale drops out when
// normalised).
D3DCOLORVALUE Device::LitDiffuse(const D3DVECTOR& normal, const D3DMATRIX& world) const {
    if (RenderState(D3DRS_LIGHTING) == FALSE) return {1, 1, 1, 1};  // the format carries no colour: white
    const auto& m = world.m;
    // Row i, column j holds the cofactor of m[i][j], so a world matrix scaling x by 2 gives the
    // diagonal 1, 2, 2: the normal shrinks along x relative to y and z, and stays perpendicular to
    // the stretched surface.
    const float c[3][3] = {{m[1][1] * m[2][2] - m[1][2] * m[2][1], m[1][2] * m[2][0] - m[1][0] * m[2][2],
                            m[1][0] * m[2][1] - m[1][1] * m[2][0]},
                           {m[0][2] * m[2][1] - m[0][1] * m[2][2], m[0][0] * m[2][2] - m[0][2] * m[2][0],
                            m[0][1] * m[2][0] - m[0][0] * m[2][1]},
                           {m[0][1] * m[1][2] - m[0][2] * m[1][1], m[0][2] * m[1][0] - m[0][0] * m[1][2],
                            m[0][0] * m[1][1] - m[0][1] * m[1][0]}};
    D3DVECTOR n{normal.x * c[0][0] + normal.y * c[1][0] + normal.z * c[2][0],
                normal.x * c[0][1] + normal.y * c[1][1] + normal.z * c[2][1],
                normal.x * c[0][2] + normal.y * c[1][2] + normal.z * c[2][2]};
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // A zero normal, or one flattened by a singular matrix, is left at zero length, and then
    // receives no directional light.
    if (length > 0.0f) n = {n.x / length, n.y / length, n.z / length};
    // The ambient state is packed as 0xRRGGBB in its low 24 bits: 0x804000 gives red 128 / 255,
    // about 0.5, green 64 / 255, about 0.25, and no blue.
    const D3DCOLORVALUE ambientState{((RenderState(D3DRS_AMBIENT) >> 16) & 0xFF) / 255.0f,
                                     ((RenderState(D3DRS_AMBIENT) >> 8) & 0xFF) / 255.0f,
                                     (RenderState(D3DRS_AMBIENT) & 0xFF) / 255.0f, 1.0f};
    D3DCOLORVALUE diffuse{0, 0, 0, 0}, ambient = ambientState;
    for (const auto& [index, entry] : lights_) {
        if (!entry.enabled) continue;
        const D3DVECTOR& d = entry.light.Direction;
        const float dl = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // Direction points the way the light travels, hence the minus sign. The normal (0, 0, -1)
        // with direction (0, 0, 2) gives -(-2) / 2 = 1, full light, and surfaces facing away clamp
        // to 0. SetLight refuses an all-zero direction, which would make dl zero.
        const float lambert = std::max(0.0f, -(n.x * d.x + n.y * d.y + n.z * d.z) / dl);
        diffuse.r += entry.light.Diffuse.r * lambert;
        diffuse.g += entry.light.Diffuse.g * lambert;
        diffuse.b += entry.light.Diffuse.b * lambert;
        ambient.r += entry.light.Ambient.r;
        ambient.g += entry.light.Ambient.g;
        ambient.b += entry.light.Ambient.b;
    }
    const D3DMATERIAL9& k = material_;
    // Sums of several lights may exceed 1 and are clamped only here, after the material is
    // applied. Alpha comes from the material's diffuse alone.
    return {Clamp01(k.Diffuse.r * diffuse.r + k.Ambient.r * ambient.r + k.Emissive.r),
            Clamp01(k.Diffuse.g * diffuse.g + k.Ambient.g * ambient.g + k.Emissive.g),
            Clamp01(k.Diffuse.b * diffuse.b + k.Ambient.b * ambient.b + k.Emissive.b), Clamp01(k.Diffuse.a)};
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
    ORV_D3D9_INJECTED_FAILURE();
    if (!inScene_ || !stream_ || stream_->Locked() || primitiveCount == 0) return D3DERR_INVALIDCALL;
    if (type != D3DPT_TRIANGLEFAN || fvf_ != kServedFvf || streamStride_ != kServedStride) {
        assert(!"only triangle fans of XYZ | NORMAL | TEX1 vertices are implemented");
        return E_NOTIMPL;
    }
    // A fan of n triangles uses n + 2 vertices. With offset 0, start vertex 1 and 2 triangles, the
    // end is (1 + 4) x 32 = 160 bytes; 64-bit arithmetic keeps huge counts from wrapping past the
    // length test.
    const std::uint64_t vertexCount = std::uint64_t{primitiveCount} + 2;
    const std::uint64_t end = streamOffset_ + (std::uint64_t{startVertex} + vertexCount) * kServedStride;
    if (end > stream_->Length()) return D3DERR_INVALIDCALL;

    // GetTransform leaves its output untouched when it returns an error, so these start as
    // identity.
    D3DMATRIX world = Identity(), view = Identity(), projection = Identity();
    GetTransform(D3DTS_WORLD, &world);
    GetTransform(D3DTS_VIEW, &view);
    GetTransform(D3DTS_PROJECTION, &projection);
    const D3DMATRIX all = Multiply(Multiply(world, view), projection);
    const std::uint8_t* bytes = stream_->Bytes() + streamOffset_ + std::uint64_t{startVertex} * kServedStride;
    const auto load = [&](std::uint64_t index) {
        float f[8];
        // Copied out rather than read through a float pointer, because the stream offset need not
        // be a multiple of four.
        std::memcpy(f, bytes + index * kServedStride, sizeof f);
        ClipVertex out{};
        out.x = f[0] * all.m[0][0] + f[1] * all.m[1][0] + f[2] * all.m[2][0] + all.m[3][0];
        out.y = f[0] * all.m[0][1] + f[1] * all.m[1][1] + f[2] * all.m[2][1] + all.m[3][1];
        out.z = f[0] * all.m[0][2] + f[1] * all.m[1][2] + f[2] * all.m[2][2] + all.m[3][2];
        out.w = f[0] * all.m[0][3] + f[1] * all.m[1][3] + f[2] * all.m[2][3] + all.m[3][3];
        out.u = f[6];
        out.v = f[7];
        // Lighting is done per vertex with the world matrix alone, since light directions are
        // given in world space. The view and projection play no part in it.
        out.color = LitDiffuse({f[3], f[4], f[5]}, world);
        return out;
    };

    Surface& targetSurface = *renderTarget_.Get();
    // Triangles are not clipped at the sides before drawing, so the viewport rectangle goes along
    // with the target. Its right and bottom are one past the last column and row.
    RasterTarget target{targetSurface.Pixels(), static_cast<int>(targetSurface.Width()),
                        static_cast<int>(targetSurface.Height()), depth_.data(),
                        RECT{static_cast<LONG>(viewport_.X), static_cast<LONG>(viewport_.Y),
                             static_cast<LONG>(viewport_.X + viewport_.Width),
                             static_cast<LONG>(viewport_.Y + viewport_.Height)}};
    // The depth rows are as wide as the depth buffer, which may exceed the target.
    if (depthWidth_ != targetSurface.Width()) target.depth = nullptr;
    const RasterState state = CurrentRasterState();
    const auto toScreen = [&](const ClipVertex& c) {
        // In a 640 x 480 viewport at the origin, a divided x of 0.5 maps to 1.5 x 0.5 x 640 = 480,
        // and a divided y of 0.5 to 0.5 x 0.5 x 480 = 120: y is flipped because it points up in
        // clip space and down on screen. The coordinates u and v are passed undivided, with 1 / w
        // beside them.
        const float rhw = 1.0f / c.w;
        return ScreenVertex{viewport_.X + (c.x * rhw + 1.0f) * 0.5f * viewport_.Width,
                            viewport_.Y + (1.0f - c.y * rhw) * 0.5f * viewport_.Height,
                            viewport_.MinZ + c.z * rhw * (viewport_.MaxZ - viewport_.MinZ), rhw, c.u, c.v,
                            c.color.r, c.color.g, c.color.b, c.color.a};
    };
    const ClipVertex first = load(0);
    // Every triangle shares vertex 0: two primitives make four vertices and the triangles (0, 1,
    // 2) and (0, 2, 3).
    for (std::uint64_t i = 1; i + 1 < vertexCount; ++i) {
        ClipVertex polygon[3] = {first, load(i), load(i + 1)};
        // Each plane can add one vertex, so three become at most four and then five. Clipping
        // comes before the divide by w, which would mirror points behind the eye, and keeps 0 <= z
        // <= w.
        ClipVertex nearClipped[4], farClipped[5];
        int count = ClipPolygon(polygon, 3, nearClipped, [](const ClipVertex& v) { return v.z; });
        count = ClipPolygon(nearClipped, count, farClipped, [](const ClipVertex& v) { return v.w - v.z; });
        if (count < 3) continue;
        // The clipped polygon is convex and keeps its winding, so it can be fanned again from its
        // first vertex: five vertices give three triangles.
        const ScreenVertex anchor = toScreen(farClipped[0]);
        for (int k = 1; k + 1 < count; ++k)
            DrawTriangle(target, state, anchor, toScreen(farClipped[k]), toScreen(farClipped[k + 1]));
    }
    return D3D_OK;
}

}  // namespace d3d9
