#pragma once
// CDialog: a window made from a dialog resource (its style and extended
// style only; the content comes from elsewhere), modal with its own message
// loop or modeless.
#include <span>

#include "platform/ui/afx_wnd.h"

namespace ui {

// A dialog template as the resource compiler would leave it: the program
// registers its templates once per machine, as Windows finds them in the
// executable.
struct DialogResource {
    UINT id;
    DWORD style;
    DWORD exStyle;
    RECT rect;  // in pixels; the panel sizes its dialogs itself
};
void RegisterDialogResources(std::span<const DialogResource> resources);

}  // namespace ui

// Windows' dialog handling for a framework dialog: Enter and Escape become
// IDOK and IDCANCEL unless the window wants all keys; other keyboard and
// mouse input is translated and dispatched. TRUE when the message was taken.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg);

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    CDialog() = default;
    explicit CDialog(UINT templateId, CWnd* parent = nullptr) : m_nIDHelp(templateId), m_pParentWnd(parent) {}

    // Runs the dialog in a nested message loop until EndDialog; returns its
    // code, -1 when the dialog could not be made or WM_QUIT ended the loop
    // (the quit is posted again for the outer loop). A WS_VISIBLE template's
    // dialog shows after WM_INITDIALOG, any other when its loop goes idle.
    virtual INT_PTR DoModal();
    using CWnd::Create;
    virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
    void EndDialog(int result);
    // TRUE while the dialog runs modally and no EndDialog has ended it.
    virtual BOOL ContinueModal() { return modal_ && continueModal_; }
    virtual BOOL OnInitDialog();
    BOOL PreTranslateMessage(MSG* msg) override;

    UINT m_nIDHelp = 0;
    CWnd* m_pParentWnd = nullptr;

protected:
    virtual void OnOK();
    virtual void OnCancel();
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    int m_nModalResult = -1;

private:
    BOOL CreateFromResource(UINT templateId, HWND owner, bool& visible);
    void RunModalLoop(bool showWhenIdle);
    bool modal_ = false;
    bool continueModal_ = false;
};
