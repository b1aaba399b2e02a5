/*
 * Brings up one root-enumerated device under a tiny port-class driver and takes it down again.
 * Starting creates the device, loads the driver and starts the device, during which the AddDevice
 * callback builds the adapter's device object. That callback has no parameter for the test's data,
 * so the extension size goes in and the device pointer comes out through a record kept by the
 * current machine.
 */
#include "tests/driver/adapter/bases/adapter_device.h"

#include "platform/io/device_object.h"
#include "platform/kernel/machine.h"

namespace adapter_test {

namespace {

// The adapter's device object, as AddDevice saw it.
struct AddedDevice {
    PDEVICE_OBJECT device = nullptr;
    ULONG extensionSize = PORT_CLASS_DEVICE_EXTENSION_SIZE;
};

NTSTATUS StartAdapter(PDEVICE_OBJECT, PIRP, PRESOURCELIST) { return STATUS_SUCCESS; }

NTSTATUS AddAdapter(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
    AddedDevice& added = kernel::CurrentMachine().Get<AddedDevice>();
    const NTSTATUS status = PcAddAdapterDevice(driver, pdo, &StartAdapter, 1, added.extensionSize);
    // The top of the stack above the physical device is the object port class has just attached.
    if (NT_SUCCESS(status)) added.device = IoGetAttachedDevice(pdo);
    return status;
}

NTSTATUS AdapterEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
    return PcInitializeAdapterDriver(driver, registryPath, &AddAdapter);
}

io::PnpManager& Pnp() { return kernel::CurrentMachine().Get<io::PnpManager>(); }

}  // namespace

NTSTATUS StartAdapterDevice(AdapterDevice* adapter, ULONG extensionSize) {
    kernel::CurrentMachine().Get<AddedDevice>().extensionSize = extensionSize;
    io::DeviceIdentity identity;
    identity.hardwareIds = {u"ROOT\\BASESAUDIO"};
    identity.deviceId = u"ROOT\\BASESAUDIO";
    adapter->pdo = Pnp().CreateRootDevice(identity);
    NTSTATUS status = Pnp().LoadDriver(u"basesaudio", &AdapterEntry, &adapter->driver);
    if (NT_SUCCESS(status)) status = Pnp().StartDevice(adapter->pdo, adapter->driver);
    // Filled in even after a failure, so that RemoveAdapterDevice can clean up whatever was made.
    adapter->device = kernel::CurrentMachine().Get<AddedDevice>().device;
    if (NT_SUCCESS(status) && adapter->device == nullptr) status = STATUS_NO_SUCH_DEVICE;
    return status;
}

void RemoveAdapterDevice(AdapterDevice& adapter) {
    // A test may already have removed the device itself.
    if (adapter.pdo != nullptr && Pnp().StateOf(adapter.pdo) != io::DeviceState::Removed)
        Pnp().SurpriseRemove(adapter.pdo);
    if (adapter.driver != nullptr) Pnp().UnloadDriver(adapter.driver);
    // Cleared so that a second call does nothing.
    adapter = {};
}

std::u16string DriverKeyPath(const AdapterDevice& adapter, const std::u16string& keyBelowDriver) {
    std::u16string path = u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Control\\Class\\" +
                          Pnp().DriverKeyNameOf(adapter.pdo);
    if (!keyBelowDriver.empty()) path += u"\\" + keyBelowDriver;
    return path;
}

}  // namespace adapter_test
