/*
 * Carries out the application's window requests by handing each to the class or function that does
 * the work; the two dialog runners instead build a CUIDialog on the stack and block in DoModal,
 * whose result they return.
 */
#include "panel/program/panel_windows.h"

#include "panel/program/family_defaults.h"
#include "panel/panels/panel_profile_handler.h"
#include "panel/program/handler_factory.h"
#include "panel/shell/lumivane_dlg.h"
#include "panel/shell/main_handler.h"
#include "panel/shell/message_box_queue.h"
#include "panel/shell/ui_dialog.h"

void CPanelWindows::RunMainDialog(CLumivaneApp& app) { CLumivaneDlg::Run(app); }

INT_PTR CPanelWindows::RunMessageBox(HWND parent, const std::u16string& markupPath) {
    CUIDialog box(kMessageBoxTemplate, parent != nullptr ? CWnd::FromHandle(parent) : nullptr);
    box.SetMarkupPath(markupPath);
    // Declared after the box, so it is destroyed first and never outlives the dialog it was given.
    CMessageBoxQueue::FrontBox front(ProcessMessageBoxQueue(), &box);
    return box.DoModal();
}

INT_PTR CPanelWindows::RunPromptDialog(HWND parent, const std::u16string& markupPath) {
    CUIDialog prompt(kPopupDialogTemplate, parent != nullptr ? CWnd::FromHandle(parent) : nullptr);
    prompt.SetMarkupPath(markupPath);
    return prompt.DoModal();
}

// The leading :: picks the factory function; without it the member would call itself without end.
IHandler* CPanelWindows::CreateHandler(std::u16string_view name) { return ::CreateHandler(name); }

void CPanelWindows::RegisterFeatureDefaults() { RegisterFamilyDefaults(); }

void CPanelWindows::LoadStartPage(IxSkinObject* parentControl, const RECT& area) {
    CMainHandler::LoadStartPageOf(parentControl, area);
}

void CPanelWindows::LoadProfileList(IxSkinObject* parentControl, const RECT& area) {
    CPanelProfileHandler::LoadProfileListOf(parentControl, area);
}
