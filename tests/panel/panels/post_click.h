#pragma once
// Presses and releases the left button over a handler's control, through its
// owner window's queue, as a user's click arrives; for dialogs that a test
// runs modally and closes from inside.
#include <gtest/gtest.h>

#include "panel/shell/base_handler.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/ui/window_api.h"

namespace panels_test {

inline void PostClickOn(CBaseHandler& handler, LPCWSTR control) {
    CxSkinCtrl* target = handler.FindControl(control);
    ASSERT_NE(target, nullptr);
    RECT rect{};
    target->GetRectInRoot(&rect);
    const LPARAM point = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    const HWND window = handler.GetAttachedWindow()->GetOwnerWnd()->m_hWnd;
    PostMessageW(window, WM_MOUSEMOVE, 0, point);
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, point);
    PostMessageW(window, WM_LBUTTONUP, 0, point);
}

}  // namespace panels_test
