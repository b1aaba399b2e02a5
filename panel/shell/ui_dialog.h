#pragma once
// CUIDialog: the base of every dialog whose content is a markup document
// (the main window, the message box, the settings, information and profile
// dialogs). Its initialisation loads the document, whose window names the
// dialog's handler; a document that fails to load, or names no handler,
// closes the dialog at once with IDCANCEL. While it exists a dialog other
// than the main window is in the main window's list of child dialogs.
// The opener exchanges data with the dialog's handler through the named
// parameters and the list of strings, which outlive the modal loop until the
// dialog object goes. UI thread only.
#include <map>
#include <string>
#include <vector>

#include "panel/shell/dialog_templates.h"
#include "panel/skin/skin_dialog.h"

class IMainWindow;

class CUIDialog : public CxSkinDialog {
    DECLARE_DYNAMIC(CUIDialog)
public:

    CUIDialog(UINT templateId, CWnd* parent);
    // A window still open is destroyed here, while this is still a markup
    // dialog: it leaves the main window's list before its memory goes.
    ~CUIDialog() override;

    // The document's full path; empty: the dialog loads nothing.
    void SetMarkupPath(std::u16string path) { markupPath_ = std::move(path); }
    const std::u16string& GetMarkupPath() const { return markupPath_; }
    void SetParam(const std::u16string& key, const std::u16string& value) { params_[key] = value; }
    // Empty when the key is missing.
    std::u16string GetParam(const std::u16string& key) const;
    void ClearParams() { params_.clear(); }
    // Filled by the opener before the dialog runs; the handler reads it.
    std::vector<std::u16string>& Strings() { return strings_; }
    // Shown again in place (after a display change) and redrawn.
    void Reshow();

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Escape pressed in the window (unless a text box being edited uses
    // it) is the cancel command, as the close box is: the skinned dialog
    // asks the dialog manager for every key (its controls take them), so
    // the manager never turns Escape into that command itself.
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    bool LoadMarkup();
    // Redraws the control at `address` when it is one of this window's.
    void RedrawControlInside(WPARAM address);

    std::u16string markupPath_;
    std::map<std::u16string, std::u16string> params_;
    std::vector<std::u16string> strings_;
    // The main window this dialog joined, while it is listed there.
    IMainWindow* childOf_ = nullptr;
};
