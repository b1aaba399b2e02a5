#include "panel/shell/ui_dialog.h"

#include "panel/framework/ihandler.h"
#include "panel/markup/kvl_controller_interface.h"
#include "panel/shell/live_handlers.h"
#include "panel/shell/main_window.h"
#include "panel/shell/main_window_messages.h"
#include "panel/shell/shell_host.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/ui/afx_app.h"
#include "platform/ui/afx_dialog.h"
#include "platform/ui/window_api.h"

IMPLEMENT_DYNAMIC(CUIDialog, CxSkinDialog)

CUIDialog::CUIDialog(UINT templateId, CWnd* parent) : CxSkinDialog(templateId, parent) {}

CUIDialog::~CUIDialog() {
    if (m_hWnd != nullptr) DestroyWindow();
}

std::u16string CUIDialog::GetParam(const std::u16string& key) const {
    const auto found = params_.find(key);
    return found != params_.end() ? found->second : std::u16string();
}

BOOL CUIDialog::PreTranslateMessage(MSG* msg) {
    const bool escape = msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE;
    if (!escape || (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd))) return CxSkinDialog::PreTranslateMessage(msg);
    // A text box being edited sees the key first, as an edit control in a
    // dialog does; what it leaves is the cancel command.
    if (FocusedTextBoxTakes(msg)) return TRUE;
    SendMessage(WM_COMMAND, IDCANCEL, 0);
    return TRUE;
}

BOOL CUIDialog::OnInitDialog() {
    // The template the markup dialogs share with the toolkit's menus and
    // drop lists makes tool windows, the popups that float over every
    // program while they show; a dialog is a window of its owner's, kept
    // above it only and hidden with it.
    ModifyStyleEx(WS_EX_TOOLWINDOW, 0);
    CxSkinDialog::OnInitDialog();
    IMainWindow* mainWindow = GetMainWindow();
    if (mainWindow != nullptr && mainWindow != dynamic_cast<IMainWindow*>(this)) {
        mainWindow->AddChildDialog(this);
        childOf_ = mainWindow;
    }
    if (!markupPath_.empty() && !LoadMarkup()) PostMessageW(m_hWnd, WM_COMMAND, IDCANCEL, 0);
    CenterWindow();
    if (!GetReleaseTreeAfterWindow()) CLayerDialog::Invalidate(TRUE);
    return TRUE;
}

// True when the document built the window and named its handler, which
// then shows the device state once.
bool CUIDialog::LoadMarkup() {
    IShellHost* host = GetShellHost();
    IKvlController* markup = host != nullptr ? host->MarkupController() : nullptr;
    if (markup == nullptr) return false;
    if (!markup->LoadWindow(markupPath_.c_str(), static_cast<CxSkinObject*>(this), nullptr)) return false;
    IHandler* handler = GetAttachedHandler();
    if (handler == nullptr) return false;
    handler->RefreshPage();
    return true;
}

LRESULT CUIDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Anyone may post these and a late one may name what is gone: the
    // address is followed only when it names a live handler or a control
    // of this window.
    if (message == kMsgHandlerCall && wParam != 0) {
        if (IsLiveHandler(reinterpret_cast<const void*>(wParam)))
            reinterpret_cast<IHandler*>(wParam)->RefreshPage();
    } else if (message == kMsgRedrawLayer || message == kMsgRedrawControl) {
        RedrawControlInside(wParam);
    }
    return CxSkinDialog::WindowProc(message, wParam, lParam);
}

void CUIDialog::RedrawControlInside(WPARAM address) {
    if (address == 0) return;
    auto* layer = reinterpret_cast<CLayerWnd*>(address);
    // Compared, never followed, until it is found in this window's tree;
    // a layer that is no control leaves the picture as it was.
    if (!CLayerDialog::IsDescendant(layer)) return;
    if (auto* control = dynamic_cast<CxSkinCtrl*>(layer)) control->Redraw(TRUE);
}

BOOL CUIDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_DESTROY) {
        if (IHandler* handler = GetAttachedHandler()) handler->StopSpeakerTest();
        // Only the main window it joined, and only while that is still the
        // main window, hears that it leaves.
        if (childOf_ != nullptr && GetMainWindow() == childOf_) childOf_->RemoveChildDialog(this);
        childOf_ = nullptr;
    }
    return CxSkinDialog::OnWndMsg(message, wParam, lParam, result);
}

void CUIDialog::Reshow() {
    if (m_hWnd == nullptr || !IsWindowVisible()) return;
    constexpr UINT kInPlace = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER;
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, kInPlace | SWP_HIDEWINDOW);
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, kInPlace | SWP_SHOWWINDOW);
    CLayerDialog::Invalidate(TRUE);
}
