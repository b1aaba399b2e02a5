#pragma once
// The headset model the outside stand-ins answer from, made from a
// simulated headset: its USB identifiers, the chip's or class's name its
// information shows, its firmware version, the formats and channel counts
// its streaming settings announce, and the effect families that go with
// them. The panel machine installs the model of the headset the host runs;
// the build's default model (the tests' headset) is made the same way.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/headset_device.h"

namespace headset_model {

struct ModelFormat {
    std::uint16_t channels = 0;
    std::uint16_t bits = 0;
    std::uint32_t rate = 0;
    bool operator==(const ModelFormat&) const = default;
};

// What a model is written from.
struct HeadsetFacts {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::string productName;  // the product string
    std::string codecName;    // what the information dialog shows
    std::string firmware;     // "major.minor" of bcdDevice
    std::vector<ModelFormat> render;
    std::vector<ModelFormat> capture;
};

// The facts of a simulated headset, read from its descriptors, strings and
// clocks; false, with the reason in `error`, for one whose descriptors do
// not parse or that has no render or no capture setting.
bool FactsOf(const sim::HeadsetModel& headset, HeadsetFacts& facts, std::string& error);

// The model file's text. The surround families come with a render format
// of more than two channels; the equaliser, the environment, the enhancers
// and the microphone's effects with every headset.
std::string ModelText(const HeadsetFacts& facts);

// The build's default model: the 2.0 headset as the panel's tests know it,
// with a 7.1 render format at 44.1 kHz and 96 kHz settings beside its own.
HeadsetFacts DefaultFacts();

}  // namespace headset_model
