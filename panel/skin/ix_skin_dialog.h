#pragma once
// What the markup window element and the handlers set on a skinned dialog.
#include "platform/ui/afx_gdi.h"
#include "platform/ui/window_types.h"

class CLayerWnd;

class IxSkinDialog {
public:
    // 0 opaque .. 100 invisible; with redraw the whole root is redrawn.
    virtual void SetTransparency(int percent, BOOL redraw) = 0;
    virtual int GetTransparency() = 0;
    virtual void SetTitle(LPCWSTR text) = 0;
    virtual BOOL PreTranslateMessage(MSG* msg) = 0;
    // The composed background (the clip only, or all) and then the children.
    virtual void PaintToDC(CDC* dc, const RECT* clip) = 0;
    virtual void SetBackgroundImage(LPCWSTR path) = 0;
    virtual void SetName(LPCWSTR name) = 0;
    // The old focus child gets OnKillFocus; null clears.
    virtual void SetFocusChild(CLayerWnd* layer) = 0;
    virtual CLayerWnd* GetFocusChild() = 0;
    virtual void SetAutoHidden(BOOL autoHidden) = 0;
    // While set, mouse messages are swallowed.
    virtual void SetBusy(BOOL busy) = 0;

protected:
    ~IxSkinDialog() = default;
};
