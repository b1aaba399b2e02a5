// The equaliser page: the switch, the ten bands and the built-in presets.
#include "panel/handlers/playback/eq_handler.h"

#include <cmath>
#include <string_view>

#include "panel/device/driver_instance_interface.h"
#include "panel/handlers/playback/effect_family.h"
#include "panel/shell/imain_handler.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/layer_wnd.h"
#include "panel/skin/skin_ctrl.h"

namespace {

using effect_family::Property;
using effect_family::ValueType;

constexpr Property kEQSwitch = {u"Enable_EQ_GFX", ValueType::IntegerOrBoolean};
// Band order: property, slider.
constexpr Property kEQBands[eq_profiles::kBandCount] = {
    {u"EQ_Slider1", ValueType::Integer}, {u"EQ_Slider2", ValueType::Integer}, {u"EQ_Slider3", ValueType::Integer},
    {u"EQ_Slider4", ValueType::Integer}, {u"EQ_Slider5", ValueType::Integer}, {u"EQ_Slider6", ValueType::Integer},
    {u"EQ_Slider7", ValueType::Integer}, {u"EQ_Slider8", ValueType::Integer}, {u"EQ_Slider9", ValueType::Integer},
    {u"EQ_Slider10", ValueType::Integer},
};
// Index for index with kEQBands: "Hz30" drives "EQ_Slider1". Reordering one table alone would send
// a slider's gain to another band.
constexpr const char16_t* kEQBandSliders[eq_profiles::kBandCount] = {
    u"Hz30", u"Hz60", u"Hz120", u"Hz250", u"Hz500", u"Hz1K", u"Hz2K", u"Hz4K", u"Hz8K", u"Hz16K",
};
// Greyed together with the sliders; they carry no value of their own here.
constexpr const char16_t* kEQLabels[] = {
    u"Text30", u"Text60", u"Text120", u"Text250", u"Text500", u"Text1K",  u"Text2K",  u"Text4K",
    u"Text8K", u"Text16K", u"Text+20", u"Text-20", u"Text0",  u"TextDB1", u"TextDB2", u"TextDB3",
};

struct EQPresetRow {
    const char16_t* button;
    eq_profiles::Gains gains;
};
// Gains stand in band order. They are whole numbers, so the truncating write loses nothing and a
// preset is recognised again when read back. No two rows are alike, so the order does not affect
// the match.
constexpr EQPresetRow kEQPresets[CEQHandler::kPresetCount] = {
    {u"BtnDance", {5, 2, 0, -10, -5, 0, 6, 12, 11, 10}},
    {u"BtnRap", {-13, -9, -4, 2, 8, 12, 2, -11, -2, 8}},
    {u"BtnMetal", {12, 7, -3, 4, 13, 8, 3, -3, 8, 12}},
    {u"BtnJazz", {-8, 6, 0, 8, -8, 10, -2, 13, 8, 1}},
    {u"BtnSoftRock", {5, 5, 2, -2, -8, -12, -4, 0, 7, 9}},
    {u"BtnRock", {6, 3, -8, -12, -4, 3, 8, 10, 10, 7}},
    {u"BtnLive", {-6, 0, 4, 8, 9, 9, 5, 3, 2, 1}},
    {u"BtnTreble", {-10, -11, -12, -6, 2, 8, 13, 13, 11, 14}},
    {u"BtnBass", {11, 7, 3, 0, 0, -6, -10, -10, -2, -2}},
    {u"BtnClassic", {0, 7, -1, -7, -12, -8, 0, 10, 4, -5}},
    {u"BtnVocal", {-13, -8, 0, 6, 14, 4, -4, -7, -8, -10}},
    {u"BtnDefault", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
};
constexpr const char16_t* kEQUserDefineButton = u"BtnUserDefine";
// Largest difference per band that still counts as equal: 5.04 matches a preset's 5, 5.1 does not.
constexpr double kPresetTolerance = 0.05;

constexpr effect_family::Report kBandReport = {effect_family::ReportWhen::Always, 0};

}  // namespace

// Every band has to lie within the tolerance, and the inner loop stops at the first that does not:
// a first band of 4 rules out "BtnDance", which wants 5. A NaN gain fails the comparison and so
// matches no preset.
int CEQHandler::MatchPreset(const eq_profiles::Gains& bands) {
    for (int row = 0; row < kPresetCount; ++row) {
        bool matches = true;
        for (size_t band = 0; matches && band < bands.size(); ++band) {
            const float difference = kEQPresets[row].gains[band] - bands[band];
            matches = std::fabs(static_cast<double>(difference)) <= kPresetTolerance;
        }
        if (matches) return row;
    }
    return kUserDefined;
}

// Sends the status update apart from the write, so SetBand's callers report a band whether or not
// the device took it.
void CEQHandler::ReportBand(int band) {
    if (IMainHandler* main = GetMainHandler()) main->UpdateStatus(kEQBands[band].name, kBandReport.flag);
}

int CEQHandler::SetBand(int band, float gain) {
    if (band < 0 || band >= static_cast<int>(eq_profiles::kBandCount)) return 0;
    if (!effect_family::WriteTruncated(*this, kEQBands[band], gain, {effect_family::ReportWhen::Never, 0})) return 0;
    // Keeps the gain as given, fraction included; the next ReadState replaces it with the device's
    // whole number.
    bands_[band] = gain;
    return 1;
}

// A failed write leaves the remembered switch as the device has it.
int CEQHandler::Enable() {
    // Swaps 0 and 1, so each call toggles the switch.
    const int next = 1 - enabled_;
    if (!effect_family::WriteAndReport(*this, kEQSwitch, next, {effect_family::ReportWhen::Never, 1})) return 0;
    enabled_ = next;
    // Reads everything back from the device, the switch included, before the status update goes
    // out.
    RefreshPage();
    if (IMainHandler* main = GetMainHandler()) main->UpdateStatus(kEQSwitch.name, 1);
    return 1;
}

// Re-matched after the writes: a band the device refused leaves the bands
// off the preset, and the buttons must not show one the device lacks.
int CEQHandler::SelectPreset(int row) {
    if (row < 0 || row >= kPresetCount) return 0;
    for (size_t band = 0; band < eq_profiles::kBandCount; ++band) {
        SetBand(static_cast<int>(band), kEQPresets[row].gains[band]);
        ReportBand(static_cast<int>(band));
    }
    // Taken from bands_ rather than from row, since SetBand leaves a refused band at its old gain.
    presetIndex_ = MatchPreset(bands_);
    UpdateControls(true, true, false);
    if (window_ != nullptr) window_->Invalidate(FALSE);
    return 0;
}

BOOL CEQHandler::ValueChanged(LPCWSTR name, float value, BOOL /*isFinal*/) {
    int answer = 0;
    const std::u16string_view slider = name != nullptr ? name : u"";
    for (size_t band = 0; band < eq_profiles::kBandCount; ++band) {
        if (slider != kEQBandSliders[band]) continue;
        answer = SetBand(static_cast<int>(band), value);
        ReportBand(static_cast<int>(band));
        break;
    }
    // Has to come after SetBand, which changes the bands it compares. It also runs for an unknown
    // name, where the bands and thus the match stay the same.
    presetIndex_ = MatchPreset(bands_);
    // A drag steps many times a second and rarely changes the match: only
    // the buttons that change are touched.
    UpdateControls(false, false, false);
    // Called directly because UpdateControls would pass false and touch every button at each step
    // of the drag.
    UpdatePresetButtons(true);
    if (window_ != nullptr) window_->Invalidate(FALSE);
    return answer;
}

BOOL CEQHandler::Click(LPCWSTR name) {
    const std::u16string_view button = name != nullptr ? name : u"";
    if (button == u"BtnEnableEQ") return Enable();
    if (button == u"BtnSave") return SaveUserProfile();
    if (button == u"BtnDelete") return DeleteUserProfile(selectedProfile_);
    for (int row = 0; row < kPresetCount; ++row)
        if (button == kEQPresets[row].button) return SelectPreset(row);
    if (button == kEQUserDefineButton) {
        const int answer = ApplyUserProfile(selectedProfile_);
        // A profile that was not applied has the page read again, so that sliders and buttons show
        // what the device holds.
        if (answer == 0) RefreshPage();
        return answer;
    }
    return 0;
}

void CEQHandler::ReadState() {
    IDriverInstance* driver = GetAppDriverInstance();
    // Cleared first, so nothing from an earlier read survives. Without a driver the switch is off
    // and all bands are 0, which matches "BtnDefault".
    enabled_ = 0;
    bands_ = {};
    if (driver != nullptr) {
        enabled_ = effect_family::ReadStoredOr(*driver, kEQSwitch, 0);
        for (size_t band = 0; band < eq_profiles::kBandCount; ++band)
            bands_[band] = static_cast<float>(effect_family::ReadStoredOr(*driver, kEQBands[band], 0));
    }
    presetIndex_ = MatchPreset(bands_);
}

// The flags choose the groups to bring up to date, and the logo always follows the switch. Nothing
// is redrawn here; the callers in this code invalidate the window afterwards.
void CEQHandler::UpdateControls(bool sliders, bool presets, bool profileControls) {
    const bool on = enabled_ != 0;
    if (sliders) {
        for (size_t band = 0; band < eq_profiles::kBandCount; ++band) {
            CxSkinCtrl* control = FindControl(kEQBandSliders[band]);
            if (auto* slider = dynamic_cast<IxSkinSlider*>(control)) slider->SetPos(bands_[band], FALSE);
            // Enabled apart from the cast, so a control that is no slider is greyed too.
            if (control != nullptr) control->EnableWindow(on ? TRUE : FALSE, FALSE);
        }
        effect_family::EnableControls(*this, kEQLabels, on, FALSE);
    }
    static constexpr const char16_t* kLogo[] = {u"EQ_Logo"};
    effect_family::EnableControls(*this, kLogo, on, FALSE);
    if (presets) UpdatePresetButtons(false);
    if (profileControls) UpdateProfileControls();
}

void CEQHandler::UpdatePresetButtons(bool onlyChanged) {
    // What the buttons are about to show. The window and the tree version belong to it because a
    // record made for other controls says nothing about the present ones; if either differs, every
    // button is set again.
    const PresetButtonsShown now{window_, CLayerWnd::TreeVersion(), presetIndex_, enabled_ != 0};
    const bool known = onlyChanged && presetButtonsShown_.has_value() && presetButtonsShown_->window == now.window &&
                       presetButtonsShown_->treeVersion == now.treeVersion;
    // One pass more than there are presets: the last stands for the user-define button, checked
    // when presetIndex_ equals kPresetCount.
    for (int row = 0; row <= kPresetCount; ++row) {
        const bool checked = now.presetIndex == row;
        // Skips a button whose check and enabled state both stay. Going from preset 0 to preset 3
        // touches just those two; a changed switch touches them all.
        if (known && presetButtonsShown_->enabled == now.enabled && (presetButtonsShown_->presetIndex == row) == checked)
            continue;
        const char16_t* button = row < kPresetCount ? kEQPresets[row].button : kEQUserDefineButton;
        effect_family::SetCheck(*this, button, checked, FALSE);
        const char16_t* const names[] = {button};
        effect_family::EnableControls(*this, names, now.enabled, FALSE);
    }
    presetButtonsShown_ = now;
}

void CEQHandler::RefreshPage() {
    ReadState();
    effect_family::SetCheck(*this, u"BtnEnableEQ", enabled_ != 0, FALSE);
    UpdateControls(true, true, true);
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

bool CEQHandler::IsModified() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return false;
    // The switch comes first, then the bands, each one place further than its index.
    Property properties[1 + eq_profiles::kBandCount] = {kEQSwitch};
    for (size_t band = 0; band < eq_profiles::kBandCount; ++band) properties[band + 1] = kEQBands[band];
    return effect_family::DiffersFromCache(*driver, properties, {.stopWhenMasterOff = true});
}

void CEQHandler::InitEndpointDefaults(LONG endpointType) {
    effect_family::DefaultValue defaults[1 + eq_profiles::kBandCount] = {{kEQSwitch, 0}};
    for (size_t band = 0; band < eq_profiles::kBandCount; ++band) defaults[band + 1] = {kEQBands[band], 0};
    // The switch alone decides for the whole list: where the device already answers it, the bands
    // are not written either. The enhancer pages ask for each property separately.
    effect_family::WriteDefaultsWhenUnread(endpointType, kEQSwitch, defaults);
}

const char16_t* CEQHandler::PresetButton(int row) { return row >= 0 && row < kPresetCount ? kEQPresets[row].button : nullptr; }
// There is no range check, unlike in PresetButton: the caller must pass a band from 0 to 9.
const char16_t* CEQHandler::BandProperty(int band) { return kEQBands[band].name; }
