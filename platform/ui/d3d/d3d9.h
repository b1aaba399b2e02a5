/*
 * Carries a draw from resources to pixels through a chain of interfaces. IDirect3D9 answers what
 * the adapter can do and creates the device, which creates textures, vertex buffers and plain
 * surfaces and holds the current drawing state. Vertices enter through SetStreamSource and SetFVF,
 * pass the transforms and lights, take colour from the texture stages and land in the render
 * target. GetRenderTargetData then brings the pixels back to a surface that LockRect can read.
 */
#pragma once
// Direct3D 9 as the panel calls it: the types, constants and interfaces of
// the page flip's fixed-function road, and nothing more. The device itself
// is the machine's d3d9.dll (a shared object of ours, see d3d9_library.h);
// Direct3DCreate9 binds to it on the first call, as a delay-loaded import
// would. Kept light: panel headers include it.
//
// Interfaces declare only the methods the panel calls; their vtables are
// ours and are shared with d3d9.dll alone.
#include "platform/base/guid.h"
#include "platform/base/hresult.h"
#include "platform/base/windows_types.h"
#include "platform/ui/windef.h"

constexpr UINT D3D_SDK_VERSION = 32;
constexpr UINT D3DADAPTER_DEFAULT = 0;

#define D3D_OK S_OK
#define D3DERR_NOTAVAILABLE ORV_HRESULT(0x8876086A)
#define D3DERR_INVALIDCALL ORV_HRESULT(0x8876086C)
#define D3DERR_OUTOFVIDEOMEMORY ORV_HRESULT(0x8876017C)

// The fixed DWORD base keeps an enum field at four bytes, which the record sizes asserted below
// count on. Both colour formats take 32 bits a pixel, and D16 is a 16-bit depth format.
enum D3DFORMAT : DWORD {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_D16 = 80,
};
enum D3DDEVTYPE : DWORD { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3 };
enum D3DRESOURCETYPE : DWORD { D3DRTYPE_SURFACE = 1, D3DRTYPE_TEXTURE = 3 };
enum D3DPOOL : DWORD { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2, D3DPOOL_SCRATCH = 3 };
enum D3DSWAPEFFECT : DWORD { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_FLIP = 2, D3DSWAPEFFECT_COPY = 3 };
enum D3DMULTISAMPLE_TYPE : DWORD { D3DMULTISAMPLE_NONE = 0 };
// A count of n triangles reads 3n vertices from a list but n + 2 from a strip or fan, so a quad
// needs 6 or 4.
enum D3DPRIMITIVETYPE : DWORD { D3DPT_TRIANGLELIST = 4, D3DPT_TRIANGLESTRIP = 5, D3DPT_TRIANGLEFAN = 6 };
enum D3DTRANSFORMSTATETYPE : DWORD { D3DTS_VIEW = 2, D3DTS_PROJECTION = 3, D3DTS_WORLD = 256 };
enum D3DLIGHTTYPE : DWORD { D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2, D3DLIGHT_DIRECTIONAL = 3 };

enum D3DRENDERSTATETYPE : DWORD {
    D3DRS_ZENABLE = 7,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_LIGHTING = 137,
    D3DRS_AMBIENT = 139,
    // A scaling world matrix also stretches the normals, which makes lighting too bright or too
    // dark unless this is on.
    D3DRS_NORMALIZENORMALS = 143,
};
enum D3DZBUFFERTYPE : DWORD { D3DZB_FALSE = 0, D3DZB_TRUE = 1 };
// SRCALPHA with INVSRCALPHA is the usual transparency pair: with source alpha 0.25 the result is
// 0.25 of the new colour plus 0.75 of the old.
enum D3DBLEND : DWORD { D3DBLEND_ZERO = 1, D3DBLEND_ONE = 2, D3DBLEND_SRCALPHA = 5, D3DBLEND_INVSRCALPHA = 6 };
enum D3DCULL : DWORD { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
// The new depth is the left operand. Each value less one is a mask of less (1), equal (2) and
// greater (4): LESSEQUAL is 4, and 4 - 1 = 1 + 2.
enum D3DCMPFUNC : DWORD {
    D3DCMP_NEVER = 1,
    D3DCMP_LESS = 2,
    D3DCMP_EQUAL = 3,
    D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5,
    D3DCMP_NOTEQUAL = 6,
    D3DCMP_GREATEREQUAL = 7,
    D3DCMP_ALWAYS = 8,
};

enum D3DTEXTURESTAGESTATETYPE : DWORD {
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
};
// MODULATE multiplies its two arguments, so 0.5 and 0.8 give 0.4. DISABLE as the colour operation
// ends the chain at that stage.
enum D3DTEXTUREOP : DWORD { D3DTOP_DISABLE = 1, D3DTOP_SELECTARG1 = 2, D3DTOP_SELECTARG2 = 3, D3DTOP_MODULATE = 4 };
constexpr DWORD D3DTA_DIFFUSE = 0;
constexpr DWORD D3DTA_CURRENT = 1;
constexpr DWORD D3DTA_TEXTURE = 2;

enum D3DSAMPLERSTATETYPE : DWORD {
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
};
enum D3DTEXTUREFILTERTYPE : DWORD { D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2 };
enum D3DTEXTUREADDRESS : DWORD { D3DTADDRESS_WRAP = 1, D3DTADDRESS_CLAMP = 3 };

// The bits combine into a vertex layout of fixed order: position (12 bytes), normal (12) and one
// pair of texture coordinates (8). All three together are 0x112 with a stride of 32.
constexpr DWORD D3DFVF_XYZ = 0x002;
constexpr DWORD D3DFVF_NORMAL = 0x010;
constexpr DWORD D3DFVF_TEX1 = 0x100;

constexpr DWORD D3DCLEAR_TARGET = 0x1;
constexpr DWORD D3DCLEAR_ZBUFFER = 0x2;

constexpr DWORD D3DUSAGE_RENDERTARGET = 0x1;
constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x2;
constexpr DWORD D3DUSAGE_WRITEONLY = 0x8;

constexpr DWORD D3DLOCK_READONLY = 0x10;
constexpr DWORD D3DLOCK_DISCARD = 0x2000;

constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;

constexpr DWORD D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1;
constexpr UINT D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

constexpr DWORD D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;
// POW2 alone demands power-of-two sizes, so a 600-pixel side needs 1024. Together with
// NONPOW2CONDITIONAL other sizes work under limits, among them clamped addressing and no mipmaps.
constexpr DWORD D3DPTEXTURECAPS_POW2 = 0x2;
constexpr DWORD D3DPTEXTURECAPS_SQUAREONLY = 0x20;
constexpr DWORD D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100;

using D3DCOLOR = DWORD;

struct D3DVECTOR {
    float x, y, z;
};
struct D3DCOLORVALUE {
    float r, g, b, a;
};
struct D3DMATRIX {
    float m[4][4];
};
struct D3DVIEWPORT9 {
    DWORD X, Y, Width, Height;
    float MinZ, MaxZ;
};
// Type decides which fields count: a directional light has no use for Position, Range or
// attenuation, and Theta and Phi matter to spots alone. Brightness at distance d is divided by
// Attenuation0 + Attenuation1 * d + Attenuation2 * d * d, so 1, 0, 0 means no loss with distance.
struct D3DLIGHT9 {
    D3DLIGHTTYPE Type;
    D3DCOLORVALUE Diffuse, Specular, Ambient;
    D3DVECTOR Position, Direction;
    float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
};
struct D3DMATERIAL9 {
    D3DCOLORVALUE Diffuse, Ambient, Specular, Emissive;
    float Power;
};
struct D3DDISPLAYMODE {
    UINT Width, Height, RefreshRate;
    D3DFORMAT Format;
};
struct D3DPRESENT_PARAMETERS {
    UINT BackBufferWidth, BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    UINT BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    D3DSWAPEFFECT SwapEffect;
    HWND hDeviceWindow;
    BOOL Windowed;
    BOOL EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    DWORD Flags;
    UINT FullScreen_RefreshRateInHz;
    UINT PresentationInterval;
};
struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    UINT Width, Height;
};
struct D3DLOCKED_RECT {
    // Bytes from one row to the next, which can exceed width times pixel size. Pixel (x, y) of a
    // 32-bit format is at byte y * Pitch + x * 4 from pBits.
    INT Pitch;
    void* pBits;
};
// The capabilities the panel reads; the rest of Windows' record is left out.
struct D3DCAPS9 {
    D3DDEVTYPE DeviceType;
    UINT AdapterOrdinal;
    DWORD DevCaps;
    DWORD TextureCaps;
    DWORD MaxTextureWidth, MaxTextureHeight;
};
// Guards the record layouts: a matrix is 16 floats, 64 bytes; a light is 4 + 3 * 16 + 2 * 12 + 7 *
// 4 = 104; a material is 4 * 16 + 4 = 68.
static_assert(sizeof(D3DMATRIX) == 64 && sizeof(D3DLIGHT9) == 104 && sizeof(D3DMATERIAL9) == 68);

// Objects go with their last Release, never with delete.
#define ORV_D3D_UNKNOWN_METHODS(Interface)                               \
protected:                                                               \
    ~Interface() = default;                                              \
                                                                         \
public:                                                                  \
    virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0; \
    virtual ULONG AddRef() = 0;                                          \
    virtual ULONG Release() = 0

struct IDirect3DDevice9;

struct IDirect3DSurface9 {
    ORV_D3D_UNKNOWN_METHODS(IDirect3DSurface9);
    virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
    virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect() = 0;
    // A GDI DC over the surface's pixels (A8R8G8B8 and X8R8G8B8 only); what
    // is drawn reaches the surface at ReleaseDC.
    virtual HRESULT GetDC(HDC* dc) = 0;
    virtual HRESULT ReleaseDC(HDC dc) = 0;
};

struct IDirect3DTexture9 {
    ORV_D3D_UNKNOWN_METHODS(IDirect3DTexture9);
    // Hands out a counted reference, so the caller releases the surface as well as the texture.
    virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) = 0;
};

struct IDirect3DVertexBuffer9 {
    ORV_D3D_UNKNOWN_METHODS(IDirect3DVertexBuffer9);
    virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
};

struct IDirect3DDevice9 {
    ORV_D3D_UNKNOWN_METHODS(IDirect3DDevice9);
    virtual HRESULT GetDeviceCaps(D3DCAPS9* caps) = 0;
    // The surface comes with a reference the caller must release. Fetching the old target before
    // SetRenderTarget lets a caller put it back afterwards.
    virtual HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) = 0;
    virtual HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) = 0;
    virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                  D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared) = 0;
    virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer9** buffer, HANDLE* shared) = 0;
    virtual HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DSurface9** surface, HANDLE* shared) = 0;
    // Source in D3DPOOL_SYSTEMMEM, destination in D3DPOOL_DEFAULT, same format.
    virtual HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect,
                                  IDirect3DSurface9* destination, const POINT* destinationPoint) = 0;
    // Render target in D3DPOOL_DEFAULT into a D3DPOOL_SYSTEMMEM surface of its size.
    virtual HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination) = 0;
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    // A count of 0 with null rects clears the whole viewport. With a LESS or LESSEQUAL depth test,
    // z is 1, the farthest depth, so that later geometry can pass.
    virtual HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) = 0;
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
    virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
    // Direct3D 9 resets the viewport when render target 0 changes, so a custom one has to be set
    // after that.
    virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
    virtual HRESULT GetViewport(D3DVIEWPORT9* viewport) = 0;
    virtual HRESULT SetMaterial(const D3DMATERIAL9* material) = 0;
    virtual HRESULT SetLight(DWORD index, const D3DLIGHT9* light) = 0;
    virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    virtual HRESULT SetTexture(DWORD stage, IDirect3DTexture9* texture) = 0;
    virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;
    virtual HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
    virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) = 0;
    virtual HRESULT SetFVF(DWORD fvf) = 0;
    // Only null (the fixed-function road) is served.
    virtual HRESULT SetVertexShader(void* shader) = 0;
    // offset and stride are in bytes, and the stride has to match the layout given to SetFVF, or
    // vertices are read from the wrong places.
    virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) = 0;
};

struct IDirect3D9 {
    ORV_D3D_UNKNOWN_METHODS(IDirect3D9);
    virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) = 0;
    virtual HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                    D3DFORMAT backBufferFormat, BOOL windowed) = 0;
    virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                      D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) = 0;
    virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
    // parameters is not const, so a caller should not rely on finding its values unchanged.
    virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                                 D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) = 0;
};

#undef ORV_D3D_UNKNOWN_METHODS

// Null when the machine has no d3d9.dll or the version is not 32.
extern "C" IDirect3D9* Direct3DCreate9(UINT sdkVersion);
