#pragma once
// CxSkinDialog: the top-level window of every skinned surface (the main
// window and its page dialogs, popup menus, drop lists). A dialog window
// whose picture is its root layer's surface; it owns the root, the layer
// tree under it, its tooltip and the page handler attached to it, and hands
// the window's mouse and keyboard input down the tree: pointer events to
// the captured control or the topmost visible, enabled one under the
// pointer, keys to the focused control, a left press on empty background
// to a window drag.
//
// CObject is a base twice (through the dialog and through the root layer):
// never convert a CxSkinDialog to CObject*.
#include <optional>
#include <string>

#include "panel/skin/ix_skin_dialog.h"
#include "panel/skin/layer_dialog.h"
#include "panel/skin/skin_object.h"
#include "platform/ui/afx_dialog.h"

class CxSkinToolTip;

class CxSkinDialog : public CDialog, public CLayerDialog, public CxSkinObject, public IxSkinDialog {
    DECLARE_DYNAMIC(CxSkinDialog)
public:
    CxSkinDialog();
    CxSkinDialog(UINT templateId, CWnd* parent);
    // Releases the handler if still attached and frees a tree left behind.
    ~CxSkinDialog() override;

    using CDialog::Create;
    using CLayerDialog::Create;
    using CLayerDialog::SetTransparency;

    // IxSkinObject: builds the surface from width, height, the corner
    // radius (any value above 0 rounds the corners with 25-pixel arcs) and
    // the background, and places the window. Returns 1.
    BOOL Create() override;
    std::u16string GetTypeName() const override;
    void SetId(int id) override;
    void SetOwner(IxSkinObject* owner) override;

    // IxSkinDialog
    void SetTransparency(int percent, BOOL redraw) override;
    int GetTransparency() override;
    void SetTitle(LPCWSTR text) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void PaintToDC(CDC* dc, const RECT* clip) override;
    void SetBackgroundImage(LPCWSTR path) override;
    void SetName(LPCWSTR name) override;
    void SetFocusChild(CLayerWnd* layer) override;
    CLayerWnd* GetFocusChild() override;
    void SetAutoHidden(BOOL autoHidden) override;
    void SetBusy(BOOL busy) override;

    // Root bookkeeping (the capture child is only stored).
    void SetCaptureChild(CLayerWnd* layer) override;
    CLayerWnd* GetCaptureChild() override;

    void EnableToolTips(BOOL enable);
    BOOL GetToolTipsEnabled() const { return toolTipsEnabled_; }
    // DestroyChildren on the root, then the tooltip window goes. Safe to
    // run again: the tooltip is deleted once.
    void ReleaseTree();
    // Capture and focus children are told and forgotten; no layer stays hovered.
    void ReleaseLayerState();

    CxSkinToolTip* GetToolTip() const { return toolTip_; }
    std::u16string GetName() const { return name_; }
    CLayerDialog* GetRoot() { return this; }
    void SetMovable(BOOL movable) { movable_ = movable; }
    BOOL IsMovable() const { return movable_; }
    void SetReleaseTreeAfterWindow(BOOL release) { releaseTreeAfterWindow_ = release; }
    BOOL GetReleaseTreeAfterWindow() const { return releaseTreeAfterWindow_; }
    void SetSurfaceSize(int width, int height) { width_ = width; height_ = height; }
    void SetCornerRadius(int radius) { cornerRadius_ = radius; }
    BOOL GetAutoHidden() const { return autoHidden_; }
    BOOL IsLeftButtonDown() const { return leftButtonDown_; }

protected:
    // The focused text box, when there is one, takes the key or character
    // first, as an edit control in a dialog does; true when it used it.
    bool FocusedTextBoxTakes(MSG* msg);
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void PostNcDestroy() override;
    void ForgetLayer(CLayerWnd* layer) override;

private:
    // Each returns the message's result, or nothing for default processing.
    using MessageHandler = std::optional<LRESULT> (CxSkinDialog::*)(WPARAM wParam, LPARAM lParam);
    struct MessageRow {
        UINT message;
        MessageHandler handler;
    };
    static const MessageRow kMessageRows[];
    std::optional<LRESULT> OnWindowDestroy(WPARAM wParam, LPARAM lParam);
    std::optional<LRESULT> OnWindowEraseBackground(WPARAM wParam, LPARAM lParam);
    std::optional<LRESULT> OnWindowLeftDown(WPARAM wParam, LPARAM lParam);
    std::optional<LRESULT> OnWindowLeftUp(WPARAM wParam, LPARAM lParam);
    std::optional<LRESULT> OnWindowMouseMove(WPARAM wParam, LPARAM lParam);
    std::optional<LRESULT> OnWindowRightDown(WPARAM wParam, LPARAM lParam);
    std::optional<LRESULT> OnWindowRightUp(WPARAM wParam, LPARAM lParam);
    std::optional<LRESULT> OnWindowWheel(WPARAM wParam, LPARAM lParam);
    std::optional<LRESULT> OnWindowDoubleClick(WPARAM wParam, LPARAM lParam);
    std::optional<LRESULT> OnWindowKeyDown(WPARAM wParam, LPARAM lParam);
    std::optional<LRESULT> OnWindowSize(WPARAM wParam, LPARAM lParam);
    std::optional<LRESULT> OnWindowShow(WPARAM wParam, LPARAM lParam);
    std::optional<LRESULT> OnWindowGetDialogCode(WPARAM wParam, LPARAM lParam);
    std::optional<LRESULT> OnWindowActivate(WPARAM wParam, LPARAM lParam);
    std::optional<LRESULT> OnWindowMouseLeave(WPARAM wParam, LPARAM lParam);
    std::optional<LRESULT> OnWindowCommand(WPARAM wParam, LPARAM lParam);
    void Initialise();

    std::u16string name_;
    CLayerWnd* focusChild_ = nullptr;
    CLayerWnd* focusToGiveBack_ = nullptr;  // had the keyboard when the window lost it
    BOOL autoHidden_ = FALSE;
    CLayerWnd* captureChild_ = nullptr;
    CxSkinToolTip* toolTip_ = nullptr;
    BOOL movable_ = TRUE;
    BOOL releaseTreeAfterWindow_ = FALSE;
    int width_ = 0;
    int height_ = 0;
    int cornerRadius_ = 0;
    BOOL toolTipsEnabled_ = TRUE;
    BOOL leftButtonDown_ = FALSE;
};
