/*
 * Fills in a skinned message box from dictionary entries and turns its button clicks into dialog
 * results. RefreshPage sets the texts, then decodes the style number and hides the icons and
 * buttons that it does not call for; it shows nothing itself, so the controls must start out
 * visible. Click looks the button up in a table of member functions, which all lead to EndWith,
 * where the owning dialog is ended.
 */
#include "panel/panels/message_box_handler.h"

#include "panel/shell/shell_host.h"
#include "panel/skin/ix_skin_dialog.h"
#include "panel/skin/layer_wnd.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/ui/afx_dialog.h"
#include "platform/ui/window_types.h"

namespace {

// Each icon stays only for its own icon bits; other bits leave none.
struct MessageBoxIconRow {
    const char16_t* control;
    UINT iconBits;
};
// The values are compared with the whole masked field, not tested bit by bit, because 0x30
// contains the bit of 0x10. A style with 0x20 matches no row and leaves no icon.
constexpr MessageBoxIconRow kMessageBoxIcons[] = {
    {u"ErrorIcon", 0x10},
    {u"WarningIcon", 0x30},
    {u"ConfirmIcon", 0x40},
};
constexpr UINT kIconMask = 0xF0;
constexpr UINT kButtonMask = 0x07;

struct MessageBoxButtonRow {
    const char16_t* control;
    void (IMessageBoxHandler::*end)();
};
constexpr MessageBoxButtonRow kMessageBoxButtons[] = {
    {u"BtnClose", &IMessageBoxHandler::EndDialogOK},
    {u"BtnWinClose", &IMessageBoxHandler::EndDialogCancel},
    {u"BtnYes", &IMessageBoxHandler::EndDialogYes},
    {u"BtnNo", &IMessageBoxHandler::EndDialogNo},
};

}  // namespace

UINT ParseMessageBoxStyle(const std::u16string& text) {
    // The style is written by the program itself, but the dictionary is
    // shared with the language files: read it bounded, digits only.
    constexpr size_t kMaxDigits = 9;
    // Nine digits reach at most 999999999, which fits a 32-bit UINT, so the sum below cannot
    // overflow.
    if (text.empty() || text.size() > kMaxDigits) return 0;
    UINT value = 0;
    for (char16_t digit : text) {
        if (digit < u'0' || digit > u'9') return 0;
        value = value * 10 + static_cast<UINT>(digit - u'0');
    }
    return value;
}

void CMessageBoxHandler::RefreshPage() {
    IShellHost* host = GetShellHost();
    if (host == nullptr) return;
    for (const char16_t* entry : {u"Message_Title", u"Message_Text"})
        if (CxSkinCtrl* control = FindControl(entry)) control->SetText(host->GetLanguageString(entry).c_str());
    // The box's window is named by its caption, as a system message box is:
    // a window list shows "Error", never a second main window.
    if (auto* dialog = window_ != nullptr ? dynamic_cast<IxSkinDialog*>(window_->GetOwnerWnd()) : nullptr)
        dialog->SetTitle(host->GetLanguageString(u"Message_Title").c_str());
    // A text of "52" is 0x34: the icon bits 0x30 keep WarningIcon, and the button bits 4 hide
    // BtnClose and leave yes and no.
    const UINT style = ParseMessageBoxStyle(host->GetLanguageString(u"Message_Type"));
    for (const MessageBoxIconRow& row : kMessageBoxIcons)
        if ((style & kIconMask) != row.iconBits)
            if (CxSkinCtrl* icon = FindControl(row.control)) icon->ShowLayer(SW_HIDE);
    // The null entry pads this array to two elements, so that both arrays have the same type and
    // the conditional below can bind either one to a single reference.
    static constexpr const char16_t* kClosingButton[] = {u"BtnClose", nullptr};
    static constexpr const char16_t* kYesNoButtons[] = {u"BtnYes", u"BtnNo"};
    const auto& hidden = (style & kButtonMask) != 0 ? kClosingButton : kYesNoButtons;
    for (const char16_t* button : hidden)
        if (button != nullptr)
            if (CxSkinCtrl* control = FindControl(button)) control->ShowLayer(SW_HIDE);
}

BOOL CMessageBoxHandler::Click(LPCWSTR name) {
    if (name == nullptr) return TRUE;
    const std::u16string_view clicked(name);
    for (const MessageBoxButtonRow& row : kMessageBoxButtons)
        if (clicked == row.control) {
            (this->*row.end)();
            break;
        }
    // The click counts as handled even when the name is null or matches no row.
    return TRUE;
}

void CMessageBoxHandler::EndDialogYes() { EndWith(IDYES); }
void CMessageBoxHandler::EndDialogNo() { EndWith(IDNO); }
void CMessageBoxHandler::EndDialogCancel() { EndWith(IDCANCEL); }
void CMessageBoxHandler::EndDialogOK() { EndWith(IDOK); }

void CMessageBoxHandler::EndWith(int result) {
    // Without a window, or when its owner is not a CDialog, there is nothing to end and the result
    // is dropped.
    if (window_ == nullptr) return;
    if (auto* dialog = dynamic_cast<CDialog*>(window_->GetOwnerWnd())) dialog->EndDialog(result);
}
