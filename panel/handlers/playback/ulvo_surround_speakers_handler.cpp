#include "panel/handlers/playback/ulvo_surround_speakers_handler.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "panel/device/driver_instance_interface.h"
#include "panel/handlers/playback/effect_family.h"
#include "panel/handlers/playback/speaker_test.h"
#include "panel/handlers/playback/surround_controls.h"
#include "panel/shell/imain_handler.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/skin_ctrl.h"

namespace {

using effect_family::Property;
using effect_family::ReportWhen;
using effect_family::ValueType;

constexpr Property kSpeakersEnable = {u"Enable_TOVREN_HPSPK_LFX", ValueType::IntegerOrBoolean};
constexpr Property kSpeakersUseHeadphone = {u"TOVREN_HPSPK_USEHP", ValueType::IntegerOrBoolean};
constexpr Property kSpeakersCopy = {u"Enable_Channel_COPY_LFX", ValueType::IntegerOrBoolean};
constexpr Property kSpeakersExpansion = {u"TOVREN_HPSPK_SFX", ValueType::IntegerOrBoolean};
constexpr Property kSpeakersAngle = {u"TOVREN_HPSPK_SPKANGLE", ValueType::IntegerOrBoolean};
constexpr Property kSpeakersMode = {u"TOVREN_HPSPK_MODE", ValueType::IntegerOrBoolean};
constexpr Property kSpeakersChannels = {u"DevChannelNumControl", ValueType::IntegerOrBoolean};
constexpr const char16_t* kSpeakersButton = u"BtnEnableUlvoSurroundSpeakers";
constexpr LONG kSpeakersChannelCount = 2;
constexpr LONG kLargestAngleStep = 4;

// Enabled and disabled with the effect.
constexpr const char16_t* kSpeakersFollowing[] = {
    u"ChannelCopy", u"SFExpansion", u"SPKAngle",
    u"UlvoSurroundSpeakers_ChannelCopySF", u"Diagram", u"Ulvo_Logo_BW",
    u"UlvoSurroundSpeakers_Sound_Field_Expansion", u"UlvoSurroundSpeakers_Speaker_Angle", u"Tick1", u"Tick2",
    u"Tick3", u"Tick4", u"Tick5", u"Tick6", u"Tick7", u"UlvoSurroundSpeakers_Narrow", u"UlvoSurroundSpeakers_Wide",
    u"Angle5", u"Angle10", u"Angle15", u"Angle20", u"Angle30",
};


}  // namespace

// Positions below 5 or from 35 on would give a step outside the device's
// range: they stop at its ends.
LONG CUlvoSurroundSpeakersHandler::AngleToStep(float position) {
    if (!std::isfinite(position)) return 0;
    const LONG quotient = static_cast<LONG>(std::clamp(position, 0.0f, 1000.0f)) / 5;
    const LONG step = quotient == 6 ? kLargestAngleStep : quotient - 1;
    return std::clamp<LONG>(step, 0, kLargestAngleStep);
}

float CUlvoSurroundSpeakersHandler::StepToAngle(LONG step) {
    return step == kLargestAngleStep ? 30.0f : static_cast<float>((step + 1) * 5);
}

int CUlvoSurroundSpeakersHandler::Enable() {
    const int next = enabled_ != 0 ? 0 : 1;
    if (!effect_family::WriteAndReport(*this, kSpeakersEnable, next, {ReportWhen::Never, 1})) return 0;
    enabled_ = next;
    if (next != 0) {
        TurnOffConflictsOfUlvoSurround();
        effect_family::WriteAndReport(*this, kSpeakersUseHeadphone, 0, {ReportWhen::Never, 1});
    } else {
        TurnOffGFSAndChannelCopy();
        speaker_test::ReleaseButtons(*this);
    }
    RefreshPage();
    if (IMainHandler* main = GetMainHandler())
        for (const Property& property : {kSpeakersEnable, kSpeakersUseHeadphone, kSpeakersCopy})
            main->UpdateStatus(property.name, 1);
    return 1;
}

int CUlvoSurroundSpeakersHandler::SetChannelCopy() { return surround_controls::ToggleChannelCopy(*this, channelCopy_); }

int CUlvoSurroundSpeakersHandler::SetExpansion(float position) {
    if (!effect_family::WriteTruncated(*this, kSpeakersExpansion, position, {ReportWhen::OnSuccess, 0})) return 0;
    expansion_ = position;
    return 1;
}

int CUlvoSurroundSpeakersHandler::SetSpeakerAngle(float position) {
    if (!effect_family::WriteAndReport(*this, kSpeakersAngle, AngleToStep(position), {ReportWhen::OnSuccess, 0}))
        return 0;
    angle_ = position;
    return 1;
}

int CUlvoSurroundSpeakersHandler::SetMode(int mode) { return surround_controls::SetMode(*this, kSpeakersMode.name, mode, 0); }

BOOL CUlvoSurroundSpeakersHandler::Click(LPCWSTR name) {
    const std::u16string_view button = name != nullptr ? name : u"";
    if (button == kSpeakersButton) return Enable();
    if (button == u"ChannelCopy") return SetChannelCopy();
    if (surround_controls::ClickSpeakerTest(*this, button)) return FALSE;
    if (button == u"ChannelsSetting") surround_controls::OpenShownEndpointSettingPage(*this);
    for (int mode = 0; mode < static_cast<int>(std::size(surround_controls::kModeButtons)); ++mode)
        if (button == surround_controls::kModeButtons[mode]) return SetMode(mode);
    return FALSE;
}

BOOL CUlvoSurroundSpeakersHandler::ValueChanged(LPCWSTR name, float value, BOOL /*isFinal*/) {
    const std::u16string_view slider = name != nullptr ? name : u"";
    if (slider == u"SFExpansion") return SetExpansion(value);
    if (slider == u"SPKAngle") return SetSpeakerAngle(value);
    return FALSE;
}

void CUlvoSurroundSpeakersHandler::OnSoundPlayStarted(int channel) { speaker_test::ShowProgress(*this, channel, true); }
void CUlvoSurroundSpeakersHandler::OnSoundPlayEnded(int channel) { speaker_test::ShowProgress(*this, channel, false); }

void CUlvoSurroundSpeakersHandler::ReadState() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return;
    LONG value = effect_family::ReadStoredOr(*driver, kSpeakersEnable, 0);
    // The same engine shows here only while it renders for speakers.
    if (value != 0) {
        effect_family::ReadStored(*driver, kSpeakersUseHeadphone, value);
        value = value == 0 ? 1 : 0;
    }
    enabled_ = value;
    channelCopy_ = effect_family::ReadStoredOr(*driver, kSpeakersCopy, 0);
    expansion_ = static_cast<float>(effect_family::ReadStoredOr(*driver, kSpeakersExpansion, 0));
    angle_ = StepToAngle(effect_family::ReadStoredOr(*driver, kSpeakersAngle, 0));
}

void CUlvoSurroundSpeakersHandler::RefreshPage() {
    IDriverInstance* driver = GetAppDriverInstance();
    const LONG channels = driver != nullptr ? effect_family::ReadChannelCount(*driver) : 0;
    GreyMainContent(channels != kSpeakersChannelCount);
    ReadState();
    const bool on = enabled_ != 0;
    effect_family::SetCheck(*this, kSpeakersButton, on, FALSE);
    effect_family::SetVisible(FindControl(u"Speaker_Diagram_On"), on, FALSE);
    effect_family::SetVisible(FindControl(u"Speaker_Diagram_Off"), !on, FALSE);
    effect_family::SetCheck(*this, u"ChannelCopy", channelCopy_ != 0, FALSE);
    if (auto* expansion = dynamic_cast<IxSkinSlider*>(FindControl(u"SFExpansion"))) expansion->SetPos(expansion_, FALSE);
    if (auto* angle = dynamic_cast<IxSkinSlider*>(FindControl(u"SPKAngle"))) angle->SetPos(angle_, FALSE);
    effect_family::EnableControls(*this, kSpeakersFollowing, on, FALSE);
    surround_controls::ShowModeRadios(*this, kSpeakersMode.name, on);
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

bool CUlvoSurroundSpeakersHandler::IsModified() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return false;
    const Property settings[] = {kSpeakersEnable, kSpeakersUseHeadphone, kSpeakersCopy,
                                 kSpeakersAngle,  kSpeakersExpansion,    kSpeakersMode};
    const Property channels[] = {kSpeakersChannels};
    return effect_family::DiffersFromCache(*driver, settings, {.stopWhenMasterOff = true}) ||
           effect_family::DiffersFromCache(*driver, channels, {});
}

void CUlvoSurroundSpeakersHandler::InitEndpointDefaults(LONG endpointType) {
    const effect_family::DefaultValue defaults[] = {
        {kSpeakersEnable, 0}, {kSpeakersUseHeadphone, 0}, {kSpeakersCopy, 0}, {kSpeakersAngle, 0}, {kSpeakersMode, 0}};
    effect_family::WriteDefaultsWhenUnread(endpointType, kSpeakersEnable, defaults);
}
