#pragma once
// The simulated headsets the host can plug in, by the name the --model flag
// takes.
#include <span>
#include <string_view>

#include "sim/headset_device.h"

namespace orvhost {

struct ModelRow {
    std::string_view name;
    std::string_view description;
    sim::HeadsetModel (*make)();
    // What the driver still lacks to run this headset (it then refuses to
    // start it with STATUS_NOT_IMPLEMENTED); empty when it runs it.
    std::string_view driverLacks = {};
};

std::span<const ModelRow> Models();
// The default when --model is not given: the USB Audio Class 1.0 headset.
const ModelRow& DefaultModel();
// Null for a name no row has.
const ModelRow* FindModel(std::string_view name);

}  // namespace orvhost
