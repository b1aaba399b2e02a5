#include "panel/shell/panel_windows.h"

#include "panel/shell/handler_factory.h"
#include "panel/shell/main_handler.h"
#include "panel/shell/ui_dialog.h"

INT_PTR CPanelWindows::RunMessageBox(HWND parent, const std::u16string& markupPath) {
    CUIDialog box(CUIDialog::kMessageBoxTemplate, parent != nullptr ? CWnd::FromHandle(parent) : nullptr);
    box.SetMarkupPath(markupPath);
    return box.DoModal();
}

IHandler* CPanelWindows::CreateHandler(std::u16string_view name) { return ::CreateHandler(name); }

void CPanelWindows::LoadStartPage(IxSkinObject* parentControl, const RECT& area) {
    CMainHandler::LoadStartPageOf(parentControl, area);
}

void CPanelWindows::LoadProfileList(IxSkinObject*, const RECT&) {}
