#pragma once
// The sample layout an AudioStreaming alternate setting announces, and the
// rate its endpoint runs at, as the device itself knows them.
#include <cstdint>

#include "sim/audio_function.h"
#include "sim/descriptor_set.h"

namespace sim {

struct StreamFormat {
    std::uint8_t channels = 0;
    std::uint8_t bytesPerSample = 0;  // subframe (1.0) or subslot (2.0) size
    std::uint32_t BlockBytes() const { return std::uint32_t(channels) * bytesPerSample; }
};

// Zero channels when the setting carries no type I/III format.
StreamFormat FormatOfSetting(const DescriptorSet& descriptors, const InterfaceInfo& setting);

// The sampling rate of a streaming endpoint: the endpoint's own frequency
// control (1.0) or the function's clock source (2.0); 0 when none is set.
std::uint32_t RateOfEndpoint(const DescriptorSet& descriptors, const AudioFunction& audio,
                             std::uint8_t endpointAddress);

}  // namespace sim
