#pragma once
// CxSkinRepeatButton: a button that keeps reporting Click while the left
// button is held on it, with the keyboard's auto-repeat timing (the delay,
// then the repeat rate) until the release or until the pointer leaves.
//
// The ticks come from a multimedia timer but do nothing there: each posts
// to the owner window, and the repeat step and the Click run on the UI
// thread (OnPrivateMessage), so the listener never sees another thread. A
// release or a leave stops the run and makes its queued ticks stale.
#include "panel/skin/control_ticker.h"
#include "panel/skin/ix_skin_repeat_button.h"
#include "panel/skin/skin_button.h"

class CxSkinRepeatButton : public CxSkinButton, public virtual IxSkinRepeatButton {
    DECLARE_DYNAMIC(CxSkinRepeatButton)
public:
    CxSkinRepeatButton() = default;
    ~CxSkinRepeatButton() override;  // stops the timer before anything goes

    // IxSkinRepeatButton
    void StopRepeat() override;
    bool IsPointerInside() override;
    int GetRepeatState() override { return repeatState_; }
    void SetRepeatState(int state) override { repeatState_ = state; }
    UINT GetTimerId() override { return ticker_.TimerId(); }
    void SetTimerId(UINT id) override;

    // Layer operations.
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnLButtonUp(UINT flags, CPoint point) override;
    void OnMouseOut() override;
    void DestroyChildren() override;
    LRESULT OnPrivateMessage(UINT message, LPARAM lParam, int reserved) override;

private:
    // The run's tick on the UI thread: the first one switches to the repeat
    // rate and disarms the release's click, the later ones click.
    void Step();

    CControlTicker ticker_;
    int repeatState_ = 0;
};
