#pragma once
// The skinned dialogs of the skin and page fuzzers: the toolkit's dialog
// template, the message pump of the panel's loop, a dialog made, shown and
// closed, and one kept across inputs.
#include <string>

#include "panel/skin/skin_dialog.h"
#include "platform/kernel/machine.h"
#include "platform/ui/afx_win.h"
#include "platform/ui/ime_api.h"
#include "platform/ui/window_api.h"
#include "platform/ui/window_system.h"

namespace skin_fuzz {

constexpr UINT kTemplate = 301;

inline void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) break;
        if (!AfxPreTranslateMessage(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

// A skinned dialog that does not paint its picture at every change: a
// click or a refresh changes several controls, and each change would paint
// and publish its part of the dialog (for a whole page, or a text box's
// every caret step, that painting cost more than all the rest of an input).
// A change only joins the area to paint, as a window's update region
// gathers; Paint() paints and publishes that area once, at the points where
// a target checks what the dialog holds, so the painting code still runs
// over every state checked.
class GatheringDialog final : public CxSkinDialog {
public:
    GatheringDialog() : CxSkinDialog(kTemplate, nullptr) {}

    void InvalidateRect(const RECT* rect, BOOL full) override {
        stale_ = true;
        if (full || rect == nullptr) whole_ = true;
        else area_.UnionRect(area_, *rect);
    }
    void RequestRedraw(CLayerWnd* layer) override {
        CRect inRoot;
        if (layer != nullptr) layer->GetRectInRoot(&inRoot);
        InvalidateRect(&inRoot, FALSE);
    }

    // What changed since the last time, painted and published.
    void Paint() {
        if (!stale_) return;
        const CRect area = area_;
        const BOOL whole = whole_ ? TRUE : FALSE;
        stale_ = whole_ = false;
        area_.SetRectEmpty();
        CLayerDialog::InvalidateRect(whole ? nullptr : &area, whole);
    }

private:
    bool stale_ = false;
    bool whole_ = false;
    CRect area_;
};

// `dialog` (new, made for the template) created with a surface of
// width x height, left hidden.
template <typename Dialog>
Dialog* CreateHidden(Dialog* dialog, int width, int height) {
    dialog->CDialog::Create(kTemplate, nullptr);
    dialog->SetSurfaceSize(width, height);
    static_cast<IxSkinObject*>(dialog)->Create();
    return dialog;
}

// Shown; the caller deletes it after DestroyWindow.
template <typename Dialog>
Dialog* Show(Dialog* dialog) {
    dialog->ShowWindow(SW_SHOW);
    return dialog;
}

inline CxSkinDialog* MakeDialog(int width, int height) {
    return Show(CreateHidden(new CxSkinDialog(kTemplate, nullptr), width, height));
}

inline void CloseDialog(CxSkinDialog* dialog) {
    dialog->DestroyWindow();
    delete dialog;
    Pump();
}

// A shown dialog made once and lent to every input, which places its
// controls on it: making the window and its surface and closing it again
// cost about as much as the input itself. After an input (its buttons and
// keys let go) Clear puts the dialog back as MakeDialog leaves a new one:
// no control, none focused, captured or hovered, the window active with the
// keyboard focus and without the capture, no press remembered for a double
// click, no input-method result waiting, nothing queued, the window where a
// new one stands (a press on the bare background and a move drag it), and
// the picture the bare background.
class KeptDialog {
public:
    // With the machine entered and the template registered. It lives as
    // long as the process, like the machine: made with new and never
    // deleted, since the window system's thread state is gone by the time
    // static objects are destroyed.
    KeptDialog(int width, int height) : KeptDialog(MakeDialog(width, height)) {}
    // `shown` made as MakeDialog makes one.
    explicit KeptDialog(CxSkinDialog* shown) : dialog_(shown) {
        Pump();
        GetWindowRect(dialog_->m_hWnd, &placed_);
    }
    KeptDialog(const KeptDialog&) = delete;
    KeptDialog& operator=(const KeptDialog&) = delete;

    CxSkinDialog* Get() const { return dialog_; }

    void Clear(kernel::Machine& machine) const {
        Pump();
        dialog_->ReleaseLayerState();
        dialog_->GetRoot()->DestroyChildren();
        // What the window system keeps of the window's input goes as it
        // goes with a closed window: the capture, the focus, the mouse-leave
        // tracking, a drag and the last press (or the next input's first
        // click would make a double click with this one's last). Then the
        // window is activated and focused as a new one is when shown.
        ui::ForgetInputState(dialog_->m_hWnd);
        // A press on the bare background that became a drag of the window
        // never reached the dialog as a release: it would still take the
        // left button for held (a right button's release then keeps the
        // capture child). The release it missed, over no control; then the
        // window goes back where it was made.
        SendMessageW(dialog_->m_hWnd, WM_LBUTTONUP, 0, 0);
        SetWindowPos(dialog_->m_hWnd, nullptr, placed_.left, placed_.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        SetActiveWindow(dialog_->m_hWnd);
        SetFocus(dialog_->m_hWnd);
        ui::SetImeResultString(machine, dialog_->m_hWnd, std::u16string());
        Pump();
        dialog_->ReleaseLayerState();
        dialog_->GetRoot()->SetHovered(FALSE);
        dialog_->GetRoot()->Invalidate(TRUE);
    }

private:
    CxSkinDialog* dialog_;
    RECT placed_{};
};

}  // namespace skin_fuzz
