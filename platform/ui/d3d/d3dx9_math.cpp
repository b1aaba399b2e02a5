/*
 * Fills 4x4 matrices for row vectors, so translation stands in the last row and w comes from the
 * last column. Returning out lets calls nest. Width, height, aspect and farZ - nearZ must not be
 * zero, since the projections divide by them.
 */
#include <cmath>

#include "platform/ui/d3d/d3dx9.h"

namespace {

D3DXMATRIX Rows(float a00, float a01, float a02, float a03, float a10, float a11, float a12, float a13, float a20,
                float a21, float a22, float a23, float a30, float a31, float a32, float a33) {
    D3DXMATRIX m;
    const float values[16] = {a00, a01, a02, a03, a10, a11, a12, a13, a20, a21, a22, a23, a30, a31, a32, a33};
    for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = values[i];
    return m;
}

D3DVECTOR Subtract(const D3DVECTOR& a, const D3DVECTOR& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3DVECTOR Cross(const D3DVECTOR& a, const D3DVECTOR& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const D3DVECTOR& a, const D3DVECTOR& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3DVECTOR Normalized(const D3DVECTOR& v) {
    const float length = std::sqrt(Dot(v, v));
    if (length == 0.0f) return v;
    return {v.x / length, v.y / length, v.z / length};
}

}  // namespace

D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float width, float height, float nearZ, float farZ) {
    *out = Rows(2.0f / width, 0, 0, 0,  //
                0, 2.0f / height, 0, 0,  //
                0, 0, 1.0f / (farZ - nearZ), 0,  //
                0, 0, nearZ / (nearZ - farZ), 1);
    return out;
}

// The 1 in the last column copies view z to w, and the later divide by w shrinks things with
// distance. With near 1 and far 2, depth is (2z - 2) / z: 0 at z = 1 and 1 at z = 2.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float nearZ, float farZ) {
    const float yScale = 1.0f / std::tan(fovY / 2.0f);
    const float xScale = yScale / aspect;
    *out = Rows(xScale, 0, 0, 0,  //
                0, yScale, 0, 0,  //
                0, 0, farZ / (farZ - nearZ), 1,  //
                0, 0, -nearZ * farZ / (farZ - nearZ), 0);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    *out = Rows(1, 0, 0, 0,  //
                0, c, s, 0,  //
                0, -s, c, 0,  //
                0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz) {
    *out = Rows(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2) {
    // Built apart from out: when out is also m1 or m2, writing in place would change values that
    // later sums still read.
    D3DXMATRIX product;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += m1->m[row][k] * m2->m[k][column];
            product.m[row][column] = sum;
        }
    *out = product;
    return out;
}

// The camera axes go in as columns, and the negated dot products in the last row move eye to the
// origin.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
    const D3DVECTOR z = Normalized(Subtract(*at, *eye));
    const D3DVECTOR x = Normalized(Cross(*up, z));
    // z and x are perpendicular unit vectors, so this needs no normalising. up must not be
    // parallel to the view line, where x and y would both be zero.
    const D3DVECTOR y = Cross(z, x);
    *out = Rows(x.x, y.x, z.x, 0,  //
                x.y, y.y, z.y, 0,  //
                x.z, y.z, z.z, 0,  //
                -Dot(x, *eye), -Dot(y, *eye), -Dot(z, *eye), 1);
    return out;
}
