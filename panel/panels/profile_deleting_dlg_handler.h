#pragma once
// CProfileDeletingDlgHandler: the delete-profile dialog ("Dialog_DelProFile").
// It lists the user profiles of the default playback endpoint that the
// strip has loaded (the opener puts their entry keys into the dialog's list
// of strings), previews the selected one's description and, after a
// confirmation, deletes its two files. Each profile actually deleted is
// handed back to the strip through the dialog's parameters: "0", "1", ...
// hold the deleted entry paths and "DeletingFileCount" their number. A
// profile whose entry file stays is kept in the list and reported with
// "ml_PanelProfile_ProfileName_DeleteError". The dialog ends itself only
// with IDNO. UI thread only.
#include <string>
#include <vector>

#include "panel/markup/profile_controller_listener.h"
#include "panel/shell/base_handler.h"

class CProfileDeletingDlgHandler : public CBaseHandler, public IProfileControllerListener {
public:
    CProfileDeletingDlgHandler();

    // Fills the list once and previews its first item; redraws.
    void RefreshPage() override;
    // "DelProFileBtnYes" deletes the selected profile after the question,
    // "DelProFileBtnNo" closes; 1 for both, 0 for other names.
    BOOL Click(LPCWSTR name) override;
    // "DelProfileBox": the chosen item becomes the one to delete.
    void SelectionChanged(LPCWSTR name, int index) override;

    // The entry file's "Tooltip" becomes the preview's text.
    void OnDocumentLoaded(IXmlObject* root) override;
    void OnParseError(LPCWSTR) override {}

    const std::vector<std::u16string>& ListedFiles() const { return listedFiles_; }
    int DeletedCount() const { return deletedCount_; }

private:
    void FillProfileBox();
    // Keeps only the files whose entry key the opener listed.
    void BuildItems();
    void SelectProfileItem(LPCWSTR boxName, int index, bool redraw);
    void LoadDescription(const std::u16string& itemText);
    void DeleteSelected();

    int deletedCount_ = 0;
    int selectedIndex_ = 0;
    std::vector<std::u16string> listedFiles_;
};
