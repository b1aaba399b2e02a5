#pragma once
// The speaker-placement panel's interface, as markup and the speaker
// shifter's page handler drive it.
#include "panel/skin/ix_skin_ctrl.h"

class IPanelVirtualSpeakerListener;

class IPanelVirtualSpeaker : public virtual IxSkinCtrl {
public:
    // Background images, enabled and disabled; an empty path does nothing
    // and a failed load throws a CxSkinControlsException pointer.
    virtual BOOL SetBarNormalSkin(LPCWSTR path) = 0;
    virtual BOOL SetBarDisableSkin(LPCWSTR path) = 0;
    // index 0..7 (C, L, Lb, Ls, R, Rb, Rs, Sw) or 100 (the head); any other
    // index returns false and changes nothing.
    virtual BOOL SetItemImage(int index, LPCWSTR path) = 0;
    virtual BOOL SetItemDisableImage(int index, LPCWSTR path) = 0;
    virtual void SetListener(IPanelVirtualSpeakerListener* listener) = 0;
    // Stores a speaker's angle (radians) and ratio and moves it there; no
    // redraw, no listener call. Indexes outside 0..7 are ignored.
    virtual void SetSpeakerPosition(int index, float angle, float ratio) = 0;
    // 0 place single speakers, 1 turn clockwise, 2 counter-clockwise,
    // 3 dragging one speaker turns all.
    virtual int GetMode() = 0;
    virtual void SetMode(int mode) = 0;

protected:
    ~IPanelVirtualSpeaker() = default;
};
