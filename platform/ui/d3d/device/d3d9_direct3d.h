#pragma once
#include "platform/ui/d3d/d3d9.h"

namespace d3d9 {

// A new Direct3D object (one reference).
IDirect3D9* CreateDirect3D();

}  // namespace d3d9
