// The HVA2 and HVA3 headsets on the whole road (emulated machine, PnP, the
// USB device object, the chip layer, the KS client): each starts, and a
// volume set over KS reaches each of its feature units in the chip's own
// steps; a level changed on the headset reads back over KS as the level it
// codes, one step of the unit's grid away from the one set.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/io/object_manager.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/portcls/ks_client.h"
#include "platform/portcls/ks_guids.h"
#include "sim/models.h"
#include "tests/e2e/usb_road/headset_topology.h"
#include "tests/fakes/driver_under_pnp.h"
#include "tests/fakes/ks_road_handles.h"

namespace usb_road {
namespace {

using namespace std::chrono_literals;

struct UnitSet {
    UCHAR unit;           // the feature unit (sim/model_common.h: 9 output, 10 microphone, 13 side tone)
    LONG channel;         // the KS channel
    LONG level;           // set over KS, in 1/65536 dB
    UCHAR deviceChannel;  // where the device keeps it
    std::int32_t device;  // what it keeps
};

struct ChipRoadCase {
    const char* name;
    sim::HeadsetModel (*model)();
    std::vector<UnitSet> sets;
    // A knob on the headset: this device value on the microphone unit reads
    // back over KS as this level.
    std::int32_t knobDevice;
    LONG knobLevel;
};

const ChipRoadCase kChips[] = {
    {"Hva2",
     [] { return sim::Hva2Headset(); },
     {{9, 0, -kDb, 1, -512}, {10, 0, -6 * kDb, 0, -23 * 256}, {13, 0, 0, 0, -4 * 256}},
     -22 * 256,
     -6 * kDb + 98304},
    {"Hva3",
     [] { return sim::Hva3Headset(); },
     {{9, 1, -5 * kDb, 2, -976}, {10, 0, 98304, 0, 384}, {13, 0, -884736, 0, 0}},
     768,
     2 * 98304},
};
void PrintTo(const ChipRoadCase& c, std::ostream* out) { *out << c.name; }

class ChipLevelsRoad : public ::testing::TestWithParam<ChipRoadCase> {
protected:
    void TearDown() override {
        for (auto it = handles_.rbegin(); it != handles_.rend(); ++it) client_.Close(*it);
        driver_.Remove();
        machine_.Get<kernel::Clock>().Settle();
        EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
        EXPECT_EQ(machine_.Get<io::ObjectLedger>().Live(io::ObjectKind::Irp), 0);
    }
    sim::AudioFunction& Audio() { return driver_.Headset()->Device().Audio(); }

    // The KS indexes of the volume nodes in the layer's order (KS numbers
    // the layer's nodes from its last).
    std::vector<ULONG> VolumeNodes(HANDLE filter) {
        std::vector<GUID> types;
        EXPECT_EQ(client_.Nodes(filter, types), STATUS_SUCCESS);
        std::vector<ULONG> volumes;
        for (ULONG i = static_cast<ULONG>(types.size()); i-- > 0;)
            if (types[i] == KSNODETYPE_VOLUME) volumes.push_back(i);
        return volumes;
    }
    NTSTATUS Volume(HANDLE filter, ULONG type, ULONG node, LONG channel, LONG* level) {
        ULONG returned = 0;
        return client_.NodeProperty(filter, KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL, type, node, &channel,
                                    sizeof(channel), level, sizeof(*level), &returned);
    }

    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    fakes::DriverUnderPnp driver_{machine_};
    portcls::KsClient client_{machine_};
    std::vector<HANDLE> handles_;
};

TEST_P(ChipLevelsRoad, VolumeSetsReachTheUnitsEncoded) {
    const ChipRoadCase& c = GetParam();
    ASSERT_EQ(driver_.PlugHeadset(c.model()), STATUS_SUCCESS);
    HANDLE topology = fakes::OpenFilterNamed(client_, u"GlobalTopo", handles_);
    const std::vector<ULONG> volumes = VolumeNodes(topology);
    ASSERT_EQ(volumes.size(), c.sets.size());  // one volume node per unit, in descriptor order
    for (size_t i = 0; i < c.sets.size(); ++i) {
        const UnitSet& set = c.sets[i];
        SCOPED_TRACE(int(set.unit));
        LONG level = set.level;
        ASSERT_EQ(Volume(topology, KSPROPERTY_TYPE_SET, volumes[i], set.channel, &level), STATUS_SUCCESS);
        EXPECT_EQ(Audio().Value(set.unit, kVolumeControl, set.deviceChannel), std::optional(set.device));
        LONG back = 0;
        ASSERT_EQ(Volume(topology, KSPROPERTY_TYPE_GET, volumes[i], set.channel, &back), STATUS_SUCCESS);
        EXPECT_EQ(back, set.level);
    }

    // The microphone unit's knob: the status interrupt makes the driver read
    // the unit again, and the level it codes is what KS now reports.
    driver_.Headset()->Device().ChangeControl(10, kVolumeControl, 0, c.knobDevice);
    machine_.Get<kernel::Clock>().Advance(50ms);
    LONG back = 0;
    ASSERT_EQ(Volume(topology, KSPROPERTY_TYPE_GET, volumes[1], 0, &back), STATUS_SUCCESS);
    EXPECT_EQ(back, c.knobLevel);
}

std::string ChipName(const testing::TestParamInfo<ChipRoadCase>& row) { return row.param.name; }
INSTANTIATE_TEST_SUITE_P(Chips, ChipLevelsRoad, testing::ValuesIn(kChips), ChipName);

}  // namespace
}  // namespace usb_road
