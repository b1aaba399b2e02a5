#include "sim/stream_format.h"

namespace sim {
namespace {

constexpr std::uint8_t kCsInterface = 0x24, kAsGeneral = 0x01, kFormatType = 0x02;
constexpr std::uint8_t kClockSource2 = 0x0A;

}  // namespace

StreamFormat FormatOfSetting(const DescriptorSet& descriptors, const InterfaceInfo& setting) {
    const bool version2 = descriptors.AudioClassVersion() >= 0x0200;
    StreamFormat format;
    for (std::size_t offset : setting.classDescriptors) {
        const auto d = descriptors.At(offset);
        if (d.size() < 3 || d[1] != kCsInterface) continue;
        if (version2 && d[2] == kAsGeneral && d.size() > 10) format.channels = d[10];
        if (d[2] != kFormatType) continue;
        if (version2 && d.size() > 4) format.bytesPerSample = d[4];
        if (!version2 && d.size() > 5) {
            format.channels = d[4];
            format.bytesPerSample = d[5];
        }
    }
    if (format.bytesPerSample == 0) format.channels = 0;
    return format;
}

std::uint32_t RateOfEndpoint(const DescriptorSet& descriptors, const AudioFunction& audio,
                             std::uint8_t endpointAddress) {
    if (descriptors.AudioClassVersion() < 0x0200) return audio.EndpointRate(endpointAddress);
    for (const EntityInfo& entity : descriptors.Entities())
        if (entity.subtype == kClockSource2)
            if (const ClockState* clock = const_cast<AudioFunction&>(audio).Clock(entity.id)) return clock->current;
    return 0;
}

}  // namespace sim
