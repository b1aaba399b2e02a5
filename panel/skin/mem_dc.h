#pragma once
// CMemDC: a double buffer over a rectangle of a target DC. Draw into the
// object; its destruction copies the result to the rectangle's top-left.
#include "platform/ui/afx_gdi.h"

class CMemDC : public CDC {
public:
    CMemDC(CDC* target, const RECT& rect);
    ~CMemDC() override;

private:
    CDC* target_;
    CRect rect_;
    CBitmap bitmap_;
    HGDIOBJ previous_ = nullptr;
};
