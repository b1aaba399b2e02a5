#pragma once
// CBaseHandler: the page-handler base. Every listener operation has the
// handler base's default here (most do nothing and answer 0), so a page
// handler overrides only what its page reacts to; the services below are
// what every page handler shares (control lookup, the main handler, content
// switching, re-labelling, the effect-exclusion rules).
//
// A right click on a skinned text box opens its context menu
// ("MenuTextBox.kvl") at the caret; the menu carries the text box's name,
// so the item chosen runs its command on that text box.
#include <string>

#include "panel/framework/ihandler.h"
#include "panel/shell/control_name_cache.h"
#include "panel/shell/main_window_messages.h"

class CLayerWnd;
class CxSkinCtrl;
class CxSkinMenu;
class IDriverInstance;
class IMainHandler;
class IMainPageServices;

class CBaseHandler : public IHandler {
public:
    // Each handler is in the process's list of live handlers from its
    // construction to its destruction.
    CBaseHandler();
    virtual ~CBaseHandler();
    CBaseHandler(const CBaseHandler&) = delete;
    CBaseHandler& operator=(const CBaseHandler&) = delete;

    // IHandler
    std::u16string GetName() const override { return name_; }
    void RefreshPage() override {}
    void OnDriverNotify(int, int, LPARAM) override {}
    void Attach(CLayerWnd* window) override { window_ = window; }
    void StopSpeakerTest() override {}
    bool KeepPageCached() override { return false; }
    void Release() override { delete this; }
    bool IsModified() override { return false; }
    bool IsElementVisible(LPCWSTR) override { return true; }
    bool IsElementEnabled(LPCWSTR) override { return true; }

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
    // Opens the text box's context menu (a menu still open goes first).
    void ContextMenu(LPCWSTR name) override;
    BOOL CaretTick(LPCWSTR name) override;
    BOOL FocusLost(LPCWSTR name, LPCWSTR text) override;
    // IxSkinMenuListener
    void ShowChanged(LPCWSTR menuName, BOOL shown) override;
    // The text box's menu: the chosen command runs on its text box; a
    // menu closed without a choice ends the text box's focus handling.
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
    // The open text-box menu and the text box it acts on, for tests.
    CxSkinMenu* GetContextMenu() const { return contextMenu_; }
    const std::u16string& GetContextTextBox() const { return contextTextBox_; }
    // "TextBox_Paste" off when nothing can be pasted, "TextBox_Cut" and
    // "TextBox_Copy" off when nothing is selected.
    void EnableTextBoxMenuItems(bool canPaste, bool hasSelection);
    // The first skin control of that name under the attached window.
    CxSkinCtrl* FindControl(LPCWSTR name) const;
    // The handler recorded on the attached window's top-level window, when
    // it is the main window's handler; null unattached or elsewhere.
    IMainHandler* GetMainHandler() const;
    // The main window's handler as the pages' services (the sequencer, the
    // master slider); null unattached or elsewhere.
    IMainPageServices* GetMainPageServices() const;
    static IDriverInstance* GetAppDriverInstance();
    // When the main handler's sequencer plays: unless `keepListener`, the
    // page stops hearing of it first; the device's sound is stopped on a
    // worker, waited for 5000 ms at most, and the listener then hears that
    // the sound ended (on the UI thread).
    void StopTestSound(bool keepListener);
    // "SpeakerMute" of this handler's window: disabled without a main
    // endpoint, else enabled and checked when every output type is muted.
    void SyncSpeakerMuteButton();
    // Enables the control as IsElementEnabled answers; nothing when absent.
    void SetControlState(LPCWSTR name, BOOL redraw);
    // The name of the plain control with that markup id, empty when none.
    std::u16string FindControlNameById(int id) const;
    // "MainContent" shown and "WarningContent" hidden, or the reverse; no redraw.
    void ShowMainContent(bool show);
    // "GreyMainContent" disabled (its flag only) and "WarningContent" shown,
    // or the reverse; no redraw.
    void GreyMainContent(bool grey);
    // Ask the main window for the setting page of this handler's endpoint
    // type, or the surround page of the current endpoint's type.
    void OpenEndpointSettingPage();
    void OpenSurroundPage();

    // The effect-exclusion rules: each switches off, on the current
    // endpoint, what cannot run beside the effect being switched on, and
    // reports the switches to the main handler.
    void TurnOffConflictsOfDTSSS();
    void TurnOffConflictsOfDolbyHPVS();
    void TurnOffConflictsOfUlvoSurround();
    void TurnOffGFSAndChannelCopy();
    void TurnOffConflictsOfNeoPC();
    void TurnOffConflictsOfChannelCopy();
    void TurnOffConflictsOfPLIIx();
    void TurnOffENC();

protected:
    CLayerWnd* window_ = nullptr;
    std::u16string name_;

private:
    mutable CControlNameCache controls_;
    CxSkinMenu* contextMenu_ = nullptr;  // owned
    std::u16string contextTextBox_;

    void CloseContextMenu();
    void WriteSwitchOff(LPCWSTR property, bool report);
    void Report(LPCWSTR property);
};

// Depth-first over the container's children in child-list order: a child
// that is not a skin control is skipped with its subtree; the first control
// whose name equals the wanted one exactly is the answer; a container
// control is searched before its next sibling. Null for a null container.
CxSkinCtrl* FindControlByName(CLayerWnd* container, LPCWSTR name);

// After a language change: every translatable control text under the
// window goes from key to text (toText) or from text back to its key, and
// with toText the controls that took a new text size themselves to it and
// both tooltips are translated again.
void RelabelWindow(CLayerWnd* window, bool toText);
// toText: the key's text; else the key of the text. Empty when none.
std::u16string TranslateTextEntry(const std::u16string& text, bool toText);
