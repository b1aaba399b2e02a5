#pragma once
// The popup menu's interface, through which the markup menu element and the
// handlers fill and open a menu.
#include "platform/base/windows_types.h"
#include "platform/ui/gdiplus_types.h"

class CxSkinMenuItem;

class IxSkinMenu {
public:
    // The menu takes the item (it deletes it) and appends it.
    virtual void AddItem(CxSkinMenuItem* item) = 0;
    // Null outside 0..count - 1.
    virtual CxSkinMenuItem* GetItem(int index) = 0;
    // Deletes the item; an index outside the range does nothing.
    virtual void RemoveItem(int index) = 0;
    // Every item of that name gets flags 0 (enable) or 2 (disable): its other
    // flags, a check mark included, are replaced.
    virtual void EnableItem(LPCWSTR name, BOOL enable) = 0;
    virtual void SetBackColor(Gdiplus::ARGB color) = 0;
    virtual void SetBackgroundImage(LPCWSTR path) = 0;
    virtual void SetTrackingOffset(int x, int y) = 0;
    // Its left value is the beak's size for align 0, its bottom value for aligns 1 and 2.
    virtual void SetBackgroundMargin(int left, int top, int right, int bottom) = 0;
    virtual void SetItemMargin(int left, int top, int right, int bottom) = 0;
    virtual void SetMaxWidth(int width) = 0;
    virtual void SetDynamicWidth(BOOL dynamic) = 0;
    virtual void SetName(LPCWSTR name) = 0;
    // 0 right of and below the point (beak on the left), 1 above it (beak at
    // the bottom), 2 below it (beak on top).
    virtual void SetTrackingAlign(int align) = 0;
    // Lays the items out, shapes and places the window at the screen point
    // and shows it; false (nothing shown) without items.
    virtual BOOL TrackPopup(int x, int y) = 0;

protected:
    ~IxSkinMenu() = default;
};
