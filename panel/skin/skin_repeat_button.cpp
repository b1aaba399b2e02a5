/*
 * Turns a held press into a series of clicks by running one timer twice: first for the keyboard
 * delay, then at the repeat rate. State 0 is idle, 1 waits out the delay and 2 repeats. Ticks come
 * back through OnPrivateMessage to Step, and a release, a leave or the destruction of the children
 * returns the state to 0.
 */
#include "panel/skin/skin_repeat_button.h"

#include "platform/ui/window_api.h"

IMPLEMENT_DYNAMIC(CxSkinRepeatButton, CxSkinButton)

CxSkinRepeatButton::~CxSkinRepeatButton() { ticker_.Stop(); }

void CxSkinRepeatButton::StopRepeat() {
    ticker_.Stop();
    repeatState_ = 0;
}

void CxSkinRepeatButton::SetTimerId(UINT id) {
    // Only 0 has an effect; the ticker alone gives out timer ids.
    if (id == 0) StopRepeat();
}

bool CxSkinRepeatButton::IsPointerInside() {
    POINT cursor{};
    if (!GetCursorPos(&cursor)) return false;
    CRect rect(0, 0, width_, height_);
    // GetCursorPos answers in screen coordinates, so the button's rectangle is moved there before
    // the test.
    RectToScreen(&rect);
    return rect.PtInRect(cursor) != FALSE;
}

void CxSkinRepeatButton::OnLButtonDown(UINT flags, CPoint point) {
    StopRepeat();
    if (CWnd* owner = GetOwnerWnd()) {
        const LPARAM generation = ticker_.Start(owner->GetSafeHwnd(), reinterpret_cast<WPARAM>(static_cast<CLayerWnd*>(this)),
                                                CControlTicker::KeyboardDelayMs());
        // Without a timer the button is a plain one: the release clicks.
        if (generation != 0) repeatState_ = 1;
    }
    CxSkinButton::OnLButtonDown(flags, point);
}

void CxSkinRepeatButton::OnLButtonUp(UINT flags, CPoint point) {
    if (repeatState_ != 0) StopRepeat();
    CxSkinButton::OnLButtonUp(flags, point);
}

void CxSkinRepeatButton::OnMouseOut() {
    StopRepeat();
    CxSkinButton::OnMouseOut();
}

void CxSkinRepeatButton::DestroyChildren() {
    StopRepeat();
    CxSkinButton::DestroyChildren();
}

LRESULT CxSkinRepeatButton::OnPrivateMessage(UINT message, LPARAM lParam, int reserved) {
    if (message == SKIN_WM_CONTROL_FIRST && ticker_.IsCurrent(lParam)) {
        Step();
        return 0;
    }
    return CxSkinButton::OnPrivateMessage(message, lParam, reserved);
}

void CxSkinRepeatButton::Step() {
    if (!IsPointerInside()) {
        StopRepeat();
        return;
    }
    if (repeatState_ == 1) {
        CWnd* owner = GetOwnerWnd();
        // The state drops to 0 first, so if there is no owner or no new timer, the button is a
        // plain one again and its release still clicks. This tick reports nothing; the first Click
        // comes one repeat interval later.
        StopRepeat();
        if (owner == nullptr) return;
        const LPARAM generation = ticker_.Start(owner->GetSafeHwnd(), reinterpret_cast<WPARAM>(static_cast<CLayerWnd*>(this)),
                                                CControlTicker::KeyboardRepeatMs());
        if (generation == 0) return;
        repeatState_ = 2;
        SetClickArmed(FALSE);  // the release that ends the repeat reports no click
        return;
    }
    if (repeatState_ == 2) ReportClick();
}
