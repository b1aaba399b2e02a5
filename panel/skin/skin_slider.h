#pragma once
// CxSkinSlider: slider and progress bar. It draws a bar, a proportional
// fill and a thumb, maps its range onto the bar, and lets the user drag the
// thumb, page towards the pointer (repeating while the button is held) or
// step with the arrow keys. Every change the user makes is reported to the
// slider listener of the page handler above it (final 0 while dragging, 1
// for a completed change: a release after a drag, a drag cut short by the
// pointer leaving or the capture being lost, each page or key step); a
// change by the program (SetPos) is not.
//
// A range of no span or a track of no length leaves the thumb at the
// minimum with no fill and takes no drag; a slider whose Create threw takes
// no input. The repeat timer is stopped, and waited for, when the pointer
// leaves, when the slider's children are destroyed and at its destruction.
#include <memory>
#include <string>
#include <vector>

#include "panel/framework/skin_listeners.h"
#include "panel/skin/intelli_tip.h"
#include "panel/skin/control_ticker.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/slider_math.h"
#include "panel/skin/slider_page_timer.h"

class CxSkinSlider : public CxSkinCtrl, public virtual IxSkinSlider {
    DECLARE_DYNAMIC(CxSkinSlider)
public:
    CxSkinSlider();
    ~CxSkinSlider() override;

    // IxSkinObject: the layer, the listener, the precision applied to
    // position and range, the layout (throws without usable images) and the
    // thumb placed.
    BOOL Create() override;
    using CxSkinCtrl::Create;

    // IxSkinSlider
    void SetOrientation(int orientation) override { orientation_ = orientation; }
    void SetStyle(int style) override;
    void SetBarNormalImage(LPCWSTR path) override;
    void SetBarColorImage(LPCWSTR path) override;
    void SetBarDisableImage(LPCWSTR path) override;
    void SetThumbNormalImage(LPCWSTR path) override;
    void SetThumbOverImage(LPCWSTR path) override;
    void SetThumbDownImage(LPCWSTR path) override;
    void SetThumbDisableImage(LPCWSTR path) override;
    BOOL IsEnabled() override { return CLayerWnd::IsEnabled(TRUE); }
    using CLayerWnd::IsEnabled;
    void EnableWindow(BOOL enable, BOOL redraw) override;
    void SetRange(int minimum, int maximum) override;
    void SetMax(int maximum) override { maximum_ = maximum; }
    void SetMin(int minimum) override { minimum_ = minimum; }
    BOOL SetPos(float value, BOOL redraw) override;
    int GetMax() override { return maximum_; }
    int GetMin() override { return minimum_; }
    float GetPos() override { return position_; }
    int GetSmallChange() override { return smallChange_; }
    void SetSmallChange(int smallChange) override { smallChange_ = smallChange; }
    void SetTicks(const std::vector<int>& ticks) override;
    void SetShowValueTip(BOOL show) override;

    // The markup's decimal factor (10 to the number of decimals); below 10 it is 1.
    void SetPrecision(unsigned factor);
    unsigned GetPrecision() const { return precisionFactor_; }
    // The markup's "Pos", in user units, before Create scales it by the
    // precision: no redraw, no listener call.
    void StorePos(float value) { position_ = value; }
    void SetListener(IxSkinSliderListener* listener) { listener_ = listener; }
    IxSkinSliderListener* GetListener() const { return listener_; }

    // Layer operations.
    void DestroyChildren() override;
    void Draw(CDC* dc, const RECT* clip) override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnMouseMove(UINT flags, CPoint point) override;
    void OnLButtonUp(UINT flags, CPoint point) override;
    void OnLButtonDblClk(UINT flags, CPoint point) override;
    void OnMouseOut() override;
    void OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    LRESULT OnPrivateMessage(UINT message, LPARAM lParam, int reserved) override;

    // State for tests and the drop list.
    BOOL IsDragging() const { return dragging_; }
    int GetThumbState() const { return thumbState_; }
    RECT GetThumbRect() const { return thumbRect_; }
    RECT GetBarRect() const { return barRect_; }
    RECT GetTrackRect() const { return trackRect_; }
    int GetPageTimerPhase() const { return pageTimer_.Phase(); }
    UINT GetPageTimerId() const { return pageTimer_.TimerId(); }
    const CIntelliTip* GetValueTip() const { return valueTip_.get(); }
    std::u16string TipText() const;

private:
    enum ImageSlot { kBarNormal, kBarColor, kBarDisabled, kThumbNormal, kThumbOver, kThumbDown, kThumbDisabled, kSlots };

    slider::Axis Axis() const { return orientation_ == 0 ? slider::Axis::Vertical : slider::Axis::Horizontal; }
    slider::Range Range() const { return slider::Range{minimum_, maximum_}; }
    SIZE ThumbSize() const;
    void SetSkinImage(ImageSlot slot, LPCWSTR path);
    void SetMap();
    BOOL UpdatePos(float value, BOOL redraw);
    void MoveThumbTo(float value, bool clampAtZero);
    BOOL AcceptsInput();
    BOOL Step(slider::StepDirection direction);
    BOOL Page(CPoint point);
    void StopPaging();
    void Report(BOOL isFinal);
    void ShowValueTip();
    void HideValueTip();
    void DrawBar(Gdiplus::Graphics& graphics);
    void Press(CPoint point);
    void EndDrag();
    // Takes back any paging message still queued for this slider.
    void DropQueuedPages();

    int orientation_ = 1;
    int style_ = 0;
    float position_ = -10000.0f;
    int maximum_ = 100;
    int minimum_ = 0;
    int smallChange_ = 0;
    IxSkinSliderListener* listener_ = nullptr;
    std::unique_ptr<CIntelliTip> valueTip_;
    BOOL showValueTip_ = FALSE;
    bool positionPlaced_ = false;
    RECT thumbRect_{};
    RECT trackRect_{};
    RECT barRect_{};
    CPoint dragOffset_;
    std::unique_ptr<Gdiplus::Bitmap> images_[kSlots];
    bool dragging_ = false;
    bool fillVisible_ = true;
    bool thumbVisible_ = true;
    bool interactive_ = true;
    bool ready_ = false;  // Create ran to its end: before that, input is ignored
    int thumbState_ = 0;
    CPoint pressPoint_;
    CPoint lastTipPoint_{-1, -1};
    std::vector<int> ticks_;
    unsigned precisionFactor_ = 1;
    std::u16string tipFormat_;
    slider::PageDirection pageDirection_ = slider::PageDirection::Undecided;
    CSliderPageTimer pageTimer_;
};
