#pragma once
// The scrolling panel's interface (the markup canvas). vertical: 1 for the
// y axis, 0 for x.
#include "panel/skin/ix_skin_ctrl.h"
#include "platform/ui/gdiplus.h"

class IxSkinPanel : public virtual IxSkinCtrl {
public:
    // Takes the bitmap; the panel frees it. Returns 1.
    virtual BOOL SetBackgroundBitmap(Gdiplus::Bitmap* bitmap) = 0;
    // Negative sizes become 0 (not scrollable).
    virtual void SetScrollSize(int value, BOOL vertical) = 0;
    virtual int GetScrollSize(BOOL vertical) = 0;
    // Not clamped: the children follow even beyond the scroll size.
    virtual void SetScrollPos(int value, BOOL vertical, BOOL animated) = 0;
    virtual int GetScrollPos(BOOL vertical) = 0;
    // Negative sizes are ignored.
    virtual void SetPageSize(int value, BOOL vertical) = 0;
    virtual int GetPageSize(BOOL vertical) = 0;
    // One page, clamped to 0 .. scroll size, animated; false when it did not move.
    virtual BOOL PageForward(BOOL vertical) = 0;
    virtual BOOL PageBack(BOOL vertical) = 0;
    // Kept for the shell: 2 selects the page flip.
    virtual void SetAnimateStyle(int style) = 0;
    virtual int GetAnimateStyle() = 0;

protected:
    ~IxSkinPanel() = default;
};
