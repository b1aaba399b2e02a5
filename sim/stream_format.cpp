#include "sim/stream_format.h"

#include <bitset>

namespace sim {
namespace {

constexpr std::uint8_t kCsInterface = 0x24, kAsGeneral = 0x01, kFormatType = 0x02;
constexpr std::uint8_t kClockSource2 = 0x0A, kClockSelector2 = 0x0B, kClockMultiplier2 = 0x0C;
constexpr std::uint8_t kInputTerminal = 0x02, kOutputTerminal = 0x03;

// The 2.0 terminal that a streaming setting carrying the endpoint links to
// (bTerminalLink of its AS_GENERAL descriptor); 0 when there is none.
std::uint8_t TerminalOfEndpoint(const DescriptorSet& descriptors, std::uint8_t endpointAddress) {
    for (const InterfaceInfo& setting : descriptors.Interfaces()) {
        bool carries = false;
        for (const EndpointInfo& endpoint : setting.endpoints) carries = carries || endpoint.address == endpointAddress;
        if (!carries) continue;
        for (std::size_t offset : setting.classDescriptors) {
            const auto d = descriptors.At(offset);
            if (d.size() > 3 && d[1] == kCsInterface && d[2] == kAsGeneral) return d[3];
        }
    }
    return 0;
}

// Walks from a terminal's clock to the clock source behind it: a selector
// through its current input, a multiplier through its source. Each entity is
// visited once, so a loop in the descriptors ends the walk.
const ClockState* ClockOfTerminal(const DescriptorSet& descriptors, AudioFunction& audio, std::uint8_t terminalId) {
    const EntityInfo* entity = descriptors.FindEntity(terminalId);
    if (entity == nullptr) return nullptr;
    auto d = descriptors.At(entity->offset);
    std::uint8_t clockId = 0;
    if (entity->subtype == kInputTerminal && d.size() > 7) clockId = d[7];
    if (entity->subtype == kOutputTerminal && d.size() > 8) clockId = d[8];
    std::bitset<256> visited;  // the bus asks for every packet: no allocation here
    while (clockId != 0 && !visited.test(clockId)) {
        visited.set(clockId);
        entity = descriptors.FindEntity(clockId);
        if (entity == nullptr) return nullptr;
        d = descriptors.At(entity->offset);
        if (entity->subtype == kClockSource2) return audio.Clock(clockId);
        clockId = 0;
        if (entity->subtype == kClockMultiplier2 && d.size() > 4) clockId = d[4];
        if (entity->subtype == kClockSelector2 && d.size() > 4) {
            const SelectorState* selector = audio.Selector(entity->id);
            const std::size_t pin = selector != nullptr ? selector->current : 1;
            if (pin >= 1 && pin <= d[4] && 4 + pin < d.size()) clockId = d[4 + pin];
        }
    }
    return nullptr;
}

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
    auto& state = const_cast<AudioFunction&>(audio);
    if (const ClockState* clock = ClockOfTerminal(descriptors, state, TerminalOfEndpoint(descriptors, endpointAddress)))
        return clock->current;
    // A setting without a linked terminal runs at the function's first clock.
    for (const EntityInfo& entity : descriptors.Entities())
        if (entity.subtype == kClockSource2)
            if (const ClockState* clock = const_cast<AudioFunction&>(audio).Clock(entity.id)) return clock->current;
    return 0;
}

}  // namespace sim
