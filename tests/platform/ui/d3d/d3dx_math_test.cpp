/*
 * Compares matrices built by the D3DX functions with sixteen expected elements apiece, then checks
 * a multiply whose output is also an input. The table holds pointers to small builder functions,
 * which the test loop calls row by row. Each builder lets D3DX fill a local matrix and returns a
 * copy of it through the pointer D3DX hands back.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/d3d/d3dx9.h"

namespace {

struct MatrixCase {
    const char* name;
    D3DXMATRIX (*make)();
    // Stored row by row: index i is m[i / 4][i % 4], so index 14 is m[3][2], the z translation.
    float expected[16];
};

D3DXMATRIX Ortho() {
    D3DXMATRIX m;
    return *D3DXMatrixOrthoLH(&m, 980, 132, 0, 1);
}
// The angle is the vertical one, so the x scale is the y scale over the aspect: 1 / 2 = 0.5.
D3DXMATRIX Perspective() {
    D3DXMATRIX m;
    return *D3DXMatrixPerspectiveFovLH(&m, 0.5f * 3.14159265f, 2.0f, 1.0f, 3.0f);
}
D3DXMATRIX RotationX() {
    D3DXMATRIX m;
    return *D3DXMatrixRotationX(&m, 3.14159265f / 6);  // 30 degrees
}
D3DXMATRIX Scaling() {
    D3DXMATRIX m;
    return *D3DXMatrixScaling(&m, 0.8f, 0.5f, 1.0f);
}
D3DXMATRIX LookAt() {
    D3DXMATRIX m;
    const D3DXVECTOR3 eye(0, 0, -4), at(0, 0, 0), up(0, 1, 0);
    return *D3DXMatrixLookAtLH(&m, &eye, &at, &up);
}
// The last row is the eye's negated dot product with each axis: (1,2,3) gives -3, 2 and 1, hence
// 3, -2, -1.
D3DXMATRIX LookAlongX() {
    D3DXMATRIX m;
    const D3DXVECTOR3 eye(1, 2, 3), at(2, 2, 3), up(0, 1, 0);
    return *D3DXMatrixLookAtLH(&m, &eye, &at, &up);
}
// The factors' order shows in the result: scaling first would give 3 and -4 where the table has 4
// and -3.
D3DXMATRIX RotationThenScaling() {
    D3DXMATRIX r, s, m;
    D3DXMatrixRotationX(&r, 3.14159265f / 2);
    D3DXMatrixScaling(&s, 2, 3, 4);
    return *D3DXMatrixMultiply(&m, &r, &s);
}

// Worked by hand from the definitions (row vectors, left-handed, depth 0..1).
const MatrixCase kMatrixCases[] = {
    {"ortho 980 x 132, 0..1", &Ortho, {2.0f / 980, 0, 0, 0, 0, 2.0f / 132, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    // cot(45 degrees) = 1; zf / (zf - zn) = 1.5; -zn zf / (zf - zn) = -1.5
    {"perspective 90 degrees, aspect 2, 1..3", &Perspective, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.5f, 1, 0, 0, -1.5f, 0}},
    {"rotation x 30 degrees", &RotationX,
     {1, 0, 0, 0, 0, 0.8660254f, 0.5f, 0, 0, -0.5f, 0.8660254f, 0, 0, 0, 0, 1}},
    {"scaling", &Scaling, {0.8f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    {"look at the origin from -4 z", &LookAt, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 4, 1}},
    // Looking along +x: x axis = up x z = (0,0,-1), y = (0,1,0), z = (1,0,0).
    {"look along +x", &LookAlongX, {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 3, -2, -1, 1}},
    // The rotation applies first: its rows scaled column-wise.
    {"rotation x 90 then scaling", &RotationThenScaling, {2, 0, 0, 0, 0, 0, 4, 0, 0, -3, 0, 0, 0, 0, 0, 1}},
};

TEST(D3DXMathTest, MatrixRowsMatchHandComputedValues) {
    for (const MatrixCase& row : kMatrixCases) {
        const D3DXMATRIX m = row.make();
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(m.m[i / 4][i % 4], row.expected[i], 1e-6f) << row.name << " element " << i;
    }
}

TEST(D3DXMathTest, MultiplyMayWriteOverAnInput) {
    D3DXMATRIX a, b;
    D3DXMatrixScaling(&a, 2, 2, 2);
    D3DXMatrixScaling(&b, 3, 5, 7);
    // Products of small whole numbers are exact in float, so the checks below need no tolerance.
    EXPECT_EQ(D3DXMatrixMultiply(&a, &a, &b), &a);
    EXPECT_EQ(a.m[0][0], 6.0f);
    EXPECT_EQ(a.m[1][1], 10.0f);
    EXPECT_EQ(a.m[2][2], 14.0f);
    EXPECT_EQ(a.m[3][3], 1.0f);
}

}  // namespace
