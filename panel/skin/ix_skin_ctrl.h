#pragma once
// The generic control interface: how markup elements and page handlers set
// up and drive any skin control. Control interfaces (IxSkinButton and the
// others) extend it virtually, so a control holds one copy.
#include <string>

#include "platform/ui/afx_gdi.h"
#include "platform/ui/gdiplus_types.h"

class CLayerWnd;

class IxSkinCtrl {
public:
    // The layer's creation: rect in the parent's coordinates.
    virtual BOOL Create(const RECT& rect, CLayerWnd* parent, int id) = 0;
    // Draws the control at device origin (0, 0); clip in root coordinates or null.
    virtual void Draw(CDC* dc, const RECT* clip) = 0;
    // Keeps the DC's pixels under the control's rectangle (parent space).
    virtual void SaveBackground(CDC* dc) = 0;
    virtual BOOL IsContainer() = 0;
    virtual void Redraw(BOOL full) = 0;
    // Transform bounds and tooltip registration after the geometry is set.
    virtual void UpdateLayout() = 0;
    virtual void SetRotateAngle(double degrees, BOOL redraw) = 0;
    virtual void SetScale(double x, double y, BOOL redraw) = 0;
    virtual void SetName(LPCWSTR name) = 0;
    virtual std::u16string GetName() const = 0;
    // Declared geometry: no redraw and no layer change until Create or a layout update.
    virtual void SetLeft(int left) = 0;
    virtual void SetTop(int top) = 0;
    virtual void SetWidth(int width) = 0;
    virtual void SetHeight(int height) = 0;
    virtual void SetText(LPCWSTR text) = 0;
    virtual void SetBackColor(Gdiplus::ARGB color) = 0;
    virtual void SetForeColor(Gdiplus::ARGB color) = 0;
    virtual void SetDisableForeColor(Gdiplus::ARGB color) = 0;
    // 0..200 points; anything else throws a CxSkinControlsException pointer.
    virtual void SetFontSize(int size) = 0;
    virtual void SetFontStyle(int style) = 0;
    virtual void SetFontFamily(LPCWSTR face) = 0;
    virtual void SetTag(LPCWSTR tag) = 0;
    virtual std::u16string GetTag() const = 0;
    virtual void SetToolTip(LPCWSTR text) = 0;
    virtual void SetTransparency(int percent) = 0;
    virtual void SetTextAlign(int align) = 0;
    virtual void SetTextVAlign(int align) = 0;
    virtual void SetScaleX(double scale) = 0;
    virtual void SetScaleY(double scale) = 0;
    // IDC_ARROW gives the system arrow; otherwise a system cursor (system
    // set) or one of the program's resources.
    virtual void SetCursor(LPCWSTR name, BOOL system) = 0;
    virtual void SetFreeze(BOOL freeze) = 0;
    virtual void EnableWindow(BOOL enable, BOOL redraw) = 0;
    // Above 179: no clip; 0..179: a wedge opening upwards from the bottom centre.
    virtual void SetClipAngle(int degrees, BOOL redraw) = 0;

protected:
    ~IxSkinCtrl() = default;
};
