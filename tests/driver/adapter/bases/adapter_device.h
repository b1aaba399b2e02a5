#pragma once
// One device that the PnP manager made and started under a minimal
// port-class adapter driver: the device has its driver (software) key, and
// port class's registry key objects reach it through the adapter's device.
// For tests and fuzz targets alike.
#include <string>

#include "platform/io/pnp_manager.h"
#include "platform/portcls/portcls.h"

namespace adapter_test {

struct AdapterDevice {
    PDEVICE_OBJECT pdo = nullptr;
    PDRIVER_OBJECT driver = nullptr;
    PDEVICE_OBJECT device = nullptr;  // the adapter's device, as port class hands it to the driver
};

// In the calling thread's machine. The adapter's device extension has
// `extensionSize` bytes (port class's part included).
NTSTATUS StartAdapterDevice(AdapterDevice* adapter, ULONG extensionSize = PORT_CLASS_DEVICE_EXTENSION_SIZE);
void RemoveAdapterDevice(AdapterDevice& adapter);
// The kernel path of a key below the device's driver key (u"": the driver key).
std::u16string DriverKeyPath(const AdapterDevice& adapter, const std::u16string& keyBelowDriver);

}  // namespace adapter_test
