#pragma once
// A layer that fills itself with one colour and records what reaches it.
#include <functional>
#include <string>
#include <vector>

#include "panel/skin/layer_wnd.h"
#include "platform/ui/gdiplus.h"
#include "tests/panel/skin/support/test_controls.h"

namespace skin_test {

class ProbeLayer : public CLayerWnd {
public:
    ProbeLayer(std::string name, Gdiplus::ARGB color, EventLog* log) : name_(std::move(name)), color_(color), log_(log) {}

    void Draw(CDC* dc, const RECT* clip) override;
    BOOL IsContainer() override { return FALSE; }
    void OnLButtonDown(UINT, CPoint point) override { Note("down", point); }
    void OnLButtonUp(UINT, CPoint point) override { Note("up", point); }
    void OnRButtonDown(UINT, CPoint point) override { Note("rdown", point); }
    void OnMouseMove(UINT, CPoint point) override { Note("move", point); }
    void OnMouseOut() override {
        if (log_ != nullptr) log_->Add(name_ + " out");
        CLayerWnd::OnMouseOut();
    }
    void SetColor(Gdiplus::ARGB color) { color_ = color; }
    int draws = 0;
    // Called from Draw while set (for work done in the middle of a redraw).
    std::function<void()> onDraw;

private:
    void Note(const char* what, CPoint point) {
        if (log_ != nullptr) log_->Add(name_ + " " + what + " " + std::to_string(point.x) + "," + std::to_string(point.y));
    }
    std::string name_;
    Gdiplus::ARGB color_;
    EventLog* log_;
};

}  // namespace skin_test
