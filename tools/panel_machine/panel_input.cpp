#include "tools/panel_machine/panel_input.h"

#include <cmath>

#include "panel/shell/base_handler.h"
#include "panel/shell/lumivane_dlg.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_dialog.h"
#include "panel/skin/skin_slider.h"
#include "panel/skin/skin_text_box.h"
#include "platform/base/text_conversion.h"
#include "platform/ui/afx_wnd.h"
#include "platform/ui/input_driver.h"
#include "platform/ui/window_api.h"

namespace panel_machine {
namespace {

// Every message the input left in the UI thread's queue, handled now.
void HandleQueuedInput() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

CxSkinCtrl* FindInDialog(CxSkinDialog* dialog, const std::u16string& name) {
    return dialog != nullptr && dialog->m_hWnd != nullptr ? FindControlByName(dialog->GetRoot(), name.c_str())
                                                          : nullptr;
}

struct DialogOverMain {
    HWND main;
    HWND found;
};

// The first (topmost) shown and enabled window the main window owns.
BOOL FindDialogOverMain(HWND window, LPARAM search) {
    auto& over = *reinterpret_cast<DialogOverMain*>(search);
    if (window == over.main || !IsWindowVisible(window) || !IsWindowEnabled(window)) return TRUE;
    if (GetWindow(window, GW_OWNER) != over.main) return TRUE;
    over.found = window;
    return FALSE;
}

HWND DialogOver(CLumivaneDlg& main) {
    DialogOverMain search{main.m_hWnd, nullptr};
    EnumWindows(&FindDialogOverMain, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A modal dialog over the main window takes the input: the main window's
// controls would not see a click then.
CxSkinCtrl* FindForInput(CLumivaneDlg& main, const std::string& name) {
    const std::u16string wide = base::Utf8ToUtf16(name);
    if (HWND over = DialogOver(main))
        if (CxSkinCtrl* control = FindInDialog(dynamic_cast<CxSkinDialog*>(CWnd::FromHandlePermanent(over)), wide))
            return control;
    return FindInDialog(&main, wide);
}

// Where a name was looked for in vain: a dialog's control (the welcome
// message's BtnExit) is only there while that dialog stands.
std::string NotFound(CLumivaneDlg& main, const std::string& what) {
    return DialogOver(main) != nullptr ? "no " + what + " in the dialog over the main window nor in the main window"
                                       : "no " + what + " in the main window (no dialog stands over it)";
}

POINT ScreenPoint(CxSkinCtrl& control, POINT client) {
    control.ClientToScreen(&client);
    return client;
}

POINT Centre(const RECT& rect) { return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}; }

std::string Unusable(CxSkinCtrl& control, const std::string& name) {
    if (!control.IsVisible()) return name + " is hidden";
    if (!control.IsEnabled(TRUE)) return name + " is disabled";
    CWnd* window = control.GetOwnerWnd();
    if (window != nullptr && !IsWindowEnabled(window->m_hWnd)) return name + " stands behind a dialog";
    return {};
}

}  // namespace

std::string ClickControl(CLumivaneDlg& main, const std::string& name) {
    CxSkinCtrl* control = FindForInput(main, name);
    if (control == nullptr) return NotFound(main, "control " + name);
    if (std::string why = Unusable(*control, name); !why.empty()) return why;
    CRect client;
    control->GetClientRect(&client);
    CWnd* holder = control->GetOwnerWnd();
    auto* before = dynamic_cast<IxSkinButton*>(control);
    const bool wasChecked = before != nullptr && before->GetCheck();
    ui::InputDriver(kernel::CurrentMachine()).Click(ui::MouseButton::Left, ScreenPoint(*control, Centre(client)));
    HandleQueuedInput();
    // The click may have closed the dialog that held the control: look again,
    // in that window only (the main window may have a control of that name).
    CxSkinCtrl* again = FindForInput(main, name);
    auto* button = again != nullptr && again->GetOwnerWnd() == holder ? dynamic_cast<IxSkinButton*>(again) : nullptr;
    if (button == nullptr) return "clicked";
    // A check box or radio button always has a state to tell; a plain button
    // only when it is a toggle, seen checked before or after the click: a
    // push button is never checked, so nothing is said of it.
    const bool checked = button->GetCheck();
    if (dynamic_cast<IxSkinCheckbox*>(again) == nullptr && !checked && !wasChecked) return "clicked";
    return checked ? "clicked, checked" : "clicked, unchecked";
}

std::string SlideControl(CLumivaneDlg& main, const std::string& name, int position) {
    auto* slider = dynamic_cast<CxSkinSlider*>(FindForInput(main, name));
    if (slider == nullptr) return NotFound(main, "slider " + name);
    if (std::string why = Unusable(*slider, name); !why.empty()) return why;
    CRect client;
    slider->GetClientRect(&client);
    // A slider taller than wide runs up and down, its largest value at the top.
    const bool vertical = client.Height() > client.Width();
    const CRect thumb = slider->GetThumbRect();
    const int travel = vertical ? client.Height() - thumb.Height() : client.Width() - thumb.Width();
    const int span = slider->GetMax() - slider->GetMin();
    ui::InputDriver input(kernel::CurrentMachine());
    POINT pointer = ScreenPoint(*slider, Centre(thumb));
    input.Press(ui::MouseButton::Left, pointer);
    HandleQueuedInput();
    // Straight to where the position should be, then a pixel at a time
    // until the thumb is there, or the pointer has crossed the slider.
    const auto moveAlong = [&](int pixels) {
        (vertical ? pointer.y : pointer.x) += vertical ? -pixels : pixels;
        input.MoveTo(pointer);
        HandleQueuedInput();
    };
    if (span > 0) moveAlong(static_cast<int>(std::lround((position - slider->GetPos()) * travel / span)));
    for (int moved = 0; moved <= travel && std::lround(slider->GetPos()) != position; ++moved)
        moveAlong(static_cast<float>(position) > slider->GetPos() ? 1 : -1);
    input.Release(ui::MouseButton::Left, pointer);
    HandleQueuedInput();
    return "at " + std::to_string(std::lround(slider->GetPos()));
}

std::string TypeText(CLumivaneDlg& main, const std::string& text) {
    // While a dialog stands it has the keyboard: without a text box of its
    // own holding it, the text would go nowhere a person means.
    if (HWND over = DialogOver(main)) {
        auto* dialog = dynamic_cast<CxSkinDialog*>(CWnd::FromHandlePermanent(over));
        auto* box = dialog != nullptr ? dynamic_cast<CxSkinTextBox*>(dialog->GetFocusChild()) : nullptr;
        if (box == nullptr || !box->IsFocused()) return "not typed: the text box stands behind a dialog";
    }
    ui::InputDriver input(kernel::CurrentMachine());
    for (const char16_t character : base::Utf8ToUtf16(text)) {
        input.TypeCharacter(character);
        // As the program's own loop does: the window the character goes to
        // sees it first, so its focused text box takes it.
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            if (!AfxPreTranslateMessage(&message)) DispatchMessageW(&message);
    }
    return "typed";
}

}  // namespace panel_machine
