#pragma once
// Minimal controls for the tests: one that fills itself with a colour, and
// a container that draws its children at its own place.
#include <string>
#include <utility>
#include <vector>

#include "panel/skin/skin_ctrl.h"
#include "tools/skindemo/place_control.h"

namespace skin_test {

// Fills the layer's client area with one colour, replacing what is there.
void FillClient(CDC* dc, CLayerWnd* layer, Gdiplus::ARGB color);

class EventLog {
public:
    void Add(std::string entry) { entries_.push_back(std::move(entry)); }
    std::vector<std::string> Take() { return std::exchange(entries_, {}); }

private:
    std::vector<std::string> entries_;
};

class SolidCtrl : public CxSkinCtrl {
public:
    explicit SolidCtrl(Gdiplus::ARGB color = 0xFFFF0000) : color_(color) {}
    using CxSkinCtrl::Create;
    void Draw(CDC* dc, const RECT* /*clip*/) override {
        ++draws;
        FillClient(dc, this, color_);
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

// A control that records the input reaching it.
class EventCtrl : public SolidCtrl {
public:
    EventCtrl(std::string name, EventLog* log, Gdiplus::ARGB color = 0xFF00FF00)
        : SolidCtrl(color), label_(std::move(name)), log_(log) {}
    void OnLButtonDown(UINT flags, CPoint point) override {
        Note("down", point);
        SolidCtrl::OnLButtonDown(flags, point);
    }
    void OnLButtonUp(UINT, CPoint point) override { Note("up", point); }
    void OnRButtonUp(UINT, CPoint point) override { Note("rup", point); }
    void OnMouseMove(UINT, CPoint point) override { Note("move", point); }
    void OnMouseOut() override {
        log_->Add(label_ + " out");
        SolidCtrl::OnMouseOut();
    }
    void OnKeyDown(UINT key, UINT, UINT) override { log_->Add(label_ + " key " + std::to_string(key)); }
    void OnKillFocus() override { log_->Add(label_ + " killfocus"); }
    LRESULT OnPrivateMessage(UINT message, LPARAM lParam, int) override {
        log_->Add(label_ + " private " + std::to_string(message) + " " + std::to_string(lParam));
        return 0;
    }
    BOOL HitTest(CPoint point, int flag) override { return refuseDragTest && flag == 1 ? FALSE : SolidCtrl::HitTest(point, flag); }
    bool refuseDragTest = false;  // as a static refuses the window-drag test

private:
    void Note(const char* what, CPoint point) {
        log_->Add(label_ + " " + what + " " + std::to_string(point.x) + "," + std::to_string(point.y));
    }
    std::string label_;
    EventLog* log_;
};

// Sets a control up as markup does: owner, geometry, then Create.
template <typename Ctrl>
Ctrl* MakeControl(IxSkinObject* owner, RECT rect, LPCWSTR name, Ctrl* control) {
    return skindemo::PlaceControl(owner, rect, name, control);
}

}  // namespace skin_test
