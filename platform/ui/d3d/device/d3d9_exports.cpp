// What d3d9.dll exports: Direct3DCreate9, the loader's two entry points and
// the test hooks of d3d9_test_hooks.h.
#include "platform/ui/d3d/d3d9_test_hooks.h"
#include "platform/ui/d3d/device/d3d9_direct3d.h"
#include "platform/ui/d3d/device/d3d9_library.h"

// C linkage keeps the names unmangled for lookup by name, and default visibility exports them even
// when the build hides symbols.
#define ORV_EXPORT extern "C" __attribute__((visibility("default")))

// The name is spelled out because the failure macro returns an HRESULT, while this function can
// report failure only as null.
ORV_EXPORT IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    if (sdkVersion != D3D_SDK_VERSION || d3d9::Library::Instance().Fails("Direct3DCreate9")) return nullptr;
    return d3d9::CreateDirect3D();
}

// Only the pointer is kept, so the table must outlive its use; Surface::GetDC refuses calls until
// one is bound.
ORV_EXPORT void OrvBindImports(const OrvLibraryImports* imports) { d3d9::Library::Instance().Bind(imports); }

ORV_EXPORT BOOL DllMain(void*, DWORD, void*) { return TRUE; }

ORV_EXPORT void OrvD3D9TestSetCaps(const D3DCAPS9* caps) { d3d9::Library::Instance().SetCaps(caps); }
ORV_EXPORT void OrvD3D9TestFailCall(const char* method) { d3d9::Library::Instance().FailCall(method); }
ORV_EXPORT ULONG OrvD3D9TestLiveObjects() { return d3d9::Library::Instance().LiveObjects(); }
ORV_EXPORT BOOL OrvD3D9TestTransform(D3DTRANSFORMSTATETYPE state, UINT index, D3DMATRIX* matrix, UINT* count) {
    return d3d9::Library::Instance().Transform(state, index, matrix, count);
}
