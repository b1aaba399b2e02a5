#pragma once
// Test hooks exported by the machine's d3d9.dll, reached with GetProcAddress
// on the module LoadLibraryW (u"d3d9.dll") returns. Every hook acts on the
// machine's own instance of the library.
#include "platform/ui/d3d/d3d9.h"

extern "C" {
// Caps every adapter and device reports from now on; null restores the
// defaults (hardware transform and lighting, any texture size up to 4096).
using OrvD3D9TestSetCapsProc = void (*)(const D3DCAPS9* caps);
// Every later call of the method named (as in d3d9.h, or "Direct3DCreate9")
// fails: D3DERR_NOTAVAILABLE, or null from Direct3DCreate9. Null clears all.
using OrvD3D9TestFailCallProc = void (*)(const char* method);
// Direct3D objects alive now (the Direct3D object, devices, surfaces,
// textures and vertex buffers; a device's own back buffer counts while
// handed out).
using OrvD3D9TestLiveObjectsProc = ULONG (*)();
// The index-th matrix any device of the instance was given for `state`
// (in order); FALSE past the end. The count comes with index ~0u.
using OrvD3D9TestTransformProc = BOOL (*)(D3DTRANSFORMSTATETYPE state, UINT index, D3DMATRIX* matrix,
                                         UINT* count);
}

inline constexpr const char* kOrvD3D9TestSetCaps = "OrvD3D9TestSetCaps";
inline constexpr const char* kOrvD3D9TestFailCall = "OrvD3D9TestFailCall";
inline constexpr const char* kOrvD3D9TestLiveObjects = "OrvD3D9TestLiveObjects";
inline constexpr const char* kOrvD3D9TestTransform = "OrvD3D9TestTransform";
