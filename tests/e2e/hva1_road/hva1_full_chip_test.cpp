// The HVA1 chip as its maker ships it (no per-product rule, X 0): every
// terminal, unit and channel layout stays, so 7.1 goes out, through the
// chip's channel-pair swap: the headset receives channels 5/6 and 7/8
// exchanged and every sample otherwise as sent. The record selector's
// second input reaches the chip as its own code. Pulled out while it plays,
// either product leaves no thread and no pool block behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "hva1_road_fixture.h"
#include "headset_machine.h"
#include "headset_side.h"
#include "ks_device_view.h"
#include "pin_streaming.h"
#include "signals.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/system_thread.h"
#include "platform/portcls/ks_guids.h"
#include "sim/models.h"
#include "tests/fakes/machine_modes.h"

namespace hva1_road {
namespace {

using orvhost::AudioClip;
using orvhost::PcmFormat;

constexpr ULONG kChannels = 8;
constexpr std::uint8_t kRecordSelector = 14;

// Frame n of channel c carries (n + c * 0x2000) in 16 bits: every channel its
// own ramp, so a channel that arrives in another's place shows.
std::uint16_t RampSample(size_t frame, ULONG channel) { return static_cast<std::uint16_t>(frame + channel * 0x2000); }

AudioClip ChannelRamps(double seconds) {
    AudioClip clip{{kChannels, kRate, 16}, {}};
    const size_t frames = static_cast<size_t>(seconds * kRate);
    clip.data.resize(frames * kChannels * 2);
    for (size_t n = 0; n < frames; ++n)
        for (ULONG c = 0; c < kChannels; ++c) {
            const std::uint16_t sample = RampSample(n, c);
            std::memcpy(clip.data.data() + (n * kChannels + c) * 2, &sample, 2);
        }
    return clip;
}

// The channel the headset finds at `position`: pairs 5/6 and 7/8 (indexes
// 4-5 and 6-7) exchanged by the chip's swap unit, the others in place.
ULONG SentChannelAt(ULONG position) { return position >= 4 ? position ^ 2 : position; }

AudioClip Swapped(const AudioClip& clip) {
    AudioClip swapped = clip;
    const size_t frames = clip.data.size() / (kChannels * 2);
    for (size_t n = 0; n < frames; ++n)
        for (ULONG c = 0; c < kChannels; ++c)
            std::memcpy(swapped.data.data() + (n * kChannels + c) * 2,
                        clip.data.data() + (n * kChannels + SentChannelAt(c)) * 2, 2);
    return swapped;
}

class Hva1FullChip : public Hva1RoadBase {
protected:
    void SetUp() override { Plug(sim::Hva1Headset(sim::Hva1Options::FullChip())); }
};

// 48 kHz, 16 bits, 8 channels: the whole clip arrives in order with the
// pairs exchanged and not one sample changed; the chip was told 48 kHz PCM.
TEST_F(Hva1FullChip, EightChannelsArriveWithThePairsExchanged) {
    const orvhost::FilterView* speaker = Filter("SPKOut00Wave");
    ASSERT_NE(speaker, nullptr);
    const AudioClip clip = ChannelRamps(1.0);
    ASSERT_EQ(orvhost::PlayClip(client_, *speaker, clip, {}).end, orvhost::StreamEnd::Done);
    machine_.Settle();
    const AudioClip received = orvhost::ReceivedAudio(*machine_.Headset(), kRate);
    ASSERT_EQ(received.format.channels, kChannels);
    std::string why;
    EXPECT_TRUE(orvhost::PlayedFromFirstFrame(received, Swapped(clip), StatedDelayFrames(), &why)) << why;
    EXPECT_FALSE(orvhost::PlayedFromFirstFrame(received, clip, StatedDelayFrames()));
    EXPECT_EQ(ChipRegister(0) & 0x7000, 0x2000);
    EXPECT_EQ(ChipRegister(0) & 0x0002, 0);
}

// The record selector over KS: its inputs are units 8, 15 and 16 (the
// stereo-mix unit is off by default), whose chip codes are 1, 2 and 3.
TEST_F(Hva1FullChip, TheSelectorsInputsReachTheChipAsItsCodes) {
    const orvhost::FilterView* topology = Filter("GlobalTopo");
    ASSERT_NE(topology, nullptr);
    const auto mux = std::find_if(topology->controls.begin(), topology->controls.end(),
                                  [](const orvhost::ControlView& c) { return c.kind == "input"; });
    ASSERT_NE(mux, topology->controls.end());
    HANDLE handle = nullptr;
    ASSERT_EQ(client_.OpenFilter(topology->link, &handle), STATUS_SUCCESS);
    for (ULONG input : {2u, 3u, 1u, 2u}) {
        SCOPED_TRACE(input);
        LONG channel = -1;
        ULONG value = input, returned = 0;
        ASSERT_EQ(client_.NodeProperty(handle, KSPROPSETID_Audio, KSPROPERTY_AUDIO_MUX_SOURCE, KSPROPERTY_TYPE_SET,
                                       mux->node, &channel, sizeof(channel), &value, sizeof(value), &returned),
                  STATUS_SUCCESS);
        {
            std::lock_guard guard(machine_.Headset()->Lock());
            const sim::SelectorState* selector = Device().Audio().Selector(kRecordSelector);
            ASSERT_NE(selector, nullptr);
            EXPECT_EQ(selector->current, static_cast<int>(input));  // inputs 1..3 carry codes 1..3
        }
        value = 0;
        ASSERT_EQ(client_.NodeProperty(handle, KSPROPSETID_Audio, KSPROPERTY_AUDIO_MUX_SOURCE, KSPROPERTY_TYPE_GET,
                                       mux->node, &channel, sizeof(channel), &value, sizeof(value), &returned),
                  STATUS_SUCCESS);
        EXPECT_EQ(value, input);
    }
    client_.Close(handle);
}

// Pulled out half a second into a stream: the client sees the device gone,
// and once the machine settles no system thread (the jack product's poller
// included) and no pool block is left.
struct RemovalRow {
    const char* name;
    sim::Hva1Options options;
    ULONG channels;
};

// Each product in deterministic time and in race-hunting time with every seed.
class Hva1Removal : public Hva1RoadBase,
                    public ::testing::WithParamInterface<std::tuple<RemovalRow, fakes::MachineMode>> {
protected:
    Hva1Removal() : Hva1RoadBase(std::get<1>(GetParam())) {}
};

TEST_P(Hva1Removal, MidStreamLeavesNoThreadAndNoPool) {
    const RemovalRow& row = std::get<0>(GetParam());
    Plug(sim::Hva1Headset(row.options));
    const orvhost::FilterView* speaker = Filter("SPKOut00Wave");
    ASSERT_NE(speaker, nullptr);
    const AudioClip clip = orvhost::CountingSignal({row.channels, kRate, 16}, 2.0);
    orvhost::StreamControl control;
    control.progress = [&](double seconds) {
        if (seconds >= 0.5 && machine_.Present()) machine_.Unplug();
    };
    EXPECT_EQ(orvhost::PlayClip(client_, *speaker, clip, control).end, orvhost::StreamEnd::DeviceGone);
    EXPECT_FALSE(machine_.Present());
    machine_.Settle();
    EXPECT_EQ(machine_.Machine().Get<kernel::SystemThreads>().Running(), 0u);
    EXPECT_EQ(machine_.Machine().Get<kernel::PoolLedger>().LeakReport(), "");
}

INSTANTIATE_TEST_SUITE_P(Products, Hva1Removal,
                         ::testing::Combine(::testing::Values(RemovalRow{"JackProduct", sim::Hva1Options{}, 6},
                                                              RemovalRow{"FullChip", sim::Hva1Options::FullChip(), 8}),
                                            ::testing::ValuesIn(fakes::EveryMachineMode())),
                         [](const auto& param) {
                             return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).Name();
                         });

}  // namespace
}  // namespace hva1_road
