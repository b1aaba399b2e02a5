#pragma once
// The main job's play and its check of it: the counting signal it plays
// through a headset's render endpoint, and whether the headset received
// what it should. With the driver's effects off that is the signal itself,
// rendered to the channels the headset keeps, from its first frame, every
// frame exact; an effect that is on changes every sample, so the check then
// says so and checks what still holds: sound from the first frame on, for
// the signal's whole length.
#include <string>
#include <vector>

#include "audio_file.h"
#include "ks_device_view.h"
#include "model_table.h"

namespace orvhost {

// The counting signal in `format`, counting on the channels the headset
// keeps and silent on the others, whose fold into the kept ones would
// change them.
AudioClip MainJobSignal(const ModelRow& model, const PcmFormat& format, double seconds);
// "48000 Hz, 16-bit, 8 channels; counting on the first 2, the ears, the
// others silent": the signal as the main job announces it.
std::string MainJobSignalText(const ModelRow& model, const PcmFormat& format);
// The lines that follow the announcement on a headset that folds its
// channels into fewer (what the fold does to the signal, and why the left
// counts in 15 bits there); empty on every other.
std::string MainJobSignalNote(const ModelRow& model, const PcmFormat& format);

// The effects the driver runs on the headset's output that are on, in
// words ("the room model"), in the order the filters list them.
std::vector<std::string> EffectsOn(const std::vector<FilterView>& filters);

struct PlayedVerdict {
    bool matches = false;
    std::string text;  // "match (...)" or "MISMATCH (...)"
};
PlayedVerdict CheckPlayed(const ModelRow& model, const std::vector<std::string>& effectsOn, const AudioClip& signal,
                          const AudioClip& received);

}  // namespace orvhost
