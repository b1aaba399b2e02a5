/*
 * Content is drawn from (0, 0) of the buffer, whatever the rectangle's own origin.
 */
#include "panel/skin/mem_dc.h"

CMemDC::CMemDC(CDC* target, const RECT& rect) : target_(target), rect_(rect) {
    CreateCompatibleDC(target);
    bitmap_.CreateCompatibleBitmap(target, rect_.Width(), rect_.Height());
    previous_ = SelectObject(&bitmap_);
}

CMemDC::~CMemDC() {
    // Copies before the bitmap is deselected and its pixels are gone.
    if (target_ != nullptr) target_->BitBlt(rect_.left, rect_.top, rect_.Width(), rect_.Height(), this, 0, 0, SRCCOPY);
    SelectObject(previous_);
    bitmap_.DeleteObject();
}
