#pragma once
// One machine with the 1.0 headset plugged and its topology filter open
// through the KS client, as a user-mode program sees it: a KS node by type,
// the node that picks the output type, and node properties by channel. The
// machine may start from the registry an earlier one left (a restart) and
// runs in the given virtual-time mode.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/kernel/machine.h"
#include "platform/portcls/ks_client.h"
#include "sim/models.h"
#include "tests/fakes/driver_under_pnp.h"
#include "tests/fakes/machine_modes.h"

namespace usb_road {

// The 1.0 headset's headphone path: feature unit 2, eight channels, whose
// output is headphones or speakers.
constexpr UCHAR kOutputFeature = 2;
constexpr UCHAR kMuteControl = 1, kVolumeControl = 2;
constexpr ULONG kOutputChannels = 8;
// The device's logical channel of each node channel: 1 up, with the 7.1
// pairs 5-6 and 7-8 exchanged, as the driver sends them.
constexpr UCHAR kWireChannel[kOutputChannels] = {1, 2, 3, 4, 7, 8, 5, 6};
// Output types as the output-type node takes them.
constexpr ULONG kHeadphones = 2, kSpeakers = 1;
// One decibel in a level node's 16.16 fixed point.
constexpr LONG kDb = 65536;

class HeadsetTopology {
public:
    explicit HeadsetTopology(const std::string& registry, const fakes::MachineMode& mode = {},
                             sim::HeadsetModel model = sim::Uac1Headset());
    HeadsetTopology(const HeadsetTopology&) = delete;
    HeadsetTopology& operator=(const HeadsetTopology&) = delete;

    // The registry as the machine leaves it, once the headset is gone and
    // every pool block is back.
    std::string ShutDown();

    // The KS node index of the headphone path's node of `type`: KS numbers
    // the layer's nodes from its last, so the last of the type.
    ULONG Node(const GUID& type);
    // The node that answers for the current output type.
    ULONG OutputTypeNode();
    // KSPROPSETID_Audio item `id` on a node, the channel as its instance.
    NTSTATUS Property(ULONG id, ULONG verb, ULONG node, ULONG channel, LONG* value);
    NTSTATUS SelectOutputType(ULONG node, ULONG type);
    // The current output type, as the output-type node answers it.
    ULONG OutputType(ULONG node);

    // The value the headset holds for a control's logical channel, read
    // under the headset's lock.
    std::optional<std::int32_t> HeadsetValue(UCHAR unit, UCHAR selector, UCHAR channel);
    // The level the driver stored for a HAL node, an output type and a
    // channel ("Unit02_ 1_0"); none when it stored none.
    std::optional<LONG> StoredLevel(ULONG nodeId, ULONG outputType, ULONG channel);
    kernel::Machine& Machine() { return machine_; }

private:
    NTSTATUS CurrentOutputType(ULONG node, ULONG* type);

    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    fakes::DriverUnderPnp driver_{machine_};
    portcls::KsClient client_{machine_};
    HANDLE topology_ = nullptr;
};

}  // namespace usb_road
