#pragma once
// CxSkinPanel: the container control. Its children are controls; it draws
// an optional background, scrolls its content by moving the children's
// rectangles (optionally over 20 animated steps) and pages by the mouse
// wheel, reporting a wheel page to the panel listener of the nearest handler.
// It takes neither the focus nor the capture, and has no listener of its own
// for its children (they find theirs through it).
#include <memory>

#include "panel/skin/ix_skin_panel.h"
#include "panel/skin/skin_ctrl.h"

class CxSkinPanelCanvas;

class CxSkinPanel : public CxSkinCtrl, public virtual IxSkinPanel {
    DECLARE_DYNAMIC(CxSkinPanel)
public:
    CxSkinPanel();
    ~CxSkinPanel() override;

    static constexpr int kAnimationSteps = 20;

    // IxSkinObject: the layer at the declared rectangle once (no layout, no listener).
    BOOL Create() override;
    using CxSkinCtrl::Create;

    // IxSkinPanel
    BOOL SetBackgroundBitmap(Gdiplus::Bitmap* bitmap) override;
    void SetScrollSize(int value, BOOL vertical) override;
    int GetScrollSize(BOOL vertical) override { return vertical ? scrollSize_.y : scrollSize_.x; }
    void SetScrollPos(int value, BOOL vertical, BOOL animated) override;
    int GetScrollPos(BOOL vertical) override { return vertical ? scrollPos_.y : scrollPos_.x; }
    void SetPageSize(int value, BOOL vertical) override;
    int GetPageSize(BOOL vertical) override { return vertical ? pageSize_.y : pageSize_.x; }
    BOOL PageForward(BOOL vertical) override;
    BOOL PageBack(BOOL vertical) override;
    void SetAnimateStyle(int style) override { animateStyle_ = style; }
    int GetAnimateStyle() override { return animateStyle_; }

    // Moves the target by delta, clamped to 0 .. scroll size; false when the
    // axis does not scroll or the target did not change.
    BOOL Scroll(BOOL vertical, int delta);
    // Moves the children from where they are to the target in `steps` steps
    // whose sum is exactly the distance.
    void ScrollAnimate(int steps);
    CPoint GetAppliedOffset() const { return appliedOffset_; }

    // Layer and control operations.
    BOOL IsContainer() override { return TRUE; }
    void Draw(CDC* dc, const RECT* clip) override;
    void SaveBackground(CDC* dc) override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnRButtonDown(UINT flags, CPoint point) override;
    // point in screen coordinates, as the dialog receives it.
    BOOL OnMouseWheel(UINT flags, short delta, CPoint point) override;

private:
    void MoveChildren(int dx, int dy);
    std::unique_ptr<Gdiplus::Bitmap> background_;
    // Where the panel composes itself, kept from one redraw to the next.
    std::unique_ptr<CxSkinPanelCanvas> canvas_;
    CPoint appliedOffset_;
    CPoint scrollPos_;
    CPoint scrollSize_;
    CPoint pageSize_;
    int animateStyle_ = 0;
};
