#include "panel/panels/color_picker_handler.h"

#include <algorithm>
#include <string_view>

#include "panel/device/driver_instance.h"
#include "panel/device/led_cycle_tables.h"
#include "panel/framework/wide_format.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/ix_skin_combo_box.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/ix_skin_text_box.h"
#include "panel/skin/layer_wnd.h"
#include "panel/skin/skin_color_select.h"
#include "panel/skin/skin_ctrl.h"

namespace {

// What each effect index sends: the library's mode, whether the speed is
// its interval (else 0), whether the colour cycle replaces the colour.
struct LightingEffectRow {
    LONG mode;
    bool usesSpeed;
    bool colourCycle;
};
constexpr LightingEffectRow kLightingEffects[] = {
    {.mode = 0, .usesSpeed = false, .colourCycle = false},
    {.mode = 2, .usesSpeed = true, .colourCycle = false},
    {.mode = 1, .usesSpeed = true, .colourCycle = true},
    {.mode = 3, .usesSpeed = false, .colourCycle = false},
};
constexpr int kLightingEffectCount = static_cast<int>(std::size(kLightingEffects));

constexpr LONG kLedStatusOn = 1;
constexpr LONG kLedStatusOff = 2;

constexpr const char16_t* kSwatchControls[CColorPickerHandler::kSwatchCount] = {
    u"Color01", u"Color02", u"Color03", u"Color04", u"Color05", u"Color06", u"Color07"};
constexpr const char16_t* kRgbBoxes[] = {u"EditRGB_R", u"EditRGB_G", u"EditRGB_B"};

// A text box's text as it stands; another kind of control's caption.
std::u16string RgbBoxText(CxSkinCtrl& box) {
    if (auto* textBox = dynamic_cast<IxSkinTextBox*>(&box)) return textBox->GetText();
    return box.GetText();
}

BYTE ColourByte(DWORD colour, int channel) { return static_cast<BYTE>((colour >> (8 * channel)) & 0xFF); }

const LightingEffectRow& EffectRow(int effectIndex) {
    return kLightingEffects[std::clamp(effectIndex, 0, kLightingEffectCount - 1)];
}

void EnableLightingControl(CxSkinCtrl* control, bool enabled) {
    if (control != nullptr) control->EnableWindow(enabled ? TRUE : FALSE, FALSE);
}

}  // namespace

LONG LedModeOfEffect(int effectIndex) { return EffectRow(effectIndex).mode; }

int LedEffectOfMode(LONG mode) {
    for (int index = 0; index < kLightingEffectCount; ++index)
        if (kLightingEffects[index].mode == mode) return index;
    return 0;
}

LONG ParseLedColourText(const std::u16string& text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) negative = text[at++] == u'-';
    long long number = 0;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at)
        number = std::min(number * 10 + (text[at] - u'0'), 1LL << 31);
    return static_cast<LONG>(std::clamp(negative ? -number : number, static_cast<long long>(INT32_MIN),
                                        static_cast<long long>(INT32_MAX)));
}

CColorPickerHandler::CColorPickerHandler()
    : driver_(dynamic_cast<CDriverInstance*>(GetAppDriverInstance())) {
    name_ = u"ColorPickerHandler";
    if (driver_ != nullptr) driver_->LoadLedSettings(TRUE);
    // Every listener may run before the first refresh: the members hold the
    // state of record from the start.
    ReadState();
}

void CColorPickerHandler::ReadState() {
    if (driver_ == nullptr) return;
    LONG status = kLedStatusOff, mode = 0, interval = 0;
    DWORD colour = 0;
    driver_->GetLedState(&status, &mode, &interval, &colour);
    lightingOn_ = status == kLedStatusOn;
    effectIndex_ = LedEffectOfMode(mode);
    speedMs_ = interval;
    colour_ = colour;
}

void CColorPickerHandler::RefreshPage() {
    ReadState();
    if (auto* button = dynamic_cast<IxSkinButton*>(FindControl(u"BtnEnableLED")))
        button->SetCheck(lightingOn_ ? TRUE : FALSE, TRUE);
    ApplyAndUpdate();
}

BOOL CColorPickerHandler::Click(LPCWSTR name) {
    if (name == nullptr) return FALSE;
    const std::u16string_view clicked(name);
    if (clicked == u"BtnEnableLED") {
        lightingOn_ = !lightingOn_;
        ApplyAndUpdate();
        return TRUE;
    }
    for (int swatch = 0; swatch < kSwatchCount; ++swatch) {
        if (clicked != kSwatchControls[swatch]) continue;
        SetColor(kSwatchColours[static_cast<size_t>(swatch)]);
        return TRUE;
    }
    return FALSE;
}

void CColorPickerHandler::SelectionChanged(LPCWSTR name, int index) {
    if (name == nullptr || std::u16string_view(name) != u"ComboBoxLightMode") return;
    // The markup gives the four items; an index past them sends nothing new.
    if (index < 0 || index >= kLightingEffectCount) return;
    effectIndex_ = index;
    ApplyLed();
    UpdateModeControls();
    UpdateRgbEdits();
    UpdateWheel();
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

BOOL CColorPickerHandler::ValueChanged(LPCWSTR name, float value, BOOL isFinal) {
    if (name == nullptr || std::u16string_view(name) != u"SldSpeed") return FALSE;
    if (!isFinal) return TRUE;
    speedMs_ = static_cast<LONG>(value);
    ApplyLed();
    return TRUE;
}

void CColorPickerHandler::ColorChanged(LPCWSTR name, DWORD colour, BOOL isFinal) {
    if (name == nullptr || std::u16string_view(name) != u"ColorPicker") return;
    colour_ = colour;
    UpdateRgbEdits();
    if (isFinal && effectIndex_ != kCycleEffect) ApplyLed();
}

void CColorPickerHandler::ColorPicked(LPCWSTR name, DWORD colour) {
    if (name == nullptr || std::u16string_view(name) != u"BtnPickColor") return;
    colour_ = colour;
    UpdateRgbEdits();
    ShowColourOnWheel();
}

void CColorPickerHandler::PickEnded(LPCWSTR name, int) {
    if (name == nullptr || std::u16string_view(name) != u"BtnPickColor") return;
    ApplyLed();
}

BOOL CColorPickerHandler::Enter(LPCWSTR name, LPCWSTR text) {
    if (name == nullptr) return FALSE;
    const std::u16string_view edited(name);
    if (std::find(std::begin(kRgbBoxes), std::end(kRgbBoxes), edited) == std::end(kRgbBoxes)) return FALSE;
    // Each box gives its own byte: the low 8 bits of what it holds, so a
    // negative or large number never spills into the other two.
    DWORD colour = colour_;
    for (int channel = 0; channel < 3; ++channel) {
        CxSkinCtrl* box = FindControl(kRgbBoxes[channel]);
        if (box == nullptr) continue;
        const bool typed = edited == kRgbBoxes[channel] && text != nullptr;
        const DWORD byte = static_cast<DWORD>(ParseLedColourText(typed ? std::u16string(text) : RgbBoxText(*box))) & 0xFF;
        colour = (colour & ~(0xFFu << (8 * channel))) | byte << (8 * channel);
    }
    colour_ = colour & 0xFFFFFF;
    // The boxes show the bytes that are sent, not the numbers typed.
    ShowRgbTexts();
    ApplyLed();
    ShowColourOnWheel();
    UpdateSwatches(true);
    return TRUE;
}

void CColorPickerHandler::SetColor(DWORD colour) {
    colour_ = colour;
    UpdateRgbEdits();
    ShowColourOnWheel();
    ApplyLed();
}

void CColorPickerHandler::ApplyAndUpdate() {
    ApplyLed();
    UpdateRgbEdits();
    UpdateModeControls();
    UpdateWheel();
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

void CColorPickerHandler::ApplyLed() {
    if (driver_ == nullptr) return;
    driver_->SetLedStatus(kLedStatusOff, TRUE);
    LONG support = 0;
    if (lightingOn_) {
        driver_->GetLedSupport(&support);
        if (support == 1) SendLitEffect();
    } else {
        SendDark();
    }
    // Only a lit state is saved: the next start lights the headset again.
    if (support != 0) driver_->SaveLedSettings();
}

void CColorPickerHandler::SendLitEffect() {
    const LightingEffectRow& effect = EffectRow(effectIndex_);
    driver_->SetLedConfiguration(effect.mode, kLedTableSize, effect.usesSpeed ? speedMs_ : 0);
    if (effect.colourCycle) {
        const LedColourTables& cycle = LedCycleTables();
        driver_->SetLedColorArray(kLedTableSize, cycle.red.data(), cycle.green.data(), cycle.blue.data(), TRUE);
    } else {
        LedColourTables single;
        single.red[0] = ColourByte(colour_, 0);
        single.green[0] = ColourByte(colour_, 1);
        single.blue[0] = ColourByte(colour_, 2);
        driver_->SetLedColorArray(kLedTableSize, single.red.data(), single.green.data(), single.blue.data(), TRUE);
    }
    driver_->SetLedStatus(kLedStatusOn, TRUE);
}

// The device goes dark with a lit, all-black configuration; the record keeps
// the lit effect, its interval and colours, and status 2, so that the page
// and the next start find the effect that was switched off.
void CColorPickerHandler::SendDark() {
    const LedColourTables dark;
    driver_->SetLedConfiguration(0, kLedTableSize, 0, FALSE);
    driver_->SetLedColorArray(kLedTableSize, dark.red.data(), dark.green.data(), dark.blue.data(), FALSE);
    driver_->SetLedStatus(kLedStatusOn, FALSE);
}

bool CColorPickerHandler::IsSwatchSelected(int swatch) const {
    if (swatch < 0 || swatch >= kSwatchCount) return false;
    return (kSwatchColours[static_cast<size_t>(swatch)] & 0xFFFFFF) == (colour_ & 0xFFFFFF);
}

void CColorPickerHandler::UpdateModeControls() {
    CxSkinCtrl* effects = FindControl(u"ComboBoxLightMode");
    int selected = effectIndex_;
    if (auto* list = dynamic_cast<IxSkinComboBox*>(effects)) {
        list->SetCurSel(effectIndex_, TRUE);
        selected = list->GetCurSel();
    }
    EnableLightingControl(effects, lightingOn_);
    CxSkinCtrl* speed = FindControl(u"SldSpeed");
    if (speed == nullptr) return;
    if (!lightingOn_) {
        EnableLightingControl(speed, false);
        return;
    }
    EnableLightingControl(speed, selected >= 0 && selected < kLightingEffectCount && EffectRow(selected).usesSpeed);
    if (auto* slider = dynamic_cast<IxSkinSlider*>(speed)) slider->SetPos(static_cast<float>(speedMs_), TRUE);
    speed->Redraw(FALSE);
}

void CColorPickerHandler::UpdateWheel() {
    CxSkinCtrl* wheel = FindControl(u"ColorPicker");
    if (auto* picker = dynamic_cast<CxSkinColorSelect*>(wheel)) picker->SetColor(colour_);
    EnableLightingControl(wheel, ColourControlsEnabled());
    EnableLightingControl(FindControl(u"BtnPickColor"), ColourControlsEnabled());
    UpdateSwatches(effectIndex_ != kCycleEffect);
}

void CColorPickerHandler::ShowColourOnWheel() {
    if (auto* wheel = dynamic_cast<CxSkinColorSelect*>(FindControl(u"ColorPicker"))) {
        wheel->SetColor(colour_);
        wheel->Redraw(FALSE);
    }
}

// Drawn at once: a pick on the wheel or a swatch changes the boxes while the
// page stays as it is.
void CColorPickerHandler::ShowRgbTexts() {
    for (int channel = 0; channel < 3; ++channel) {
        CxSkinCtrl* box = FindControl(kRgbBoxes[channel]);
        if (box == nullptr) continue;
        const std::u16string text = FormatWideString(u"%d", static_cast<int>(ColourByte(colour_, channel)));
        if (auto* textBox = dynamic_cast<IxSkinTextBox*>(box)) {
            textBox->SetText(text.c_str(), TRUE);
        } else {
            box->SetText(text.c_str());
            box->Redraw(FALSE);
        }
    }
}

void CColorPickerHandler::UpdateRgbEdits() {
    ShowRgbTexts();
    for (const char16_t* name : kRgbBoxes) EnableLightingControl(FindControl(name), ColourControlsEnabled());
    UpdateSwatches(effectIndex_ != kCycleEffect);
}

void CColorPickerHandler::UpdateSwatches(bool allowed) {
    for (int swatch = 0; swatch < kSwatchCount; ++swatch) {
        CxSkinCtrl* control = FindControl(kSwatchControls[swatch]);
        if (control == nullptr) continue;
        EnableLightingControl(control, allowed && lightingOn_);
        if (auto* button = dynamic_cast<IxSkinButton*>(control))
            button->SetCheck(lightingOn_ && IsSwatchSelected(swatch) ? TRUE : FALSE, TRUE);
    }
}
