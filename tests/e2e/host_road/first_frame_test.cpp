// Every headset's output starts with the client's first frame: what the
// headset received is at most its stated delay of silence, then the played
// signal whole and in order to its last frame. Played as the host plays it
// (its KS client on the emulated machine, in virtual time), with a counting
// signal and with numbered impulses, whose place tells a wrong start at once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "headset_machine.h"
#include "headset_side.h"
#include "ks_device_view.h"
#include "model_table.h"
#include "pin_streaming.h"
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

// The host's counting signal on the first two channels only: a headset that
// folds the others into them (HVB1) gets it unchanged.
AudioClip CountingOnTheFirstPair(const PcmFormat& format, double seconds) {
    AudioClip clip = orvhost::CountingSignal(format, seconds);
    const ULONG block = format.BlockBytes();
    for (size_t at = 0; at < clip.data.size(); at += block) std::memset(clip.data.data() + at + 4, 0, block - 4);
    return clip;
}

// The first two channels of `clip`: what a two-channel headset receives.
AudioClip FirstPair(const AudioClip& clip) {
    const ULONG block = clip.format.BlockBytes();
    AudioClip pair{{2, clip.format.rate, clip.format.bits}, {}};
    for (size_t at = 0; at < clip.data.size(); at += block)
        pair.data.insert(pair.data.end(), clip.data.begin() + at, clip.data.begin() + at + 4);
    return pair;
}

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
    orvhost::HeadsetMachine machine{orvhost::MachineSettings{}};
    ASSERT_EQ(machine.Plug(model->make()), STATUS_SUCCESS);
    portcls::KsClient client{machine.Machine()};
    std::vector<orvhost::FilterView> filters = orvhost::ReadFilters(client);
    if (row.effectsOff) {
        for (const char* effect : {"surround", "room-model"}) {
            const orvhost::FilterView* filter = nullptr;
            const orvhost::ControlView* control = orvhost::FindControl(filters, effect, &filter);
            ASSERT_NE(control, nullptr) << effect;
            ASSERT_EQ(orvhost::SetControl(client, *filter, *control, 0), STATUS_SUCCESS) << effect;
        }
        // Started again with the settings kept, as the next run of the host
        // finds them: the stream starts with the effects off, not switching.
        filters.clear();
        ASSERT_EQ(machine.Replug(model->make()), STATUS_SUCCESS);
        filters = orvhost::ReadFilters(client);
    }
    const orvhost::FilterView* speaker = nullptr;
    for (const orvhost::FilterView& filter : filters)
        if (speaker == nullptr && filter.StreamingPin() != nullptr && filter.Renders()) speaker = &filter;
    ASSERT_NE(speaker, nullptr);

    // The stream's very first play: what the headset received is checked
    // from the stream's true start.
    const AudioClip played = row.signal({row.channels, kRate, 16}, kSeconds);
    ASSERT_EQ(orvhost::PlayClip(client, *speaker, played, {}).end, orvhost::StreamEnd::Done);
    machine.Settle();
    const AudioClip received = orvhost::ReceivedAudio(*machine.Headset(), kRate);
    const AudioClip expected = received.format.channels == 2 && row.channels != 2 ? FirstPair(played) : played;
    std::string why;
    EXPECT_TRUE(orvhost::PlayedFromFirstFrame(received, expected, model->outputDelayFrames, &why)) << why;
}

const FirstFrameCase kCases[] = {
    {"Uac1Counting", "uac1", 2, orvhost::CountingSignal, false},
    {"Uac1Impulses", "uac1", 2, NumberedImpulses, false},
    {"Uac2Counting", "uac2", 2, orvhost::CountingSignal, false},
    {"Uac2Impulses", "uac2", 2, NumberedImpulses, false},
    {"Hva1Counting", "hva1", 2, orvhost::CountingSignal, false},
    {"Hva1Impulses", "hva1", 2, NumberedImpulses, false},
    {"Hvb1EffectsOffCounting", "hvb1", 8, CountingOnTheFirstPair, true},
    {"Hvb1EffectsOffImpulses", "hvb1", 8, NumberedImpulses, true},
};
INSTANTIATE_TEST_SUITE_P(EveryModel, FirstFrame, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
