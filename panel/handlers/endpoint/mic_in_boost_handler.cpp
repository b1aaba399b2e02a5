/*
 * Shows and changes the microphone boost, as a slider when the device offers several steps and as
 * a check box when it offers only two positions. A refresh reads range and value from the device,
 * picks the mode from them and fills the matching controls. Slider moves and box clicks both end
 * in SetBoost, which writes the device and takes over the new value only on success. From Vista on
 * the property is a float picked by a selector; before that it is a plain 0 or 1 switch.
 */
#include "panel/handlers/endpoint/mic_in_boost_handler.h"

#include <cmath>

#include "panel/device/driver_instance_interface.h"
#include "panel/framework/app_services.h"
#include "panel/framework/value_compare.h"
#include "panel/framework/wide_format.h"
#include "panel/handlers/playback/effect_family.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/ix_skin_text_box.h"
#include "panel/skin/layer_wnd.h"
#include "panel/skin/skin_ctrl.h"

namespace {

constexpr const char16_t* kBoostProperty = u"BoostControl";
// In the property's own units; differences below it count as no change.
constexpr float kBoostTolerance = 0.03f;
// Before Vista the switch's "on" is shown as this many dB.
constexpr int kLegacyBoostOn = 20;

// Passed as the property's parameter: one property name serves the value, both limits and the
// step.
enum BoostSelector : LONG { kBoostValue = 0, kBoostUpper = 1, kBoostLower = 2, kBoostStep = 3 };

// Without an application object the Vista form is assumed.
bool IsVista() {
    IAppServices* app = GetAppServices();
    return app == nullptr || app->IsVistaOrLater() != FALSE;
}

// A float of the device truncated toward zero, when it is finite and fits.
bool TruncateBoost(float value, int& out) {
    if (!std::isfinite(value)) return false;
    // 3.9 becomes 3 and -3.9 becomes -3. The range is tested in double, where both int limits are
    // exact, because casting a value that does not fit is undefined.
    const double whole = std::trunc(static_cast<double>(value));
    if (whole < -2147483648.0 || whole > 2147483647.0) return false;
    out = static_cast<int>(whole);
    return true;
}

// The selector is copied because GetProperty takes its parameter through a pointer to non-const
// data.
LONG ReadBoostFloat(IDriverInstance& driver, LONG selector, float& value, BOOL store, BOOL fromCache) {
    LONG parameter = selector;
    return driver.GetProperty(kBoostProperty, &value, 2, 4, &parameter, 0, 4, store, fromCache);
}

bool ReadBoostInt(IDriverInstance& driver, LONG& value, BOOL store, BOOL fromCache) {
    return driver.GetProperty(kBoostProperty, &value, 0, 4, nullptr, 0, 0, store, fromCache) == 0;
}

}  // namespace

void CMicInBoostHandler::ReadRangeAndValue() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (!IsVista()) {
        LONG value = 0;
        // Any non-zero switch counts as on and is shown as 20; a failed read keeps the previous
        // value.
        if (driver != nullptr && ReadBoostInt(*driver, value, TRUE, FALSE)) current_ = value != 0 ? kLegacyBoostOn : 0;
        checkBoxMode_ = true;
        return;
    }
    // Fallbacks for a device that does not report its upper limit or step. The lower limit and the
    // value get none here, so after a failed read they keep what they held.
    upper_ = 30;
    step_ = 1;
    const struct {
        LONG selector;
        int* member;
    } reads[] = {{kBoostUpper, &upper_}, {kBoostLower, &lower_}, {kBoostStep, &step_}, {kBoostValue, &current_}};
    for (const auto& read : reads) {
        float value = 0.0f;
        int whole = 0;
        // Only the value itself is stored in the cache; the limits and the step are read without
        // storing them.
        if (driver == nullptr ||
            ReadBoostFloat(*driver, read.selector, value, read.selector == kBoostValue ? TRUE : FALSE, FALSE) != 0 ||
            !TruncateBoost(value, whole))
            continue;
        // A step of 0 or less would divide by zero or walk backwards.
        if (read.selector == kBoostStep && whole <= 0) continue;
        *read.member = whole;
    }
    // Widened before subtracting, as two extreme limits could overflow an int. 0 to 30 by 10 gives
    // 3 steps and the slider; 0 to 20 by 20 gives 1 and the check box. An upper limit below the
    // lower one also ends in the check box.
    const long long steps = (static_cast<long long>(upper_) - lower_) / step_;
    checkBoxMode_ = steps < 2;
}

// Exactly one of the two groups is visible afterwards.
void CMicInBoostHandler::ShowBoostMode(bool checkBoxMode) {
    effect_family::SetVisible(FindControl(u"ShowSlider"), !checkBoxMode, FALSE);
    effect_family::SetVisible(FindControl(u"ShowCheckBox"), checkBoxMode, FALSE);
}

void CMicInBoostHandler::ShowCurrent(BOOL redraw) {
    if (auto* box = dynamic_cast<IxSkinTextBox*>(FindControl(u"BoostValue")))
        box->SetText(FormatWideString(u"%d", current_).c_str(), redraw);
}

void CMicInBoostHandler::RefreshPage() {
    // Must come first: the mode, the limits and the value used below are all set by it.
    ReadRangeAndValue();
    ShowBoostMode(checkBoxMode_);
    if (checkBoxMode_) {
        effect_family::SetCheck(*this, u"BtnEnableBoost", current_ != 0, TRUE);
    } else {
        if (auto* slider = dynamic_cast<IxSkinSlider*>(FindControl(u"Boost"))) {
            slider->SetMax(upper_);
            slider->SetMin(lower_);
            slider->SetSmallChange(step_);
            slider->SetPos(static_cast<float>(current_), FALSE);
        }
        if (CxSkinCtrl* low = FindControl(u"BoostLowValue")) low->SetText(FormatWideString(u"%d", lower_).c_str());
        if (CxSkinCtrl* high = FindControl(u"BoostHighValue")) high->SetText(FormatWideString(u"%d", upper_).c_str());
        ShowCurrent(FALSE);
    }
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

bool CMicInBoostHandler::SetBoost(float value) {
    IDriverInstance* driver = GetAppDriverInstance();
    int whole = 0;
    bool written = false;
    if (driver != nullptr && TruncateBoost(value, whole)) {
        if (IsVista()) {
            const LONG parameter = kBoostValue;
            written = driver->SetProperty(kBoostProperty, &value, 2, 4, &parameter, 0, 4) == 0;
        } else {
            const LONG on = whole != 0 ? 1 : 0;
            written = driver->SetProperty(kBoostProperty, &on, 0, 4, nullptr, 0, 0) == 0;
        }
    }
    // After a failed write the old value stays, and the text is redrawn with it, so the page never
    // shows a boost that was not accepted.
    if (written) current_ = whole;
    ShowCurrent(TRUE);
    return written;
}

// The final flag is ignored, so the device follows the slider during the drag too.
BOOL CMicInBoostHandler::ValueChanged(LPCWSTR name, float value, BOOL) {
    if (name == nullptr || std::u16string_view(name) != u"Boost") return FALSE;
    return SetBoost(value) ? TRUE : FALSE;
}

BOOL CMicInBoostHandler::Click(LPCWSTR name) {
    if (name != nullptr && std::u16string_view(name) == u"BtnEnableBoost") ToggleBoost();
    return TRUE;
}

// Decides from a fresh device read instead of the remembered value, since the boost may have been
// changed elsewhere.
BOOL CMicInBoostHandler::ToggleBoost() {
    IDriverInstance* driver = GetAppDriverInstance();
    bool read = false, readZero = false;
    if (driver != nullptr) {
        if (IsVista()) {
            float value = 0.0f;
            read = ReadBoostFloat(*driver, kBoostValue, value, TRUE, FALSE) == 0;
            readZero = value == 0.0f;
        } else {
            LONG value = 0;
            read = ReadBoostInt(*driver, value, TRUE, FALSE);
            readZero = value == 0;
        }
    }
    // With a range of 0 to 20, a boost of 0 goes to 20 and any other value goes to 0. When the
    // read fails the boost is switched to 0, not raised.
    const int next = !read ? 0 : readZero ? upper_ : lower_;
    SetBoost(static_cast<float>(next));
    // The box toggled itself when clicked; it shows the boost in force.
    effect_family::SetCheck(*this, u"BtnEnableBoost", current_ != 0, TRUE);
    return TRUE;
}

// Compares the device with the cache and stores neither read, since storing the device's value
// would erase the difference being looked for.
bool CMicInBoostHandler::IsModified() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr || driver->IsFeatureSupported(u"Boost") == 0) return false;
    if (!IsVista()) {
        LONG device = 0, cached = 0;
        ReadBoostInt(*driver, device, FALSE, FALSE);
        ReadBoostInt(*driver, cached, FALSE, TRUE);
        return device != cached;
    }
    float device = 0.0f, cached = 0.0f;
    ReadBoostFloat(*driver, kBoostValue, device, FALSE, FALSE);
    ReadBoostFloat(*driver, kBoostValue, cached, FALSE, TRUE);
    // 10.02 against 10 is no change; 10.05 against 10 is one.
    return !NearlyEqual(device, cached, kBoostTolerance);
}
