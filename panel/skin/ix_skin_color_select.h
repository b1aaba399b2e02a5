#pragma once
// The colour select's interface: its background image.
#include "panel/skin/ix_skin_ctrl.h"

class IxSkinColorSelect : public virtual IxSkinCtrl {
public:
    // Replaces the background image; a failed load throws a
    // CxSkinControlsException pointer and keeps the old one.
    virtual BOOL SetSkin(LPCWSTR path) = 0;

protected:
    ~IxSkinColorSelect() = default;
};
