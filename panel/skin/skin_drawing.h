#pragma once
// Small drawing helpers that several skin controls share.

#include "platform/ui/afx_geometry.h"
#include "platform/ui/gdiplus_types.h"

namespace skin {

// Width of the left and right slices of a face stretched to its control.
constexpr int kSliceWidth = 15;
// A layout box large enough that text measured in it is never cut.
constexpr float kMeasureBox = 65535.0f;

// The client point packed in a mouse message's lParam (signed coordinates).
inline CPoint PointOf(LPARAM lParam) {
    return CPoint(static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam)));
}

inline Gdiplus::Rect ToGdiplus(const RECT& r) { return Gdiplus::Rect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

}  // namespace skin
