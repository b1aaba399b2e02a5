#include "panel/shell/base_handler.h"

#include <utility>

#include "panel/framework/lookup_misses.h"
#include "panel/shell/live_handlers.h"
#include "panel/shell/shell_host.h"
#include "panel/shell/sound_player.h"
#include "panel/shell/user_settings.h"
#include "panel/markup/kvl_controller_interface.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_menu.h"
#include "panel/skin/skin_text_box.h"

CBaseHandler::CBaseHandler() { AddLiveHandler(this); }

CBaseHandler::~CBaseHandler() {
    CloseContextMenu();
    // A page that goes while its sound plays must not be told it ended.
    ForgetSoundListener(this);
    RemoveLiveHandler(this);
}

void CBaseHandler::PanelScrolled(BOOL, int) {}
BOOL CBaseHandler::Click(LPCWSTR) { return FALSE; }
BOOL CBaseHandler::RightClick(LPCWSTR) { return FALSE; }
BOOL CBaseHandler::DoubleClick(LPCWSTR) { return FALSE; }
BOOL CBaseHandler::MouseEnter(LPCWSTR) { return FALSE; }
void CBaseHandler::SelectionChanged(LPCWSTR, int) {}
BOOL CBaseHandler::Enter(LPCWSTR, LPCWSTR) { return FALSE; }
BOOL CBaseHandler::FocusLost(LPCWSTR, LPCWSTR) { return TRUE; }
void CBaseHandler::ShowChanged(LPCWSTR, BOOL) {}
BOOL CBaseHandler::SpeakerMoved(int, float, float, int) { return FALSE; }
BOOL CBaseHandler::SpeakersRotated(const float*, int) { return FALSE; }
void CBaseHandler::RotationStep() {}
BOOL CBaseHandler::ValueChanged(LPCWSTR, float, BOOL) { return FALSE; }
void CBaseHandler::OnSoundPlayStarted(int) {}
void CBaseHandler::OnSoundPlayEnded(int) {}
void CBaseHandler::ColorChanged(LPCWSTR, DWORD, BOOL) {}
void CBaseHandler::ColorPicked(LPCWSTR, DWORD) {}
void CBaseHandler::PickEnded(LPCWSTR, int) {}

// The caret blinks on a timer thread: only the redraw request crosses over,
// the drawing happens when the owner window takes the message.
BOOL CBaseHandler::CaretTick(LPCWSTR name) {
    CxSkinCtrl* control = FindControl(name);
    if (control == nullptr) return FALSE;
    static_cast<CLayerWnd*>(control)->PostMessageToOwner(kMsgRedrawControl,
                                                         reinterpret_cast<WPARAM>(static_cast<CLayerWnd*>(control)), 0);
    return TRUE;
}

CxSkinCtrl* CBaseHandler::FindControl(LPCWSTR name) const {
    CxSkinCtrl* control = controls_.Find(window_, name);
    if (control == nullptr && name != nullptr) NoteLookupMiss(LookupMissKind::Control, name, this);
    return control;
}

CxSkinCtrl* FindControlByName(CLayerWnd* container, LPCWSTR name) {
    if (container == nullptr || name == nullptr) return nullptr;
    const std::u16string_view wanted(name);
    // By index: the child list does not change during the search.
    for (int i = 0; i < container->GetChildCount(); ++i) {
        CLayerWnd* child = container->GetChild(i);
        auto* control = dynamic_cast<CxSkinCtrl*>(child);
        if (control == nullptr) continue;
        if (control->HasName(wanted)) return control;
        if (control->IsContainer()) {
            if (CxSkinCtrl* found = FindControlByName(child, name)) return found;
        }
    }
    return nullptr;
}

namespace {

// The item names of "MenuTextBox.kvl", which are the text box's commands.
constexpr const char16_t* kTextBoxCommands[] = {u"TextBox_Cut", u"TextBox_Copy", u"TextBox_Paste", u"TextBox_Delete",
                                                u"TextBox_SelectAll"};

}  // namespace

void CBaseHandler::CloseContextMenu() {
    CxSkinMenu* menu = std::exchange(contextMenu_, nullptr);
    delete menu;  // its window first, without reports
}

void CBaseHandler::ContextMenu(LPCWSTR name) {
    CloseContextMenu();
    contextMenu_ = new CxSkinMenu();
    auto* textBox = dynamic_cast<CxSkinTextBox*>(FindControl(name));
    if (textBox == nullptr) return;
    // The text box gives the keyboard up, so the menu can take it.
    textBox->SetFocus();
    textBox->KillFocus();
    contextMenu_->SetListener(this);
    CWnd* owner = window_->GetOwnerWnd();
    IShellHost* host = GetShellHost();
    if (owner != nullptr && contextMenu_->CreateWindowFor(owner) && host != nullptr) {
        // A document that does not load leaves the menu empty; it still opens.
        if (IKvlController* markup = host->MarkupController()) {
            const std::u16string path = host->ResolveSkinPath(u"MenuTextBox.kvl");
            markup->LoadWindow(path.c_str(), static_cast<CxSkinObject*>(contextMenu_), nullptr);
        }
        if (CUserSettings* settings = host->Settings()) contextMenu_->SetTransparency(settings->uiTransparent, FALSE);
    }
    EnableTextBoxMenuItems(textBox->CanPaste() != FALSE, textBox->HasSelection() != FALSE);
    RECT box{};
    textBox->GetRectInRoot(&box);
    const POINT caret = textBox->GetCaretPoint();
    POINT at{box.left + caret.x, box.top + caret.y};
    if (owner != nullptr) owner->ClientToScreen(&at);
    contextTextBox_ = name;
    contextMenu_->SetName(name);
    contextMenu_->TrackPopup(at.x, at.y);
}

void CBaseHandler::EnableTextBoxMenuItems(bool canPaste, bool hasSelection) {
    if (contextMenu_ == nullptr) return;
    if (!canPaste) contextMenu_->EnableItem(u"TextBox_Paste", FALSE);
    if (!hasSelection) {
        contextMenu_->EnableItem(u"TextBox_Cut", FALSE);
        contextMenu_->EnableItem(u"TextBox_Copy", FALSE);
    }
}

void CBaseHandler::ItemChosen(LPCWSTR menuName, int itemId, LPCWSTR itemName) {
    if (menuName == nullptr || contextTextBox_.empty() || contextTextBox_ != menuName) return;
    const std::u16string box = std::exchange(contextTextBox_, std::u16string());
    auto* textBox = dynamic_cast<CxSkinTextBox*>(FindControl(box.c_str()));
    if (textBox == nullptr) return;
    const std::u16string_view chosen = itemName != nullptr ? itemName : u"";
    if (itemId == 0 && chosen.empty()) {
        textBox->OnKillFocus();
        return;
    }
    for (const char16_t* command : kTextBoxCommands)
        if (chosen == command) textBox->DoMenuCommand(command);
}
