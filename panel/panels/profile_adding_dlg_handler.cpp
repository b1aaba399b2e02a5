#include "panel/panels/profile_adding_dlg_handler.h"

#include "panel/framework/app_services.h"
#include "panel/markup/profile_control.h"
#include "panel/panels/profile_dialog_support.h"
#include "panel/panels/profile_files.h"
#include "panel/panels/profile_name_check.h"
#include "panel/shell/ui_dialog.h"
#include "panel/skin/ix_skin_text_box.h"
#include "panel/skin/layer_wnd.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/ui/file_api.h"
#include "platform/ui/find_file_api.h"

namespace {

constexpr UINT kAddErrorStyle = 16;     // error icon, one button
constexpr UINT kOverwriteStyle = 68;    // information icon; yes, no

std::u16string TypedText(CxSkinCtrl* control) {
    auto* box = dynamic_cast<IxSkinTextBox*>(control);
    return box != nullptr ? box->GetText() : std::u16string();
}

// A temporary file beside the pair, made empty; empty when none can be made.
std::u16string TemporaryBesideProfile(const std::u16string& folder) {
    WCHAR path[MAX_PATH] = {};
    return GetTempFileNameW(folder.c_str(), u"orv", 0, path) != 0 ? std::u16string(path) : std::u16string();
}

void RemoveLeftover(const std::u16string& path) {
    if (!path.empty()) DeleteFileW(path.c_str());
}

// The name of the pair a file of the folder already has for `name`, in the
// letter case it was stored with (the file system compares names without
// case); empty when there is none.
std::u16string StoredProfileName(const std::u16string& folder, const std::u16string& name) {
    for (const char16_t* extension : {u".kvl", u".profile"}) {
        WIN32_FIND_DATAW found{};
        HANDLE search = FindFirstFileW(ProfileFilePath(folder, name, extension).c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) continue;
        FindClose(search);
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return FileStemOf(folder + found.cFileName);
    }
    return {};
}

}  // namespace

CProfileAddingDlgHandler::CProfileAddingDlgHandler() { name_ = u"Dialog_AddProFile"; }

CProfileAddingDlgHandler::~CProfileAddingDlgHandler() {
    if (template_ != nullptr) template_->Release();
}

void CProfileAddingDlgHandler::RefreshPage() {
    if (window_ == nullptr) return;
    window_->Invalidate(FALSE);
    if (CxSkinCtrl* nameBox = FindControl(u"AddProfileName")) nameBox->SetFocus();
}

BOOL CProfileAddingDlgHandler::Click(LPCWSTR name) {
    if (name == nullptr) return FALSE;
    const std::u16string_view clicked(name);
    if (clicked == u"AddProFileBtnYes") {
        OnYes();
        return TRUE;
    }
    if (clicked == u"AddProFileBtnNo") {
        EndWith(IDNO);
        return TRUE;
    }
    return FALSE;
}

// An existing profile keeps the letter case it was stored with; names are
// one when the file system takes them as one. The strip's keys come first,
// then the folder itself, so that a pair the strip did not list is not
// replaced unasked either.
std::u16string CProfileAddingDlgHandler::StoredName(const std::u16string& type, const std::u16string& folder,
                                                    const std::u16string& name) const {
    if (CUIDialog* dialog = ProfileHostDialog(window_)) {
        const std::u16string prefix = type + u"_";
        for (const std::u16string& key : dialog->Strings())
            if (key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0 &&
                SameProfileFileName(std::u16string_view(key).substr(prefix.size()), name))
                return key.substr(prefix.size());
    }
    return StoredProfileName(folder, name);
}

void CProfileAddingDlgHandler::OnYes() {
    std::u16string name = TrimProfileName(TypedText(FindControl(u"AddProfileName")));
    const std::u16string description = TypedText(FindControl(u"AddProfileDescription"));
    if (name.empty()) {
        Show(u"ml_PanelProfile_ProfileName_Prompt", u"ml_DialogMsgBox_Error", kAddErrorStyle);
        return;
    }
    const std::u16string type = DefaultRenderTypeName();
    const std::u16string folder = UserProfileFolder(type);
    if (folder.empty()) {
        // No default playback endpoint: no folder to save into.
        EndWith(IDNO);
        Show(u"ml_PanelProfile_ProfileName_SaveError", u"ml_DialogMsgBox_Error", kAddErrorStyle);
        return;
    }
    if (CheckProfileName(name, folder) != ProfileNameVerdict::Accepted) {
        EndWith(IDNO);
        Show(u"ml_PanelProfile_ProfileName_Invalid", u"ml_DialogMsgBox_Error", kAddErrorStyle);
        return;
    }
    const std::u16string stored = StoredName(type, folder, name);
    if (!stored.empty()) {
        name = stored;
        // Only Yes overwrites: No and closing the question keep the profile.
        if (Show(u"ml_PanelProfile_HasTheSameUserDefineName", u"ml_DialogMsgBox_Warning", kOverwriteStyle) != IDYES) {
            EndWith(IDNO);
            return;
        }
    }
    const std::u16string saved = description.empty() ? name : description;
    if (!SaveProfile(folder, name, saved)) {
        EndWith(IDNO);
        Show(u"ml_PanelProfile_ProfileName_SaveError", u"ml_DialogMsgBox_Error", kAddErrorStyle);
        return;
    }
    if (CUIDialog* dialog = ProfileHostDialog(window_)) {
        dialog->SetParam(u"AddingFile", name);
        dialog->SetParam(u"DescriptionName", saved);
    }
    EndWith(IDYES);
}

bool CProfileAddingDlgHandler::SaveProfile(const std::u16string& folder, const std::u16string& name,
                                           const std::u16string& description) {
    // The template first: without it no entry could be made, and nothing
    // is written.
    IXmlObject* entry = LoadTemplate();
    if (entry == nullptr) return false;
    template_ = nullptr;
    bool saved = MakeProfileFolder(folder);
    if (saved) {
        entry->SetAttribute(u"Name", name.c_str());
        // The entry's button shows the name as its label; without it a saved
        // profile would be a blank button, its name only in the tooltip.
        entry->SetAttribute(u"Text", name.c_str());
        entry->SetAttribute(u"Tooltip", description.c_str());
        entry->SetAttribute(u"Tooltip.Check", description.c_str());
        saved = CommitPair(folder, name, entry);
    }
    entry->Release();
    return saved;
}

IXmlObject* CProfileAddingDlgHandler::LoadTemplate() {
    IAppServices* app = GetAppServices();
    CProfileControl* control = CProfileControl::GetInstance();
    if (app == nullptr || control == nullptr) return nullptr;
    if (template_ != nullptr) template_->Release();
    template_ = nullptr;
    const std::u16string path = FactoryProfileFolder() + std::u16string(kEntryTemplateName);
    control->SetListener(this);
    control->Load(path.c_str());
    return template_;
}

void CProfileAddingDlgHandler::OnDocumentLoaded(IXmlObject* root) {
    if (template_ != nullptr) template_->Release();
    template_ = root;
}

bool CProfileAddingDlgHandler::CommitPair(const std::u16string& folder, const std::u16string& name, IXmlObject* entry) {
    CProfileControl* control = CProfileControl::GetInstance();
    if (control == nullptr) return false;
    const std::u16string documentPath = ProfileFilePath(folder, name, u".profile");
    const std::u16string entryPath = ProfileFilePath(folder, name, u".kvl");
    // Both files are written whole beside the pair before either replaces
    // its old one.
    const std::u16string newDocument = TemporaryBesideProfile(folder);
    const std::u16string newEntry = TemporaryBesideProfile(folder);
    bool written = !newDocument.empty() && !newEntry.empty() && WriteProfileDocument(this, newDocument) == 1;
    if (written) {
        control->SetListener(this);
        written = control->Save(newEntry.c_str(), entry) == 1;
    }
    // The old document steps aside so that it can come back when the entry
    // cannot follow the new one.
    std::u16string oldDocument;
    if (written && ProfileFileExists(documentPath)) {
        oldDocument = TemporaryBesideProfile(folder);
        written = !oldDocument.empty() && MoveFileExW(documentPath.c_str(), oldDocument.c_str(), MOVEFILE_REPLACE_EXISTING);
        if (!written) {
            RemoveLeftover(oldDocument);
            oldDocument.clear();
        }
    }
    const bool documentIn = written && MoveFileExW(newDocument.c_str(), documentPath.c_str(), MOVEFILE_REPLACE_EXISTING);
    const bool entryIn = documentIn && MoveFileExW(newEntry.c_str(), entryPath.c_str(), MOVEFILE_REPLACE_EXISTING);
    // A document that cannot be put back stays beside the pair rather than
    // being removed with the rest.
    bool oldDocumentLeft = false;
    if (!entryIn) {
        if (documentIn && oldDocument.empty()) DeleteFileW(documentPath.c_str());
        if (!oldDocument.empty())
            oldDocumentLeft = !MoveFileExW(oldDocument.c_str(), documentPath.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    for (const std::u16string& leftover : {newDocument, newEntry, oldDocumentLeft ? std::u16string() : oldDocument})
        if (ProfileFileExists(leftover)) RemoveLeftover(leftover);
    return entryIn;
}

void CProfileAddingDlgHandler::EndWith(int result) {
    if (CUIDialog* dialog = ProfileHostDialog(window_)) dialog->EndDialog(result);
}

INT_PTR CProfileAddingDlgHandler::Show(LPCWSTR textKey, LPCWSTR titleKey, UINT style) {
    return AskFromProfileDialog(window_, textKey, titleKey, style);
}
