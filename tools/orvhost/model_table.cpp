#include "model_table.h"

#include "sim/models.h"

namespace orvhost {
namespace {

// How long the room model's reverberation may ring on after a signal ends:
// it falls about 20 dB every 100 ms, so from full scale it is below a 24-bit
// LSB (-144 dBFS) in some 720 ms.
constexpr ULONG kRoomModelTailMs = 1000;
// The virtualiser hands its output back a block of 512 frames late, and its
// responses rise from nothing over a few hundred frames more: the surround
// brought the counting signal's first sound 879 frames after the plain
// path's. Two blocks bound it.
constexpr ULONG kSurroundDelayFrames = 2 * 512;

const ModelRow kModels[] = {
    {"uac1", "USB Audio Class 1.0, full speed: stereo and 7.1 render, microphone and line input",
     [] { return sim::Uac1Headset(); }},
    {"uac2", "USB Audio Class 2.0, high speed: 16/24-bit render with feedback, 16/24-bit capture",
     [] { return sim::Uac2Headset(); }},
    {"hva1", "HVA1 chip: render 2/4/6/8 channels, three capture inputs, registers over HID",
     [] { return sim::Hva1Headset(); }},
    {"hva2", "HVA2 chip: USB Audio Class 1.0 with chip-coded level controls",
     [] { return sim::Hva2Headset(); }},
    {"hva3", "HVA3 chip: USB Audio Class 1.0 with chip-coded level controls",
     [] { return sim::Hva3Headset(); }},
    // Its output runs through the effect units' 512-frame blocks and the
    // limiter's 256-frame look-ahead, whether the effects are on or off; the
    // driver folds all eight channels into the stream's first two (with the
    // effects off too), which reach its two ears.
    {"hvb1", "HVB1 chip: stereo render of an 8-channel stream, vendor effect switches",
     [] { return sim::Hvb1Headset(); }, {}, 512 + 256, kRoomModelTailMs, 2, kSurroundDelayFrames},
};

}  // namespace

std::span<const ModelRow> Models() { return kModels; }

const ModelRow& DefaultModel() { return kModels[0]; }

const ModelRow* FindModel(std::string_view name) {
    for (const ModelRow& row : kModels)
        if (row.name == name) return &row;
    return nullptr;
}

}  // namespace orvhost
