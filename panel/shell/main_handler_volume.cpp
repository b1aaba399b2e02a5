// The main window's controls that act on the whole headset: the master
// volume slider, the mute button and the quick switches.
#include <algorithm>
#include <string_view>

#include "panel/device/driver_instance_interface.h"
#include "panel/shell/main_handler.h"
#include "panel/shell/output_endpoints.h"
#include "panel/shell/shell_host.h"
#include "panel/shell/side_panel_handlers.h"
#include "panel/shell/speaker_rotation.h"
#include "panel/shell/user_settings.h"
#include "panel/framework/wide_format.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/skin_ctrl.h"

namespace {


// Where a quick switch reads and to which endpoint type it writes.
enum class QuickRead { DefaultRender, ByType };
enum class QuickEndpoint { DefaultRender, DefaultCapture };

struct QuickSwitchRow {
    const char16_t* button;
    const char16_t* property;
    QuickEndpoint endpoint;
    QuickRead read;
};

constexpr QuickSwitchRow kSmartVolumeSwitch = {u"EnableSmartVol", u"Enable_SMART_VOLUME_GFX",
                                               QuickEndpoint::DefaultRender, QuickRead::DefaultRender};
constexpr QuickSwitchRow kGXSwitch = {u"EnableGX", u"EXControl", QuickEndpoint::DefaultRender, QuickRead::ByType};
constexpr QuickSwitchRow kENCSwitch = {u"EnableENC", u"Enable_ENC_LFX", QuickEndpoint::DefaultCapture,
                                       QuickRead::ByType};

// The buttons the main window shows by the default render type's support.
struct EffectButtonRow {
    const char16_t* button;
    const char16_t* featureSuffix;
    const char16_t* property;
};
constexpr EffectButtonRow kEffectButtons[] = {
    {u"EnableSmartVol", u"SVN", u"Enable_SMART_VOLUME_GFX"},
    {u"EnableGX", u"EX", u"EXControl"},
};

// The volume pages whose mute button follows the main one.
constexpr std::u16string_view kMuteFollowingPages[] = {u"SpeakerVol", u"HeadPhoneVol", u"SPDIFOutVol", u"HeadsetVol"};

IxSkinButton* AsButton(CxSkinCtrl* control) { return dynamic_cast<IxSkinButton*>(control); }

}  // namespace

float CMainHandler::GetMasterVolume() {
    IDriverInstance* driver = GetAppDriverInstance();
    masterVolume_ = driver != nullptr ? ReadOutputVolumes(*driver).Largest() : 0.0f;
    return masterVolume_;
}

BOOL CMainHandler::ValueChanged(LPCWSTR name, float value, BOOL /*isFinal*/) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return FALSE;
    const OutputVolumes volumes = ReadOutputVolumes(*driver);
    const float master = GetMasterVolume();
    if (name == nullptr || std::u16string_view(name) != u"SpeakerVol") return FALSE;
    MoveOutputVolumes(*driver, volumes, value / 100.0f - master);
    std::lock_guard guard(lock_);
    if (IHandler* page = CurrentPageHandler();
        page != nullptr && window_ != nullptr && currentName_.find(u"Vol") != std::u16string::npos)
        window_->PostMessageToOwner(kMsgHandlerCall, reinterpret_cast<WPARAM>(page), 0);
    return TRUE;
}

void CMainHandler::SyncSpeakerVolumeSlider() {
    auto* slider = dynamic_cast<IxSkinSlider*>(FindControl(u"SpeakerVol"));
    IDriverInstance* driver = GetAppDriverInstance();
    if (slider == nullptr || driver == nullptr) return;
    if (driver->HasMainEndpoint() == 0) {
        slider->EnableWindow(FALSE, TRUE);
        return;
    }
    slider->EnableWindow(TRUE, FALSE);
    slider->SetPos(GetMasterVolume() * 100.0f, TRUE);
}

void CMainHandler::UpdateMuteButton(bool redraw) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return;
    const bool hasMain = driver->HasMainEndpoint() != 0;
    if (CxSkinCtrl* mute = FindControl(u"SpeakerMute")) {
        mute->EnableWindow(hasMain ? TRUE : FALSE, FALSE);
        if (IxSkinButton* button = AsButton(mute); hasMain && button != nullptr)
            button->SetCheck(AreAllOutputsMuted(*driver) ? TRUE : FALSE, FALSE);
        if (redraw) mute->Invalidate(FALSE);
    }
    if (CxSkinCtrl* volume = FindControl(u"SpeakerVol")) {
        volume->EnableWindow(hasMain ? TRUE : FALSE, FALSE);
        if (auto* slider = dynamic_cast<IxSkinSlider*>(volume); hasMain && slider != nullptr) {
            const float master = GetMasterVolume();
            lastShownMasterVolume_ = static_cast<int>(master * 100.0f);
            slider->SetPos(master * 100.0f, FALSE);
        }
        if (redraw) volume->Invalidate(FALSE);
    }
}

void CMainHandler::ToggleMute() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return;
    const LONG muted = AreAllOutputsMuted(*driver) ? 0 : 1;
    WriteOutputsMute(*driver, muted);
    if (IxSkinButton* button = AsButton(FindControl(u"SpeakerMute"))) button->SetCheck(muted, TRUE);
    std::lock_guard guard(lock_);
    auto* root = dynamic_cast<CxSkinCtrl*>(currentPage_);
    if (root == nullptr) return;
    const std::u16string pageName = root->GetName();
    for (std::u16string_view page : kMuteFollowingPages) {
        if (pageName != page) continue;
        if (IHandler* handler = CurrentPageHandler()) handler->RefreshPage();
        break;
    }
}

void CMainHandler::UpdateEffectButtons(bool redraw) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return;
    std::u16string typeName;
    driver->GetDefaultRenderTypeName(typeName);
    const LONG type = driver->EndpointTypeFromNamePrefix(typeName);
    for (const EffectButtonRow& row : kEffectButtons) {
        CxSkinCtrl* control = FindControl(row.button);
        if (control == nullptr) continue;
        IxSkinButton* button = AsButton(control);
        if (typeName.empty() || driver->IsFeatureSupported(typeName + row.featureSuffix) == 0) {
            if (control->IsVisible()) control->SetVisible(FALSE, redraw ? TRUE : FALSE);
            continue;
        }
        control->SetVisible(TRUE, redraw ? TRUE : FALSE);
        LONG value = 0;
        if (driver->GetDefaultRenderProperty(row.property, &value, kIntegerOrBoolean, sizeof(value), nullptr, 0, 0,
                                             TRUE, FALSE) != 0) {
            const LONG off = 0;
            driver->SetPropertyByType(type, row.property, &off, kIntegerOrBoolean, sizeof(off), nullptr, 0, 0);
            if (button != nullptr && button->GetCheck()) button->SetCheck(FALSE, redraw ? TRUE : FALSE);
        } else if (button != nullptr && (button->GetCheck() != FALSE) != (value != 0)) {
            button->SetCheck(value != 0 ? TRUE : FALSE, redraw ? TRUE : FALSE);
        }
    }
}

namespace {

// Inverts a quick switch on its endpoint type and shows the outcome; the
// new value, or -1 when the write failed (or nothing could run).
LONG ToggleQuickSwitch(CMainHandler& main, IDriverInstance& driver, const QuickSwitchRow& row) {
    auto* button = dynamic_cast<IxSkinButton*>(main.FindControl(row.button));
    if (button == nullptr) return -1;
    std::u16string typeName;
    if (row.endpoint == QuickEndpoint::DefaultRender) driver.GetDefaultRenderTypeName(typeName);
    else driver.GetDefaultCaptureTypeName(typeName);
    const LONG type = driver.EndpointTypeFromNamePrefix(typeName);
    LONG value = 0;
    if (row.read == QuickRead::DefaultRender)
        driver.GetDefaultRenderProperty(row.property, &value, kIntegerOrBoolean, sizeof(value), nullptr, 0, 0, TRUE,
                                        FALSE);
    else
        driver.GetPropertyByType(type, row.property, &value, kIntegerOrBoolean, sizeof(value), nullptr, 0, 0, TRUE,
                                 FALSE);
    const LONG next = value == 0 ? 1 : 0;
    if (driver.SetPropertyByType(type, row.property, &next, kIntegerOrBoolean, sizeof(next), nullptr, 0, 0) != 0) {
        button->SetCheck(FALSE, TRUE);
        return -1;
    }
    if ((button->GetCheck() != FALSE) != (next != 0)) button->SetCheck(next, TRUE);
    const std::u16string key = FormatWideString(u"%s.%s", typeName.c_str(), row.property);
    main.UpdateStatus(key.c_str(), 0);
    return next;
}

}  // namespace

void CMainHandler::ToggleSmartVolume() {
    if (IDriverInstance* driver = GetAppDriverInstance()) ToggleQuickSwitch(*this, *driver, kSmartVolumeSwitch);
}

void CMainHandler::ToggleGX() {
    if (IDriverInstance* driver = GetAppDriverInstance()) ToggleQuickSwitch(*this, *driver, kGXSwitch);
}

// The prompt follows a switch-on that reached the device, never a failed one.
void CMainHandler::ToggleENC() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr || FindControl(kENCSwitch.button) == nullptr) return;
    const LONG next = ToggleQuickSwitch(*this, *driver, kENCSwitch);
    {
        std::lock_guard guard(lock_);
        if (IHandler* page = CurrentPageHandler()) page->RefreshPage();
    }
    if (IPanelStatusHandler* status = StatusPanel()) status->UpdateStatus(u"", kENCSwitch.property);
    IShellHost* host = GetShellHost();
    if (next == 1 && host != nullptr && host->Settings() != nullptr && host->Settings()->encPrompt == 1)
        host->ShowENCPrompt();
}

void CMainHandler::StopRotationsAndSound() {
    {
        std::lock_guard guard(lock_);
        // The speaker shifter's pages stop their rotation and store the
        // still state, so that what follows is not turned under them.
        auto stopShifter = [](IHandler* handler) {
            if (handler == nullptr || handler->GetName().find(u"VirtualHandler") == std::u16string::npos) return;
            if (auto* shifter = dynamic_cast<ISpeakerRotationPage*>(handler)) shifter->StopRotation(0, 1);
        };
        stopShifter(CurrentPageHandler());
        for (const PageCacheEntry& entry : cache_)
            if (entry.page != currentPage_) stopShifter(HandlerOfLayer(entry.page));
    }
    // The page that plays keeps hearing of it, so it puts out its lit
    // speaker-test button and image when the sound stops.
    StopTestSound(true);
}
