#pragma once
// What the host reads and sets on the simulated headset itself, beside the
// driver: what its isochronous OUT endpoints received, what its IN
// endpoints send, and the control values the headset holds.
#include <cstdint>
#include <string>
#include <vector>

#include "audio_file.h"
#include "sim/bus_headset.h"
#include "sim/streaming_endpoints.h"

namespace orvhost {

// Everything the headset's OUT data endpoints received, in arrival order,
// with the layout of the setting that carried it (`rate` as played).
AudioClip ReceivedAudio(sim::BusHeadset& headset, ULONG rate);
void ClearReceived(sim::BusHeadset& headset);
// How many frames the OUT data endpoints have received so far, and how many
// of the last of them are silence (every sample below one LSB).
struct ReceivedTail {
    std::uint64_t frames = 0;
    std::uint64_t silentFrames = 0;
};
ReceivedTail ReceivedSoFar(sim::BusHeadset& headset);

// Every IN data endpoint plays the generator, or the clip (looping).
void SetSource(sim::BusHeadset& headset, sim::Waveform waveform);
void SetSource(sim::BusHeadset& headset, const AudioClip& clip);

struct HeadsetControlValue {
    std::uint8_t unit = 0;
    std::uint8_t selector = 0;
    std::uint8_t channel = 0;  // 0: master
    std::int32_t value = 0;
};
// Every feature-unit control value the headset holds, by unit, control
// selector and channel.
std::vector<HeadsetControlValue> HeadsetControls(sim::BusHeadset& headset);
// "mute", "volume" ... for a USB Audio Class feature-unit control selector.
std::string SelectorName(std::uint8_t selector);

}  // namespace orvhost
