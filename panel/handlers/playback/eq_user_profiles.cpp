// The equaliser page's user profiles: the file per endpoint family, and
// saving, applying and deleting a profile from the page.
#include <iterator>
#include <string_view>
#include <vector>

#include "panel/handlers/playback/effect_family.h"
#include "panel/handlers/playback/eq_handler.h"
#include "panel/markup/file_replace.h"
#include "panel/framework/app_services.h"
#include "panel/shell/imain_handler.h"
#include "panel/shell/shell_host.h"
#include "panel/shell/user_settings.h"
#include "panel/framework/value_compare.h"
#include "panel/framework/wide_format.h"
#include "panel/skin/ix_skin_combo_box.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_text_box.h"
#include "platform/ui/debug_api.h"
#include "platform/ui/file_api.h"

namespace {

// Serves two tests through AllBandsNear: whether applying a profile would change anything, and
// whether the current bands are already saved under some name.
constexpr float kSameProfileTolerance = 0.03f;
constexpr UINT kStyleError = 16;
constexpr UINT kStyleYesNoWarning = 68;
constexpr INT_PTR kAnswerYes = 6;
constexpr std::u16string_view kRefusedNameCharacters = u"/\\:*?\"<>|";

struct EQFileRow {
    const char16_t* handler;
    const char16_t* file;
    const char16_t* keyGroup;
};
// The last row serves every other handler name.
constexpr EQFileRow kEQFiles[] = {
    {u"SpeakerEQHandler", u"SpeakerEQProfile.dat", u"Speaker"},
    {u"SpeakerQuarterEQHandler", u"SpeakerQuarterEQProfile.dat", u"Speaker"},
    {u"HeadPhoneEQHandler", u"HeadphoneEQProfile.dat", u"HeadPhone"},
    {nullptr, u"SPDIFOutEQProfile.dat", u"SPDIFOut"},
};

// The null row matches whatever reaches it, so it has to stay last: a row placed after it would
// never be found. The headset and S/PDIF-out handlers both end there.
const EQFileRow& EQFileOf(const std::u16string& handlerName) {
    for (const EQFileRow& row : kEQFiles)
        if (row.handler == nullptr || handlerName == row.handler) return row;
    return kEQFiles[std::size(kEQFiles) - 1];
}

// The quarter speaker page has an index of its own in the settings, while the other four pages
// share one. An index stored by one page may therefore exceed another page's list, which
// UpdateProfileControls corrects.
bool UsesQuarterIndex(const std::u16string& handlerName) { return handlerName == u"SpeakerQuarterEQHandler"; }

IxSkinComboBox* AsList(CxSkinCtrl* control) { return dynamic_cast<IxSkinComboBox*>(control); }

// Strips the space character alone, so tabs and inner spaces stay: "  My EQ " becomes "My EQ". A
// text of nothing but spaces comes back empty and is then refused by IsValidProfileName.
std::u16string TrimSpaces(std::u16string text) {
    const size_t first = text.find_first_not_of(u' ');
    if (first == std::u16string::npos) return {};
    const size_t last = text.find_last_not_of(u' ');
    return text.substr(first, last - first + 1);
}

bool AllBandsNear(const eq_profiles::Gains& a, const eq_profiles::Gains& b) {
    for (size_t band = 0; band < a.size(); ++band)
        if (!NearlyEqual(a[band], b[band], kSameProfileTolerance)) return false;
    return true;
}

// The whole file, or nothing when it cannot be read or is too large for one.
bool ReadWholeFile(const std::u16string& path, std::vector<uint8_t>& bytes, bool& exists) {
    // Turns true once the file has been opened. LoadUserProfiles uses it to tell a first run
    // without a file from a file whose contents were refused.
    exists = false;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    exists = true;
    LARGE_INTEGER size{};
    // The size is checked before the buffer grows, which bounds the allocation at 4 MB and keeps
    // the later cast to DWORD from cutting the value.
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart >= 0 &&
              static_cast<uint64_t>(size.QuadPart) <= eq_profiles::kMaxFileBytes;
    if (ok) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        // An empty file succeeds without a read and parses as an empty list. Otherwise a short
        // read counts as a failure.
        ok = bytes.empty() ||
             (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size());
    }
    CloseHandle(file);
    return ok;
}

}  // namespace

// The name must be set before the load, because it selects both the profile file and the settings
// index.
CEQHandler::CEQHandler(const char16_t* handlerName) {
    name_ = handlerName;
    LoadUserProfiles();
}

std::u16string CEQHandler::KeyGroup() const { return EQFileOf(name_).keyGroup; }

void CEQHandler::LoadUserProfiles() {
    IAppServices* app = GetAppServices();
    profiles_.clear();
    if (app != nullptr) {
        userFilePath_ = FormatWideString(u"%s\\EffectPlugins\\%s", app->AppDataFolder().c_str(), EQFileOf(name_).file);
        std::vector<uint8_t> bytes;
        bool exists = false;
        const bool read = ReadWholeFile(userFilePath_, bytes, exists);
        // Starts as a failure, so a file that opened but could not be read in full is reported as
        // unreadable. Only a complete read replaces it with the parser's verdict.
        eq_profiles::ReadResult result{eq_profiles::ReadError::Unreadable, 0, 0};
        if (read) result = eq_profiles::ParseProfiles(bytes, profiles_);
        // A file that was not opened leaves an empty list without a log line and without the flag
        // that sets a refused file aside.
        if (exists && !result.ok()) {
            keepRefusedFile_ = true;
            OutputDebugStringW(FormatWideString(u"Panel: the equaliser profiles \"%s\" are refused: %S at record %u, "
                                                u"offset %llu; the list stays empty\n",
                                                userFilePath_.c_str(), eq_profiles::ReadErrorName(result.error),
                                                static_cast<unsigned>(result.record),
                                                static_cast<unsigned long long>(result.offset))
                                   .c_str());
        }
    }
    // The stored index is taken as it stands. It is fitted to the list later, when
    // UpdateProfileControls knows the item count.
    IShellHost* host = GetShellHost();
    if (CUserSettings* settings = host != nullptr ? host->Settings() : nullptr)
        selectedProfile_ = UsesQuarterIndex(name_) ? settings->quarterEqIndex : settings->eqIndex;
}

void CEQHandler::StoreSelectedProfile() {
    IShellHost* host = GetShellHost();
    CUserSettings* settings = host != nullptr ? host->Settings() : nullptr;
    if (settings == nullptr) return;
    (UsesQuarterIndex(name_) ? settings->quarterEqIndex : settings->eqIndex) = selectedProfile_;
}

// A refused file is kept aside before its first rewrite, so what it held
// can still be looked at.
bool CEQHandler::SaveUserProfiles() {
    // The path is empty when there were no app services at construction. Callers treat the false
    // like a failed write and restore the map.
    if (userFilePath_.empty()) return false;
    if (keepRefusedFile_) {
        const std::u16string aside = userFilePath_ + u".bad";
        // If the move fails, nothing is written, so the refused file keeps its contents. An
        // earlier ".bad" file is replaced.
        if (!MoveFileExW(userFilePath_.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING)) return false;
        // Cleared only after the move succeeded, so a failed attempt is repeated at the next save,
        // and later saves do not push a good file aside.
        keepRefusedFile_ = false;
    }
    const bool written = WriteFileReplacing(userFilePath_.c_str(), eq_profiles::SerializeProfiles(profiles_));
    // The file is the page's own business: kept out of the user's sight after
    // every save. The new file carries no attributes of the one it replaced.
    if (written) {
        // The present attributes are read first so that the hidden bit is added to them instead of
        // replacing them. Failing to hide the file does not make the save fail.
        const DWORD attributes = GetFileAttributesW(userFilePath_.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) == 0)
            SetFileAttributesW(userFilePath_.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
    }
    StoreSelectedProfile();
    return written;
}

void CEQHandler::RestoreProfiles(eq_profiles::ProfileMap previous) {
    profiles_ = std::move(previous);
    // The list has to be emptied here, because UpdateProfileControls fills it only when it holds
    // no items and would otherwise leave the unsaved names on show.
    if (IxSkinComboBox* list = AsList(FindControl(u"EQProfileList"))) list->ResetContent();
    UpdateProfileControls();
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

// Returns the host's answer, which matters for the overwrite question. Without a host the result
// is 0, which is not kAnswerYes, so an existing profile is not replaced. Most keys carry the
// family's group: on the headphone page an invalid name looks up
// "ml_HeadPhoneEQ_ProfileName_Invalid".
INT_PTR CEQHandler::ShowMessage(Message message) {
    IShellHost* host = GetShellHost();
    if (host == nullptr) return 0;
    const std::u16string group = KeyGroup();
    std::u16string key;
    switch (message) {
    case Message::LoadError: key = u"ml_" + group + u"EQ_ProfileName_LoadError"; break;
    case Message::ContentSameAsPreset: key = u"ml_" + group + u"EQ_ProfileName_ContentSameAsPreset"; break;
    case Message::Invalid: key = u"ml_" + group + u"EQ_ProfileName_Invalid"; break;
    case Message::NameSameAsPreset: key = u"ml_" + group + u"EQ_ProfileName_NameSameAsPreset"; break;
    case Message::SameSettings: key = u"ml_PanelProfile_HasTheSameSettingInProfileList"; break;
    case Message::OverwriteQuestion: key = u"ml_" + group + u"EQ_HasTheSameUserDefineName"; break;
    case Message::SaveError: key = u"ml_" + group + u"EQ_ProfileName_SaveError"; break;
    case Message::DeleteError: key = u"ml_" + group + u"EQ_ProfileName_DeleteError"; break;
    }
    const bool question = message == Message::OverwriteQuestion;
    const std::u16string caption =
        host->GetLanguageString(question ? u"ml_DialogMsgBox_Warning" : u"ml_DialogMsgBox_Error");
    CWnd* owner = window_ != nullptr ? window_->GetOwnerWnd() : nullptr;
    return host->MessageBox(owner != nullptr ? owner->m_hWnd : nullptr, host->GetLanguageString(key), caption,
                            question ? kStyleYesNoWarning : kStyleError);
}

void CEQHandler::UpdateProfileControls() {
    static constexpr const char16_t* kProfileControls[] = {u"BtnSave", u"BtnDelete", u"EQProfileName",
                                                           u"EQProfileList"};
    effect_family::EnableControls(*this, kProfileControls, enabled_ != 0, FALSE);
    IxSkinComboBox* list = AsList(FindControl(u"EQProfileList"));
    if (list == nullptr) return;
    // Filled only from empty, so code that changes profiles_ must call ResetContent first. Items
    // are added in map order, and SaveUserProfile relies on this when it uses a map position as
    // the list index.
    if (list->GetCount() == 0)
        for (const auto& [name, gains] : profiles_) {
            // The item's second text is the one read back by GetItemText.
            const int item = list->AddString(name.c_str());
            if (item >= 0) list->SetItemText(item, name.c_str());
        }
    const int count = list->GetCount();
    // Fits the index to the list: 5 with three items becomes 2, and an empty list gives 0. This
    // covers a stored index from another page as well as a deletion at the end.
    if (count == 0) selectedProfile_ = 0;
    else if (selectedProfile_ >= count) selectedProfile_ = count - 1;
    list->SetCurSel(selectedProfile_, FALSE);
}

// Choosing an entry applies it at once and puts its index into the settings. The profile file is
// not rewritten for this.
void CEQHandler::SelectionChanged(LPCWSTR /*name*/, int index) {
    selectedProfile_ = index;
    ApplyUserProfile(index);
    StoreSelectedProfile();
}

int CEQHandler::ApplyUserProfile(int index) {
    IxSkinComboBox* list = AsList(FindControl(u"EQProfileList"));
    if (list == nullptr) return 0;
    if (list->GetCount() == 0) {
        ShowMessage(Message::LoadError);
        return 0;
    }
    // The profile is looked up by the item's text, not by its position. A text that the map lacks
    // leaves the bands as they are.
    const auto found = profiles_.find(list->GetItemText(index));
    if (found == profiles_.end()) return 0;
    if (!AllBandsNear(found->second, bands_)) {
        for (size_t band = 0; band < eq_profiles::kBandCount; ++band) {
            // SetBand reports nothing itself, so ReportBand has to follow for each band. A gain of
            // 2.7 is written as 2 while SetBand keeps 2.7.
            SetBand(static_cast<int>(band), found->second[band]);
            ReportBand(static_cast<int>(band));
        }
        RefreshPage();
    }
    // Set after the refresh so that it stands whatever the refresh left there. SaveUserProfile
    // tests this value first and refuses when a built-in preset is matched.
    presetIndex_ = kUserDefined;
    return 0;
}

bool CEQHandler::IsValidProfileName(const std::u16string& name) {
    IShellHost* host = GetShellHost();
    // The box's hint must not become a profile name, so a text equal to the prompt is refused. The
    // speaker key is used for every family.
    const std::u16string prompt = host != nullptr ? host->GetLanguageString(u"ml_SpeakerEQ_ProfileName_Prompt") : u"";
    // The length limit is the one SerializeProfiles applies: 255 units pass, while a name of 256
    // would be left out of the file and be gone at the next load.
    return !name.empty() && name != prompt && name.size() <= eq_profiles::kMaxNameUnits &&
           name.find_first_of(kRefusedNameCharacters) == std::u16string::npos;
}

// Compares with the captions on the page's buttons, so the reserved names follow the language
// shown. The match is exact, case included, and a button missing from the page reserves nothing.
bool CEQHandler::NameIsPresetCaption(const std::u16string& name) {
    for (int row = 0; row < kPresetCount; ++row)
        if (CxSkinCtrl* button = FindControl(PresetButton(row)); button != nullptr && button->GetText() == name)
            return true;
    return false;
}

bool CEQHandler::MatchesSavedProfile() const {
    for (const auto& [name, gains] : profiles_)
        if (AllBandsNear(gains, bands_)) return true;
    return false;
}

// The box loses its text and the focus, so its hint shows again.
void CEQHandler::ClearNameBox() {
    auto* box = dynamic_cast<CxSkinTextBox*>(FindControl(u"EQProfileName"));
    if (box == nullptr) return;
    box->SetText(u"", FALSE);
    box->OnKillFocus();
}

// The checks run from the matched preset through the name to equal bands, and the map is touched
// only after they pass. The controls are updated before the file is written, so a failed write has
// to undo both.
int CEQHandler::SaveUserProfile() {
    if (presetIndex_ != kUserDefined) {
        ShowMessage(Message::ContentSameAsPreset);
        return 0;
    }
    auto* box = dynamic_cast<IxSkinTextBox*>(FindControl(u"EQProfileName"));
    if (box == nullptr) return 1;
    const std::u16string name = TrimSpaces(box->GetText());
    if (!IsValidProfileName(name)) {
        ShowMessage(Message::Invalid);
        return 0;
    }
    if (NameIsPresetCaption(name)) {
        ShowMessage(Message::NameSameAsPreset);
        return 0;
    }
    // The name was copied out above, so the box can be emptied now. The messages before this point
    // leave the text for correction, while the later ones find the box already cleared.
    ClearNameBox();
    if (MatchesSavedProfile()) {
        ShowMessage(Message::SameSettings);
        return 0;
    }
    // Taken before the erase below, so that a failed write can bring back the overwritten profile
    // with its old gains.
    eq_profiles::ProfileMap previous = profiles_;
    if (profiles_.count(name) != 0) {
        if (ShowMessage(Message::OverwriteQuestion) != kAnswerYes) return 0;
        // emplace does not replace an existing key, so the old entry must go first.
        profiles_.erase(name);
    }
    const auto inserted = profiles_.emplace(name, bands_);
    if (!inserted.second) {
        ShowMessage(Message::SaveError);
        return 0;
    }
    if (IxSkinComboBox* list = AsList(FindControl(u"EQProfileList"))) {
        // The map is sorted, so the position of the new entry is its index in the refilled list:
        // "Rock" added to "Bass" and "Vocal" gets 1. It must be set before UpdateProfileControls,
        // which selects it.
        selectedProfile_ = static_cast<int>(std::distance(profiles_.begin(), inserted.first));
        list->ResetContent();
    }
    UpdateProfileControls();
    if (window_ != nullptr) window_->Invalidate(FALSE);
    if (!SaveUserProfiles()) {
        ShowMessage(Message::SaveError);
        RestoreProfiles(std::move(previous));
        return 0;
    }
    return 1;
}

int CEQHandler::DeleteUserProfile(int index) {
    IxSkinComboBox* list = AsList(FindControl(u"EQProfileList"));
    if (list != nullptr) {
        // An index outside the list is handled like a name the map lacks: a message and no change.
        const std::u16string name = index >= 0 && index < list->GetCount() ? list->GetItemText(index) : u"";
        const auto found = name.empty() ? profiles_.end() : profiles_.find(name);
        // The list keeps its items when nothing is deleted.
        if (found == profiles_.end()) {
            ShowMessage(Message::DeleteError);
            return 0;
        }
        eq_profiles::ProfileMap previous = profiles_;
        profiles_.erase(found);
        // Emptied so that UpdateProfileControls below refills it without the deleted name. On a
        // failed write RestoreProfiles does the refilling from the old map.
        list->ResetContent();
        if (!SaveUserProfiles()) {
            ShowMessage(Message::DeleteError);
            RestoreProfiles(std::move(previous));
            return 0;
        }
    }
    UpdateProfileControls();
    if (list != nullptr && list->GetCount() > 0) {
        if (selectedProfile_ > list->GetCount() - 1) selectedProfile_ = list->GetCount() - 1;
        // The selected entry may now be a different profile: with the last of three deleted, index
        // 2 becomes 1. Its bands are applied only when no built-in preset is matched, so a preset
        // in use stays.
        if (presetIndex_ == kUserDefined) {
            ApplyUserProfile(selectedProfile_);
            if (auto* control = dynamic_cast<CxSkinCtrl*>(list)) control->Invalidate(FALSE);
        }
    }
    return 1;
}
