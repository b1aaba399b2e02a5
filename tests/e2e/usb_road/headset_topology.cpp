/*
 * Brings up a simulated machine with a plugged headset and turns test questions into KS requests
 * on its topology filter. Node indexes found by Node and OutputTypeNode are what the property
 * calls take. HeadsetValue and StoredLevel go round KS, to the device and the registry, so a test
 * can compare all three views. ShutDown comes last, as it closes the filter and removes the
 * driver.
 */
#include "tests/e2e/usb_road/headset_topology.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "driver/adapter/adapter_driver.h"
#include "driver/adapter/private_property_sets.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/registry_tree.h"
#include "platform/portcls/ks_guids.h"
#include "tests/fakes/registry_value.h"

namespace usb_road {

HeadsetTopology::HeadsetTopology(const std::string& registry, const fakes::MachineMode& mode,
                                 sim::HeadsetModel model) {
    mode.Apply(machine_);
    // The registry has to be loaded before the plug, or the driver would start without the earlier
    // run's settings.
    if (!registry.empty()) {
        EXPECT_TRUE(machine_.Get<kernel::RegistryTree>().LoadText(registry).Ok());
    }
    EXPECT_EQ(driver_.PlugHeadset(std::move(model)), STATUS_SUCCESS);
    for (const std::u16string& link : client_.ListFilters(GUID_DriverEnumerationInterface)) {
        // The leading backslash makes the whole last part of the link match, not just its ending.
        if (!link.ends_with(u"\\GlobalTopo")) continue;
        EXPECT_EQ(client_.OpenFilter(link, &topology_), STATUS_SUCCESS);
    }
}

std::string HeadsetTopology::ShutDown() {
    client_.Close(topology_);
    driver_.Remove();
    // Work still pending after the removal gets to finish first; otherwise blocks it holds could
    // show up as leaks.
    machine_.Get<kernel::Clock>().Settle();
    EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
    return machine_.Get<kernel::RegistryTree>().SaveText();
}

ULONG HeadsetTopology::Node(const GUID& type) {
    std::vector<GUID> types;
    EXPECT_EQ(client_.Nodes(topology_, types), STATUS_SUCCESS);
    // The test comes before the decrement, so three types are visited as 2, 1, 0 and an empty list
    // is skipped without the unsigned index wrapping.
    for (ULONG i = static_cast<ULONG>(types.size()); i-- > 0;)
        if (types[i] == type) return i;
    ADD_FAILURE() << "no such node";
    return 0;
}

NTSTATUS HeadsetTopology::CurrentOutputType(ULONG node, ULONG* type) {
    ULONG channel = 0, returned = 0;
    return client_.NodeProperty(topology_, KSPROPSETID_PrivateChannelConfig, 2, KSPROPERTY_TYPE_GET, node, &channel,
                                sizeof(channel), type, sizeof(*type), &returned);
}

ULONG HeadsetTopology::OutputTypeNode() {
    std::vector<GUID> types;
    EXPECT_EQ(client_.Nodes(topology_, types), STATUS_SUCCESS);
    for (ULONG i = 0; i < types.size(); ++i) {
        ULONG type = 0;
        // Asks each node in turn. A refusal is expected here, so this uses the status call and not
        // OutputType, which would record a test failure.
        if (NT_SUCCESS(CurrentOutputType(i, &type))) return i;
    }
    ADD_FAILURE() << "no output-type node";
    return 0;
}

ULONG HeadsetTopology::OutputType(ULONG node) {
    ULONG type = 0;
    EXPECT_EQ(CurrentOutputType(node, &type), STATUS_SUCCESS);
    return type;
}

NTSTATUS HeadsetTopology::Property(ULONG id, ULONG verb, ULONG node, ULONG channel, LONG* value) {
    ULONG returned = 0;
    return client_.NodeProperty(topology_, KSPROPSETID_Audio, id, verb, node, &channel, sizeof(channel), value,
                                sizeof(*value), &returned);
}

std::optional<std::int32_t> HeadsetTopology::HeadsetValue(UCHAR unit, UCHAR selector, UCHAR channel) {
    std::lock_guard guard(driver_.Headset()->Lock());
    return driver_.Headset()->Device().Audio().Value(unit, selector, channel);
}

std::optional<LONG> HeadsetTopology::StoredLevel(ULONG nodeId, ULONG outputType, ULONG channel) {
    char name[48];
    // The type is padded with a space, not a zero: node 2, type 2, channel 1 gives "Unit02_ 2_1".
    std::snprintf(name, sizeof(name), "Unit%02lu_%2lu_%lu", static_cast<unsigned long>(nodeId),
                  static_cast<unsigned long>(outputType), static_cast<unsigned long>(channel));
    const auto value =
        fakes::ReadRegistryValue(driver_.SettingsKeyPath(), std::u16string(name, name + std::strlen(name)));
    // A value of any other size counts as not stored, which also keeps the copy below within its
    // bytes.
    if (!value || value->bytes.size() != sizeof(LONG)) return std::nullopt;
    LONG level = 0;
    std::memcpy(&level, value->bytes.data(), sizeof(level));
    return level;
}

NTSTATUS HeadsetTopology::SelectOutputType(ULONG node, ULONG type) {
    LONG value = static_cast<LONG>(type);
    return Property(KSPROPERTY_AUDIO_DEV_SPECIFIC, KSPROPERTY_TYPE_SET, node, 0, &value);
}

}  // namespace usb_road
