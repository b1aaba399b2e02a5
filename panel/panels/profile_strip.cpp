// The profile strip's list: loading the entries and their documents, layout
// and scrolling, the buttons, and adding and deleting entries through the
// two profile dialogs.
#include <algorithm>
#include <set>

#include "panel/device/driver_instance_interface.h"
#include "panel/device/endpoint_types.h"
#include "panel/device/property_text.h"
#include "panel/framework/app_services.h"
#include "panel/markup/kvl_canvas.h"
#include "panel/markup/kvl_controller.h"
#include "panel/markup/profile_control.h"
#include "panel/panels/panel_profile_handler.h"
#include "panel/panels/profile_dialog_support.h"
#include "panel/shell/dialog_templates.h"
#include "panel/shell/shell_host.h"
#include "panel/shell/ui_dialog.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_object.h"
#include "panel/skin/skin_panel.h"
#include "platform/base/format.h"
#include "platform/ui/debug_api.h"
#include "platform/ui/file_api.h"

namespace {

// The playback types whose user profiles the strip lists, in this order.
constexpr LONG kProfileStripPlaybackTypes[] = {1, 7, 4, 12, 13};
constexpr UINT kProfileWarningStyle = 48;
constexpr UINT kProfileErrorStyle = 16;  // error icon, one button
constexpr INT_PTR kProfileDialogYes = 6;

std::u16string ProfileStripText(const char16_t* key) {
    IShellHost* host = GetShellHost();
    return host != nullptr ? host->GetLanguageString(key) : std::u16string();
}

std::u16string StripSkinDocumentPath(const char16_t* name) {
    IShellHost* host = GetShellHost();
    return host != nullptr ? host->ResolveSkinPath(std::u16string(name) + u".kvl") : std::u16string();
}

}  // namespace

CxSkinPanel* CPanelProfileHandler::ListPanel() const {
    return dynamic_cast<CxSkinPanel*>(FindControl(u"PanelProfileList"));
}

void CPanelProfileHandler::LoadProfileListOf(IxSkinObject* parentControl, const RECT& area) {
    auto* handler = dynamic_cast<CPanelProfileHandler*>(
        CxSkinObject::FindListenerSource(dynamic_cast<CxSkinObject*>(parentControl)));
    if (handler != nullptr) handler->LoadProfileList(parentControl, area);
}

void CPanelProfileHandler::LoadProfileList(IxSkinObject* parent, const RECT& area) {
    IDriverInstance* driver = GetAppDriverInstance();
    // Without endpoints (or before the strip's list exists) only the place
    // is kept; the first refresh that finds endpoints loads there.
    if (listLoaded_ || driver == nullptr || driver->GetEndpointCount() <= 0 || parent == nullptr) {
        if (!listLoaded_ && parent != nullptr) {
            listParent_ = parent;
            listArea_ = area;
        }
        return;
    }
    const std::u16string factory = FactoryProfileFolder();
    LoadEntries(factory + u"default\\*.kvl", parent, area, RequireDocument::Yes, true);
    for (const LONG type : kProfileStripPlaybackTypes) {
        const std::u16string typeName(EndpointTypeNameOf(type));
        if (driver->GetEndpointState(typeName) == 0) continue;
        const std::u16string folder = UserProfileFolder(typeName);
        if (!MakeProfileFolder(folder))
            OutputDebugStringW((u"Profile: the folder " + folder + u" cannot be made\n").c_str());
        LoadEntries(folder + u"*.kvl", parent, area, RequireDocument::Yes, false);
    }
    LoadEntries(factory + u"*.kvl", parent, area, RequireDocument::No, false);
    FillPropertyCache();
    listLoaded_ = true;
    availabilityPending_ = true;
    ClearCurrentProfileName();
}

CxSkinCtrl* CPanelProfileHandler::BuildEntry(const std::u16string& path, IxSkinObject* parent, const RECT& area) {
    IShellHost* host = GetShellHost();
    auto* controller = host != nullptr ? dynamic_cast<CKvlController*>(host->MarkupController()) : nullptr;
    if (controller == nullptr || parent == nullptr) return nullptr;
    IKvlObject* wrapper = CKvlCanvas::CreateInstance(controller->Context(), parent);
    if (wrapper == nullptr) return nullptr;
    IxSkinObject* root = controller->LoadInto(path.c_str(), wrapper, area);
    wrapper->Release();
    auto* control = dynamic_cast<CxSkinCtrl*>(root);
    if (root != nullptr && control == nullptr) {
        // Not a control the strip can list: nothing of it stays.
        if (auto* object = dynamic_cast<CxSkinObject*>(root)) DestroyEntryLayer(object->GetLayer());
    }
    return control;
}

void CPanelProfileHandler::DestroyEntryLayer(CLayerWnd* layer) {
    if (layer == nullptr) return;
    if (CLayerWnd* parent = layer->GetParent()) parent->RemoveChild(layer);
    layer->DestroyChildren();
    delete layer;
    CLayerWnd::NoteTreeChanged();
}

void CPanelProfileHandler::LoadEntries(const std::u16string& pattern, IxSkinObject* parent, const RECT& area,
                                       RequireDocument requireDocument, bool builtIn) {
    const std::vector<std::u16string> excluded = {FactoryProfileFolder() + std::u16string(kEntryTemplateName)};
    std::vector<std::u16string> paths;
    FindFiles(paths, excluded, pattern, requireDocument);
    for (const std::u16string& path : paths) {
        if (CxSkinCtrl* control = BuildEntry(path, parent, area)) {
            const std::u16string key =
                requireDocument == RequireDocument::No ? std::u16string(kUserDefinedEntryKey) : EntryKeyOf(path, builtIn);
            if (key.empty() || EntryControl(key) != nullptr) {
                // One button per key: a second one would stay as a stray.
                DestroyEntryLayer(control);
            } else {
                control->SetName(key.c_str());
                entries_[key] = control;
            }
        }
        // The document takes part in the comparisons even without a button.
        if (requireDocument == RequireDocument::Yes) {
            const std::u16string document = ProfilePathOf(path);
            if (!document.empty()) LoadProfileDocument(document, builtIn);
        }
    }
}

int CPanelProfileHandler::LoadProfileDocument(const std::u16string& path, bool builtIn) {
    CProfileControl* controller = CProfileControl::GetInstance();
    if (controller == nullptr) return 0;
    controller->SetListener(this);
    pendingEntryKey_ = EntryKeyOf(path, builtIn);
    const int result = controller->Load(path.c_str());
    // The controller keeps no pointer to a strip that may go before it.
    controller->SetListener(nullptr);
    pendingEntryKey_.clear();
    return result;
}

void CPanelProfileHandler::FillPropertyCache() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return;
    // The values FindChangedProperty compares with.
    WalkProfileTable(0, -1, [&](size_t, const ProfilePropertyRecord& row, LONG type) {
        const std::u16string typeName(EndpointTypeNameOf(type));
        if (!driver->IsFeatureSupported(typeName + row.category)) return true;
        std::array<uint8_t, 8> value{};
        if (row.valueType == kProfileValueFormat)
            driver->GetPropertyByType(type, row.name, value.data(), kIntegerOrBoolean, 2, nullptr, 0, 0, TRUE, FALSE);
        else
            driver->GetPropertyByType(type, row.name, value.data(), row.valueType == kProfileValueFloat ? 2 : 0, 0,
                                      nullptr, 0, 0, TRUE, FALSE);
        return true;
    });
}

void CPanelProfileHandler::RefreshPage() {
    if (!listLoaded_) LoadProfileList(listParent_, listArea_);
    LayoutEntries();
    // The extent of the entries that count: those without a loaded profile
    // (the user-defined entry among them) and those whose profile is shown.
    bool any = false;
    LONG left = 0, right = 0, rightmostLeft = 0;
    const auto& profiles = engine_.LoadedProfiles();
    for (const auto& [key, stored] : entries_) {
        CxSkinCtrl* control = EntryControl(key);
        if (control == nullptr) continue;
        const auto profile = profiles.find(key);
        if (profile != profiles.end() && profile->second != nullptr && !profile->second->shown) continue;
        CRect rect;
        control->GetRect(&rect);
        if (!any || rect.left < left) left = rect.left;
        if (!any || rect.left >= rightmostLeft) {
            rightmostLeft = rect.left;
            right = rect.right;
        }
        any = true;
    }
    if (CxSkinPanel* panel = ListPanel()) {
        CRect rect;
        panel->GetRect(&rect);
        const LONG width = rect.Width();
        panel->SetScrollSize(static_cast<int>(right - left - width), FALSE);
        if (right < width) panel->SetScrollPos(0, FALSE, FALSE);
    }
    EnableScrollButtons(FALSE);
    UpdateSelection(0);
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

void CPanelProfileHandler::LayoutEntries() {
    CxSkinPanel* panel = ListPanel();
    const int page = panel != nullptr ? panel->GetPageSize(FALSE) : 0;
    const int scroll = panel != nullptr ? panel->GetScrollPos(FALSE) : 0;
    const LONG bit = EndpointTypeToMask(engine_.DefaultPlaybackType());
    int position = 0;
    for (const auto& [key, stored] : entries_)
        if (IsBuiltInProfileKey(key))
            if (CxSkinCtrl* control = EntryControl(key)) LayoutEntry(control, bit, position, page, scroll);
    for (const auto& [key, stored] : entries_)
        if (!IsBuiltInProfileKey(key) && key != kUserDefinedEntryKey)
            if (CxSkinCtrl* control = EntryControl(key)) LayoutEntry(control, bit, position, page, scroll);
    // The user-defined entry follows the last shown one and is never hidden.
    if (CxSkinCtrl* userDefined = FindControl(kUserDefinedEntryKey.data()))
        userDefined->MoveTo(position * page - scroll, userDefined->GetPosition().y);
}

void CPanelProfileHandler::LayoutEntry(CxSkinCtrl* control, LONG bit, int& position, int page, int scroll) {
    IDriverInstance* driver = GetAppDriverInstance();
    std::u16string defaultName;
    if (driver != nullptr) driver->GetDefaultRenderTypeName(defaultName);
    const bool visible = control->IsEnabled(TRUE) && !defaultName.empty();
    control->SetVisible(visible, FALSE);
    if (!visible) return;
    auto& profiles = engine_.LoadedProfiles();
    const auto found = profiles.find(control->GetName());
    if (found == profiles.end() || found->second == nullptr) {
        control->SetVisible(FALSE, FALSE);
        return;
    }
    ProfileRecord& record = *found->second;
    if ((record.endpointMask & bit) == 0) {
        control->SetVisible(FALSE, FALSE);
        record.shown = false;
        return;
    }
    control->SetVisible(TRUE, FALSE);
    record.shown = true;
    control->MoveTo(position * page - scroll, control->GetPosition().y);
    ++position;
}

bool CPanelProfileHandler::IsElementEnabled(LPCWSTR name) {
    const std::u16string_view element = name != nullptr ? name : u"";
    CxSkinPanel* panel = ListPanel();
    if (element == u"ScrollLeft") return panel == nullptr || panel->GetScrollPos(FALSE) != 0;
    if (element == u"ScrollRight") return panel == nullptr || panel->GetScrollPos(FALSE) < panel->GetScrollSize(FALSE);
    return true;
}

void CPanelProfileHandler::EnableScrollButtons(BOOL redraw) {
    for (const char16_t* name : {u"ScrollLeft", u"ScrollRight"})
        if (CxSkinCtrl* button = FindControl(name)) button->EnableWindow(IsElementEnabled(name), redraw);
}

void CPanelProfileHandler::PanelScrolled(BOOL, int) {
    SetControlState(u"ScrollLeft", TRUE);
    SetControlState(u"ScrollRight", TRUE);
}

BOOL CPanelProfileHandler::Click(LPCWSTR name) {
    const std::u16string control = name != nullptr ? name : u"";
    if (control == u"ScrollLeft" || control == u"ScrollRight") {
        if (CxSkinPanel* panel = ListPanel()) {
            if (control == u"ScrollLeft") panel->PageBack(FALSE);
            else panel->PageForward(FALSE);
            EnableScrollButtons(TRUE);
        }
        return TRUE;
    }
    if (FindEntryByWindow(control)) {
        SelectProfile(control);
        return TRUE;
    }
    if (control == u"AddProfile") {
        AddProfile();
        return TRUE;
    }
    if (control == u"DeleteProfile") {
        DeleteProfile();
        return TRUE;
    }
    return FALSE;
}

std::vector<std::u16string> CPanelProfileHandler::CollectUserEntries(bool presentEndpointOnly) {
    const LONG bit = EndpointTypeToMask(engine_.DefaultPlaybackType());
    std::vector<std::u16string> keys;
    for (const auto& [key, record] : engine_.LoadedProfiles()) {
        if (IsBuiltInProfileKey(key) || record == nullptr) continue;
        if (presentEndpointOnly && (record->endpointMask & bit) == 0) continue;
        keys.push_back(key);
    }
    return keys;
}

// Only the user-defined entry's settings can be new. The warning says which
// of the two reasons keeps the dialog shut: a saved profile is the chosen
// entry, or the custom entry is chosen but a saved profile (one whose
// button the strip has not marked yet) holds the very same settings.
void CPanelProfileHandler::AddProfile() {
    auto* userDefined = dynamic_cast<IxSkinButton*>(FindControl(kUserDefinedEntryKey.data()));
    const bool customChosen = userDefined != nullptr && userDefined->GetCheck();
    if (customChosen && engine_.IsCurrentStateNew()) {
        OpenAddDialog(StripSkinDocumentPath(u"Dialog_AddProFile"));
        return;
    }
    IShellHost* host = GetShellHost();
    if (host == nullptr) return;
    CWnd* owner = window_ != nullptr ? window_->GetOwnerWnd() : nullptr;
    const char16_t* why =
        customChosen ? u"ml_PanelProfile_HasTheSameSettingInProfileList" : u"ml_PanelProfile_SavedProfileChosen";
    host->MessageBox(owner != nullptr ? owner->m_hWnd : nullptr, ProfileStripText(why),
                     ProfileStripText(u"ml_DialogMsgBox_Warning"), kProfileWarningStyle);
}

void CPanelProfileHandler::OpenAddDialog(const std::u16string& markupPath) {
    IDriverInstance* driver = GetAppDriverInstance();
    CUIDialog dialog(kPopupDialogTemplate, window_ != nullptr ? window_->GetOwnerWnd() : nullptr);
    dialog.SetMarkupPath(markupPath);
    dialog.Strings() = CollectUserEntries(true);
    if (dialog.DoModal() != kProfileDialogYes) return;
    CxSkinPanel* panel = ListPanel();
    if (panel == nullptr || driver == nullptr) return;
    StopRotations();
    const std::u16string name = dialog.GetParam(u"AddingFile");
    std::u16string typeName;
    driver->GetDefaultRenderTypeName(typeName);
    if (name.empty() || typeName.empty()) return;
    const std::u16string entryPath = UserProfileFolder(typeName) + name + u".kvl";
    const std::u16string documentPath = ProfilePathOf(entryPath);
    const std::u16string key = EntryKeyOf(entryPath, false);
    if (key.empty()) return;
    if (CxSkinCtrl* existing = EntryControl(key)) {
        // Saved over an existing profile: its button stays, with the new
        // description, and its record is read again.
        const std::u16string description = dialog.GetParam(u"DescriptionName");
        existing->SetToolTip(description.c_str());
        if (auto* button = dynamic_cast<IxSkinButton*>(existing)) button->SetCheckToolTip(description.c_str());
    } else {
        CRect client;
        panel->GetClientRect(&client);
        CxSkinCtrl* control = BuildEntry(entryPath, panel, client);
        if (control == nullptr) return;
        control->SetName(key.c_str());
        entries_[key] = control;
    }
    engine_.SetCurrentProfileName(key);
    LoadProfileDocument(documentPath, false);
    RefreshPage();
}

void CPanelProfileHandler::DeleteProfile() {
    if (CollectUserEntries(true).empty()) return;
    OpenDeleteDialog(StripSkinDocumentPath(u"Dialog_DelProFile"));
}

void CPanelProfileHandler::OpenDeleteDialog(const std::u16string& markupPath) {
    CUIDialog dialog(kPopupDialogTemplate, window_ != nullptr ? window_->GetOwnerWnd() : nullptr);
    dialog.SetMarkupPath(markupPath);
    dialog.Strings() = CollectUserEntries(true);
    const size_t offered = dialog.Strings().size();
    dialog.DoModal();
    if (ListPanel() == nullptr) return;
    const std::u16string countText = dialog.GetParam(u"DeletingFileCount");
    // The dialog cannot delete more than it was offered.
    const LONG count = std::clamp<LONG>(ParseWideLong(countText.c_str(), countText.size()), 0,
                                        static_cast<LONG>(offered));
    for (LONG i = 0; i < count; ++i)
        RemoveEntry(EntryKeyOf(dialog.GetParam(base::FormatString(u"%d", static_cast<int>(i))), false));
    if (count > 0) {
        RefreshPage();
        if (window_ != nullptr) window_->Invalidate(FALSE);
    }
    dialog.ClearParams();
}

void CPanelProfileHandler::RemoveEntry(const std::u16string& key) {
    if (key.empty()) return;
    DestroyEntryLayer(EntryControl(key));
    entries_.erase(key);
    engine_.LoadedProfiles().erase(key);
    if (engine_.CurrentProfileName() == key) engine_.SetCurrentProfileName(std::u16string(kNoProfileKey));
}

bool CPanelProfileHandler::RemoveUserProfiles(BOOL refresh) {
    const std::vector<std::u16string> keys = CollectUserEntries(false);
    if (keys.empty()) return true;
    // The files lie in the folders of the keys' endpoint types.
    std::set<std::u16string> typeNames;
    for (const std::u16string& key : keys) typeNames.insert(key.substr(0, key.find(u'_')));
    bool allDeleted = true;
    for (const std::u16string& typeName : typeNames) {
        if (EndpointTypeOfName(typeName) < 0) continue;
        std::vector<std::u16string> paths;
        FindFiles(paths, {}, UserProfileFolder(typeName) + u"*.kvl", RequireDocument::Yes);
        for (const std::u16string& path : paths) {
            if (DeleteProfilePair(path)) continue;
            allDeleted = false;
            OutputDebugStringW((u"Profile: " + path + u" could not be deleted\n").c_str());
        }
    }
    // Told once, as the delete dialog tells of a profile it could not delete.
    if (!allDeleted)
        AskFromProfileDialog(window_, u"ml_PanelProfile_ProfileName_DeleteError", u"ml_DialogMsgBox_Error",
                             kProfileErrorStyle);
    if (ListPanel() == nullptr) return allDeleted;
    for (const std::u16string& key : keys) {
        // An entry whose file is still there stays listed.
        const size_t separator = key.find(u'_');
        const std::u16string path = UserProfileFolder(key.substr(0, separator)) + key.substr(separator + 1) + u".kvl";
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) RemoveEntry(key);
    }
    if (refresh != 0) RefreshPage();
    return allDeleted;
}
