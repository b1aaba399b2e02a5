#pragma once
// CMainHandler: the handler of the main window ("MainWindow"). It owns the
// content area, where each endpoint page is a document of its own
// ("apo<page>.kvl" in the skin folder) loaded on demand: a page whose
// handler answers KeepPageCached stays alive, hidden, in the page cache;
// every other page is destroyed when left and built again on its next
// visit. It runs the window commands, switches the side panel between the
// status bar and the profile strip (with the flip when the skin asks for
// it), remembers the last page in the settings, passes status reports on to
// the side panel and runs the refresh cycle's checks and channel rules.
//
// Threads: UI thread only. The handler lock guards the current page, its
// name and the page cache; it is recursive, as a critical section is, since
// a page check may switch pages.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "panel/shell/base_handler.h"
#include "panel/shell/imain_handler.h"
#include "panel/shell/main_dialog_handler.h"
#include "panel/shell/main_page_services.h"
#include "panel/shell/panel_flip.h"
#include "panel/shell/sound_player.h"

class CxSkinDialog;
class IxSkinObject;
class IPanelDeviceListHandler;
class IPanelProfileHandler;
class IPanelStatusHandler;

class CMainHandler : public CBaseHandler, public IMainHandler, public IMainDialogHandler, public IMainPageServices {
public:
    enum SidePanelMode { kSidePanelNone = 0, kSidePanelStatus = 1, kSidePanelProfile = 2 };
    // Commands posted to the main window.
    static constexpr UINT kCommandHideToTray = 1001;
    static constexpr UINT kCommandMinimize = 1002;
    static constexpr UINT kCommandRestore = 32887;
    static constexpr UINT kCommandCloseAll = 32888;
    // Notification kinds of OnDriverNotify beside 0 (refresh the page).
    static constexpr int kNotifyChannels = 128;
    static constexpr int kNotifyFormat = 256;
    static constexpr int kNotifyExit = 32888;

    CMainHandler();
    ~CMainHandler() override;

    // IMainHandler
    void OpenInfoDialog() override;
    void OpenAppSettingDialog() override;
    void RestoreMainWindow() override;
    void MinimizeMainWindow() override;
    void CloseMainWindow() override;
    void ShowAsioPanel() override;
    void NotifyDriverEvent(int reserved, int kind) override { OnDriverNotify(reserved, kind, 0); }
    void OpenLink(const std::u16string& link) override;
    void ShowSidePanel(int mode, bool animate) override;
    void UpdateStatus(LPCWSTR key, int flag) override;
    // The largest "VolumeScalarControl" the output types read, 0 when none;
    // kept as the master volume.
    float GetMasterVolume() override;
    void ShowPage(const std::u16string& name, bool force) override;

    // IHandler
    void RefreshPage() override;
    void OnDriverNotify(int reserved, int kind, LPARAM data) override;
    bool IsModified() override;
    void StopSpeakerTest() override;
    BOOL Click(LPCWSTR name) override;
    // The master slider "SpeakerVol": every output type that read moves by
    // the same difference, clamped to [0, 1]; a shown volume page is
    // refreshed through the main window. 1 for that slider, else 0.
    BOOL ValueChanged(LPCWSTR name, float value, BOOL isFinal) override;

    // IMainPageServices
    CSoundPlayer& SoundPlayer() override { return soundPlayer_; }
    void SyncSpeakerVolumeSlider() override;

    // Pages.
    void LoadStartPage(const RECT& area);
    void ReloadStartPage() override;
    // A cached page's control keeps ticking while hidden (a speaker panel
    // keeps turning); the address is compared with each cached page's tree
    // before it is followed.
    bool DeliverToCachedPage(UINT message, WPARAM layer, LPARAM lParam) override;
    // The "FrameContent" area of the main window's document: the main
    // handler that the parent control reports to loads its start page there.
    static void LoadStartPageOf(IxSkinObject* parentControl, const RECT& area);
    void OnOpenSettingPage(LONG endpointType) override;
    void OnOpenSurroundPage(LONG endpointType) override;
    void ReloadPages();
    void RevalidateCurrentPage();
    void ClearPageCache();
    CLayerWnd* FindCachedPage(const std::u16string& name) const;
    void ToggleSidePanel();

    // Refreshes and the other window requests.
    void RefreshAll();
    void RefreshPanels(BOOL flag) override;
    void RefreshControl(const std::u16string& property) override;
    // When the shown page's name contains the text: refreshed if modified.
    // Answers whether the name matched.
    bool RefreshPageIfNamed(const std::u16string& text) override;
    // The test sound ended: the sequencer goes on.
    void OnTestSoundEvent(int, WPARAM, LPARAM) override { soundPlayer_.OnSoundEnded(); }
    void OnDefaultDeviceChanged() override;
    void OnMainWindowMovedAway() override;
    void RelabelDeviceList();
    void RelabelStatusPanel();
    void EnableToolTips(bool on);
    void StopRotationsAndSound();
    void SelectSpeakerDefaults();
    void RestoreFactoryDefaults() override;
    std::u16string GetLastAPOName() const;
    void SaveLastPageName();

    // The refresh cycle.
    bool CheckModified(bool& mainModified, bool& panelModified, bool& pageModified,
                       std::u16string& changedProperty) override;
    void ApplyModified(bool mainModified, bool panelModified, bool pageModified,
                       const std::u16string& changedProperty) override;
    bool IsMuteOrVolumeModified() override;
    bool OnVolumeEvent() override;
    void InitChannelEffects();

    CLayerWnd* GetCurrentPage() const { return currentPage_; }
    const std::u16string& GetCurrentPageName() const { return currentName_; }
    int GetSidePanelMode() const { return sidePanelMode_; }
    bool IsStartPageLoaded() const { return startPageLoaded_; }
    size_t CachedPageCount() const { return cache_.size(); }

protected:
    // The side panel's flip; a test gives its own.
    virtual std::unique_ptr<IPanelFlip> CreateFlip() { return CreatePanelFlip(); }

private:
    struct PageCacheEntry {
        std::u16string name;
        CLayerWnd* page;
    };

    bool LoadPage(const std::u16string& name, const RECT& area);
    void LeaveCurrentPage(bool force);
    void DropPage(CLayerWnd* page);
    bool ShowCachedPage(const std::u16string& name);
    // The device list highlights the entry of the page of that name: the
    // lighting's for the lighting page, else the current endpoint's.
    void MarkDeviceListEntry(const std::u16string& name);
    bool RunFlip(int mode);
    void SwitchSidePanelPlainly(int mode, bool animate);
    void PostCommand(UINT command);
    void RunMarkupDialog(const char16_t* document);
    void ShowDefaultPage();

    // The master controls and the quick switches of the main window.
    void UpdateMuteButton(bool redraw);
    void UpdateEffectButtons(bool redraw);
    void ToggleMute();
    void ToggleSmartVolume();
    void ToggleGX();
    void ToggleENC();

    CxSkinDialog* MainDialog() const;
    CLayerWnd* FindLayer(LPCWSTR name) const;
    IHandler* HandlerOfLayer(CLayerWnd* layer) const;
    IHandler* CurrentPageHandler() const { return HandlerOfLayer(currentPage_); }
    IHandler* StatusHandler() const;
    IPanelStatusHandler* StatusPanel() const;
    IPanelProfileHandler* ProfilePanel() const;
    IPanelDeviceListHandler* DeviceList() const;

    CLayerWnd* currentPage_ = nullptr;
    std::u16string currentName_;
    RECT contentRect_{};
    int sidePanelMode_ = kSidePanelNone;
    std::vector<PageCacheEntry> cache_;
    mutable std::recursive_mutex lock_;
    bool startPageLoaded_ = false;
    int lastShownMasterVolume_ = 0;
    float masterVolume_ = 0.0f;
    // Stops after the destructor dropped the pages, so it tells none.
    CSoundPlayer soundPlayer_;
};
