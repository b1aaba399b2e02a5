// The Direct3D object: one adapter (a 32-bit desktop), one HAL device type.
#include <cassert>

#include "platform/ui/d3d/device/d3d9_device.h"
#include "platform/ui/d3d/device/d3d9_direct3d.h"

namespace d3d9 {
namespace {

// GetAdapterDisplayMode hands this mode out, and its format is the one display format that
// CheckDeviceType and CheckDeviceFormat accept.
constexpr D3DDISPLAYMODE kDesktopMode{1920, 1080, 60, D3DFMT_X8R8G8B8};

// CheckDeviceType, CheckDeviceFormat and CreateDevice share this test, so a format that passes the
// checks is not then refused at creation.
bool IsBackBufferFormat(D3DFORMAT format) { return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8; }

class Direct3D final : public ComObject<IDirect3D9> {
public:
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
        // The macro passes __func__, so a test names the bare method, here
        // "GetAdapterDisplayMode". It comes before the argument checks, so an injected failure
        // leaves the output untouched.
        ORV_D3D9_INJECTED_FAILURE();
        if (adapter != D3DADAPTER_DEFAULT || mode == nullptr) return D3DERR_INVALIDCALL;
        *mode = kDesktopMode;
        return D3D_OK;
    }

    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT backBufferFormat,
                            BOOL) override {
        ORV_D3D9_INJECTED_FAILURE();
        if (adapter != D3DADAPTER_DEFAULT) return D3DERR_INVALIDCALL;
        // A wrong adapter is an invalid call, while a valid adapter asked for a combination it
        // lacks is only not available; the adapter test therefore comes first.
        if (type != D3DDEVTYPE_HAL || displayFormat != kDesktopMode.Format || !IsBackBufferFormat(backBufferFormat))
            return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    }

    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override {
        ORV_D3D9_INJECTED_FAILURE();
        if (adapter != D3DADAPTER_DEFAULT) return D3DERR_INVALIDCALL;
        if (type != D3DDEVTYPE_HAL || adapterFormat != kDesktopMode.Format) return D3DERR_NOTAVAILABLE;
        // Usage must equal the depth-stencil flag exactly. With any further flag both tests fail,
        // because the colour test needs that bit clear; D16 as a texture fails both too.
        const bool depth = usage == D3DUSAGE_DEPTHSTENCIL && resourceType == D3DRTYPE_SURFACE && checkFormat == D3DFMT_D16;
        const bool color = (usage & D3DUSAGE_DEPTHSTENCIL) == 0 &&
                           (resourceType == D3DRTYPE_SURFACE || resourceType == D3DRTYPE_TEXTURE) &&
                           IsBackBufferFormat(checkFormat);
        return depth || color ? D3D_OK : D3DERR_NOTAVAILABLE;
    }

    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override {
        ORV_D3D9_INJECTED_FAILURE();
        if (adapter != D3DADAPTER_DEFAULT || caps == nullptr) return D3DERR_INVALIDCALL;
        if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
        *caps = Library::Instance().Caps();
        return D3D_OK;
    }

    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) override {
        ORV_D3D9_INJECTED_FAILURE();
        // The output pointer is checked ahead of the other arguments so that it can be cleared at
        // once; each later error return then leaves the caller with a null device.
        if (device == nullptr) return D3DERR_INVALIDCALL;
        *device = nullptr;
        if (adapter != D3DADAPTER_DEFAULT || parameters == nullptr) return D3DERR_INVALIDCALL;
        if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
        const D3DPRESENT_PARAMETERS& p = *parameters;
        // Either window will do, so only a call that gives neither is refused.
        if (focusWindow == nullptr && p.hDeviceWindow == nullptr) return D3DERR_INVALIDCALL;
        if (!p.Windowed) {
            // With NDEBUG defined the assert disappears and the caller gets E_NOTIMPL instead.
            assert(!"full-screen devices are not implemented");
            return E_NOTIMPL;
        }
        // Exactly one of the two bits must be set: neither leaves 0 and both leave their union,
        // and each of these differs from both constants below. Other behaviour flags are ignored.
        const DWORD processing = behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING);
        if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING)
            return D3DERR_INVALIDCALL;
        // This reads the caps in force, so a test that clears the bit through SetCaps makes
        // hardware processing fail here while software processing still works.
        if (processing == D3DCREATE_HARDWARE_VERTEXPROCESSING &&
            (Library::Instance().Caps().DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) == 0)
            return D3DERR_INVALIDCALL;
        // Windowed devices with a zero size take the window's; the panel always gives one.
        if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0 || p.BackBufferCount > 1 ||
            !IsBackBufferFormat(p.BackBufferFormat) || p.MultiSampleType != D3DMULTISAMPLE_NONE)
            return D3DERR_INVALIDCALL;
        // The depth format counts only when the automatic surface is asked for, and D16 is also
        // the one depth format CheckDeviceFormat reports.
        if (p.EnableAutoDepthStencil && p.AutoDepthStencilFormat != D3DFMT_D16) return D3DERR_NOTAVAILABLE;
        Device* made = Device::Create(this, p);
        if (made == nullptr) return D3DERR_OUTOFVIDEOMEMORY;
        *device = made;
        return D3D_OK;
    }
};

}  // namespace

IDirect3D9* CreateDirect3D() { return new Direct3D(); }

}  // namespace d3d9
