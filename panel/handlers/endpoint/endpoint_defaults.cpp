#include "panel/handlers/endpoint/endpoint_defaults.h"

#include "panel/device/driver_instance_interface.h"
#include "panel/device/feature_defaults.h"
#include "panel/framework/app_services.h"
#include "panel/handlers/endpoint/mic_in_handlers.h"
#include "panel/handlers/endpoint/setting_handler.h"

namespace {

// Reads an integer switch on the first active endpoint of the type (kept in
// the cache) and writes 0 when the device has no value for it.
void DefaultSwitchOff(LONG endpointType, LPCWSTR name) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return;
    LONG value = 0;
    if (driver->GetPropertyByType(endpointType, name, &value, 0, 4, nullptr, 0, 0, TRUE, FALSE) == 0) return;
    const LONG off = 0;
    driver->SetPropertyByType(endpointType, name, &off, 0, 4, nullptr, 0, 0);
}

}  // namespace

void CSettingHandler::InitEndpointDefaults(LONG endpointType) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return;
    LONG channels = 0;
    if (driver->GetPropertyByType(endpointType, u"DevChannelNumControl", &channels, 0, 4, nullptr, 0, 0, TRUE, FALSE) == 0)
        return;
    const LONG two = 2, zero = 0, one = 1;
    const std::pair<LPCWSTR, const LONG*> switches[] = {{u"DevChannelNumControl", &two},
                                                       {u"Enable_SwapSrBk_LFX", &zero},
                                                       {u"Enable_SwapLfeCn_LFX", &zero},
                                                       {u"Enable_Channel_COPY_LFX", &zero}};
    for (const auto& [name, value] : switches) driver->SetPropertyByType(endpointType, name, value, 1, 4, nullptr, 0, 0);
    driver->SetPropertyByType(endpointType, u"OutputTerminalTypeControl", &one, 0, 4, &zero, 0, 4);
}

void CMicInAECHandler::InitEndpointDefaults(LONG endpointType) { DefaultSwitchOff(endpointType, u"Enable_AEC_LFX"); }
void CMicInBeamFormingHandler::InitEndpointDefaults(LONG endpointType) {
    DefaultSwitchOff(endpointType, u"Enable_MICARRAY_LFX");
}
void CMicInENCHandler::InitEndpointDefaults(LONG endpointType) { DefaultSwitchOff(endpointType, u"Enable_ENC_LFX"); }
void CMicInNoiseReductionHandler::InitEndpointDefaults(LONG endpointType) {
    DefaultSwitchOff(endpointType, u"Enable_NOISEREDUCTION_LFX");
}

void CMicInBoostHandler::InitEndpointDefaults(LONG endpointType) {
    IDriverInstance* driver = GetAppDriverInstance();
    IAppServices* app = GetAppServices();
    if (driver == nullptr || app == nullptr) return;
    const LONG selector = 0;
    if (app->IsVistaOrLater()) {
        float level = 0;
        LONG parameter = selector;
        if (driver->GetPropertyByType(endpointType, u"BoostControl", &level, 2, 4, &parameter, 0, 4, FALSE, FALSE) == 0)
            return;
        const float zero = 0.0f;
        driver->SetPropertyByType(endpointType, u"BoostControl", &zero, 2, 4, &selector, 0, 4);
        return;
    }
    LONG value = 0;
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
