#pragma once
// The microphone pages' families. For now only their per-endpoint defaults,
// which the device layer runs when the endpoint offers the family's feature.
#include "platform/base/windows_types.h"

class CMicInAECHandler {
public:
    static void InitEndpointDefaults(LONG endpointType);  // "Enable_AEC_LFX"
};
class CMicInBeamFormingHandler {
public:
    static void InitEndpointDefaults(LONG endpointType);  // "Enable_MICARRAY_LFX"
};
class CMicInENCHandler {
public:
    static void InitEndpointDefaults(LONG endpointType);  // "Enable_ENC_LFX"
};
class CMicInNoiseReductionHandler {
public:
    static void InitEndpointDefaults(LONG endpointType);  // "Enable_NOISEREDUCTION_LFX"
};
class CMicInBoostHandler {
public:
    // A float with selector 0 from Vista on; before, an integer that must
    // read 0 or 1.
    static void InitEndpointDefaults(LONG endpointType);
};
