#pragma once
// The repeat button's interface: a button that keeps clicking while held.
#include "panel/skin/ix_skin_button.h"

class IxSkinRepeatButton : public virtual IxSkinButton {
public:
    // Kills the repeat timer when one runs and returns to idle.
    virtual void StopRepeat() = 0;
    // The cursor lies inside the button's rectangle on screen.
    virtual bool IsPointerInside() = 0;
    // 0 idle, 1 waiting for the keyboard delay, 2 repeating.
    virtual int GetRepeatState() = 0;
    virtual void SetRepeatState(int state) = 0;
    // The running timer's id, 0 when none. The timer belongs to the button:
    // setting 0 stops it, any other id is ignored.
    virtual UINT GetTimerId() = 0;
    virtual void SetTimerId(UINT id) = 0;

protected:
    ~IxSkinRepeatButton() = default;
};
