#include "panel/shell/base_handler.h"

#include <mutex>
#include <unordered_set>

#include "panel/skin/skin_ctrl.h"

namespace {

struct LiveHandlers {
    std::mutex lock;
    std::unordered_set<const void*> addresses;
};
LiveHandlers& Live() {
    static LiveHandlers live;
    return live;
}

}  // namespace

CBaseHandler::CBaseHandler() {
    LiveHandlers& live = Live();
    std::lock_guard guard(live.lock);
    live.addresses.insert(static_cast<const IHandler*>(this));
}

CBaseHandler::~CBaseHandler() {
    LiveHandlers& live = Live();
    std::lock_guard guard(live.lock);
    live.addresses.erase(static_cast<const IHandler*>(this));
}

bool CBaseHandler::IsLiveHandler(const void* address) {
    LiveHandlers& live = Live();
    std::lock_guard guard(live.lock);
    return live.addresses.count(address) != 0;
}

void CBaseHandler::PanelScrolled(BOOL, int) {}
BOOL CBaseHandler::Click(LPCWSTR) { return FALSE; }
BOOL CBaseHandler::RightClick(LPCWSTR) { return FALSE; }
BOOL CBaseHandler::DoubleClick(LPCWSTR) { return FALSE; }
BOOL CBaseHandler::MouseEnter(LPCWSTR) { return FALSE; }
void CBaseHandler::SelectionChanged(LPCWSTR, int) {}
BOOL CBaseHandler::Enter(LPCWSTR, LPCWSTR) { return FALSE; }
void CBaseHandler::ContextMenu(LPCWSTR) {}
BOOL CBaseHandler::FocusLost(LPCWSTR, LPCWSTR) { return TRUE; }
void CBaseHandler::ShowChanged(LPCWSTR, BOOL) {}
void CBaseHandler::ItemChosen(LPCWSTR, int, LPCWSTR) {}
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
    static_cast<CLayerWnd*>(control)->PostMessageToOwner(kRedrawControlMessage,
                                                         reinterpret_cast<WPARAM>(static_cast<CLayerWnd*>(control)), 0);
    return TRUE;
}

CxSkinCtrl* CBaseHandler::FindControl(LPCWSTR name) const { return FindControlByName(window_, name); }

CxSkinCtrl* FindControlByName(CLayerWnd* container, LPCWSTR name) {
    if (container == nullptr || name == nullptr) return nullptr;
    const std::u16string wanted(name);
    for (CLayerWnd* child = container->GetFirstChild(); child != nullptr; child = container->GetNextChild(child)) {
        auto* control = dynamic_cast<CxSkinCtrl*>(child);
        if (control == nullptr) continue;
        if (control->GetName() == wanted) return control;
        if (control->IsContainer()) {
            if (CxSkinCtrl* found = FindControlByName(child, name)) return found;
        }
    }
    return nullptr;
}
