#include "panel/handlers/playback/karaoke_handler.h"

#include <string_view>

#include "panel/device/driver_instance_interface.h"
#include "panel/handlers/playback/effect_family.h"
#include "panel/shell/imain_handler.h"
#include "panel/framework/wide_format.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/ix_skin_text_box.h"
#include "panel/skin/skin_ctrl.h"

namespace {

using effect_family::Property;
using effect_family::ReportWhen;
using effect_family::ValueType;

// One column of the page, the key shift's first. The level is written with
// `levelType` and reset with `resetType` (the vocal level's reset goes as a
// plain integer).
struct KaraokeColumnRow {
    const char16_t* feature;
    Property enable;
    Property level;
    ValueType resetType;
    int resetLevel;
    const char16_t* button;
    const char16_t* slider;
    const char16_t* text;
    const char16_t* reset;
    // Rows 3-9 of the column: ticks and end labels.
    const char16_t* labels[7];
};
constexpr KaraokeColumnRow kKaraokeColumns[2] = {
    {u"PitchShifter", {u"Enable_KEYSHIFT_GFX", ValueType::IntegerOrBoolean}, {u"KEYSHIFT_LEVEL", ValueType::Integer},
     ValueType::Integer, 0, u"BtnEnableKeyShifting", u"KeyShifting", u"KeyShiftValue", u"BtnKSReset",
     {u"Tick1", u"Tick2", u"Tick3", u"Tick4", u"Tick5", u"Low", u"High"}},
    {u"VocalFading", {u"Enable_VOCALCANCEL_GFX", ValueType::IntegerOrBoolean},
     {u"VOCALCANCEL_LEVEL", ValueType::IntegerOrBoolean}, ValueType::Integer, 50, u"BtnEnableVocalCanellation",
     u"VocalCanellation", u"VocalCancelValue", u"BtnVCReset",
     {u"Tick6", u"Tick7", u"Tick8", u"Tick9", u"Tick10", u"Voice", u"NoVoice"}},
};

constexpr effect_family::Report kKaraokeSwitchReport = {ReportWhen::OnSuccess, 1};
constexpr effect_family::Report kKaraokeLevelReport = {ReportWhen::OnSuccess, 0};

}  // namespace

void CKaraokeHandler::ShowLevel(Column column) {
    CxSkinCtrl* text = FindControl(kKaraokeColumns[column].text);
    if (text == nullptr) return;
    text->SetText(FormatWideString(u"%d", level_[column]).c_str());
    text->Invalidate(FALSE);
}

int CKaraokeHandler::SetLevel(Column column, float level) {
    const KaraokeColumnRow& row = kKaraokeColumns[column];
    if (!effect_family::WriteTruncated(*this, row.level, level, kKaraokeLevelReport)) return 0;
    level_[column] = static_cast<int>(level);
    ShowLevel(column);
    if (window_ != nullptr) window_->Invalidate(FALSE);
    return 1;
}

int CKaraokeHandler::Reset(Column column) {
    const KaraokeColumnRow& row = kKaraokeColumns[column];
    if (!effect_family::WriteAndReport(*this, {row.level.name, row.resetType}, row.resetLevel, kKaraokeLevelReport))
        return 0;
    level_[column] = row.resetLevel;
    if (auto* slider = dynamic_cast<IxSkinSlider*>(FindControl(row.slider)))
        slider->SetPos(static_cast<float>(row.resetLevel), TRUE);
    ShowLevel(column);
    return 1;
}

int CKaraokeHandler::Toggle(Column column) {
    const int next = 1 - enabled_[column];
    if (!effect_family::WriteAndReport(*this, kKaraokeColumns[column].enable, next, kKaraokeSwitchReport)) return 0;
    enabled_[column] = next;
    UpdateControls(column == kKeyShift, column == kVocalCancel);
    if (window_ != nullptr) window_->Invalidate(FALSE);
    return 1;
}

BOOL CKaraokeHandler::Click(LPCWSTR name) {
    const std::u16string_view button = name != nullptr ? name : u"";
    if (button == u"BtnEnableKeyShifting") EnableKeyShift();
    else if (button == u"BtnKSReset") ResetKeyShift();
    else if (button == u"BtnVCReset") ResetVocalCancel();
    else if (button == u"BtnEnableVocalCanellation") EnableVocalCancel();
    return TRUE;
}

BOOL CKaraokeHandler::ValueChanged(LPCWSTR name, float value, BOOL /*isFinal*/) {
    const std::u16string_view slider = name != nullptr ? name : u"";
    for (int column = kKeyShift; column <= kVocalCancel; ++column) {
        if (slider != kKaraokeColumns[column].slider) continue;
        SetLevel(static_cast<Column>(column), value);
        return TRUE;
    }
    return FALSE;
}

void CKaraokeHandler::ReadState() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return;
    LONG value = 0;
    if (effect_family::ReadStored(*driver, kKaraokeColumns[kKeyShift].enable, value)) enabled_[kKeyShift] = value;
    if (effect_family::ReadStored(*driver, kKaraokeColumns[kVocalCancel].enable, value)) enabled_[kVocalCancel] = value;
    if (effect_family::ReadStored(*driver, kKaraokeColumns[kVocalCancel].level, value)) level_[kVocalCancel] = value;
    if (effect_family::ReadStored(*driver, kKaraokeColumns[kKeyShift].level, value)) level_[kKeyShift] = value;
}

// A column the device lacks shows off and disabled; the device's value is
// kept only in memory, so nothing is written for it.
void CKaraokeHandler::UpdateColumn(Column column) {
    const KaraokeColumnRow& row = kKaraokeColumns[column];
    IDriverInstance* driver = GetAppDriverInstance();
    CxSkinCtrl* button = FindControl(row.button);
    if (driver == nullptr || driver->IsFeatureSupported(row.feature) == 0) {
        if (button != nullptr) button->EnableWindow(FALSE, FALSE);
        enabled_[column] = 0;
    }
    effect_family::SetCheck(*this, row.button, enabled_[column] != 0, FALSE);
    if (auto* slider = dynamic_cast<IxSkinSlider*>(FindControl(row.slider)))
        slider->SetPos(static_cast<float>(level_[column]), FALSE);
    ShowLevel(column);
    const char16_t* const controls[] = {row.reset, row.slider, row.text};
    effect_family::EnableControls(*this, controls, enabled_[column] != 0, FALSE);
    effect_family::EnableControls(*this, row.labels, enabled_[column] != 0, FALSE);
}

void CKaraokeHandler::UpdateControls(bool keyShift, bool vocalCancel) {
    if (keyShift) UpdateColumn(kKeyShift);
    if (vocalCancel) UpdateColumn(kVocalCancel);
    static constexpr const char16_t* kLogo[] = {u"Cantrix_Logo"};
    effect_family::EnableControls(*this, kLogo, enabled_[kKeyShift] != 0 || enabled_[kVocalCancel] != 0, FALSE);
}

void CKaraokeHandler::RefreshPage() {
    ReadState();
    UpdateControls(true, true);
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

// Each column: its switch first; its level counts only while the device
// has the switch on.
bool CKaraokeHandler::IsModified() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return false;
    for (const KaraokeColumnRow& row : kKaraokeColumns) {
        const Property properties[] = {row.enable, row.level};
        if (effect_family::DiffersFromCache(*driver, properties, {.stopWhenMasterOff = true})) return true;
    }
    return false;
}

void CKaraokeHandler::InitEndpointDefaults(LONG endpointType) {
    const effect_family::DefaultValue defaults[] = {
        {kKaraokeColumns[kKeyShift].enable, 0},
        {kKaraokeColumns[kVocalCancel].enable, 0},
        {kKaraokeColumns[kVocalCancel].level, 50},
        {kKaraokeColumns[kKeyShift].level, 0},
    };
    effect_family::WriteDefaultsWhenUnread(endpointType, kKaraokeColumns[kKeyShift].enable, defaults);
}
