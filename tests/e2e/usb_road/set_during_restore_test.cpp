// A volume set over KS while another program switches the output between
// headphones and speakers over KS, in race-hunting time: each switch makes
// the volume restore the speakers' or the headphones' stored values, and the
// set must not be torn by it. Whatever order the two took, the volume the
// driver holds is the volume on the headset.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/kernel/clock.h"
#include "platform/portcls/ks_guids.h"
#include "tests/e2e/usb_road/headset_topology.h"

namespace usb_road {
namespace {

// Rounds of races, each checked once the machine has settled: a torn pair
// left by one round would be mended by the next one's sets.
constexpr int kRounds = 8;
constexpr int kSwitchesPerRound = 6;
constexpr ULONG kBothChannels = 2;  // reported on headphones and on speakers
constexpr UCHAR kHeadphoneOutput = 3;
constexpr ULONG kVolumeNodeId = 2;  // the hardware layer's, which names its stored values

class SetDuringRestore : public ::testing::TestWithParam<fakes::MachineMode> {};

// Nothing in the headphone jack: a switch re-evaluates the render filter
// without installing it, so the restores make up most of its time.
sim::HeadsetModel JackUnplugged() {
    sim::HeadsetModel model = sim::Uac1Headset();
    model.prepare = [prepare = model.prepare](sim::HeadsetDevice& device) {
        prepare(device);
        device.Audio().ExtendTerminal(kHeadphoneOutput).connectedMask = 0;
    };
    return model;
}

TEST_P(SetDuringRestore, TheDriverAndTheHeadsetAgree) {
    HeadsetTopology road("", GetParam(), JackUnplugged());
    const ULONG volume = road.Node(KSNODETYPE_VOLUME);
    const ULONG outputType = road.OutputTypeNode();
    kernel::Clock& clock = road.Machine().Get<kernel::Clock>();
    // The status thread's first sweep over every entity re-evaluates the
    // wave filters too; it is over before the race starts.
    clock.Settle();
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        std::atomic<bool> switching{true};
        std::thread switcher([&] {
            kernel::MachineScope scope(road.Machine());
            for (int i = 0; i < kSwitchesPerRound; ++i)
                EXPECT_EQ(road.SelectOutputType(outputType, i % 2 == 0 ? kSpeakers : kHeadphones), STATUS_SUCCESS);
            switching = false;
        });
        // Sets for as long as the switches go on.
        for (int i = 0; switching; ++i) {
            for (ULONG channel = 0; channel < kBothChannels; ++channel) {
                // Whole decibels, which the headset takes unrounded.
                LONG value = -(1 + (round * 13 + i * 7 + static_cast<LONG>(channel) * 3) % 50) * 65536;
                EXPECT_EQ(road.Property(KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_SET, volume, channel, &value),
                          STATUS_SUCCESS);
            }
        }
        switcher.join();
        clock.Settle();
        const ULONG current = road.OutputType(outputType);
        for (ULONG channel = 0; channel < kBothChannels; ++channel) {
            SCOPED_TRACE(channel);
            LONG held = 0;
            ASSERT_EQ(road.Property(KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_GET, volume, channel, &held),
                      STATUS_SUCCESS);
            EXPECT_EQ(road.HeadsetValue(kOutputFeature, kVolumeControl, kWireChannel[channel]), held / 256);
            EXPECT_EQ(road.StoredLevel(kVolumeNodeId, current, channel), held);
        }
    }
    road.ShutDown();
}

INSTANTIATE_TEST_SUITE_P(Modes, SetDuringRestore, ::testing::ValuesIn(fakes::RaceHuntingModes()),
                         [](const ::testing::TestParamInfo<fakes::MachineMode>& mode) { return mode.param.Name(); });

}  // namespace
}  // namespace usb_road
