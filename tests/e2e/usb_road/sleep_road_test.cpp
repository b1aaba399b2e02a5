// The machine sleeps (S3) and wakes with the 1.0 headset plugged. The
// headset loses its control values while its power is off (D3); after the
// wake it holds again what was set over KS, and its port is back in D0.
// Deterministic and race-hunting time.
#include <gtest/gtest.h>

#include "platform/io/system_power.h"
#include "platform/portcls/ks_guids.h"
#include "platform/usb/usb_bus.h"
#include "tests/e2e/usb_road/headset_topology.h"

namespace usb_road {
namespace {

constexpr LONG kSetVolume = -12 * 65536;  // -12 dB, KS units

sim::HeadsetModel ForgetfulHeadset() {
    sim::HeadsetModel model = sim::Uac1Headset();
    model.forgetsControlsInD3 = true;
    return model;
}

class SleepRoad : public ::testing::TestWithParam<fakes::MachineMode> {};

TEST_P(SleepRoad, ValuesComeBackAfterWake) {
    HeadsetTopology road("", GetParam(), ForgetfulHeadset());
    const ULONG volume = road.Node(KSNODETYPE_VOLUME);
    LONG value = kSetVolume;
    ASSERT_EQ(road.Property(KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_SET, volume, 0, &value), STATUS_SUCCESS);
    ASSERT_EQ(road.HeadsetValue(kOutputFeature, kVolumeControl, kWireChannel[0]), kSetVolume / 256);

    auto& power = road.Machine().Get<io::SystemPower>();
    ASSERT_EQ(power.Sleep(PowerSystemSleeping3), STATUS_SUCCESS);
    road.Machine().Get<kernel::Clock>().Settle();
    // Its power was off: the headset is back at its own values.
    EXPECT_NE(road.HeadsetValue(kOutputFeature, kVolumeControl, kWireChannel[0]), kSetVolume / 256);

    ASSERT_EQ(power.Wake(), STATUS_SUCCESS);
    road.Machine().Get<kernel::Clock>().Settle();
    EXPECT_EQ(road.HeadsetValue(kOutputFeature, kVolumeControl, kWireChannel[0]), kSetVolume / 256);
    value = 0;
    EXPECT_EQ(road.Property(KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_GET, volume, 0, &value), STATUS_SUCCESS);
    EXPECT_EQ(value, kSetVolume);
    road.ShutDown();
}

INSTANTIATE_TEST_SUITE_P(Modes, SleepRoad, ::testing::ValuesIn(fakes::EveryMachineMode()),
                         [](const auto& param) { return param.param.Name(); });

}  // namespace
}  // namespace usb_road
