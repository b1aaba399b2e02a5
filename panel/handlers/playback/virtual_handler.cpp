#include "panel/handlers/playback/virtual_handler.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "panel/device/driver_instance_interface.h"
#include "panel/framework/wide_format.h"
#include "panel/handlers/playback/effect_family.h"
#include "panel/shell/imain_handler.h"
#include "panel/shell/main_window_messages.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/panel_virtual_speaker.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_radio_button.h"

namespace speaker_shifter {

// The panel's speaker order: centre, the left three, the right three, the
// subwoofer (which the panel never turns).
const Channel kChannels[kChannelCount] = {
    {u"SS_C_ANGLE", u"SS_C_DIST", u"C_dB_Bar", u"C_dB", 0},
    {u"SS_LF_ANGLE", u"SS_LF_DIST", u"LF_dB_Bar", u"LF_dB", -45},
    {u"SS_LB_ANGLE", u"SS_LB_DIST", u"LB_dB_Bar", u"LB_dB", -135},
    {u"SS_LS_ANGLE", u"SS_LS_DIST", u"LS_dB_Bar", u"LS_dB", -90},
    {u"SS_RF_ANGLE", u"SS_RF_DIST", u"RF_dB_Bar", u"RF_dB", 45},
    {u"SS_RB_ANGLE", u"SS_RB_DIST", u"RB_dB_Bar", u"RB_dB", 135},
    {u"SS_RS_ANGLE", u"SS_RS_DIST", u"RS_dB_Bar", u"RS_dB", 90},
    {u"SS_LFE_ANGLE", u"SS_LFE_DIST", u"W_dB_Bar", u"W_dB", 15},
};

int AngleToDegrees(float angle) {
    const double t = std::trunc(static_cast<double>(angle) * -57.3);
    if (!std::isfinite(t)) return 0;
    // fmod keeps the dividend's sign, as the integer remainder does; on whole
    // numbers it is exact, so no 32-bit overflow can arise from a wild angle.
    return static_cast<int>(std::fmod(180.0 - t, 360.0) - 180.0);
}

int FoldDegrees(int degrees) {
    const int folded = (degrees + 180) % 360;
    return (folded < 0 ? folded + 360 : folded) - 180;
}

int WrittenDegrees(float angle) { return FoldDegrees(AngleToDegrees(angle)); }

float DegreesToAngle(int degrees) { return static_cast<float>(degrees * 0.0175); }

float DistanceToRatio(int distance) { return static_cast<float>(distance) * 0.02f; }

int RatioToDistance(float ratio) {
    const float scaled = std::trunc(ratio * 50.0f);
    // Not a number, or below the innermost ring: the innermost ring.
    if (!(scaled >= static_cast<float>(kMinimumDistance))) return kMinimumDistance;
    return scaled < 2147483520.0f ? static_cast<int>(scaled) : 2147483520;
}

}  // namespace speaker_shifter

namespace {

using effect_family::Property;
using effect_family::ValueType;
using speaker_shifter::kChannelCount;
using speaker_shifter::kChannels;

constexpr Property kShifterSwitch = {u"Enable_SS_LFX", ValueType::IntegerOrBoolean};
constexpr Property kShifterChannelCopy = {u"Enable_Channel_COPY_LFX", ValueType::IntegerOrBoolean};
constexpr const char16_t* kShifterSwitchButton = u"BtnEnableSpeakerVirtual";
constexpr const char16_t* kShifterPanel = u"PanelVSRoom";
constexpr const char16_t* kLevelByDistance = u"GetSpeakerShiftVolumeLevel";
constexpr const char16_t* kDistanceByLevel = u"GetSpeakerShiftDistanceByDB";
// The first word of both queries' parameter block.
constexpr LONG kShifterQueryTag = 28;
constexpr LONG kShifterValueSize = 4;

Property AngleOf(int channel) { return {kChannels[channel].angle, ValueType::Integer}; }
Property DistanceOf(int channel) { return {kChannels[channel].distance, ValueType::Integer}; }

// The rotation modes and their radio buttons and local flags, in the order
// the flags are read and written.
struct RotationModeRow {
    int mode;
    const char16_t* button;
    const char16_t* flag;
};
constexpr RotationModeRow kRotationModes[] = {
    {1, u"Clockwise", u"__Clockwise"},
    {2, u"CounterClockwise", u"__CounterClockwise"},
    {3, u"WiseArround", u"__WiseArround"},
    {0, u"Manual", u"__Manual"},
};

bool IsTurning(int mode) { return mode == 1 || mode == 2; }

// The controls that follow the shifter's switch.
constexpr const char16_t* kShifterControls[] = {
    u"Clockwise", u"CounterClockwise", u"WiseArround", u"Manual", u"Reset", u"BtnSubdB", u"BtnAdddB",
    u"IMG_VOLUME", u"ChannelCopy", u"ChannelCopyTB", u"PanelVSRoom",
    u"LF_title", u"LF_dB", u"LF_dB_text", u"LF_dB_Bar", u"RF_title", u"RF_dB", u"RF_dB_text", u"RF_dB_Bar",
    u"C_title", u"C_dB", u"C_dB_text", u"C_dB_Bar", u"W_title", u"W_dB", u"W_dB_text", u"W_dB_Bar",
    u"LB_title", u"LB_dB", u"LB_dB_text", u"LB_dB_Bar", u"RB_title", u"RB_dB", u"RB_dB_text", u"RB_dB_Bar",
    u"LS_title", u"LS_dB", u"LS_dB_text", u"LS_dB_Bar", u"RS_title", u"RS_dB", u"RS_dB_text", u"RS_dB_Bar",
    u"VSS_Logo",
};

bool FollowsShifterSwitch(std::u16string_view name) {
    return std::find(std::begin(kShifterControls), std::end(kShifterControls), name) != std::end(kShifterControls);
}

// A device distance on the panel: the full radius is 50, and a value the
// device should never hold is kept inside the circle rather than thrown
// far outside the panel's coordinates.
float PanelRatioOf(LONG distance) {
    return speaker_shifter::DistanceToRatio(static_cast<int>(std::clamp<LONG>(distance, 0, 50)));
}

std::optional<LONG> QueryShifter(IDriverInstance& driver, const char16_t* name, LONG argument) {
    LONG block[2] = {kShifterQueryTag, argument};
    LONG value = 0;
    if (driver.GetProperty(name, &value, static_cast<LONG>(ValueType::Integer), kShifterValueSize, block, 4,
                           sizeof(block), TRUE, FALSE) != 0)
        return std::nullopt;
    return value;
}

std::optional<LONG> QueryShifterByType(IDriverInstance& driver, LONG endpointType, const char16_t* name,
                                       LONG argument) {
    LONG block[2] = {kShifterQueryTag, argument};
    LONG value = 0;
    if (driver.GetPropertyByType(endpointType, name, &value, static_cast<LONG>(ValueType::Integer),
                                 kShifterValueSize, block, 4, sizeof(block), TRUE, FALSE) != 0)
        return std::nullopt;
    return value;
}

LONG WriteShifterByType(IDriverInstance& driver, LONG endpointType, const Property& property, LONG value) {
    return driver.SetPropertyByType(endpointType, property.name, &value, static_cast<LONG>(property.type),
                                    kShifterValueSize, nullptr, 0, 0);
}

// Device against cache, both from 0, neither stored.
bool ShifterDiffers(IDriverInstance& driver, const Property& property, LONG* deviceValue = nullptr) {
    LONG device = 0, cached = 0;
    driver.GetProperty(property.name, &device, static_cast<LONG>(property.type), kShifterValueSize, nullptr, 0, 0,
                       FALSE, FALSE);
    driver.GetProperty(property.name, &cached, static_cast<LONG>(property.type), kShifterValueSize, nullptr, 0, 0,
                       FALSE, TRUE);
    if (deviceValue != nullptr) *deviceValue = device;
    return device != cached;
}

void ReportShifter(CBaseHandler& handler, const char16_t* name, int flag) {
    if (IMainHandler* main = handler.GetMainHandler()) main->UpdateStatus(name, flag);
}

}  // namespace

CVirtualHandler::CVirtualHandler(const char16_t* handlerName, LONG endpointType) : endpointType_(endpointType) {
    name_ = handlerName;
}

CPanelVirtualSpeaker* CVirtualHandler::Panel() const {
    return dynamic_cast<CPanelVirtualSpeaker*>(FindControl(kShifterPanel));
}

int CVirtualHandler::PanelMode() const {
    CPanelVirtualSpeaker* panel = Panel();
    return panel != nullptr ? panel->GetMode() : 0;
}

void CVirtualHandler::InvalidateWindow() {
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

bool CVirtualHandler::LockIsFree() {
    if (!lock_.try_lock()) return false;
    lock_.unlock();
    return true;
}

void CVirtualHandler::ShowLevel(int channel, int level, BOOL redraw) {
    auto* bar = dynamic_cast<IxSkinSlider*>(FindControl(kChannels[channel].levelBar));
    if (bar == nullptr) return;
    bar->SetPos(static_cast<float>(level), redraw);
    CxSkinCtrl* text = FindControl(kChannels[channel].levelText);
    if (text == nullptr) return;
    text->SetText(FormatWideString(u"%d", level).c_str());
    if (redraw) text->Redraw(FALSE);
}

int CVirtualHandler::GetLevelByDistance(int distance) {
    IDriverInstance* driver = GetAppDriverInstance();
    return driver != nullptr ? QueryShifter(*driver, kLevelByDistance, distance).value_or(0) : 0;
}

int CVirtualHandler::GetDistanceByLevel(int level) {
    IDriverInstance* driver = GetAppDriverInstance();
    return driver != nullptr ? QueryShifter(*driver, kDistanceByLevel, level).value_or(0) : 0;
}

int CVirtualHandler::IsShifterEnabled() {
    IDriverInstance* driver = GetAppDriverInstance();
    return driver != nullptr ? effect_family::ReadStoredOr(*driver, kShifterSwitch, 0) : 0;
}

void CVirtualHandler::SetShifterEnabled(int on) {
    effect_family::WriteAndReport(*this, kShifterSwitch, on != 0 ? 1 : 0, {effect_family::ReportWhen::Never, 0});
}

void CVirtualHandler::RefreshPage() {
    UpdateRoomPanel(0);
    UpdateEnableState(1);
    InvalidateWindow();
}

void CVirtualHandler::UpdateRoomPanel(int redrawPanel) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return;
    float ratios[kChannelCount] = {};
    for (int channel = 0; channel < kChannelCount; ++channel) {
        // An unreadable distance shows as 30, a little behind the middle.
        const LONG distance = effect_family::ReadStoredOr(*driver, DistanceOf(channel), 30);
        ratios[channel] = PanelRatioOf(distance);
        ShowLevel(channel, GetLevelByDistance(distance), FALSE);
    }
    CPanelVirtualSpeaker* panel = Panel();
    // While the panel turns the speakers its own angles are the newer ones.
    if (panel != nullptr && !IsTurning(panel->GetMode())) {
        for (int channel = 0; channel < kChannelCount; ++channel) {
            const LONG degrees = effect_family::ReadStoredOr(*driver, AngleOf(channel), kChannels[channel].defaultDegrees);
            panel->SetSpeakerPosition(channel, speaker_shifter::DegreesToAngle(degrees), ratios[channel]);
        }
        if (redrawPanel != 0) panel->RedrawIfIdle();
    }
    CxSkinCtrl* copy = FindControl(u"ChannelCopy");
    if (copy == nullptr) return;
    const bool supported = driver->IsFeatureSupported(u"Orbiqa") != 0;
    effect_family::SetVisible(copy, supported, FALSE);
    effect_family::SetVisible(FindControl(u"ChannelCopyTB"), supported, FALSE);
    if (supported)
        effect_family::SetCheck(*this, u"ChannelCopy", effect_family::ReadStoredOr(*driver, kShifterChannelCopy, 0) != 0,
                                FALSE);
}

void CVirtualHandler::UpdateEnableState(int syncSwitch) {
    const int enabled = IsShifterEnabled();
    if (syncSwitch != 0) effect_family::SetCheck(*this, kShifterSwitchButton, enabled != 0, TRUE);
    // The controls of the table follow the switch, as IsElementEnabled
    // answers for them; the switch is read once for all of them. Without a
    // redraw, the slider's too: a slider redraws whatever it is told, and
    // each redraw of a control draws the whole page, speaker panel and all,
    // where the page is drawn once when its state is set.
    for (const char16_t* name : kShifterControls)
        if (CxSkinCtrl* control = FindControl(name)) control->CxSkinCtrl::EnableWindow(enabled != 0 ? TRUE : FALSE, FALSE);
    CPanelVirtualSpeaker* panel = Panel();
    IDriverInstance* driver = GetAppDriverInstance();
    if (panel != nullptr && driver != nullptr) {
        // A later flag overrides an earlier one; the turning modes count only
        // while the shifter is on.
        int mode = 0;
        for (const RotationModeRow& row : kRotationModes) {
            if (effect_family::ReadStoredOr(*driver, {row.flag, ValueType::Integer}, 0) != 1) continue;
            if (!IsTurning(row.mode) || enabled != 0) mode = row.mode;
        }
        panel->SetMode(mode);
    }
    if (enabled != 0) CheckRotationButton(FALSE);
}

bool CVirtualHandler::IsElementEnabled(LPCWSTR name) {
    const int enabled = IsShifterEnabled();
    if (name != nullptr && FollowsShifterSwitch(name)) return enabled != 0;
    return true;
}

void CVirtualHandler::CheckRotationButton(int redraw) {
    const int mode = PanelMode();
    for (const RotationModeRow& row : kRotationModes) {
        if (row.mode != mode) continue;
        if (auto* radio = dynamic_cast<CxSkinRadioButton*>(FindControl(row.button)))
            radio->CheckInGroup(redraw != 0 ? TRUE : FALSE);
    }
}

int CVirtualHandler::Enable() {
    const int wasOn = IsShifterEnabled();
    SetShifterEnabled(wasOn == 0 ? 1 : 0);
    if (IDriverInstance* driver = GetAppDriverInstance()) {
        const LONG channels = effect_family::ReadChannelCount(*driver);
        LONG surround = 0;
        driver->GetProperty(u"Enable_TOVREN_HPSPK_LFX", &surround, static_cast<LONG>(ValueType::IntegerOrBoolean),
                            kShifterValueSize, nullptr, 0, 0, FALSE, FALSE);
        // On two channels without the brand's surround the copy only served
        // the shifter, so it goes off with it.
        if (wasOn != 0 && surround == 0 && channels == 2)
            effect_family::WriteAndReport(*this, kShifterChannelCopy, 0, {effect_family::ReportWhen::Always, 1});
    }
    UpdateEnableState(1);
    InvalidateWindow();
    ReportShifter(*this, kShifterSwitch.name, 1);
    return 1;
}

int CVirtualHandler::ToggleChannelCopy() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return 1;
    const LONG next = effect_family::ReadStoredOr(*driver, kShifterChannelCopy, 0) == 0 ? 1 : 0;
    effect_family::WriteAndReport(*this, kShifterChannelCopy, next, {effect_family::ReportWhen::OnSuccess, 0});
    if (next == 1) TurnOffConflictsOfChannelCopy();
    return 1;
}

int CVirtualHandler::SetRotationMode(int mode) {
    CPanelVirtualSpeaker* panel = Panel();
    if (panel == nullptr || mode < 0 || mode > 3) return 0;
    if (IsTurning(panel->GetMode()) && panel->GetMode() == mode) {
        // A second click on the running direction stops it.
        panel->SetMode(0);
        CheckRotationButton(TRUE);
        mode = 0;
    }
    if (IDriverInstance* driver = GetAppDriverInstance()) {
        for (const RotationModeRow& row : kRotationModes) {
            LONG flag = row.mode == mode ? 1 : 0;
            driver->SetProperty(row.flag, &flag, static_cast<LONG>(ValueType::Integer), kShifterValueSize, nullptr, 0, 0);
        }
    }
    panel->SetMode(mode);
    return 0;
}

void CVirtualHandler::StopRotation(int /*ignored*/, int persist) {
    CPanelVirtualSpeaker* panel = Panel();
    if (panel == nullptr || !IsTurning(panel->GetMode())) return;
    if (persist != 0) {
        SetRotationMode(0);
        return;
    }
    // The stored flags keep the running mode: the next refresh turns on.
    panel->SetMode(0);
    CheckRotationButton(TRUE);
}

BOOL CVirtualHandler::Click(LPCWSTR name) {
    const std::u16string_view button = name != nullptr ? name : u"";
    for (const RotationModeRow& row : kRotationModes)
        if (button == row.button) {
            SetRotationMode(row.mode);
            return TRUE;
        }
    if (button == kShifterSwitchButton) Enable();
    else if (button == u"Reset") {
        SetRotationMode(0);
        Reset();
        CheckRotationButton(TRUE);
    } else if (button == u"BtnSubdB") LevelDown();
    else if (button == u"BtnAdddB") LevelUp();
    else if (button == u"ChannelCopy") ToggleChannelCopy();
    return TRUE;
}

int CVirtualHandler::Reset() {
    ResetSpeakers();
    InvalidateWindow();
    return 1;
}

void CVirtualHandler::ResetSpeakers() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return;
    CPanelVirtualSpeaker* panel = Panel();
    constexpr effect_family::Report kStepReport = {effect_family::ReportWhen::OnSuccess, 0};
    for (int channel = 0; channel < kChannelCount; ++channel) {
        const int degrees = kChannels[channel].defaultDegrees;
        effect_family::WriteAndReport(*this, AngleOf(channel), degrees, kStepReport);
        // A device that cannot say where -4 dB lies keeps the channel's
        // distance: writing 0 would put the speaker inside the listener.
        const std::optional<LONG> distance = QueryShifter(*driver, kDistanceByLevel, speaker_shifter::kResetLevel);
        if (distance) {
            effect_family::WriteAndReport(*this, DistanceOf(channel), *distance, kStepReport);
            ShowLevel(channel, speaker_shifter::kResetLevel, FALSE);
        }
        if (panel != nullptr)
            panel->SetSpeakerPosition(channel, speaker_shifter::DegreesToAngle(degrees),
                                      distance ? PanelRatioOf(*distance) : panel->GetSpeakerRatio(channel));
    }
}

int CVirtualHandler::LevelUp() {
    StepAllLevels(+1);
    InvalidateWindow();
    return 0;
}

int CVirtualHandler::LevelDown() {
    StepAllLevels(-1);
    InvalidateWindow();
    return 0;
}

void CVirtualHandler::StepAllLevels(int step) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return;
    std::lock_guard guard(lock_);
    CPanelVirtualSpeaker* panel = Panel();
    for (int channel = 0; channel < kChannelCount; ++channel) {
        const LONG distance = effect_family::ReadStoredOr(*driver, DistanceOf(channel), 0);
        const int level = GetLevelByDistance(distance);
        const int next = std::clamp(level + step, speaker_shifter::kMinimumLevel, speaker_shifter::kMaximumLevel);
        if (next == level) continue;  // at its limit: nothing written or reported
        // A level the device cannot place leaves the channel as it is.
        const std::optional<LONG> nextDistance = QueryShifter(*driver, kDistanceByLevel, next);
        if (!nextDistance) continue;
        ShowLevel(channel, next, FALSE);
        effect_family::WriteAndReport(*this, DistanceOf(channel), *nextDistance,
                                      {effect_family::ReportWhen::OnSuccess, 0});
        if (panel != nullptr) panel->SetSpeakerRatio(channel, PanelRatioOf(*nextDistance));
    }
}

int CVirtualHandler::PlaceSpeaker(int channel, float angle, float ratio, int redraw) {
    if (channel < 0 || channel >= kChannelCount) return 1;
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return 1;
    LONG degrees = speaker_shifter::WrittenDegrees(angle);
    driver->SetProperty(kChannels[channel].angle, &degrees, static_cast<LONG>(ValueType::Integer), kShifterValueSize,
                        nullptr, 0, 0);
    LONG distance = speaker_shifter::RatioToDistance(ratio);
    driver->SetProperty(kChannels[channel].distance, &distance, static_cast<LONG>(ValueType::Integer),
                        kShifterValueSize, nullptr, 0, 0);
    ShowLevel(channel, GetLevelByDistance(distance), redraw != 0 ? TRUE : FALSE);
    return 1;
}

int CVirtualHandler::OnSpeakerMoved(int channel, float angle, float ratio, int redraw) {
    if (channel < 0 || channel >= kChannelCount) return 1;
    PlaceSpeaker(channel, angle, ratio, redraw);
    ReportShifter(*this, kChannels[channel].distance, 0);
    return 1;
}

int CVirtualHandler::OnSpeakersRotated(const float* speakers, int redraw) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (speakers == nullptr || driver == nullptr) return 1;
    {
        std::lock_guard guard(lock_);
        IMainHandler* main = GetMainHandler();
        for (int channel = 0; channel < kChannelCount; ++channel) {
            const LONG degrees = speaker_shifter::WrittenDegrees(speakers[channel]);
            if (WriteShifterByType(*driver, endpointType_, AngleOf(channel), degrees) == 0 && main != nullptr)
                main->UpdateStatus(kChannels[channel].angle, 0);
        }
    }
    if (redraw != 0) InvalidateWindow();
    return 1;
}

void CVirtualHandler::OnRotationStep() {
    if (window_ == nullptr || !window_->IsVisible()) return;
    CxSkinCtrl* panel = FindControl(kShifterPanel);
    if (panel == nullptr) return;
    // The dialog redraws the panel on its own turn, and only while the panel
    // is still one of its controls.
    window_->PostMessageToOwner(kMsgRedrawLayer, reinterpret_cast<WPARAM>(static_cast<CLayerWnd*>(panel)), 0);
}

bool CVirtualHandler::IsModified() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return false;
    LONG shifter = 0;
    if (ShifterDiffers(*driver, kShifterSwitch, &shifter)) return true;
    if (shifter == 0) return false;
    const int mode = PanelMode();
    // While the panel turns, its angles run ahead of any cache.
    if (!IsTurning(mode))
        for (int channel = 0; channel < kChannelCount; ++channel)
            if (ShifterDiffers(*driver, AngleOf(channel))) return true;
    for (int channel = 0; channel < kChannelCount; ++channel) {
        LONG distance = 0;
        if (!ShifterDiffers(*driver, DistanceOf(channel), &distance)) continue;
        if (IsTurning(mode))
            if (CPanelVirtualSpeaker* panel = Panel()) panel->SetSpeakerRatio(channel, PanelRatioOf(distance));
        return true;
    }
    return ShifterDiffers(*driver, kShifterChannelCopy);
}

void CVirtualHandler::InitEndpointDefaults(LONG endpointType) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return;
    LONG value = 0;
    if (driver->GetPropertyByType(endpointType, kShifterSwitch.name, &value, static_cast<LONG>(kShifterSwitch.type),
                                  kShifterValueSize, nullptr, 0, 0, TRUE, FALSE) == 0)
        return;
    WriteShifterByType(*driver, endpointType, kShifterSwitch, 0);
    // The endpoint written is the one asked where -4 dB lies; when it cannot
    // say, the distances are left to the device.
    const std::optional<LONG> distance =
        QueryShifterByType(*driver, endpointType, kDistanceByLevel, speaker_shifter::kResetLevel);
    for (int channel = 0; channel < kChannelCount; ++channel) {
        WriteShifterByType(*driver, endpointType, AngleOf(channel), kChannels[channel].defaultDegrees);
        if (distance) WriteShifterByType(*driver, endpointType, DistanceOf(channel), *distance);
    }
}
