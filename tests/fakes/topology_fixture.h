#pragma once
// One machine on virtual time with a port-class adapter driver whose start
// installs GlobalTopo over a fake HAL built from a table, and a KS client
// that opens it. Every pool tag must be back at zero at the end.
#include <gtest/gtest.h>

#include <vector>

#include "driver/adapter/miniport_topology.h"
#include "platform/io/pnp_manager.h"
#include "platform/kernel/machine.h"
#include "platform/portcls/ks_client.h"
#include "tests/fakes/fake_hal.h"

namespace topology_test {

class TopologyTest : public ::testing::Test {
protected:
    ~TopologyTest() override;

    // Loads the driver and starts the device; the start's status.
    NTSTATUS Start(std::vector<fakes::FakeNode> table);
    fakes::FakeHal* Hal();
    // Opens GlobalTopo (after a successful start).
    void Open();

    NTSTATUS NodeProperty(const GUID& set, ULONG id, ULONG verb, ULONG node, const void* instance,
                          ULONG instanceBytes, void* value, ULONG valueBytes, ULONG* returned) {
        return client_.NodeProperty(filter_, set, id, verb, node, instance, instanceBytes, value, valueBytes,
                                    returned);
    }
    // A filter property with a pin number as its instance.
    NTSTATUS PinProperty(const GUID& set, ULONG id, ULONG verb, ULONG pin, void* value, ULONG valueBytes,
                         ULONG* returned);

    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    portcls::KsClient client_{machine_};
    PDEVICE_OBJECT pdo_ = nullptr;
    PDRIVER_OBJECT driver_ = nullptr;
    HANDLE filter_ = nullptr;
};

}  // namespace topology_test
