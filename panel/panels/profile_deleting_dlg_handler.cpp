/*
 * Lists the default playback endpoint's user profiles, shows the chosen one's description and
 * deletes its files once the user agrees. RefreshPage fills the box and previews its first item; a
 * later choice arrives through SelectionChanged. Either way the description is loaded through the
 * shared profile controller, which answers in OnDocumentLoaded. Deletion works on selectedIndex_,
 * which indexes both the box and listedFiles_, so the two must keep the same order and length.
 */
#include "panel/panels/profile_deleting_dlg_handler.h"

#include <algorithm>

#include "panel/markup/profile_control.h"
#include "panel/panels/profile_dialog_support.h"
#include "panel/panels/profile_files.h"
#include "panel/panels/profile_name_check.h"
#include "panel/shell/ui_dialog.h"
#include "panel/skin/ix_skin_combo_box.h"
#include "panel/skin/layer_wnd.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/framework/wide_format.h"
#include "platform/ui/file_api.h"

namespace {

constexpr const char16_t* kDeleteProfileBox = u"DelProfileBox";
constexpr const char16_t* kDeleteDescription = u"PanelProfileSeletDescription";
constexpr UINT kDeleteConfirmStyle = 67;  // information icon; yes, no, cancel
constexpr UINT kDeleteErrorStyle = 16;

// Gives null for a missing control as well as for one that is no combo box, so callers test only
// once.
IxSkinComboBox* DeleteDialogBox(CxSkinCtrl* control) { return dynamic_cast<IxSkinComboBox*>(control); }

}  // namespace

CProfileDeletingDlgHandler::CProfileDeletingDlgHandler() { name_ = u"Dialog_DelProFile"; }

void CProfileDeletingDlgHandler::RefreshPage() {
    FillProfileBox();
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

void CProfileDeletingDlgHandler::FillProfileBox() {
    IxSkinComboBox* box = DeleteDialogBox(FindControl(kDeleteProfileBox));
    if (box == nullptr) return;
    // Only an empty box is filled, so a repeated refresh adds no duplicates.
    if (box->GetCount() == 0) {
        const std::u16string type = DefaultRenderTypeName();
        listedFiles_.clear();
        const std::u16string folder = UserProfileFolder(type);
        if (!folder.empty()) FindFiles(listedFiles_, {}, folder + u"*.kvl", RequireDocument::Yes);
        // The filter has to run before items are added, because an item's position is later used
        // as an index into listedFiles_.
        BuildItems();
        for (const std::u16string& path : listedFiles_) {
            const std::u16string text = ProfileNameOf(path);
            const int index = box->AddString(text.c_str());
            // LoadDescription works from the item text, so it is set besides the visible string;
            // -1 means no item was added.
            if (index != -1) box->SetItemText(index, text.c_str());
        }
    }
    if (box->GetCount() > 0) {
        box->SetCurSel(0, FALSE);
        SelectProfileItem(kDeleteProfileBox, 0, false);
    }
}

void CProfileDeletingDlgHandler::BuildItems() {
    CUIDialog* dialog = ProfileHostDialog(window_);
    // Without a hosting dialog the key list is empty, and every found file is dropped from the
    // list.
    const std::vector<std::u16string> none;
    const std::vector<std::u16string>& keys = dialog != nullptr ? dialog->Strings() : none;
    std::erase_if(listedFiles_, [&keys](const std::u16string& path) {
        return std::find(keys.begin(), keys.end(), EntryKeyOf(path, false)) == keys.end();
    });
}

// FillProfileBox passes false for redraw because RefreshPage invalidates the window right after
// it.
void CProfileDeletingDlgHandler::SelectProfileItem(LPCWSTR boxName, int index, bool redraw) {
    IxSkinComboBox* box = DeleteDialogBox(FindControl(boxName));
    LoadDescription(box != nullptr ? box->GetItemText(index) : std::u16string());
    if (redraw && window_ != nullptr) window_->Invalidate(FALSE);
}

void CProfileDeletingDlgHandler::SelectionChanged(LPCWSTR name, int index) {
    selectedIndex_ = index;
    SelectProfileItem(name, index, true);
}

void CProfileDeletingDlgHandler::LoadDescription(const std::u16string& itemText) {
    if (itemText.empty()) {
        if (CxSkinCtrl* preview = FindControl(kDeleteDescription)) preview->SetText(u"");
        return;
    }
    // Cuts at the last dot: "Rock.kvl" gives "Rock". Without a dot rfind returns npos, the larger
    // value, so min keeps the whole text.
    const std::u16string stem = itemText.substr(0, std::min(itemText.rfind(u'.'), itemText.size()));
    const std::u16string folder = UserProfileFolder(DefaultRenderTypeName());
    if (folder.empty() || CheckProfileName(stem, folder) != ProfileNameVerdict::Accepted) return;
    CProfileControl* control = CProfileControl::GetInstance();
    if (control == nullptr) return;
    // The controller is shared with other handlers, so this one registers itself before each load
    // to receive the tree.
    control->SetListener(this);
    control->Load(ProfileFilePath(folder, stem, u".kvl").c_str());
}

void CProfileDeletingDlgHandler::OnDocumentLoaded(IXmlObject* root) {
    if (root == nullptr) return;
    if (CxSkinCtrl* preview = FindControl(kDeleteDescription)) {
        std::u16string name, value;
        for (int i = 0; i < root->GetAttributeCount(); ++i)
            if (root->GetAttribute(i, name, value) && name == u"Tooltip") preview->SetText(value.c_str());
    }
    // No tree is kept here, so the reference is given back whether or not the preview control
    // exists.
    root->Release();
}

BOOL CProfileDeletingDlgHandler::Click(LPCWSTR name) {
    if (name == nullptr) return FALSE;
    const std::u16string_view clicked(name);
    if (clicked == u"DelProFileBtnNo") {
        if (CUIDialog* dialog = ProfileHostDialog(window_)) dialog->EndDialog(IDNO);
        return TRUE;
    }
    if (clicked != u"DelProFileBtnYes") return FALSE;
    // No, Cancel and closing the question delete nothing, yet the click still counts as handled.
    if (AskFromProfileDialog(window_, u"ml_PanelProfile_ProfileName_DeleteConfirm", u"ml_DialogMsgBox_Confirm", kDeleteConfirmStyle) == IDYES)
        DeleteSelected();
    return TRUE;
}

void CProfileDeletingDlgHandler::DeleteSelected() {
    IxSkinComboBox* box = DeleteDialogBox(FindControl(kDeleteProfileBox));
    if (box == nullptr || box->GetCount() == 0 || selectedIndex_ < 0 || selectedIndex_ >= box->GetCount() ||
        static_cast<size_t>(selectedIndex_) >= listedFiles_.size())
        return;
    const std::u16string path = listedFiles_[static_cast<size_t>(selectedIndex_)];
    if (!DeleteProfilePair(path)) {
        AskFromProfileDialog(window_, u"ml_PanelProfile_ProfileName_DeleteError", u"ml_DialogMsgBox_Error", kDeleteErrorStyle);
        return;
    }

    CUIDialog* dialog = ProfileHostDialog(window_);
    // The key is the count before this deletion: the first path goes under "0", the second under
    // "1", and "DeletingFileCount" then reads 2.
    if (dialog != nullptr) dialog->SetParam(FormatWideString(u"%d", deletedCount_), path);
    ++deletedCount_;
    listedFiles_.erase(listedFiles_.begin() + selectedIndex_);
    box->DeleteString(selectedIndex_);
    selectedIndex_ = 0;
    box->SetCurSel(0, FALSE);
    SelectProfileItem(kDeleteProfileBox, 0, true);
    if (dialog != nullptr) dialog->SetParam(u"DeletingFileCount", FormatWideString(u"%d", deletedCount_));
    // An emptied list closes the dialog, after the parameters are written. The result is IDNO even
    // though profiles were deleted, so the count tells the opener, not the result.
    if (box->GetCount() == 0 && dialog != nullptr) dialog->EndDialog(IDNO);
}

