#pragma once
// Minimal controls for the tests: one that fills itself with a colour, and
// a container that draws its children at its own place.
#include "panel/skin/skin_ctrl.h"

namespace skin_test {

class SolidCtrl : public CxSkinCtrl {
public:
    explicit SolidCtrl(Gdiplus::ARGB color = 0xFFFF0000) : color_(color) {}
    using CxSkinCtrl::Create;
    void Draw(CDC* dc, const RECT* /*clip*/) override {
        ++draws;
        CRect client;
        GetClientRect(&client);
        Gdiplus::Graphics graphics(dc->GetSafeHdc());
        graphics.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
        const Gdiplus::SolidBrush brush{Gdiplus::Color(color_)};
        graphics.FillRectangle(&brush, 0, 0, client.Width(), client.Height());
    }
    void SetColor(Gdiplus::ARGB color) { color_ = color; }
    int draws = 0;

private:
    Gdiplus::ARGB color_;
};

// A container control, as the scrolling panel is one.
class BoxCtrl : public SolidCtrl {
public:
    using SolidCtrl::SolidCtrl;
    BOOL IsContainer() override { return TRUE; }
    void Draw(CDC* dc, const RECT* clip) override {
        SolidCtrl::Draw(dc, clip);
        CLayerWnd::Draw(dc, nullptr);
    }
};

// Sets a control up as markup does: owner, geometry, then Create.
template <typename Ctrl>
Ctrl* MakeControl(IxSkinObject* owner, RECT rect, LPCWSTR name, Ctrl* control) {
    control->SetOwner(owner);
    control->SetName(name);
    control->SetLeft(rect.left);
    control->SetTop(rect.top);
    control->SetWidth(rect.right - rect.left);
    control->SetHeight(rect.bottom - rect.top);
    static_cast<IxSkinObject*>(control)->Create();
    return control;
}

}  // namespace skin_test
