// The profile strip's handler: construction, the main window's calls, the
// profile controller's listener, selection and the selection mark.
#include "panel/panels/panel_profile_handler.h"

#include "panel/device/driver_instance_interface.h"
#include "panel/framework/app_services.h"
#include "panel/shell/main_handler.h"
#include "panel/shell/main_window_messages.h"
#include "panel/skin/layer_wnd.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_radio_button.h"
#include "platform/ui/debug_api.h"

// The engine reports a default device change through this callback, which captures the handler
// itself; the engine is a member, so it does not outlive the handler.
CPanelProfileHandler::CPanelProfileHandler() : engine_([this] { NotifyDefaultDeviceChanged(); }) {
    name_ = u"PanelProfile";
}

CPanelProfileHandler::~CPanelProfileHandler() = default;

void CPanelProfileHandler::NotifyDefaultDeviceChanged() {
    if (window_ != nullptr) window_->PostMessageToOwner(kMsgDefaultDeviceChanged, 0, 0);
}

// The page is refreshed through the general interface first, then revalidated through the concrete
// class. Each cast is checked on its own, so one step can run without the other.
void CPanelProfileHandler::RefreshMainHandler() {
    if (auto* main = dynamic_cast<IHandler*>(GetMainHandler())) main->RefreshPage();
    if (auto* main = dynamic_cast<CMainHandler*>(GetMainHandler())) main->RevalidateCurrentPage();
}

void CPanelProfileHandler::StopRotations() {
    if (auto* main = dynamic_cast<CMainHandler*>(GetMainHandler())) main->StopRotationsAndSound();
}

void CPanelProfileHandler::ClearCurrentProfileName() { engine_.SetCurrentProfileName({}); }

// The name is cleared before the refresh because an empty name is what makes UpdateSelection look
// for a matching profile again.
void CPanelProfileHandler::ResetSelection() {
    ClearCurrentProfileName();
    RefreshPage();
}

bool CPanelProfileHandler::OnPropertyChanged(const std::u16string& key) { return engine_.OnPropertyChanged(key); }

bool CPanelProfileHandler::FindChangedProperty(std::u16string& key) { return engine_.FindChangedProperty(key); }

void CPanelProfileHandler::OnDocumentLoaded(IXmlObject* root) {
    if (root == nullptr) return;
    // applyNow_ holds for one document: it sends this one to every endpoint instead of the list
    // and is then cleared, so the next document is listed again. applyNowApplied_ tells the
    // requester that the document arrived.
    if (applyNow_) {
        XmlTree tree(root);
        engine_.ApplyDocument(root, ApplyScope::AllEndpoints);
        applyNow_ = false;
        applyNowApplied_ = true;
        return;
    }
    engine_.ListDocument(pendingEntryKey_, root);
    // The key belongs to this document only; clearing it keeps a later one from being listed under
    // the same key.
    pendingEntryKey_.clear();
}

void CPanelProfileHandler::OnParseError(LPCWSTR message) {
    // The document is then not listed (or not applied); the reason is kept
    // in the debug log only.
    if (message != nullptr) OutputDebugStringW((std::u16string(u"Profile: ") + message + u"\n").c_str());
}

int CPanelProfileHandler::SelectProfile(const std::u16string& key) {
    auto& profiles = engine_.LoadedProfiles();
    if (profiles.empty() || key == u"UserDefine") return 0;
    const auto found = profiles.find(key);
    if (found == profiles.end() || found->second == nullptr) return 0;
    // The current profile counts as selected without touching the device, and this is answered
    // before the thread check.
    if (key == engine_.CurrentProfileName()) return 1;
    if (!engine_.OnOwnerThread()) return 0;
    // Rotations stop before the device is changed. The name is set only after a successful apply,
    // so a refused profile leaves the old one current, and it is set before the main handler
    // refreshes.
    StopRotations();
    if (!engine_.ApplyProfile(*found->second)) return 0;
    engine_.SetCurrentProfileName(key);
    RefreshMainHandler();
    return 1;
}

void CPanelProfileHandler::UpdateEntryAvailability() {
    // The walk over all the profiles runs once per request; RequestAvailabilityCheck arms it
    // again.
    if (!availabilityPending_) return;
    for (auto& [key, record] : engine_.LoadedProfiles()) {
        if (record == nullptr) continue;
        record->available = engine_.WalkApoEffects(record->document.get(), key);
        // An entry that already has its control keeps it; a new key gets null, for which
        // EntryControl returns null and the enabling is skipped.
        entries_.try_emplace(key, nullptr);
        if (CxSkinCtrl* entry = EntryControl(key)) entry->EnableWindow(record->available, FALSE);
    }
    availabilityPending_ = false;
}

void CPanelProfileHandler::UpdateSelection(int redraw) {
    auto* userDefined = dynamic_cast<CxSkinRadioButton*>(FindControl(kUserDefinedEntryKey.data()));
    // The user-defined entry is checked only by the strip, never by a click.
    if (userDefined != nullptr) userDefined->SetAutoToggle(FALSE);
    const std::u16string& current = engine_.CurrentProfileName();
    const auto& profiles = engine_.LoadedProfiles();
    const auto held = profiles.find(current);
    // The device is matched again only when no name is set or when the current profile's record is
    // marked as not shown. A current name without a record is kept as it is. Availability is
    // brought up to date before the match.
    if (current.empty() || (held != profiles.end() && held->second != nullptr && !held->second->shown)) {
        UpdateEntryAvailability();
        engine_.SetCurrentProfileName(engine_.FindMatchingProfile());
    }
    if (engine_.CurrentProfileName() == kNoProfileKey) {
        if (userDefined != nullptr) userDefined->CheckInGroup(TRUE);
    } else if (auto* entry = dynamic_cast<CxSkinRadioButton*>(EntryControl(engine_.CurrentProfileName()))) {
        entry->CheckInGroup(TRUE);
    }
    if (redraw != 0 && window_ != nullptr) window_->Invalidate(FALSE);
}

CxSkinCtrl* CPanelProfileHandler::EntryControl(const std::u16string& key) const {
    const auto found = entries_.find(key);
    // The stored pointer is only compared with the control found by name, never followed, so an
    // entry whose control was destroyed is harmless here.
    if (found == entries_.end() || found->second == nullptr) return nullptr;
    // Only while the control is still the one of that name in the strip.
    return FindControl(key.c_str()) == found->second ? found->second : nullptr;
}

bool CPanelProfileHandler::FindEntryByWindow(const std::u16string& name) const {
    CxSkinCtrl* control = FindControl(name.c_str());
    if (control == nullptr) return false;
    // The search compares controls, not keys. Entries holding null cannot match, since the control
    // is known to exist.
    for (const auto& [key, entry] : entries_)
        if (entry == control) return true;
    return false;
}
