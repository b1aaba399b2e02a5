// A machine shut down and started again with the registry its driver wrote,
// as the headset host does between runs: what was set over KS comes back, in
// the driver and on the headset, on the channels the control reports for
// its endpoint type (two on a headphone output; the restore walks those).
// Both runs in deterministic time and in race-hunting time.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "driver/adapter/adapter_driver.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/registry_tree.h"
#include "platform/portcls/ks_client.h"
#include "platform/portcls/ks_guids.h"
#include "sim/models.h"
#include "tests/fakes/driver_under_pnp.h"
#include "tests/fakes/machine_modes.h"

namespace usb_road {
namespace {

// The 1.0 headset's headphone path: feature unit 2, eight channels, on a
// headphone output (so its nodes report two channels to KS).
constexpr UCHAR kOutputFeature = 2;
constexpr UCHAR kVolumeControl = 2;
constexpr ULONG kChannels = 8;
// The device's logical channel of each node channel: 1 up, with the 7.1
// pairs 5-6 and 7-8 exchanged, as the driver sends them.
constexpr UCHAR kWireChannel[kChannels] = {1, 2, 3, 4, 7, 8, 5, 6};

// One run of the machine: its registry loaded from the last run's text,
// the headset plugged, the topology filter open.
class MachineRun {
public:
    MachineRun(const std::string& registry, const fakes::MachineMode& mode)
        : modeApplied_((mode.Apply(machine_), true)) {
        if (!registry.empty()) {
            EXPECT_TRUE(machine_.Get<kernel::RegistryTree>().LoadText(registry).Ok());
        }
        EXPECT_EQ(driver_.PlugHeadset(sim::Uac1Headset()), STATUS_SUCCESS);
        for (const std::u16string& link : client_.ListFilters(GUID_DriverEnumerationInterface)) {
            if (!link.ends_with(u"\\GlobalTopo")) continue;
            EXPECT_EQ(client_.OpenFilter(link, &topology_), STATUS_SUCCESS);
        }
    }
    // The registry as the machine leaves it, once the headset is gone.
    std::string ShutDown() {
        client_.Close(topology_);
        driver_.Remove();
        machine_.Get<kernel::Clock>().Settle();
        EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
        return machine_.Get<kernel::RegistryTree>().SaveText();
    }

    // The KS node index of the headphone path's node of `type`: KS numbers
    // the layer's nodes from its last, so the last of the type.
    ULONG Node(const GUID& type) {
        std::vector<GUID> types;
        EXPECT_EQ(client_.Nodes(topology_, types), STATUS_SUCCESS);
        for (ULONG i = static_cast<ULONG>(types.size()); i-- > 0;)
            if (types[i] == type) return i;
        ADD_FAILURE() << "no such node";
        return 0;
    }
    NTSTATUS Property(ULONG id, ULONG verb, ULONG node, ULONG channel, LONG* value) {
        ULONG returned = 0;
        return client_.NodeProperty(topology_, KSPROPSETID_Audio, id, verb, node, &channel, sizeof(channel), value,
                                    sizeof(*value), &returned);
    }
    // Read under the headset's lock: the bus's DPCs may use it meanwhile.
    std::optional<std::int32_t> Value(UCHAR unit, UCHAR control, UCHAR channel) {
        std::lock_guard guard(driver_.Headset()->Lock());
        return driver_.Headset()->Device().Audio().Value(unit, control, channel);
    }

private:
    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    const bool modeApplied_;  // before anything runs on the machine
    fakes::DriverUnderPnp driver_{machine_};
    portcls::KsClient client_{machine_};
    HANDLE topology_ = nullptr;
};

// −10 dB on channel 0, one more decibel down on each next channel.
LONG VolumeOf(ULONG channel) { return -(10 + static_cast<LONG>(channel)) * 65536; }

class MachineRestart : public ::testing::TestWithParam<fakes::MachineMode> {};

TEST_P(MachineRestart, TheReportedChannelsSetOverKsComeBack) {
    std::string registry;
    {
        MachineRun first("", GetParam());
        const ULONG volume = first.Node(KSNODETYPE_VOLUME);
        for (ULONG c = 0; c < kChannels; ++c) {
            LONG value = VolumeOf(c);
            EXPECT_EQ(first.Property(KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_SET, volume, c, &value),
                      STATUS_SUCCESS);
        }
        registry = first.ShutDown();
    }
    MachineRun second(registry, GetParam());
    const ULONG volume = second.Node(KSNODETYPE_VOLUME);
    constexpr ULONG kReported = 2;  // a headphone output's
    for (ULONG c = 0; c < kReported; ++c) {
        SCOPED_TRACE(c);
        LONG value = 0;
        EXPECT_EQ(second.Property(KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_GET, volume, c, &value),
                  STATUS_SUCCESS);
        EXPECT_EQ(value, VolumeOf(c));
        EXPECT_EQ(second.Value(kOutputFeature, kVolumeControl, kWireChannel[c]), VolumeOf(c) / 256);
    }
    second.ShutDown();
}

INSTANTIATE_TEST_SUITE_P(Modes, MachineRestart, ::testing::ValuesIn(fakes::EveryMachineMode()),
                         [](const auto& param) { return param.param.Name(); });

}  // namespace
}  // namespace usb_road
