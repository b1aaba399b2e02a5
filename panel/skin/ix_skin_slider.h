#pragma once
// The slider's interface: range, images, precision, ticks and position.
// Positions and ranges are in internal units (user value x precision factor)
// except SetPos, which takes user units.
#include <vector>

#include "panel/skin/ix_skin_ctrl.h"

class IxSkinSlider : public virtual IxSkinCtrl {
public:
    virtual void SetOrientation(int orientation) = 0;  // 0 vertical, 1 horizontal
    // 0 slider, 1 progress bar (no thumb, no input); other values change nothing else.
    virtual void SetStyle(int style) = 0;
    virtual void SetBarNormalImage(LPCWSTR path) = 0;
    virtual void SetBarColorImage(LPCWSTR path) = 0;
    virtual void SetBarDisableImage(LPCWSTR path) = 0;
    virtual void SetThumbNormalImage(LPCWSTR path) = 0;
    virtual void SetThumbOverImage(LPCWSTR path) = 0;
    virtual void SetThumbDownImage(LPCWSTR path) = 0;
    virtual void SetThumbDisableImage(LPCWSTR path) = 0;
    virtual BOOL IsEnabled() = 0;  // with every ancestor
    // The control's EnableWindow, then always a redraw.
    void EnableWindow(BOOL enable, BOOL redraw) override = 0;
    // Throws when min >= max and keeps the old range.
    virtual void SetRange(int minimum, int maximum) = 0;
    virtual void SetMax(int maximum) = 0;  // plain stores
    virtual void SetMin(int minimum) = 0;
    // User units; never reports to the listener; false when nothing moved.
    virtual BOOL SetPos(float value, BOOL redraw) = 0;
    virtual int GetMax() = 0;
    virtual int GetMin() = 0;
    virtual float GetPos() = 0;  // internal units
    virtual int GetSmallChange() = 0;
    virtual void SetSmallChange(int smallChange) = 0;
    // Appends (the list is not cleared first).
    virtual void SetTicks(const std::vector<int>& ticks) = 0;
    virtual void SetShowValueTip(BOOL show) = 0;

protected:
    ~IxSkinSlider() = default;
};
