#include "played_check.h"

#include <algorithm>

#include "signals.h"

namespace orvhost {
namespace {

// The effects' switches, as `set` names them, and in words.
struct EffectName {
    const char* kind;
    const char* words;
};
constexpr EffectName kEffectNames[] = {
    {"surround", "the surround"},
    {"room-model", "the room model"},
};

// A stretch of silence this long (in seconds) inside a signal an effect
// renders is a gap: the counting signal never falls silent.
constexpr double kGapSeconds = 0.01;

ULONG KeptChannels(const ModelRow& model, const PcmFormat& format) {
    return model.keptChannels == 0 ? format.channels : std::min(model.keptChannels, format.channels);
}

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) text += (i == 0 ? "" : i + 1 == words.size() ? " and " : ", ") + words[i];
    return text;
}

// The driver folds every channel into those the headset keeps (with its
// effects off too) in float, its guard against denormals included, and
// converts back truncating toward zero: a silent channel adds a few 1e-12
// and a sample of -1 or -2 comes out a step nearer zero. A left channel that
// never goes below zero comes through whole; the right's samples lie near
// -32768, far from where a step is lost.
ULONG MainJobLeftBits(const ModelRow& model, const PcmFormat& format) {
    return KeptChannels(model, format) < format.channels ? 15 : 16;
}

}  // namespace

AudioClip MainJobSignal(const ModelRow& model, const PcmFormat& format, double seconds) {
    return CountingSignal(format, seconds, KeptChannels(model, format), MainJobLeftBits(model, format));
}

std::string MainJobSignalText(const ModelRow& model, const PcmFormat& format) {
    const ULONG kept = KeptChannels(model, format);
    std::string text = FormatText(format);
    if (kept < format.channels) text += "; counting on the first " + std::to_string(kept) + ", the ears, the others silent";
    return text;
}

std::string MainJobSignalNote(const ModelRow& model, const PcmFormat& format) {
    const ULONG kept = KeptChannels(model, format);
    if (kept >= format.channels) return "";
    const ULONG bits = MainJobLeftBits(model, format);
    return "      the driver folds all " + std::to_string(format.channels) + " channels into the " + std::to_string(kept) +
           " ears, so the other " + std::to_string(format.channels - kept) +
           " are silent and add nothing to them;\n      the left counts in " + std::to_string(bits) + " bits (0 to " +
           std::to_string((1u << bits) - 1) + ", then from 0 again), never below zero: the fold works in\n"
           "      floating point and converts back to " + std::to_string(format.bits) +
           " bits truncating toward zero, which moves a sample of -1 or -2 a step toward 0\n";
}

std::vector<std::string> EffectsOn(const std::vector<FilterView>& filters) {
    std::vector<std::string> on;
    for (const FilterView& filter : filters)
        for (const ControlView& control : filter.controls)
            for (const EffectName& effect : kEffectNames)
                if (control.route == ControlRoute::EffectSwitch && control.kind == effect.kind &&
                    !control.values.empty() && control.values.front() != 0)
                    on.push_back(effect.words);
    return on;
}

PlayedVerdict CheckPlayed(const ModelRow& model, const std::vector<std::string>& effectsOn, const AudioClip& signal,
                          const AudioClip& received) {
    const ULONG kept = KeptChannels(model, signal.format);
    std::string why;
    if (effectsOn.empty()) {
        if (!PlayedFromFirstFrame(received, FirstChannels(signal, kept), model.outputDelayFrames, &why))
            return {false, "MISMATCH (" + why + ")"};
        const std::string channels =
            kept < signal.format.channels ? " on the " + std::to_string(kept) + " channels it keeps" : "";
        return {true, "match (the headset holds the whole signal" + channels +
                          " from its first frame, in order, to its last)"};
    }
    const bool one = effectsOn.size() == 1;
    const std::string effects = Joined(effectsOn) + (one ? " is" : " are");
    const size_t frames = signal.data.size() / std::max<ULONG>(signal.format.BlockBytes(), 1);
    const auto gap = static_cast<size_t>(kGapSeconds * signal.format.rate);
    const ULONG delay = model.outputDelayFrames + model.effectDelayFrames;
    if (!SoundedFromFirstFrame(received, frames, delay, gap, &why))
        return {false, "MISMATCH (" + effects + " on; " + why + ")"};
    return {true, "match (" + effects + " on and " + (one ? "changes" : "change") +
                      " the signal, so it is not compared frame by frame; checked " +
                      "instead: sound within " + std::to_string(delay) + " frames (the headset's stated delay and " +
                      "the effects'), then on every frame of the signal without a gap; with the effects off " +
                      "(orvhost set) the next run compares every frame)"};
}

}  // namespace orvhost
