#pragma once
// CMemCanvas: an off-screen GDI canvas (a memory DC with a compatible
// bitmap of a given size). The root keeps its composed background in one,
// every control the pixels under it.
#include "platform/ui/afx_gdi.h"

class CMemCanvas {
public:
    CMemCanvas() = default;
    ~CMemCanvas() { Release(); }
    CMemCanvas(const CMemCanvas&) = delete;
    CMemCanvas& operator=(const CMemCanvas&) = delete;

    // Frees any previous content first; false without a DC.
    BOOL Create(CDC* compatibleDc, int width, int height);
    CDC* GetDC() const { return dc_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Reselects the old object and deletes the DC and the bitmap. Always TRUE.
    BOOL Release();

private:
    CDC* dc_ = nullptr;
    CBitmap* bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};
