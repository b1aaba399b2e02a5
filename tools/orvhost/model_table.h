#pragma once
// The simulated headsets the host can plug in, by the name the --model flag
// takes.
#include <span>
#include <string_view>

#include "platform/base/windows_types.h"
#include "sim/headset_device.h"

namespace orvhost {

struct ModelRow {
    std::string_view name;
    std::string_view description;
    sim::HeadsetModel (*make)();
    // What the driver still lacks to run this headset (it then refuses to
    // start it with STATUS_NOT_IMPLEMENTED); empty when it runs it.
    std::string_view driverLacks = {};
    // The delay the headset's output path states, in frames at any rate (its
    // delay lines count frames): at most this much silence may come before
    // a played signal's first frame.
    ULONG outputDelayFrames = 0;
    // The longest an effect the driver runs on the headset's output can ring
    // on after a signal ends (the room model's reverberation), before it
    // falls below one LSB.
    ULONG longestTailMs = 0;
    // The channels the headset keeps of a wider stream, its first ones (the
    // driver folds the others into them); 0 when it keeps all it is sent.
    ULONG keptChannels = 0;
    // How much later still an effect that is on may bring the first sound,
    // in frames at 48 kHz.
    ULONG effectDelayFrames = 0;
};

std::span<const ModelRow> Models();
// The default when --model is not given: the USB Audio Class 1.0 headset.
const ModelRow& DefaultModel();
// Null for a name no row has.
const ModelRow* FindModel(std::string_view name);

}  // namespace orvhost
