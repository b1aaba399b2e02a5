/*
 * Runs four effect pages from constant rows: a row names the properties, controls, ranges and
 * defaults of one page, and the shared class does the reading, writing and display. RefreshPage
 * carries the device's values into enabled_ and value_ and on to the controls. Sliders, typed
 * text, resets and the switch go the other way: the device is written first, and the member
 * changes only once the write succeeded. value_ is in page units, so ToDevice and FromDevice stand
 * at every crossing of a level. The mode is written as chosen, and value_ learns of it at the next
 * refresh.
 */
#include "panel/handlers/playback/enhancer_handler.h"

#include <cmath>
#include <limits>
#include <span>

#include "panel/device/driver_instance_interface.h"
#include "panel/framework/wide_format.h"
#include "panel/handlers/playback/effect_family.h"
#include "panel/shell/imain_handler.h"
#include "panel/shell/shell_host.h"
#include "panel/skin/ix_skin_combo_box.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/ix_skin_text_box.h"
#include "panel/skin/layer_wnd.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_parse.h"
#include "platform/ui/afx_wnd.h"

namespace {

using effect_family::IntegerProperty;
using effect_family::Property;
using effect_family::ValueType;

// Reset value and initial value are page units, the device default is not: 3 on the page is 7 on
// the device, so the reset and the default mean the same level.
constexpr EnhancerPageRow kGlintraPage = {
    .handlerName = u"UlvoGlintraHandler",
    .switchProperty = u"Enable_GLINTRA_LFX",
    .switchButton = u"BtnEnableGlintra",
    .logo = u"Glintra_Logo",
    .writesBassMode = false,
    .valueCount = 1,
    .values = {{u"GLINTRA_LEVEL", u"GlintraLevel", u"LevelTextBox", 0, 6, u"Please input 0 -- 6", true, false,
                u"ResetGlintra", 3, 7, 3}},
};
// Neither level is scaled, so reset, default and initial value are the same number in both units:
// 5 and 200.
constexpr EnhancerPageRow kDynamicBassPage = {
    .handlerName = u"UlvoDynamicBassHandler",
    .switchProperty = u"Enable_VIRTUALBASS_LFX",
    .switchButton = u"BtnEnableDynamicBass",
    .logo = u"DynamicBass_Logo",
    .writesBassMode = true,
    .valueCount = 2,
    .values = {{u"VIRTUALBASS_Level", u"BassLevel", u"LevelTextBox", 0, 10, u"Please input 0 -- 10", false, false,
                u"ResetBassLevel", 5, 5, 5},
               {u"VIRTUALBASS_CutOffFrequency", u"CutoffFrequency", u"FrequencyTextBox", 100, 400,
                u"Please input 100 -- 400", false, false, u"ResetFrequency", 200, 200, 200}},
};
// Without a reset button the reset value is never used. The second row is the mode: no text box
// and no refusal text, since nothing is typed for it.
constexpr EnhancerPageRow kSmartVolumePage = {
    .handlerName = u"UlvoSmartVolHandler",
    .switchProperty = u"Enable_ADAPTIVEVOLUME_GFX",
    .switchButton = u"BtnEnableSmartVol",
    .logo = u"SmartVol_Logo",
    .writesBassMode = false,
    .valueCount = 2,
    .values = {{u"ADAPTIVEVOLUME_LEVEL", u"VolumeLevel", u"LevelTextBox", 0, 100, u"Please input 0 -- 100", false,
                false, nullptr, 0, 70, 70},
               {u"ADAPTIVEVOLUME_MODE", u"Mode", nullptr, 0, 1, nullptr, false, true, nullptr, 0, 0, 0}},
};
// The two rows differ in scaling: the first level's 3 goes out as 7, while the second is written
// as it stands.
constexpr EnhancerPageRow kVoiceClarityPage = {
    .handlerName = u"UlvoVoiceClarityHandler",
    .switchProperty = u"Enable_VOICECLARITY_LFX",
    .switchButton = u"BtnEnableVoiceClarity",
    .logo = u"VoiceClarity_Logo",
    .writesBassMode = false,
    .valueCount = 2,
    .values = {{u"VOICECLARITY_LEVEL", u"VoiceClarityLevel", u"LevelTextBox", 0, 6, u"Please input 0 -- 6", true,
                false, u"ResetVoiceLevel", 3, 7, 3},
               {u"VOICECLARITY_NOISESUPP_LEVEL", u"SuppLevel", u"SuppLevelTextBox", 0, 20, u"Please input 0 -- 20",
                false, false, u"ResetSuppLevel", 0, 0, 0}},
};

constexpr Property kEnhancerBassMode = {u"VIRTUALBASS_Mode", ValueType::IntegerOrBoolean};
// The refusal's information icon.
constexpr UINT kEnhancerRefusalStyle = 64;

// For level and mode writes: a refused one sends no status update. The switch does not use this,
// as EnableSwitch reports by itself after its refresh.
constexpr effect_family::Report kEnhancerReported = {effect_family::ReportWhen::OnSuccess, 0};

// The cast matches %d, which reads an int, whereas LONG is a long. FocusLost compares a box's text
// with this result, so ShowText must go on using the same format.
std::u16string EnhancerText(LONG value) { return FormatWideString(u"%d", static_cast<int>(value)); }

}  // namespace

// row_ is a reference, so the row must outlive the page; the constants above do. The initial
// values are what the text boxes show if the first reads fail, 70 for the smart volume level for
// example.
CUlvoEnhancerPage::CUlvoEnhancerPage(const EnhancerPageRow& row) : row_(row) {
    name_ = row.handlerName;
    for (int i = 0; i < row.valueCount; ++i) value_[i] = row.values[i].initial;
}

CUlvoGlintraHandler::CUlvoGlintraHandler() : CUlvoEnhancerPage(kGlintraPage) {}
CUlvoDynamicBassHandler::CUlvoDynamicBassHandler() : CUlvoEnhancerPage(kDynamicBassPage) {}
CUlvoSmartVolHandler::CUlvoSmartVolHandler() : CUlvoEnhancerPage(kSmartVolumePage) {}
CUlvoVoiceClarityHandler::CUlvoVoiceClarityHandler() : CUlvoEnhancerPage(kVoiceClarityPage) {}

void CUlvoGlintraHandler::InitEndpointDefaults(LONG endpointType) { WriteDefaults(kGlintraPage, endpointType); }
void CUlvoDynamicBassHandler::InitEndpointDefaults(LONG endpointType) { WriteDefaults(kDynamicBassPage, endpointType); }
void CUlvoSmartVolHandler::InitEndpointDefaults(LONG endpointType) { WriteDefaults(kSmartVolumePage, endpointType); }
void CUlvoVoiceClarityHandler::InitEndpointDefaults(LONG endpointType) { WriteDefaults(kVoiceClarityPage, endpointType); }

// Page 0 stays 0 and the other levels move up by 4, so 1 becomes 5 and 6 becomes 10; the device
// values 1 to 4 are never produced from a level in the page's range.
LONG CUlvoEnhancerPage::ToDevice(const EnhancerValueRow& value, LONG page) {
    if (!value.levelScaled) return page;
    if (page == 0) return 0;
    // A page value near the top of the range would overflow: it stays at it.
    return page > std::numeric_limits<LONG>::max() - 4 ? page : page + 4;
}

LONG CUlvoEnhancerPage::FromDevice(const EnhancerValueRow& value, LONG device) {
    // Any non-zero device value selects item 1, so the combo box gets a valid item.
    if (value.isMode) return device != 0 ? 1 : 0;
    if (!value.levelScaled) return device;
    // Device 1 to 4 have no page level of their own and show as 0, like 0 itself; 5 gives 1 and 7
    // gives 3.
    return static_cast<ULONG>(device) < 5u ? 0 : device - 4;
}

// Text without digits counts as 0 and then meets the range check in Enter: taken as level 0 for
// the bass level, refused for the frequency, which starts at 100.
LONG CUlvoEnhancerPage::ParseTyped(LPCWSTR text) {
    return text != nullptr ? ParseSkinInteger(std::u16string_view(text)) : 0;
}

void CUlvoEnhancerPage::ShowText(int index, LONG value, BOOL redraw) {
    const char16_t* box = row_.values[index].textBox;
    if (box == nullptr) return;
    CxSkinCtrl* control = FindControl(box);
    // A control missing from the skin is null, fails this cast as well as the test below, and is
    // skipped. Another kind of control can still show the text, but has to be invalidated
    // separately.
    if (auto* textBox = dynamic_cast<IxSkinTextBox*>(control)) {
        textBox->SetText(EnhancerText(value).c_str(), redraw);
    } else if (control != nullptr) {
        control->SetText(EnhancerText(value).c_str());
        if (redraw) control->Invalidate(FALSE);
    }
}

void CUlvoEnhancerPage::MoveSlider(int index, LONG value, BOOL redraw) {
    const EnhancerValueRow& row = row_.values[index];
    // For the mode the slider name belongs to a combo box and the value is its item index.
    if (row.isMode) {
        if (auto* list = dynamic_cast<IxSkinComboBox*>(FindControl(row.slider))) list->SetCurSel(value, redraw);
    } else if (auto* slider = dynamic_cast<IxSkinSlider*>(FindControl(row.slider))) {
        slider->SetPos(static_cast<float>(value), redraw);
    }
}

void CUlvoEnhancerPage::RefreshPage() {
    IDriverInstance* driver = GetAppDriverInstance();
    LONG read = 0;
    // none
    if (driver != nullptr && effect_family::ReadStored(*driver, IntegerProperty(row_.switchProperty), read))
        enabled_ = read;
    effect_family::SetCheck(*this, row_.switchButton, enabled_ != 0, FALSE);
    for (int i = 0; i < row_.valueCount; ++i) {
        const EnhancerValueRow& value = row_.values[i];
        // A failed read leaves value_[i] and the slider as they are, while the text is still
        // written from the member, so the box is filled even without a driver.
        if (driver != nullptr && effect_family::ReadStored(*driver, IntegerProperty(value.property), read)) {
            value_[i] = FromDevice(value, read);
            MoveSlider(i, value_[i], FALSE);
        }
        ShowText(i, value_[i], FALSE);
    }
    const char16_t* const greyed[] = {u"MainContent", row_.logo};
    effect_family::EnableControls(*this, greyed, enabled_ != 0, FALSE);
    // The controls above were changed without redrawing; this one call repaints them together.
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

int CUlvoEnhancerPage::EnableSwitch(int on) {
    // The write is told not to report, because the status update should follow the refresh:
    // whoever reacts to it then finds the page already in its new state.
    const bool written =
        effect_family::WriteAndReport(*this, IntegerProperty(row_.switchProperty), on, {effect_family::ReportWhen::Never, 0});
    if (written) {
        enabled_ = on;
        RefreshPage();
        if (IMainHandler* main = GetMainHandler()) main->UpdateStatus(row_.switchProperty, 1);
    }
    // Sent on every switch-on, whatever became of the switch write; the answer below speaks of the
    // switch alone.
    if (row_.writesBassMode && on != 0)
        effect_family::WriteAndReport(*this, kEnhancerBassMode, 1, {effect_family::ReportWhen::Never, 0});
    return written ? 1 : 0;
}

// The slider already stands at the new position, so only the text follows. The value is not
// checked against the row's range here, unlike a typed one.
void CUlvoEnhancerPage::SetFromSlider(int index, int value) {
    const EnhancerValueRow& row = row_.values[index];
    if (!effect_family::WriteAndReport(*this, IntegerProperty(row.property), ToDevice(row, value), kEnhancerReported))
        return;
    value_[index] = value;
    ShowText(index, value, TRUE);
}

bool CUlvoEnhancerPage::ApplyValue(int index, int value) {
    // An unchanged value counts as held and costs no write and no status update.
    if (value == value_[index]) return true;
    const EnhancerValueRow& row = row_.values[index];
    if (!effect_family::WriteAndReport(*this, IntegerProperty(row.property), ToDevice(row, value), kEnhancerReported))
        return false;
    value_[index] = value;
    // The mirror of SetFromSlider: the slider follows, and the text is left to Enter.
    MoveSlider(index, value, TRUE);
    return true;
}

// The item goes out unconverted. Pages whose row has no mode answer 0 without writing.
int CUlvoEnhancerPage::WriteMode(int item) {
    for (int i = 0; i < row_.valueCount; ++i)
        if (row_.values[i].isMode)
            return effect_family::WriteAndReport(*this, IntegerProperty(row_.values[i].property), item,
                                                 kEnhancerReported)
                       ? 1
                       : 0;
    return 0;
}

// The pointer to member picks the column to search, so one lookup serves text boxes and sliders.
// Null names are passed over, and the mode is left out so that its combo box is never taken for a
// slider.
std::optional<int> CUlvoEnhancerPage::ValueOfControl(std::u16string_view name,
                                                     const char16_t* EnhancerValueRow::*control) const {
    for (int i = 0; i < row_.valueCount; ++i) {
        const char16_t* candidate = row_.values[i].*control;
        if (candidate != nullptr && !row_.values[i].isMode && name == candidate) return i;
    }
    return std::nullopt;
}

void CUlvoEnhancerPage::Refuse(int index) {
    const EnhancerValueRow& row = row_.values[index];
    // Done before the message, and so also when there is no shell host to show one.
    ShowText(index, value_[index], TRUE);
    IShellHost* host = GetShellHost();
    if (host == nullptr) return;
    CWnd* owner = window_ != nullptr ? window_->GetOwnerWnd() : nullptr;
    host->MessageBox(owner != nullptr ? owner->m_hWnd : nullptr, row.refusal, host->GetLanguageString(u"ml_Message_Caption"),
                     kEnhancerRefusalStyle);
}

BOOL CUlvoEnhancerPage::Enter(LPCWSTR name, LPCWSTR text) {
    const std::optional<int> index = ValueOfControl(name != nullptr ? name : u"", &EnhancerValueRow::textBox);
    if (!index) return FALSE;
    const EnhancerValueRow& row = row_.values[*index];
    const LONG typed = ParseTyped(text);
    if (typed < row.minimum || typed > row.maximum) {
        Refuse(*index);
        return TRUE;
    }
    // Brings the text into its plain form, "07" becoming 7. ApplyValue does not touch the box and
    // returns early for an unchanged value, so nothing else would do it.
    ShowText(*index, typed, TRUE);
    // The box shows only what the device holds: a refused write puts the
    // page's value back.
    if (!ApplyValue(*index, typed)) ShowText(*index, value_[*index], TRUE);
    return TRUE;
}

BOOL CUlvoEnhancerPage::FocusLost(LPCWSTR name, LPCWSTR text) {
    const std::optional<int> index = ValueOfControl(name != nullptr ? name : u"", &EnhancerValueRow::textBox);
    // Compares text, not numbers: with 5 held, both an unconfirmed "9" and "05" go back to "5".
    if (index && std::u16string_view(text != nullptr ? text : u"") != EnhancerText(value_[*index]))
        ShowText(*index, value_[*index], FALSE);
    return TRUE;
}

BOOL CUlvoEnhancerPage::ValueChanged(LPCWSTR name, float value, BOOL /*isFinal*/) {
    const std::optional<int> index = ValueOfControl(name != nullptr ? name : u"", &EnhancerValueRow::slider);
    if (!index) return FALSE;
    // Fractions are cut toward zero, 3.9 giving 3. The limits are tested in double, which holds
    // both ends of the int range exactly; a float would round the upper one up, and casting a
    // value out of range is undefined.
    const double whole = std::trunc(static_cast<double>(value));
    // A slider never gives a value beyond an int; such a step writes nothing.
    if (std::isfinite(whole) && whole >= -2147483648.0 && whole <= 2147483647.0)
        SetFromSlider(*index, static_cast<int>(whole));
    return TRUE;
}

BOOL CUlvoEnhancerPage::Click(LPCWSTR name) {
    const std::u16string_view button = name != nullptr ? name : u"";
    if (button == row_.switchButton) {
        EnableSwitch(enabled_ == 0 ? 1 : 0);
        return TRUE;
    }
    for (int i = 0; i < row_.valueCount; ++i) {
        const EnhancerValueRow& row = row_.values[i];
        if (row.resetButton == nullptr || button != row.resetButton) continue;
        // A value already at its reset costs no write, but the click still counts as handled. The
        // write is in device units, the member and the controls in page units.
        if (value_[i] != row.resetValue &&
            effect_family::WriteAndReport(*this, IntegerProperty(row.property), ToDevice(row, row.resetValue),
                                          kEnhancerReported)) {
            value_[i] = row.resetValue;
            MoveSlider(i, row.resetValue, TRUE);
            ShowText(i, row.resetValue, TRUE);
        }
        return TRUE;
    }
    return FALSE;
}

void CUlvoEnhancerPage::SelectionChanged(LPCWSTR name, int index) {
    // Only the mode's combo box is matched; on a page without a mode this does nothing.
    for (int i = 0; i < row_.valueCount; ++i)
        if (row_.values[i].isMode && name != nullptr && std::u16string_view(name) == row_.values[i].slider)
            WriteMode(index);
}

bool CUlvoEnhancerPage::IsModified() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return false;
    // One place for the switch and two for the values; it must grow along with
    // EnhancerPageRow::values. The span below ends after the filled places, two of three for a
    // page with one value.
    Property watched[3] = {IntegerProperty(row_.switchProperty)};
    for (int i = 0; i < row_.valueCount; ++i) watched[i + 1] = IntegerProperty(row_.values[i].property);
    return effect_family::DiffersFromCache(*driver, std::span<const Property>(watched, row_.valueCount + 1),
                                           {.stopWhenMasterOff = true});
}

// Each property stands alone: one the device answers keeps its value while
// the others get their defaults.
void CUlvoEnhancerPage::WriteDefaults(const EnhancerPageRow& row, LONG endpointType) {
    const effect_family::DefaultValue off[] = {{IntegerProperty(row.switchProperty), 0}};
    effect_family::WriteDefaultsWhenUnread(endpointType, off[0].property, off);
    for (int i = 0; i < row.valueCount; ++i) {
        // deviceDefault is already in device units and must not pass through ToDevice: a stored 7
        // shows as 3 on the page.
        const effect_family::DefaultValue level[] = {{IntegerProperty(row.values[i].property), row.values[i].deviceDefault}};
        effect_family::WriteDefaultsWhenUnread(endpointType, level[0].property, level);
    }
    if (!row.writesBassMode) return;
    // Unlike the values above, the bass mode is written without asking first whether the device
    // already has one.
    if (IDriverInstance* driver = GetAppDriverInstance()) {
        LONG on = 1;
        driver->SetPropertyByType(endpointType, kEnhancerBassMode.name, &on, static_cast<LONG>(kEnhancerBassMode.type),
                                  sizeof(on), nullptr, 0, 0);
    }
}
