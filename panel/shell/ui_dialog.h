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

#include "panel/skin/skin_dialog.h"

class CUIDialog;

// What the main window offers its child dialogs; the main window (the
// application's main window) implements it.
class IChildDialogHost {
public:
    virtual void AddChildDialog(CUIDialog* dialog) = 0;
    virtual void RemoveChildDialog(CUIDialog* dialog) = 0;

protected:
    ~IChildDialogHost() = default;
};

class CUIDialog : public CxSkinDialog {
    DECLARE_DYNAMIC(CUIDialog)
public:
    // Dialog templates: the main window, the message box, every other dialog.
    static constexpr UINT kMainWindowTemplate = 102;
    static constexpr UINT kMessageBoxTemplate = 200;
    static constexpr UINT kDialogTemplate = 201;
    // Messages the dialog acts on for its content (WPARAM: the object).
    static constexpr UINT kDeferredRefreshMessage = 0x400 + 101;  // a live handler's RefreshPage
    static constexpr UINT kRedrawLayerMessage = 0x400 + 102;      // a control of this window
    static constexpr UINT kRedrawControlMessage = 0x400 + 109;    // the same, from a text box

    CUIDialog(UINT templateId, CWnd* parent);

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
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    bool LoadMarkup();
    void RedrawLayerInside(WPARAM layer);

    std::u16string markupPath_;
    std::map<std::u16string, std::u16string> params_;
    std::vector<std::u16string> strings_;
    IChildDialogHost* childOf_ = nullptr;
    CWnd* childOfWindow_ = nullptr;
};

// Registers the main window's and the message box's templates on the
// current machine (the toolkit registers the popup template); repeating it
// is harmless.
void RegisterShellDialogTemplates();
