/*
 * Gives an endpoint type a boost of 0 when the device has no usable one, and registers the
 * routines that set such defaults, one per feature name. The boost routine keeps a usable value,
 * so running it again does not undo the user's choice.
 */
#include "panel/handlers/endpoint/endpoint_defaults.h"

#include "panel/device/driver_instance_interface.h"
#include "panel/device/feature_defaults.h"
#include "panel/framework/app_services.h"
#include "panel/handlers/endpoint/mic_in_handlers.h"
#include "panel/handlers/endpoint/setting_handler.h"

void CMicInBoostHandler::InitEndpointDefaults(LONG endpointType) {
    IDriverInstance* driver = GetAppDriverInstance();
    IAppServices* app = GetAppServices();
    if (driver == nullptr || app == nullptr) return;
    const LONG selector = 0;
    if (app->IsVistaOrLater()) {
        float level = 0;
        LONG parameter = selector;
        // From Vista on the boost is a float chosen by selector 0, and any value that can be read
        // is kept, without a range check.
        if (driver->GetPropertyByType(endpointType, u"BoostControl", &level, 2, 4, &parameter, 0, 4, FALSE, FALSE) == 0)
            return;
        const float zero = 0.0f;
        driver->SetPropertyByType(endpointType, u"BoostControl", &zero, 2, 4, &selector, 0, 4);
        return;
    }
    LONG value = 0;
    // Before Vista it is an integer switch without a parameter. A readable value other than 0 or
    // 1, such as 20, is replaced by 0 just like a failed read.
    if (driver->GetPropertyByType(endpointType, u"BoostControl", &value, 0, 4, nullptr, 0, 0, TRUE, FALSE) == 0 &&
        (value == 0 || value == 1))
        return;
    const LONG zero = 0;
    driver->SetPropertyByType(endpointType, u"BoostControl", &zero, 0, 4, nullptr, 0, 0);
}

void RegisterEndpointHandlerDefaults() {
    RegisterEndpointDefaults(u"Setting", &CSettingHandler::InitEndpointDefaults);
    RegisterEndpointDefaults(u"BeamForming", &CMicInBeamFormingHandler::InitEndpointDefaults);
    RegisterEndpointDefaults(u"AEC", &CMicInAECHandler::InitEndpointDefaults);
    RegisterEndpointDefaults(u"ENC", &CMicInENCHandler::InitEndpointDefaults);
    RegisterEndpointDefaults(u"NoiseReduction", &CMicInNoiseReductionHandler::InitEndpointDefaults);
    RegisterEndpointDefaults(u"Boost", &CMicInBoostHandler::InitEndpointDefaults);
}
