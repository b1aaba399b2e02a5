#pragma once
// CPanelProfileHandler: the profile strip, the side panel "PanelProfile" of
// the main window. It lists one radio button per profile in a horizontally
// scrolling panel (built-in profiles, then the user's profiles of the
// present playback endpoint, then the entry of the user-defined state),
// applies a profile when its button is clicked, marks the profile that
// equals the device, saves and deletes user profiles through the two
// profile dialogs, and restores the factory settings. Its engine
// (ProfileEngine) does the device work. UI thread only.
#include <map>
#include <string>
#include <vector>

#include "panel/markup/profile_controller_listener.h"
#include "panel/panels/profile_engine.h"
#include "panel/panels/profile_files.h"
#include "panel/panels/profile_property_table.h"
#include "panel/shell/base_handler.h"
#include "panel/shell/side_panel_handlers.h"

class CLayerWnd;
class CxSkinCtrl;
class CxSkinPanel;
class IxSkinObject;

class CPanelProfileHandler final : public CBaseHandler,
                                   public IPanelProfileHandler,
                                   public IProfileControllerListener {
public:
    CPanelProfileHandler();
    ~CPanelProfileHandler() override;

    // IHandler
    void RefreshPage() override;
    bool IsElementEnabled(LPCWSTR name) override;
    // IxSkinPanelListener: the list scrolled by the wheel.
    void PanelScrolled(BOOL vertical, int position) override;
    // IxSkinButtonListener
    BOOL Click(LPCWSTR name) override;
    BOOL RightClick(LPCWSTR) override { return FALSE; }
    BOOL DoubleClick(LPCWSTR) override { return FALSE; }
    BOOL MouseEnter(LPCWSTR) override { return FALSE; }

    // Deletes every user profile's files, in each endpoint type's folder,
    // and their entries; false when a file could not be deleted (it is then
    // listed again at the next start).
    bool RemoveUserProfiles(BOOL refresh);

    // IPanelProfileHandler (what the main window calls)
    void ClearCurrentProfileName() override;
    void ResetSelection() override;
    void UpdateSelection(int redraw) override;
    bool OnPropertyChanged(const std::u16string& key) override;
    bool FindChangedProperty(std::u16string& key) override;
    bool RestoreFactoryDefault() override;
    void RequestAvailabilityCheck() override { availabilityPending_ = true; }

    // IProfileControllerListener
    void OnDocumentLoaded(IXmlObject* root) override;
    void OnParseError(LPCWSTR message) override;

    // The strip's own operations.
    // 1 when the profile was applied or already current, 0 when refused.
    int SelectProfile(const std::u16string& key);
    void AddProfile();
    void DeleteProfile();
    // Loads every entry once (once the device has endpoints); before that
    // only remembers where the entries go.
    void LoadProfileList(IxSkinObject* parent, const RECT& area);
    // The markup's "PanelProfileListContent": the strip the parent control
    // reports to loads its list there.
    static void LoadProfileListOf(IxSkinObject* parentControl, const RECT& area);
    void LoadEntries(const std::u16string& pattern, IxSkinObject* parent, const RECT& area,
                     RequireDocument requireDocument, bool builtIn);
    int LoadProfileDocument(const std::u16string& path, bool builtIn);
    void LayoutEntries();
    // Keys of the loaded user profiles, in key order; with
    // `presentEndpointOnly` only those of the present playback endpoint.
    std::vector<std::u16string> CollectUserEntries(bool presentEndpointOnly);
    bool FindEntryByWindow(const std::u16string& name) const;
    void UpdateEntryAvailability();
    bool IsUserDefinedCurrent() const { return engine_.CurrentProfileName() == kNoProfileKey; }

    ProfileEngine& Engine() { return engine_; }
    const std::u16string& CurrentProfileName() const { return engine_.CurrentProfileName(); }
    // The entry control of a key, or null (a key whose control went away).
    CxSkinCtrl* EntryControl(const std::u16string& key) const;
    bool ListLoaded() const { return listLoaded_; }

private:
    void LayoutEntry(CxSkinCtrl* control, LONG bit, int& position, int page, int scroll);
    void OpenAddDialog(const std::u16string& markupPath);
    void OpenDeleteDialog(const std::u16string& markupPath);
    // Removes the entry of the key: its control, its record; "P_UD" when it
    // was the current one.
    void RemoveEntry(const std::u16string& key);
    static void DestroyEntryLayer(CLayerWnd* layer);
    // Builds an entry file under `parent` at `area`; the control, or null.
    CxSkinCtrl* BuildEntry(const std::u16string& path, IxSkinObject* parent, const RECT& area);
    void FillPropertyCache();
    CxSkinPanel* ListPanel() const;
    void EnableScrollButtons(BOOL redraw);
    void NotifyDefaultDeviceChanged();
    void RefreshMainHandler();
    void StopRotations();

    ProfileEngine engine_;
    std::map<std::u16string, CxSkinCtrl*> entries_;  // not owned: the list panel's children
    std::u16string pendingEntryKey_;
    bool availabilityPending_ = true;
    bool listLoaded_ = false;
    bool applyNow_ = false;
    IxSkinObject* listParent_ = nullptr;
    RECT listArea_{};
    // Factory default: whether the last load applied.
    bool applyNowApplied_ = false;
};
