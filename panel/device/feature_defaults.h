#pragma once
// The per-endpoint defaults functions of the handler families, registered by
// the handler targets at start-up (the device layer cannot link them: they
// build on it). InitEndpointFeatureDefaults calls them in its fixed order; a
// family that registered nothing is skipped.
#include <string_view>

#include "platform/base/windows_types.h"

using EndpointDefaultsFunction = void (*)(LONG endpointType);
// The capture karaoke family also learns which of its two features exist.
using MicKaraokeDefaultsFunction = void (*)(LONG endpointType, LONG karaokeSupported, LONG voiceEffectSupported);

// `feature` is the feature word the family is tested by ("Setting", "AEC").
void RegisterEndpointDefaults(std::u16string_view feature, EndpointDefaultsFunction function);
void RegisterMicKaraokeDefaults(MicKaraokeDefaultsFunction function);
void ClearEndpointDefaults();

EndpointDefaultsFunction FindEndpointDefaults(std::u16string_view feature);
MicKaraokeDefaultsFunction FindMicKaraokeDefaults();
