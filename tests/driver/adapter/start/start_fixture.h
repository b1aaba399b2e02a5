#pragma once
// One emulated machine with the driver loaded over a fake HAL that a
// per-machine plan describes; the fixture ends every test in a removal and
// demands that every pool block came back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/adapter/adapter_driver.h"
#include "platform/io/device_interface.h"
#include "platform/io/device_object.h"
#include "platform/io/irp.h"
#include "platform/io/pnp_manager.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/portcls/filter_graph.h"
#include "tests/fakes/fake_hal.h"

namespace start_test {

// What the device-object factory builds, per machine.
struct DevicePlan {
    std::vector<fakes::FakeNode> nodes;
    std::vector<fakes::FakeEngineRow> engines;
    ULONG engineFlags = 0;
    NTSTATUS initResult = STATUS_SUCCESS;
    NTSTATUS startResult = STATUS_SUCCESS;
    fakes::FakeHal* hal = nullptr;  // the test's reference on the last one made
};

NTSTATUS CreateFakeDevice(PUNKNOWN* unknown, PUNKNOWN outerUnknown, POOL_TYPE poolType);

// A render engine's streaming input and endpoint output terminal, or a
// capture engine's endpoint input and streaming output terminal.
void AddEngine(DevicePlan& plan, ULONG direction, ULONG endpointType);
// Two speakers and a microphone: SPKOut00, SPKOut01, MicIn00.
void AddTwoSpeakersAndAMicrophone(DevicePlan& plan);

// Its helpers are public so that tables of cases can arrange a test.
class StartTest : public ::testing::Test {
public:
    ~StartTest() override;

    DevicePlan& Plan() { return machine_.Get<DevicePlan>(); }
    io::PnpManager& Pnp() { return machine_.Get<io::PnpManager>(); }

    // Loads the driver; its device is not added yet.
    NTSTATUS Load();
    // Loads the driver and has the PnP manager add and start the device.
    NTSTATUS LoadAndStart();
    // Adds the device by hand (the driver loaded); no START is sent.
    NTSTATUS AddByHand();
    PDEVICE_OBJECT Fdo() const { return pdo_->AttachedDevice; }

    // An IRP of ours down the device's stack, synchronously; its final status.
    NTSTATUS Send(UCHAR major, UCHAR minor, PFILE_OBJECT file = nullptr, ULONG controlCode = 0);
    NTSTATUS SendStartAgain() { return Send(IRP_MJ_PNP, IRP_MN_START_DEVICE); }

    std::vector<std::u16string> SubdeviceNames();
    // The enabled links of an interface class whose reference string is `reference`.
    size_t EnabledLinks(const GUID& classGuid, const std::u16string& reference);
    size_t EnabledEnumerationLinks() { return EnabledLinks(GUID_DriverEnumerationInterface, u"KVEnumPrivateInterface"); }
    size_t EnabledAsioLinks() { return EnabledLinks(GUID_AsioPrivateInterface, u"KVASIOPrivateInterface"); }

    // The pool allocations with `tag` that starting a device with the plan's
    // first `engines` engines takes, counted on a second device of this
    // machine that is started and removed again.
    uint64_t AllocationsToStart(size_t engines, ULONG tag);

    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    PDEVICE_OBJECT pdo_ = nullptr;
    PDRIVER_OBJECT driver_ = nullptr;
};

}  // namespace start_test
