#pragma once
// CBaseHandler: the page-handler base. Every listener operation has the
// handler base's default here (most do nothing and answer 0), so a page
// handler overrides only what its page reacts to.
//
// The text box's context menu and its commands (ContextMenu, ItemChosen)
// need the text box and the skinned menu, which the toolkit does not have
// yet: until then they do nothing.
#include <string>

#include "panel/shell/ihandler.h"

class CxSkinCtrl;

class CBaseHandler : public IHandler {
public:
    CBaseHandler() = default;
    virtual ~CBaseHandler() = default;
    CBaseHandler(const CBaseHandler&) = delete;
    CBaseHandler& operator=(const CBaseHandler&) = delete;

    // IHandler
    std::u16string GetName() const override { return name_; }
    void RefreshPage() override {}
    void Attach(CLayerWnd* window) override { window_ = window; }
    void Release() override { delete this; }

    // IxSkinPanelListener
    void PanelScrolled(BOOL vertical, int position) override;
    // IxSkinButtonListener: each answers 0.
    BOOL Click(LPCWSTR name) override;
    BOOL RightClick(LPCWSTR name) override;
    BOOL DoubleClick(LPCWSTR name) override;
    BOOL MouseEnter(LPCWSTR name) override;
    // IxSkinComboBoxListener
    void SelectionChanged(LPCWSTR name, int index) override;
    // IxSkinTextBoxListener: Enter answers 0, FocusLost 1; CaretTick posts
    // the redraw of the named control to the UI thread (1), or answers 0 when
    // no such control is under the handler's window.
    BOOL Enter(LPCWSTR name, LPCWSTR text) override;
    void ContextMenu(LPCWSTR name) override;
    BOOL CaretTick(LPCWSTR name) override;
    BOOL FocusLost(LPCWSTR name, LPCWSTR text) override;
    // IxSkinMenuListener
    void ShowChanged(LPCWSTR menuName, BOOL shown) override;
    void ItemChosen(LPCWSTR menuName, int itemId, LPCWSTR itemName) override;
    // IPanelVirtualSpeakerListener: 0, 0, nothing.
    BOOL SpeakerMoved(int index, float angle, float ratio, int flag) override;
    BOOL SpeakersRotated(const float* positions, int flag) override;
    void RotationStep() override;
    // IxSkinSliderListener: 0.
    BOOL ValueChanged(LPCWSTR name, float value, BOOL isFinal) override;
    // ISoundPlayListener
    void OnSoundPlayStarted(int soundId) override;
    void OnSoundPlayEnded(int soundId) override;
    // IxSkinColorSelectListener
    void ColorChanged(LPCWSTR name, DWORD color, BOOL isFinal) override;
    // IxSkinStaticListener
    void ColorPicked(LPCWSTR name, DWORD color) override;
    void PickEnded(LPCWSTR name, int flag) override;

    CLayerWnd* GetAttachedWindow() const { return window_; }
    // The first skin control of that name under the attached window.
    CxSkinCtrl* FindControl(LPCWSTR name) const;

    // Posted to the owner window of the attached window: redraw the control
    // in WPARAM on the UI thread.
    static constexpr UINT kRedrawControlMessage = 0x400 + 109;

protected:
    CLayerWnd* window_ = nullptr;
    std::u16string name_;
};

// Depth-first over the container's children in child-list order: a child
// that is not a skin control is skipped with its subtree; the first control
// whose name equals the wanted one exactly is the answer; a container
// control is searched before its next sibling. Null for a null container.
CxSkinCtrl* FindControlByName(CLayerWnd* container, LPCWSTR name);
