#include "panel/handlers/playback/headphone_virtualiser_v2_handler.h"

#include <string_view>

#include "panel/device/driver_instance_interface.h"
#include "panel/handlers/playback/headphone_virtualiser_handler.h"
#include "panel/handlers/playback/effect_family.h"
#include "panel/handlers/playback/virtualiser_access.h"
#include "panel/skin/skin_ctrl.h"

namespace {

constexpr const char16_t* kHpv2SwitchButton = u"BtnEnableDolbySurroundEffect";

}  // namespace

void CDolbyHPV2Page::RefreshPage() {
    const bool on = virtualiser_access::ReadInteger(switch_) == 1;
    effect_family::SetCheck(*this, kHpv2SwitchButton, on, TRUE);
    static constexpr const char16_t* kFollowSwitch[] = {u"TitleCheckDolbyHP", u"BSDHP"};
    effect_family::EnableControls(*this, kFollowSwitch, on, FALSE);
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

// The switch is reported whether the device took it or not, as the other
// virtualiser pages' toggles are: the refresh and the status panel then
// show the device's value either way.
int CDolbyHPV2Page::Enable() {
    virtual_switch::ToggleOnlyAtOne(switch_);
    RefreshPage();
    virtualiser_access::Report(*this, switch_, 1);
    return 1;
}

bool CDolbyHPV2Page::IsModified() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (!modifiedCheck_ || driver == nullptr) return false;
    const effect_family::Property properties[] = {{switch_, effect_family::ValueType::IntegerOrBoolean}};
    return effect_family::DiffersFromCache(*driver, properties, {});
}

BOOL CDolbyHPV2Page::Click(LPCWSTR name) {
    if (name != nullptr && std::u16string_view(name) == kHpv2SwitchButton) return Enable();
    return FALSE;
}
