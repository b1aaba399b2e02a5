#include "headset_side.h"

#include <algorithm>
#include <iterator>
#include <mutex>

#include "sim/stream_format.h"

namespace orvhost {
namespace {

constexpr std::uint8_t kIsochronous = 0x01;
constexpr std::uint8_t kDirectionIn = 0x80;
constexpr std::uint8_t kFeatureUnit = 0x06;  // AudioControl descriptor subtype, 1.0 and 2.0

const char* const kSelectorNames[] = {"", "mute", "volume", "bass", "mid", "treble", "equalizer",
                                      "agc", "delay", "bass-boost", "loudness"};

// The data endpoints (not feedback ones) of every streaming setting.
std::vector<std::uint8_t> DataEndpoints(const sim::DescriptorSet& descriptors, std::uint8_t direction) {
    std::vector<std::uint8_t> addresses;
    for (const sim::InterfaceInfo& setting : descriptors.Interfaces()) {
        for (const sim::EndpointInfo& endpoint : setting.endpoints) {
            if ((endpoint.attributes & 0x03) != kIsochronous || (endpoint.address & kDirectionIn) != direction ||
                sim::DescriptorSet::IsFeedbackEndpoint(setting, endpoint))
                continue;
            if (std::find(addresses.begin(), addresses.end(), endpoint.address) == addresses.end())
                addresses.push_back(endpoint.address);
        }
    }
    return addresses;
}

}  // namespace

AudioClip ReceivedAudio(sim::BusHeadset& headset, ULONG rate) {
    AudioClip clip;
    std::lock_guard guard(headset.Lock());
    for (std::uint8_t address : DataEndpoints(headset.Device().Descriptors(), 0)) {
        for (const sim::IsochronousSink::Packet& packet : headset.Sink(address).Packets()) {
            if (packet.bytes.empty() || packet.format.BlockBytes() == 0) continue;
            clip.format = {packet.format.channels, rate, packet.format.bytesPerSample * 8u};
            clip.data.insert(clip.data.end(), packet.bytes.begin(), packet.bytes.end());
        }
    }
    return clip;
}

ReceivedTail ReceivedSoFar(sim::BusHeadset& headset) {
    ReceivedTail tail;
    std::lock_guard guard(headset.Lock());
    for (std::uint8_t address : DataEndpoints(headset.Device().Descriptors(), 0)) {
        const sim::IsochronousSink& sink = headset.Sink(address);
        tail.frames += sink.FrameCount();
        // Back from the last packet to the last sound: whole silent frames.
        const std::vector<sim::IsochronousSink::Packet>& packets = sink.Packets();
        for (auto packet = packets.rbegin(); packet != packets.rend(); ++packet) {
            const std::uint32_t block = packet->format.BlockBytes();
            if (block == 0) continue;
            const std::uint8_t silence = packet->format.bytesPerSample == 1 ? 0x80 : 0;
            const auto sound = std::find_if(packet->bytes.rbegin(), packet->bytes.rend(),
                                            [silence](std::uint8_t b) { return b != silence; });
            tail.silentFrames += static_cast<std::uint64_t>(sound - packet->bytes.rbegin()) / block;
            if (sound != packet->bytes.rend()) break;
        }
    }
    return tail;
}

void ClearReceived(sim::BusHeadset& headset) {
    std::lock_guard guard(headset.Lock());
    for (std::uint8_t address : DataEndpoints(headset.Device().Descriptors(), 0)) headset.Sink(address).Clear();
}

void SetSource(sim::BusHeadset& headset, sim::Waveform waveform) {
    std::lock_guard guard(headset.Lock());
    for (std::uint8_t address : DataEndpoints(headset.Device().Descriptors(), kDirectionIn))
        headset.Source(address).Generate(waveform);
}

void SetSource(sim::BusHeadset& headset, const AudioClip& clip) {
    sim::WavData wav;
    wav.channels = static_cast<std::uint16_t>(clip.format.channels);
    wav.bytesPerSample = static_cast<std::uint16_t>(clip.format.bits / 8);
    wav.sampleRate = clip.format.rate;
    wav.frames = clip.data;
    std::lock_guard guard(headset.Lock());
    for (std::uint8_t address : DataEndpoints(headset.Device().Descriptors(), kDirectionIn))
        headset.Source(address).Play(wav);
}

std::vector<HeadsetControlValue> HeadsetControls(sim::BusHeadset& headset) {
    std::vector<HeadsetControlValue> values;
    std::lock_guard guard(headset.Lock());
    sim::HeadsetDevice& device = headset.Device();
    for (const sim::EntityInfo& entity : device.Descriptors().Entities()) {
        if (entity.subtype != kFeatureUnit) continue;
        for (std::uint8_t selector = 1; selector < std::size(kSelectorNames); ++selector) {
            const sim::FeatureControl* control = device.Audio().Control(entity.id, selector);
            if (control == nullptr) continue;
            for (size_t channel = 0; channel < control->values.size(); ++channel)
                if (control->values[channel])
                    values.push_back({entity.id, selector, static_cast<std::uint8_t>(channel), *control->values[channel]});
        }
    }
    return values;
}

std::string SelectorName(std::uint8_t selector) {
    return selector < std::size(kSelectorNames) ? kSelectorNames[selector] : "control-" + std::to_string(selector);
}

}  // namespace orvhost
