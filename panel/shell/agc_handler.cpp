/*
 * Ties one switch button and a slider to a single integer property of the device. Clicks and
 * slider moves write the property directly; the button is brought up to date only by RefreshPage,
 * which reads through GetAGC and stores the value in the cache. IsModified later compares the
 * device with that cache.
 */
#include "panel/shell/agc_handler.h"

#include <string_view>

#include "panel/device/driver_instance_interface.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/skin_ctrl.h"

namespace {

constexpr const char16_t* kAGCControl = u"AGCControl";
constexpr LONG kInteger = 0;

LONG ReadSwitch(IDriverInstance& driver, BOOL storeInCache, BOOL fromCache, LONG& value) {
    return driver.GetProperty(kAGCControl, &value, kIntegerOrBoolean, sizeof(value), nullptr, 0, 0, storeInCache,
                              fromCache);
}

}  // namespace

CAGCHandler::CAGCHandler() { name_ = u"AGCHandler"; }

bool CAGCHandler::SetAGC(float value) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return false;
    // The fraction is dropped first: 0.9 gives 0 and writes off, while 1.0 and -1.0 both write on.
    LONG on = static_cast<LONG>(value) != 0 ? 1 : 0;
    return driver->SetProperty(kAGCControl, &on, kInteger, sizeof(on), nullptr, 0, 0) == 0;
}

int CAGCHandler::ToggleAGC() {
    if (IDriverInstance* driver = GetAppDriverInstance()) {
        // A failed read counts as off, so the toggle then writes 1.
        LONG on = GetAGC() ? 0 : 1;
        driver->SetProperty(kAGCControl, &on, kInteger, sizeof(on), nullptr, 0, 0);
    }
    return 1;
}

bool CAGCHandler::GetAGC() {
    IDriverInstance* driver = GetAppDriverInstance();
    LONG value = 0;
    return driver != nullptr && ReadSwitch(*driver, TRUE, FALSE, value) == 0 && value != 0;
}

void CAGCHandler::RefreshPage() {
    if (auto* button = dynamic_cast<IxSkinButton*>(FindControl(u"BtnEnableAGC")))
        button->SetCheck(GetAGC() ? TRUE : FALSE, TRUE);
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

bool CAGCHandler::IsModified() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr || driver->IsFeatureSupported(u"AGC") == 0) return false;
    LONG device = 0;
    LONG cached = 0;
    // Neither read stores its result. Storing the device value would overwrite the cached one
    // before it is compared, and a change would go unnoticed.
    ReadSwitch(*driver, FALSE, FALSE, device);
    ReadSwitch(*driver, FALSE, TRUE, cached);
    return device != cached;
}

BOOL CAGCHandler::Click(LPCWSTR name) {
    if (name != nullptr && std::u16string_view(name) == u"BtnEnableAGC") ToggleAGC();
    return TRUE;
}

BOOL CAGCHandler::ValueChanged(LPCWSTR name, float value, BOOL /*isFinal*/) {
    if (name == nullptr || std::u16string_view(name) != u"AGC") return FALSE;
    return SetAGC(value) ? TRUE : FALSE;
}
