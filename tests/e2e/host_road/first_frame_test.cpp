// Every headset's output starts with the client's first frame: what the
// headset received is at most its stated delay of silence, then the played
// signal whole and in order to its last frame. Played as the host plays it
// (its KS client on the emulated machine, in virtual time), with a counting
// signal and with numbered impulses, whose place tells a wrong start at once;
// and the host's main job's own check of it on every model.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "headset_machine.h"
#include "headset_side.h"
#include "ks_device_view.h"
#include "model_table.h"
#include "pin_streaming.h"
#include "played_check.h"
#include "signals.h"

namespace {

using orvhost::AudioClip;
using orvhost::PcmFormat;

constexpr ULONG kRate = 48000;
constexpr double kSeconds = 1.0;

// Impulse k every 200 frames from frame 0, 1000 + k on the left and its
// negative on the right, silence between; the other channels silent.
AudioClip NumberedImpulses(const PcmFormat& format, double seconds) {
    AudioClip clip{format, std::vector<UCHAR>(static_cast<size_t>(seconds * format.rate) * format.BlockBytes(), 0)};
    const size_t frames = clip.data.size() / format.BlockBytes();
    for (size_t frame = 0; frame < frames; frame += 200) {
        const auto value = static_cast<int16_t>(1000 + frame / 200);
        const int16_t samples[2] = {value, static_cast<int16_t>(-value)};
        std::memcpy(clip.data.data() + frame * format.BlockBytes(), samples, sizeof(samples));
    }
    return clip;
}

// The host's counting signal on every channel.
AudioClip Counting(const PcmFormat& format, double seconds) { return orvhost::CountingSignal(format, seconds); }

// The host's counting signal on the first two channels only: a headset that
// folds the others into them (HVB1) gets it unchanged.
AudioClip CountingOnTheFirstPair(const PcmFormat& format, double seconds) {
    return orvhost::CountingSignal(format, seconds, 2);
}

// A control set before the stream starts: its name and value.
using Setting = std::pair<const char*, LONG>;

// A headset plugged into the host's machine: its filters as the client
// reads them, and the first render endpoint.
struct PluggedHeadset {
    orvhost::HeadsetMachine machine{orvhost::MachineSettings{}};
    portcls::KsClient client{machine.Machine()};
    std::vector<orvhost::FilterView> filters;
    const orvhost::FilterView* speaker = nullptr;
};

// Plugs the model with the settings made, then starts it again with them
// kept, as the next run of the host finds them (the stream starts with
// them, not switching); the filters then, and the first render endpoint.
void PlugWith(PluggedHeadset& headset, const orvhost::ModelRow& model, const std::vector<Setting>& settings) {
    auto& [machine, client, filters, speaker] = headset;
    ASSERT_EQ(machine.Plug(model.make()), STATUS_SUCCESS);
    filters = orvhost::ReadFilters(client);
    if (!settings.empty()) {
        for (const auto& [name, value] : settings) {
            const orvhost::FilterView* filter = nullptr;
            const orvhost::ControlView* control = orvhost::FindControl(filters, name, &filter);
            ASSERT_NE(control, nullptr) << name;
            ASSERT_EQ(orvhost::SetControl(client, *filter, *control, value), STATUS_SUCCESS) << name;
        }
        filters.clear();
        ASSERT_EQ(machine.Replug(model.make()), STATUS_SUCCESS);
        filters = orvhost::ReadFilters(client);
    }
    for (const orvhost::FilterView& filter : filters)
        if (speaker == nullptr && filter.StreamingPin() != nullptr && filter.Renders()) speaker = &filter;
}

const std::vector<Setting> kEffectsOff = {{"surround", 0}, {"room-model", 0}};

struct FirstFrameCase {
    const char* name;
    const char* model;
    ULONG channels;
    AudioClip (*signal)(const PcmFormat&, double);
    // The headset's effects switched off first (the limiter stays).
    bool effectsOff;
};

class FirstFrame : public ::testing::TestWithParam<FirstFrameCase> {};

TEST_P(FirstFrame, TheHeadsetGetsTheSignalFromItsFirstFrame) {
    const FirstFrameCase& row = GetParam();
    const orvhost::ModelRow* model = orvhost::FindModel(row.model);
    ASSERT_NE(model, nullptr);
    PluggedHeadset headset;
    PlugWith(headset, *model, row.effectsOff ? kEffectsOff : std::vector<Setting>{});
    ASSERT_NE(headset.speaker, nullptr);
    auto& [machine, client, filters, speaker] = headset;

    // The stream's very first play: what the headset received is checked
    // from the stream's true start.
    const AudioClip played = row.signal({row.channels, kRate, 16}, kSeconds);
    ASSERT_EQ(orvhost::PlayClip(client, *speaker, played, {}).end, orvhost::StreamEnd::Done);
    machine.Settle();
    const AudioClip received = orvhost::ReceivedAudio(*machine.Headset(), kRate);
    const AudioClip expected = received.format.channels == 2 && row.channels != 2 ? orvhost::FirstChannels(played, 2) : played;
    std::string why;
    EXPECT_TRUE(orvhost::PlayedFromFirstFrame(received, expected, model->outputDelayFrames, &why)) << why;
}

const FirstFrameCase kCases[] = {
    {"Uac1Counting", "uac1", 2, Counting, false},
    {"Uac1Impulses", "uac1", 2, NumberedImpulses, false},
    {"Uac2Counting", "uac2", 2, Counting, false},
    {"Uac2Impulses", "uac2", 2, NumberedImpulses, false},
    {"Hva1Counting", "hva1", 2, Counting, false},
    {"Hva1Impulses", "hva1", 2, NumberedImpulses, false},
    {"Hvb1EffectsOffCounting", "hvb1", 8, CountingOnTheFirstPair, true},
    {"Hvb1EffectsOffImpulses", "hvb1", 8, NumberedImpulses, true},
};
INSTANTIATE_TEST_SUITE_P(EveryModel, FirstFrame, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });


// The main job's check of what each headset received, on every model: with
// the effects off the counting signal exact on the channels the headset
// keeps, from its first frame to its last; with an effect on, the words
// that say the effect changes it and the weaker check that holds instead.
// Played past the frame where a 16-bit count first wraps.
constexpr double kMainJobSeconds = 1.5;  // 72000 frames: past 65536

struct MainJobCase {
    const char* name;
    const char* model;
    orvhost::PcmFormat format;
    // Controls set first, then the headset started again with them kept,
    // as the next run of the host finds them.
    std::vector<Setting> settings;
    const char* said;  // in the verdict
};

class MainJobCheck : public ::testing::TestWithParam<MainJobCase> {};

TEST_P(MainJobCheck, TheHeadsetReceivesWhatTheMainJobSaysItShould) {
    const MainJobCase& row = GetParam();
    const orvhost::ModelRow* model = orvhost::FindModel(row.model);
    ASSERT_NE(model, nullptr);
    PluggedHeadset headset;
    PlugWith(headset, *model, row.settings);
    ASSERT_NE(headset.speaker, nullptr);
    auto& [machine, client, filters, speaker] = headset;

    const orvhost::AudioClip signal = orvhost::MainJobSignal(*model, row.format, kMainJobSeconds);
    ASSERT_EQ(orvhost::PlayClip(client, *speaker, signal, {}).end, orvhost::StreamEnd::Done);
    machine.Settle();
    const orvhost::AudioClip received = orvhost::ReceivedAudio(*machine.Headset(), row.format.rate);
    const orvhost::PlayedVerdict verdict =
        orvhost::CheckPlayed(*model, orvhost::EffectsOn(filters), signal, received);
    EXPECT_TRUE(verdict.matches) << verdict.text;
    EXPECT_NE(verdict.text.find(row.said), std::string::npos) << verdict.text;
}

constexpr orvhost::PcmFormat kStereo{2, 48000, 16}, kEight{8, 48000, 16};
constexpr const char* kExact = "the whole signal from its first frame, in order, to its last";

const MainJobCase kMainJobCases[] = {
    {"Uac1", "uac1", kStereo, {}, kExact},
    {"Uac2", "uac2", kStereo, {}, kExact},
    {"Hva1", "hva1", kStereo, {}, kExact},
    {"Hva2", "hva2", kStereo, {}, kExact},
    {"Hva3", "hva3", kStereo, {}, kExact},
    {"Hvb1EffectsOff", "hvb1", kEight, kEffectsOff,
     "the whole signal on the 2 channels it keeps from its first frame"},
    {"Hvb1AsItStarts", "hvb1", kEight, {}, "the room model is on and changes the signal"},
    {"Hvb1SurroundOn", "hvb1", kEight, {{"surround", 1}, {"room-model", 0}}, "the surround is on and changes"},
    {"Hvb1BothOn", "hvb1", kEight, {{"surround", 1}}, "the surround and the room model are on and change"},
};
INSTANTIATE_TEST_SUITE_P(EveryModel, MainJobCheck, ::testing::ValuesIn(kMainJobCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
