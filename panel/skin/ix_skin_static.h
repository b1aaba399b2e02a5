#pragma once
// The static's interface: its content image and its text wrapping.
#include "panel/skin/ix_skin_ctrl.h"

class IxSkinStatic : public virtual IxSkinCtrl {
public:
    // Replaces the content image; a failed load throws.
    virtual BOOL SetSkin(LPCWSTR path) = 0;
    // GDI+ string-format flags: 0 wraps, 0x1000 does not. Returns 1.
    virtual BOOL SetWrap(int flags) = 0;

protected:
    ~IxSkinStatic() = default;
};
