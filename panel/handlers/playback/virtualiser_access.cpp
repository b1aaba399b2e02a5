/*
 * Lets the pages read and write integer device properties and report status, asking for the driver
 * instance anew in each call, so no pointer is kept between calls.
 */
#include "panel/handlers/playback/virtualiser_access.h"

#include "panel/device/driver_instance_interface.h"
#include "panel/handlers/playback/effect_family.h"
#include "panel/shell/imain_handler.h"

namespace virtualiser_access {

LONG ReadInteger(const char16_t* property) {
    IDriverInstance* driver = CBaseHandler::GetAppDriverInstance();
    if (driver == nullptr) return 0;
    // A result of 0 is ambiguous: a stored 0, a failed read and an absent driver look the same.
    return effect_family::ReadStoredOr(*driver, {property, effect_family::ValueType::IntegerOrBoolean}, 0);
}

LONG WriteInteger(const char16_t* property, LONG value) {
    IDriverInstance* driver = CBaseHandler::GetAppDriverInstance();
    if (driver == nullptr) return -1;
    return driver->SetProperty(property, &value, static_cast<LONG>(effect_family::ValueType::IntegerOrBoolean),
                               sizeof(value), nullptr, 0, 0);
}

void Report(CBaseHandler& page, const char16_t* property, int flag) {
    if (IMainHandler* main = page.GetMainHandler()) main->UpdateStatus(property, flag);
}

}  // namespace virtualiser_access
