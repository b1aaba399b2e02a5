// The main handler's status reports and refresh cycle: passing reports on
// to the side panel, the 500 ms checks for changes made outside the panel,
// and the rules that keep the channel count, the brand surround, channel
// copy and "GFSControl" consistent.
#include <string_view>

#include "panel/device/driver_instance_interface.h"
#include "panel/framework/app_services.h"
#include "panel/framework/value_compare.h"
#include "panel/shell/main_handler.h"
#include "panel/shell/side_panel_handlers.h"
#include "panel/skin/skin_ctrl.h"

namespace {

constexpr LONG kFloat = 2;
constexpr const char16_t* kSurround = u"Enable_TOVREN_HPSPK_LFX";
constexpr const char16_t* kChannelCopy = u"Enable_Channel_COPY_LFX";
constexpr const char16_t* kShifter = u"Enable_SS_LFX";
constexpr const char16_t* kGFS = u"GFSControl";
constexpr const char16_t* kChannels = u"DevChannelNumControl";

// Reads and writes on the current endpoint, never through the cache.
bool Read(IDriverInstance& driver, LPCWSTR name, LONG& value) {
    return driver.GetProperty(name, &value, kIntegerOrBoolean, sizeof(value), nullptr, 0, 0, FALSE, FALSE) == 0;
}
// A switch that cannot be read counts as off.
bool IsOn(IDriverInstance& driver, LPCWSTR name) {
    LONG value = 0;
    return Read(driver, name, value) && value != 0;
}
void Write(IDriverInstance& driver, LPCWSTR name, LONG value) {
    driver.SetProperty(name, &value, kIntegerOrBoolean, sizeof(value), nullptr, 0, 0);
}

using DefaultRead = LONG (IDriverInstance::*)(LPCWSTR, void*, LONG, LONG, void*, LONG, LONG, BOOL, BOOL);
// The device's value and the cache's differ; both reads start from 0.
bool DiffersFromCache(IDriverInstance& driver, DefaultRead read, LPCWSTR name) {
    LONG device = 0, cached = 0;
    (driver.*read)(name, &device, kIntegerOrBoolean, sizeof(device), nullptr, 0, 0, FALSE, FALSE);
    (driver.*read)(name, &cached, kIntegerOrBoolean, sizeof(cached), nullptr, 0, 0, FALSE, TRUE);
    return device != cached;
}

bool Contains(const std::u16string& text, std::u16string_view part) { return text.find(part) != std::u16string::npos; }

}  // namespace

void CMainHandler::UpdateStatus(LPCWSTR key, int flag) {
    const std::u16string text = key != nullptr ? key : u"";
    CLayerWnd* status = FindLayer(u"PanelStatus");
    if (status == nullptr || !status->IsVisible()) {
        CLayerWnd* profile = FindLayer(u"PanelProfile");
        IPanelProfileHandler* profiles = ProfilePanel();
        if (profile == nullptr || !profile->IsVisible() || profiles == nullptr) return;
        std::u16string fullKey = text;
        if (!text.empty() && !Contains(text, u".")) {
            std::u16string typeName;
            if (IDriverInstance* driver = GetAppDriverInstance()) driver->GetCurrentTypeName(typeName);
            fullKey = typeName + u"." + text;
        }
        if (profiles->OnPropertyChanged(fullKey)) profiles->UpdateSelection(1);
        return;
    }
    if (flag != 1) return;
    if (text.empty()) {
        RefreshPage();
        if (IHandler* handler = StatusHandler()) handler->RefreshPage();
        return;
    }
    const size_t point = text.find(u'.');
    const std::u16string property = point == std::u16string::npos ? text : text.substr(point + 1);
    if (IPanelStatusHandler* statusPanel = StatusPanel()) statusPanel->UpdateStatus(u"", property.c_str());
}

void CMainHandler::RefreshPage() {
    if (sidePanelMode_ == kSidePanelNone) {
        // The window's first refresh: the device list lays its entries out
        // for the endpoints found at start, as every later panel refresh does.
        if (IHandler* list = HandlerOfLayer(FindLayer(u"PanelDeviceList"))) list->RefreshPage();
        ShowSidePanel(kSidePanelStatus, false);
    }
    UpdateMuteButton(false);
    if (CLayerWnd* asio = FindLayer(u"BtnASIO")) {
        IDriverInstance* driver = GetAppDriverInstance();
        asio->SetVisible(driver != nullptr && driver->IsAsioSupported() != 0, FALSE);
    }
    UpdateEffectButtons(false);
    InitChannelEffects();
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

void CMainHandler::InitChannelEffects() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return;
    if (IsOn(*driver, kSurround)) {
        LONG copy = 0, gfs = 0;
        if (!Read(*driver, kChannelCopy, copy) || !Read(*driver, kGFS, gfs)) return;
        if (copy != 0 && gfs != 0) Write(*driver, kGFS, 0);
        else if (copy == 0 && gfs == 0) Write(*driver, kGFS, 1);
        return;
    }
    LONG channels = 0;
    Read(*driver, kChannels, channels);
    if (channels != 2 || IsOn(*driver, kShifter)) return;
    if (IsOn(*driver, kChannelCopy)) {
        Write(*driver, kChannelCopy, 0);
        UpdateStatus(kChannelCopy, 1);
    }
}

void CMainHandler::OnDriverNotify(int /*reserved*/, int kind, LPARAM /*data*/) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return;
    if (kind == kNotifyChannels || kind == kNotifyFormat) {
        const bool surround = IsOn(*driver, kSurround);
        const bool shifter = IsOn(*driver, kShifter);
        LONG channels = 0;
        Read(*driver, kChannels, channels);
        if (surround && channels != 2) {
            // The brand surround runs on two channels only.
            Write(*driver, kSurround, 0);
            Write(*driver, kGFS, 0);
            UpdateStatus(kSurround, 1);
        } else if (surround) {
            const bool copy = IsOn(*driver, kChannelCopy);
            LONG gfs = 0;
            // A "GFSControl" that cannot be read is left alone.
            if (Read(*driver, kGFS, gfs)) {
                if (!copy && gfs == 0) Write(*driver, kGFS, 1);
                else if (copy && gfs != 0) Write(*driver, kGFS, 0);
            }
        } else {
            if (channels == 2 && !shifter && IsOn(*driver, kChannelCopy)) {
                Write(*driver, kChannelCopy, 0);
                Write(*driver, kGFS, 0);
                UpdateStatus(kChannelCopy, 1);
            }
            LONG gfs = 0;
            if (Read(*driver, kGFS, gfs) && gfs != 0) Write(*driver, kGFS, 0);
        }
    }
    // Switched outside the panel (a headset button): reported once, since
    // the cache then takes the device's value.
    LONG device = 0, cached = 0;
    constexpr const char16_t* kVirtualSurround = u"EnableVirtualSurroundEffect";
    if (driver->GetDefaultRenderProperty(kVirtualSurround, &device, kIntegerOrBoolean, sizeof(device), nullptr, 0, 0,
                                         FALSE, FALSE) == 0 &&
        driver->GetDefaultRenderProperty(kVirtualSurround, &cached, kIntegerOrBoolean, sizeof(cached), nullptr, 0, 0,
                                         FALSE, TRUE) == 0 &&
        device != cached) {
        driver->GetDefaultRenderProperty(kVirtualSurround, &device, kIntegerOrBoolean, sizeof(device), nullptr, 0, 0,
                                         TRUE, FALSE);
        UpdateStatus(kVirtualSurround, 1);
    }
    switch (kind) {
    case 1:
    case 4:
    case 64:
    case kNotifyFormat:
    case 512: driver->RestoreListenToDevice(); break;
    case kNotifyExit: driver->StopAllListenToDevice(FALSE); break;
    case 0:
        if (IHandler* handler = CurrentPageHandler()) handler->RefreshPage();
        break;
    default: break;
    }
}

bool CMainHandler::IsModified() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return false;
    std::u16string typeName;
    driver->GetDefaultRenderTypeName(typeName);
    if (typeName.empty()) return false;
    const DefaultRead read = &IDriverInstance::GetDefaultRenderProperty;
    if (driver->IsFeatureSupported(typeName + u"SVN") != 0 && DiffersFromCache(*driver, read, u"Enable_SMART_VOLUME_GFX"))
        return true;
    return driver->IsFeatureSupported(typeName + u"EX") != 0 && DiffersFromCache(*driver, read, u"EXControl");
}

bool CMainHandler::CheckModified(bool& mainModified, bool& panelModified, bool& pageModified,
                                 std::u16string& changedProperty) {
    mainModified = IsModified();
    panelModified = false;
    pageModified = false;
    if (sidePanelMode_ == kSidePanelStatus) {
        if (IHandler* status = StatusHandler()) panelModified = status->IsModified();
    } else if (sidePanelMode_ == kSidePanelProfile) {
        if (IPanelProfileHandler* profiles = ProfilePanel()) panelModified = profiles->FindChangedProperty(changedProperty);
    }
    if (IHandler* page = CurrentPageHandler()) {
        pageModified = page->IsModified();
        if (IDriverInstance* driver = GetAppDriverInstance()) driver->SyncButtons();
    }
    return mainModified || panelModified || pageModified;
}

void CMainHandler::ApplyModified(bool mainModified, bool panelModified, bool pageModified,
                                 const std::u16string& changedProperty) {
    std::lock_guard guard(lock_);
    if (mainModified) UpdateEffectButtons(true);
    if (pageModified) {
        if (IHandler* page = CurrentPageHandler()) page->RefreshPage();
    }
    if (panelModified) UpdateStatus(changedProperty.c_str(), 1);
}

bool CMainHandler::IsMuteOrVolumeModified() {
    IDriverInstance* driver = GetAppDriverInstance();
    IAppServices* app = GetAppServices();
    if (driver != nullptr && app != nullptr && !app->IsVistaOrLater()) {
        if (DiffersFromCache(*driver, &IDriverInstance::GetMainProperty, u"MuteControl")) return true;
        if (FindLayer(u"SpeakerVol") != nullptr && driver->HasMainEndpoint() != 0) {
            constexpr float kVolumeTolerance = 0.0019f;
            float device = 0.0f, cached = 0.0f;
            LONG channel = -1;
            driver->GetMainProperty(u"VolumeScalarControl", &device, kFloat, sizeof(device), &channel, 0,
                                    sizeof(channel), FALSE, FALSE);
            driver->GetMainProperty(u"VolumeScalarControl", &cached, kFloat, sizeof(cached), &channel, 0,
                                    sizeof(channel), FALSE, TRUE);
            if (!NearlyEqual(device, cached, kVolumeTolerance)) return true;
        }
    }
    IHandler* page = CurrentPageHandler();
    return page != nullptr && Contains(page->GetName(), u"VolHandler") && page->IsModified();
}

bool CMainHandler::OnVolumeEvent() {
    std::lock_guard guard(lock_);
    UpdateMuteButton(true);
    bool refreshed = false;
    if (IHandler* page = CurrentPageHandler(); page != nullptr && Contains(currentName_, u"Vol")) {
        page->RefreshPage();
        refreshed = true;
    }
    // Before Vista the mixer tells of a volume only while it moves: as long
    // as the slider shows another value than the master volume, ask again.
    IAppServices* app = GetAppServices();
    if (app != nullptr && !app->IsVistaOrLater() && window_ != nullptr &&
        static_cast<int>(GetMasterVolume() * 100.0f) != lastShownMasterVolume_)
        window_->PostMessageToOwner(kMsgVolumeChanged, 0, 0);
    return refreshed;
}

void CMainHandler::RefreshAll() {
    RefreshPage();
    if (sidePanelMode_ == kSidePanelStatus) {
        if (IHandler* status = StatusHandler()) status->RefreshPage();
    } else if (IPanelProfileHandler* profiles = ProfilePanel()) {
        profiles->ResetSelection();
    }
}

void CMainHandler::RefreshPanels(BOOL flag) {
    RefreshPage();
    if (IHandler* list = HandlerOfLayer(FindLayer(u"PanelDeviceList"))) list->RefreshPage();
    if (sidePanelMode_ == kSidePanelStatus) {
        if (IHandler* status = StatusHandler()) status->RefreshPage();
    } else if (sidePanelMode_ == kSidePanelProfile) {
        if (IPanelProfileHandler* profiles = ProfilePanel()) {
            profiles->ClearCurrentProfileName();
            profiles->RequestAvailabilityCheck();
            profiles->UpdateSelection(flag ? 0 : 1);
            if (flag) profiles->ResetSelection();
        }
    }
    RevalidateCurrentPage();
}

void CMainHandler::RefreshControl(const std::u16string& property) {
    if (IHandler* page = CurrentPageHandler()) page->RefreshPage();
    UpdateStatus(property.c_str(), 1);
}

bool CMainHandler::RefreshPageIfNamed(const std::u16string& text) {
    if (currentPage_ == nullptr) return false;
    auto* root = dynamic_cast<CxSkinCtrl*>(currentPage_);
    if (root == nullptr || !Contains(root->GetName(), text)) return false;
    if (IHandler* page = CurrentPageHandler(); page != nullptr && page->IsModified()) page->RefreshPage();
    return true;
}
