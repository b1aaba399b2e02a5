#pragma once
// One emulated machine with the driver loaded over a fake HAL that the
// machine's DevicePlan describes; every test ends in a removal and must give
// back every pool block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/adapter/adapter_driver.h"
#include "platform/io/device_interface.h"
#include "platform/io/pnp_manager.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "tests/fakes/driver_under_pnp.h"
#include "tests/fakes/machine_modes.h"

namespace start_test {

using fakes::DevicePlan;

// A render engine's streaming input and endpoint output terminal, or a
// capture engine's endpoint input and streaming output terminal.
void AddEngine(DevicePlan& plan, ULONG direction, ULONG endpointType);
// Two speakers and a microphone: SPKOut00, SPKOut01, MicIn00.
void AddTwoSpeakersAndAMicrophone(DevicePlan& plan);

// Its helpers are public so that tables of cases can arrange a test.
class StartTest : public ::testing::Test {
public:
    // The machine in deterministic time, or in `mode`.
    explicit StartTest(const fakes::MachineMode& mode = {}) : modeApplied_((mode.Apply(machine_), true)) {}
    ~StartTest() override;

    DevicePlan& Plan() { return device_.Plan(); }
    io::PnpManager& Pnp() { return machine_.Get<io::PnpManager>(); }
    NTSTATUS Load() { return device_.Load(); }
    NTSTATUS LoadAndStart() { return device_.LoadAndStart(); }
    // Adds the device by hand (the driver loaded); no START is sent.
    NTSTATUS AddByHand();
    PDEVICE_OBJECT Pdo() const { return device_.Pdo(); }
    PDEVICE_OBJECT Fdo() const { return device_.Fdo(); }

    // An IRP of ours down the device's stack, synchronously; its final status.
    NTSTATUS Send(UCHAR major, UCHAR minor, PFILE_OBJECT file = nullptr, ULONG controlCode = 0);
    NTSTATUS SendStart() { return Send(IRP_MJ_PNP, IRP_MN_START_DEVICE); }

    std::vector<std::u16string> SubdeviceNames() const { return device_.Filters(); }
    size_t EnabledEnumerationLinks() const {
        return device_.EnabledLinks(GUID_DriverEnumerationInterface, u"KVEnumPrivateInterface");
    }
    size_t EnabledAsioLinks() const { return device_.EnabledLinks(GUID_AsioPrivateInterface, u"KVASIOPrivateInterface"); }

    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    const bool modeApplied_;  // before anything runs on the machine
    fakes::DriverUnderPnp device_{machine_};
};

}  // namespace start_test
