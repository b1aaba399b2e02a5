#pragma once
// One enumerated endpoint, as the configuration library reported and the
// panel probed it. A new record is all zero or empty.
#include <string>

#include "platform/outside/confora/confora_exports.h"

struct EndpointRecord {
    DeviceId deviceId{};
    std::u16string deviceIdText;  // "GetDeviceID"
    LONG featureWord0 = 0;        // first piece of "GetSupportFeature"
    LONG featureWord1 = 0;        // fifth piece
    LONG featureWord2 = 0;        // seventh piece
    LONG dolbyDigitalLive = 0;
    LONG dtsInteractive = 0;
    LONG surround71 = 0;
    LONG hardwareTone = 0;
    LONG boost = 0;
    LONG agc = 0;
    std::u16string pageName;  // the page last selected for this endpoint
    LONG channelCount = 0;    // 0: not yet known

    LONG Type() const { return deviceId.endpointType; }
    LONG State() const { return deviceId.state; }
    LONG Direction() const { return deviceId.direction; }
};
