#pragma once
// The D3DX matrix helpers the panel calls, in Direct3D's conventions: row
// vectors (v' = v M), left-handed view space, depth 0..1. Single precision
// throughout, as the device computes. Each returns its output pointer.
#include "platform/ui/d3d/d3d9.h"

struct D3DXMATRIX : D3DMATRIX {};
struct D3DXVECTOR3 : D3DVECTOR {
    D3DXVECTOR3() = default;
    D3DXVECTOR3(float x_, float y_, float z_) : D3DVECTOR{x_, y_, z_} {}
};

// Projection of a box width × height centred on the view axis, near..far.
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float width, float height, float nearZ, float farZ);
// Perspective with the vertical field of view fovY (radians) and aspect width / height.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float nearZ, float farZ);
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle);
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz);
// out = m1 m2 (m1 applies first); out may alias either input.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2);
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up);
