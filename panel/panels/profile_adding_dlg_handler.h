#pragma once
// CProfileAddingDlgHandler: the add-profile dialog ("Dialog_AddProFile").
// It saves the device's present settings as a user profile of the default
// playback endpoint: a profile document and an entry markup file made from
// the template "UserDefineFormwork.kvl", side by side in
// "<app data>Profile\<type name>\". The opener puts the entry keys of the
// existing user profiles into the dialog's list of strings; after a save
// the dialog ends with IDYES and leaves "AddingFile" (the name as saved)
// and "DescriptionName" in its parameters. Every other ending is IDNO.
//
// A save replaces both files or neither: the template is read first, the
// folder made, both files written beside the old ones and renamed over them,
// the old document put back when the entry cannot follow it. A failure is
// shown ("ml_PanelProfile_ProfileName_SaveError") and ends the dialog with
// IDNO. UI thread only.
#include <map>
#include <string>

#include "panel/markup/profile_controller_listener.h"
#include "panel/shell/base_handler.h"

struct ProfilePropertyRecord;

class CProfileAddingDlgHandler : public CBaseHandler, public IProfileControllerListener {
public:
    CProfileAddingDlgHandler();
    ~CProfileAddingDlgHandler() override;

    // Redraws the dialog and puts the keyboard focus into the name box.
    void RefreshPage() override;
    // "AddProFileBtnYes" runs the checks and the save, "AddProFileBtnNo"
    // ends with IDNO; 1 for both, 0 for other names.
    BOOL Click(LPCWSTR name) override;

    // The template's tree arrives here; it is kept until the save uses it.
    void OnDocumentLoaded(IXmlObject* root) override;
    void OnParseError(LPCWSTR) override {}

    // Writes the pair of `name` (already checked) into `folder`; true when
    // both files stand, the old pair kept otherwise.
    bool SaveProfile(const std::u16string& folder, const std::u16string& name, const std::u16string& description);

    // The profile document of the default playback endpoint, as the device
    // answers now, saved to `path` through the profile controller with
    // `listener` as its listener: the controller's answer (1 saved, 0 not).
    static int WriteProfileDocument(IProfileControllerListener* listener, const std::u16string& path);
    // The prefix of an endpoint type's page names ("Speaker", "HeadPhone",
    // ...); empty for a type without pages.
    static std::u16string EndpointName(LONG endpointType);
    // The table bit of the records the writer keeps for an endpoint type:
    // HeadPhone gives 2 here, unknown types 1.
    static LONG EndpointTypeToMask(LONG endpointType);

private:
    using PageMap = std::map<std::u16string, IXmlObject*>;
    static void WriteEndpoints(IXmlObject* root);
    static IXmlObject* GetApoEffect(IXmlObject* endpoint, LONG endpointType, const ProfilePropertyRecord& record,
                                    PageMap& pages);
    // 0 when a Property was appended; the read's answer when it failed, 1
    // for a value that is no number; -1 without a page or for a bad index.
    static LONG WriteProperty(LONG endpointType, IXmlObject* page, int recordIndex, int channel);

    void OnYes();
    // The stored name of an existing profile that `name` names, empty when none.
    std::u16string StoredName(const std::u16string& type, const std::u16string& folder, const std::u16string& name) const;
    // The template's tree, or none when it cannot be read.
    IXmlObject* LoadTemplate();
    bool CommitPair(const std::u16string& folder, const std::u16string& name, IXmlObject* entry);
    // Ends the hosting dialog with `result`.
    void EndWith(int result);
    INT_PTR Show(LPCWSTR textKey, LPCWSTR titleKey, UINT style);

    IXmlObject* template_ = nullptr;  // owned while a save runs
};
