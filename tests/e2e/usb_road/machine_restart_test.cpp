// A machine shut down and started again with the registry its driver wrote,
// as the headset host does between runs. A control takes the channels it
// reports for its output type (two on headphones, all eight on speakers) and
// refuses the others as out of range; what it took comes back after the
// restart, in the driver and on the headset, and what it refused never
// reached either. Both runs in deterministic time and in race-hunting time.
#include <gtest/gtest.h>

#include <string>

#include "platform/portcls/ks_guids.h"
#include "tests/e2e/usb_road/headset_topology.h"

namespace usb_road {
namespace {

// −10 dB on channel 0, one more decibel down on each next channel.
LONG VolumeOf(ULONG channel) { return -(10 + static_cast<LONG>(channel)) * 65536; }
// The headset's own volume on every channel (sim/model_uac1_headset.cpp), in 1/256 dB.
constexpr LONG kHeadsetVolume = -0x1400;

struct RestartCase {
    const char* name;
    ULONG outputType;  // selected over KS in the first run; headphones is where the headset starts
    ULONG reported;
};

const RestartCase kRestartCases[] = {
    {"headphones", kHeadphones, 2},
    {"speakers", kSpeakers, kOutputChannels},
};

class MachineRestart : public ::testing::TestWithParam<fakes::MachineMode> {};

TEST_P(MachineRestart, TheReportedChannelsSetOverKsComeBack) {
    for (const RestartCase& c : kRestartCases) {
        SCOPED_TRACE(c.name);
        std::string registry;
        {
            HeadsetTopology first("", GetParam());
            if (c.outputType != kHeadphones) {
                ASSERT_EQ(first.SelectOutputType(first.OutputTypeNode(), c.outputType), STATUS_SUCCESS);
            }
            const ULONG volume = first.Node(KSNODETYPE_VOLUME);
            for (ULONG channel = 0; channel < kOutputChannels; ++channel) {
                SCOPED_TRACE(channel);
                LONG value = VolumeOf(channel);
                EXPECT_EQ(first.Property(KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_SET, volume, channel, &value),
                          channel < c.reported ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER);
            }
            registry = first.ShutDown();
        }
        HeadsetTopology second(registry, GetParam());
        const ULONG volume = second.Node(KSNODETYPE_VOLUME);
        for (ULONG channel = 0; channel < kOutputChannels; ++channel) {
            SCOPED_TRACE(channel);
            LONG value = 0x12345678;
            const bool taken = channel < c.reported;
            EXPECT_EQ(second.Property(KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_GET, volume, channel, &value),
                      taken ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER);
            if (taken) {
                EXPECT_EQ(value, VolumeOf(channel));
            }
            EXPECT_EQ(second.HeadsetValue(kOutputFeature, kVolumeControl, kWireChannel[channel]),
                      taken ? VolumeOf(channel) / 256 : kHeadsetVolume);
        }
        second.ShutDown();
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, MachineRestart, ::testing::ValuesIn(fakes::EveryMachineMode()),
                         [](const auto& param) { return param.param.Name(); });

}  // namespace
}  // namespace usb_road
