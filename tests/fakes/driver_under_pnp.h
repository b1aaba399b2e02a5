#pragma once
// The driver loaded and started under the emulated PnP manager of one
// machine, in one of two forms:
// - over a fake HAL that the machine's DevicePlan describes: the
//   device-object factory builds a new FakeHal from the plan at every start
//   (Load, Start);
// - over the USB device object, for a simulated headset plugged into the
//   machine's USB bus (PlugHeadset), as the driver runs for a real one.
// Used on the thread that entered the machine.
#include <memory>
#include <string>
#include <vector>

#include "platform/io/io_types.h"
#include "platform/kernel/machine.h"
#include "sim/bus_headset.h"
#include "tests/fakes/fake_hal.h"

namespace fakes {

// What the device-object factory builds, one per machine.
struct DevicePlan {
    std::vector<FakeNode> nodes;
    std::vector<FakeEngineRow> engines;
    ULONG engineFlags = 0;
    NTSTATUS initResult = STATUS_SUCCESS;
    NTSTATUS startResult = STATUS_SUCCESS;
    FakeHal* hal = nullptr;  // a reference on the last HAL made
};

// A render engine's streaming input and endpoint output terminal, or a
// capture engine's endpoint input and streaming output terminal, added to
// the plan with the engine's formats (none: the fake's default) and pacing.
void AddTerminalEngine(DevicePlan& plan, ULONG direction, ULONG endpointType,
                       std::vector<WAVEFORMATEXTENSIBLE> formats = {}, Pacing pacing = Pacing::ByHand);

// The plan as the USB device object's hardware layer: with it installed,
// every variant the device can choose is a FakeHal built from the machine's
// DevicePlan (its nodes, engines, flags and results) and aggregated by the
// device, which stays the real one. `hal` is the last one made, with no
// reference: it lives as long as its device.
struct PlanVariant {
    FakeHal* hal = nullptr;
};
void InstallPlanVariant(kernel::Machine& machine);

// An IRP of the test's own down the stack above `pdo`, completed at once
// (a PnP request carries empty resource lists); `status` receives its final
// status. Returns what the call down answered.
NTSTATUS SendToStack(PDEVICE_OBJECT pdo, UCHAR major, UCHAR minor, PFILE_OBJECT file, ULONG controlCode,
                     NTSTATUS* status);

class DriverUnderPnp {
public:
    explicit DriverUnderPnp(kernel::Machine& machine) : machine_(machine) {}
    ~DriverUnderPnp() { Remove(); }
    DriverUnderPnp(const DriverUnderPnp&) = delete;
    DriverUnderPnp& operator=(const DriverUnderPnp&) = delete;

    DevicePlan& Plan() { return machine_.Get<DevicePlan>(); }
    // The HAL of the last start.
    FakeHal& Hal() { return *Plan().hal; }

    // A root device and the driver loaded for it; the driver entry's status.
    NTSTATUS Load();
    // The PnP manager starts the device; start-device's status.
    NTSTATUS Start();
    NTSTATUS LoadAndStart();
    // The driver loaded, the headset plugged and its device started over
    // the USB device object; start-device's status (the PnP manager removes
    // a stack whose start failed). A headset whose descriptors sim refuses
    // gives STATUS_DEVICE_CONFIGURATION_ERROR.
    // Port::Same plugs into the port the last headset left, so the PnP
    // manager sees the same instance (and its settings) again.
    enum class Port { Next, Same };
    NTSTATUS PlugHeadset(sim::HeadsetModel model, Port port = Port::Next);
    // The driver loaded for headsets still to come (PlugHeadset loads it
    // when it is not); the driver entry's status.
    NTSTATUS LoadForHeadsets();
    // Null in the fake-HAL form.
    sim::BusHeadset* Headset() const { return headset_.get(); }
    // The headset pulled out (the bus surprise-removes the stack); the
    // driver stays loaded.
    void Unplug();
    // Unplug, and the headset let go too (Headset() is null after): a
    // machine that sees headset after headset keeps none of the gone ones.
    void UnplugAndRelease();
    // Surprise removal and removal of a device still present (a headset is
    // unplugged), the driver unloaded, the last HAL released. Before a test
    // checks the pool ledger.
    void Remove();

    PDEVICE_OBJECT Pdo() const { return pdo_; }
    PDEVICE_OBJECT Fdo() const { return pdo_->AttachedDevice; }
    PDRIVER_OBJECT Driver() const { return driver_; }

    // The kernel path of the device's driver key's "Settings" subkey, where
    // the driver keeps its control values.
    std::u16string SettingsKeyPath() const;
    // The registered subdevices' names, in registration order.
    std::vector<std::u16string> Filters() const;
    // The enabled links of an interface class whose reference string is `reference`.
    size_t EnabledLinks(const GUID& classGuid, const std::u16string& reference) const;

private:
    kernel::Machine& machine_;
    PDEVICE_OBJECT pdo_ = nullptr;
    PDRIVER_OBJECT driver_ = nullptr;
    std::shared_ptr<sim::BusHeadset> headset_;
    ULONG port_ = 0;
};

// The stream counter of the USB device object on `fdo` (the streams that
// hold a nonzero alternate setting); 0 when the device is not the USB one.
// The FDO stays readable after an unplug until its last handle closes.
LONG UsbStreamCount(PDEVICE_OBJECT fdo);

}  // namespace fakes
