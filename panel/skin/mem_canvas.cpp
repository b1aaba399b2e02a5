/*
 * Pairs a memory DC with its own bitmap; Create starts by releasing, so the same object can be
 * resized.
 */
#include "panel/skin/mem_canvas.h"

BOOL CMemCanvas::Create(CDC* compatibleDc, int width, int height) {
    Release();
    if (compatibleDc == nullptr) return FALSE;
    dc_ = new CDC;
    dc_->CreateCompatibleDC(compatibleDc);
    bitmap_ = new CBitmap;
    bitmap_->CreateCompatibleBitmap(compatibleDc, width, height);
    previous_ = dc_->SelectObject(bitmap_);
    width_ = width;
    height_ = height;
    return TRUE;
}

BOOL CMemCanvas::Release() {
    // GDI cannot delete a bitmap that is still selected, so the old object goes back first.
    if (dc_ != nullptr && previous_ != nullptr) dc_->SelectObject(previous_);
    delete dc_;
    delete bitmap_;
    dc_ = nullptr;
    bitmap_ = nullptr;
    previous_ = nullptr;
    width_ = height_ = 0;
    return TRUE;
}
