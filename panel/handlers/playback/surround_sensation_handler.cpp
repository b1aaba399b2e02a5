#include "panel/handlers/playback/surround_sensation_handler.h"

#include <cmath>
#include <string_view>

#include "panel/device/driver_instance_interface.h"
#include "panel/handlers/playback/effect_family.h"
#include "panel/handlers/playback/surround_controls.h"
#include "panel/handlers/playback/virtualiser_access.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/skin_ctrl.h"

namespace {

using effect_family::IntegerProperty;
using effect_family::Property;

constexpr const char16_t* kSensationSwitch = u"Enable_SURRSENS_LFX";
constexpr const char16_t* kSensationUseHeadphone = u"Enable_SURRSENS_USEHP";
constexpr const char16_t* kSensationContentType = u"SURRSENS_CONTENTTYPE";
constexpr const char16_t* kSensationExpansion = u"SURRSENS_EXPFACTOR";
constexpr const char16_t* kSensationClarity = u"ENABLE_SURRSENS_DIALOGCLARITY";
constexpr const char16_t* kSensationClarityGain = u"SURRSENS_DIALOGCLARITY_GAIN";
constexpr const char16_t* kSensationMixLfe = u"SURRSENS_MIXLFE";
constexpr const char16_t* kSensationSpeakerAngle = u"SURRSENS_SPEAKERANGLE";

constexpr const char16_t* kSensationSwitchButton = u"EnableDTSSS";
constexpr const char16_t* kSensationSwitchCanvas = u"CanvasEnableDTSSS";
constexpr const char16_t* kSensationClarityCanvas = u"CanvasDTSVoiceClarityGain";
constexpr const char16_t* kSensationExpansionCanvas = u"CanvasExpanFactor";
constexpr const char16_t* kSensationAngleCanvas = u"CanvasSpeakerAngle";

using virtualiser_access::ReadInteger;
using virtualiser_access::WriteInteger;

// A slider and the setter its steps go to.
struct SensationSliderRow {
    const char16_t* slider;
    LONG (CDTSSSHandler::*set)(LONG);
};
constexpr SensationSliderRow kSensationSliders[] = {
    {u"SoundStageExpansionFactor", &CDTSSSHandler::SetExpansionFactor},
    {u"PhysicalSpeakerAngle", &CDTSSSHandler::SetSpeakerAngle},
    {u"DTSVoiceClarityGain", &CDTSSSHandler::SetDialogClarityGain},
};

// A button and the setter its click calls with a fixed argument.
struct SensationButtonRow {
    const char16_t* button;
    LONG (CDTSSSHandler::*set)(LONG);
    LONG argument;
};
constexpr SensationButtonRow kSensationButtons[] = {
    {u"ModeSpeaker", &CDTSSSHandler::SetUseHeadphone, 0},
    {u"ModeHeadphone", &CDTSSSHandler::SetUseHeadphone, 1},
    {u"ContentTypeMovie", &CDTSSSHandler::SetContentType, 0},
    {u"ContentTypeMusic", &CDTSSSHandler::SetContentType, 1},
};
// Check boxes whose state after the click is the argument.
constexpr SensationButtonRow kSensationCheckBoxes[] = {
    {u"DTSVoiceClarity", &CDTSSSHandler::EnableDialogClarity, 0},
    {u"MixLFEChanneltoOutput", &CDTSSSHandler::SetMixLfe, 0},
};

}  // namespace

LONG CDTSSSHandler::IsEnabled() { return ReadInteger(kSensationSwitch); }
LONG CDTSSSHandler::GetUseHeadphone() { return ReadInteger(kSensationUseHeadphone); }
LONG CDTSSSHandler::GetContentType() { return ReadInteger(kSensationContentType); }
LONG CDTSSSHandler::GetExpansionFactor() { return ReadInteger(kSensationExpansion); }
LONG CDTSSSHandler::GetSpeakerAngle() { return ReadInteger(kSensationSpeakerAngle); }
LONG CDTSSSHandler::GetMixLfe() { return ReadInteger(kSensationMixLfe); }
LONG CDTSSSHandler::IsDialogClarityEnabled() { return ReadInteger(kSensationClarity); }
LONG CDTSSSHandler::GetDialogClarityGain() { return ReadInteger(kSensationClarityGain); }

LONG CDTSSSHandler::WriteAndReportAlways(const char16_t* property, LONG value) {
    const LONG code = WriteInteger(property, value);
    virtualiser_access::Report(*this, property, 0);
    return code;
}

LONG CDTSSSHandler::SetUseHeadphone(LONG useHeadphone) {
    const LONG code = WriteAndReportAlways(kSensationUseHeadphone, useHeadphone);
    UpdateModeDiagram(true);
    return code;
}

LONG CDTSSSHandler::SetContentType(LONG contentType) { return WriteAndReportAlways(kSensationContentType, contentType); }
LONG CDTSSSHandler::SetExpansionFactor(LONG factor) { return WriteAndReportAlways(kSensationExpansion, factor); }
LONG CDTSSSHandler::SetSpeakerAngle(LONG angle) { return WriteAndReportAlways(kSensationSpeakerAngle, angle); }
LONG CDTSSSHandler::SetMixLfe(LONG mix) { return WriteAndReportAlways(kSensationMixLfe, mix != 0 ? 1 : 0); }
LONG CDTSSSHandler::SetDialogClarityGain(LONG gain) { return WriteAndReportAlways(kSensationClarityGain, gain); }

LONG CDTSSSHandler::EnableDialogClarity(LONG enable) {
    const LONG code = WriteInteger(kSensationClarity, enable != 0 ? 1 : 0);
    if (code != 0) return code;
    effect_family::EnableControl(*this, kSensationClarityCanvas, enable != 0, TRUE);
    virtualiser_access::Report(*this, kSensationClarity, 0);
    return code;
}

LONG CDTSSSHandler::Enable() {
    const LONG next = ReadInteger(kSensationSwitch) == 0 ? 1 : 0;
    const LONG code = WriteInteger(kSensationSwitch, next);
    if (code != 0) return code;
    if (next == 1) TurnOffConflictsOfDTSSS();
    effect_family::SetCheck(*this, kSensationSwitchButton, next == 1, FALSE);
    effect_family::EnableControl(*this, kSensationSwitchCanvas, next == 1, FALSE);
    virtualiser_access::Report(*this, kSensationSwitch, 1);
    if (window_ != nullptr) window_->Invalidate(FALSE);
    return code;
}

void CDTSSSHandler::UpdateModeDiagram(bool redraw) {
    const LONG headphone = GetUseHeadphone();
    effect_family::SetVisible(FindControl(u"DiagramSpeaker"), headphone == 0, FALSE);
    effect_family::SetVisible(FindControl(u"DiagramHeadphone"), headphone != 0, FALSE);
    SetControlState(kSensationExpansionCanvas, FALSE);
    SetControlState(kSensationAngleCanvas, FALSE);
    if (redraw && window_ != nullptr) window_->Invalidate(FALSE);
}

bool CDTSSSHandler::IsElementEnabled(LPCWSTR name) {
    if (name == nullptr) return true;
    const std::u16string_view control(name);
    if (control != kSensationExpansionCanvas && control != kSensationAngleCanvas) return true;
    return GetUseHeadphone() == 0;
}

void CDTSSSHandler::RefreshPage() {
    IDriverInstance* driver = GetAppDriverInstance();
    const bool stereo = driver != nullptr && effect_family::ReadChannelCount(*driver) == 2;
    ShowMainContent(stereo);
    if (stereo) {
        const LONG enabled = IsEnabled();
        effect_family::SetCheck(*this, kSensationSwitchButton, enabled != 0, FALSE);
        effect_family::EnableControl(*this, kSensationSwitchCanvas, enabled != 0, FALSE);
        surround_controls::SelectInGroup(FindControl(GetUseHeadphone() == 0 ? u"ModeSpeaker" : u"ModeHeadphone"), FALSE);
        UpdateModeDiagram(false);
        surround_controls::SelectInGroup(
            FindControl(GetContentType() == 0 ? u"ContentTypeMovie" : u"ContentTypeMusic"), FALSE);
        const LONG clarity = IsDialogClarityEnabled();
        effect_family::SetCheck(*this, u"DTSVoiceClarity", clarity != 0, FALSE);
        effect_family::EnableControl(*this, kSensationClarityCanvas, clarity != 0, FALSE);
        effect_family::SetCheck(*this, u"MixLFEChanneltoOutput", GetMixLfe() != 0, FALSE);
        const struct {
            const char16_t* slider;
            LONG value;
        } positions[] = {{u"DTSVoiceClarityGain", GetDialogClarityGain()},
                         {u"SoundStageExpansionFactor", GetExpansionFactor()},
                         {u"PhysicalSpeakerAngle", GetSpeakerAngle()}};
        for (const auto& position : positions)
            if (auto* slider = dynamic_cast<IxSkinSlider*>(FindControl(position.slider)))
                slider->SetPos(static_cast<float>(position.value), FALSE);
    }
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

BOOL CDTSSSHandler::Click(LPCWSTR name) {
    const std::u16string_view button = name != nullptr ? name : u"";
    if (button == kSensationSwitchButton) {
        Enable();
        return TRUE;
    }
    if (button == u"ChannelsSetting") {
        OpenEndpointSettingPage();
        return TRUE;
    }
    for (const SensationButtonRow& row : kSensationButtons) {
        if (button != row.button) continue;
        (this->*row.set)(row.argument);
        return TRUE;
    }
    for (const SensationButtonRow& row : kSensationCheckBoxes) {
        if (button != row.button) continue;
        if (auto* box = dynamic_cast<IxSkinButton*>(FindControl(row.button))) (this->*row.set)(box->GetCheck() ? 1 : 0);
        return TRUE;
    }
    return FALSE;
}

BOOL CDTSSSHandler::ValueChanged(LPCWSTR name, float value, BOOL /*isFinal*/) {
    const std::u16string_view slider = name != nullptr ? name : u"";
    for (const SensationSliderRow& row : kSensationSliders) {
        if (slider != row.slider) continue;
        const double whole = std::trunc(static_cast<double>(value));
        if (std::isfinite(whole) && whole >= -2147483648.0 && whole <= 2147483647.0)
            (this->*row.set)(static_cast<LONG>(whole));
        return TRUE;
    }
    return FALSE;
}

bool CDTSSSHandler::IsModified() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return false;
    const Property properties[] = {IntegerProperty(kSensationSwitch),      IntegerProperty(kSensationContentType),
                                   IntegerProperty(kSensationExpansion),   IntegerProperty(kSensationClarity),
                                   IntegerProperty(kSensationClarityGain), IntegerProperty(kSensationSpeakerAngle),
                                   IntegerProperty(kSensationMixLfe),      IntegerProperty(kSensationUseHeadphone)};
    return effect_family::DiffersFromCache(*driver, properties, {.stopWhenMasterOff = true});
}

void CDTSSSHandler::InitEndpointDefaults(LONG endpointType) {
    const effect_family::DefaultValue defaults[] = {
        {IntegerProperty(kSensationSwitch), 0},      {IntegerProperty(kSensationUseHeadphone), 0}, {IntegerProperty(kSensationContentType), 0},
        {IntegerProperty(kSensationExpansion), 0},   {IntegerProperty(kSensationClarity), 0},      {IntegerProperty(kSensationClarityGain), 0},
        {IntegerProperty(kSensationMixLfe), 0},      {IntegerProperty(kSensationSpeakerAngle), 5},
    };
    effect_family::WriteDefaultsWhenUnread(endpointType, IntegerProperty(kSensationSwitch), defaults);
}
