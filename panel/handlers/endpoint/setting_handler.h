#pragma once
// The channel-setting pages' family. For now only its per-endpoint defaults,
// which the device layer runs when the endpoint offers "Setting".
#include "platform/base/windows_types.h"

class CSettingHandler {
public:
    // Writes the channel defaults when "DevChannelNumControl" cannot be read
    // on the first active endpoint of the type.
    static void InitEndpointDefaults(LONG endpointType);
};
