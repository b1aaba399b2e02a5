#pragma once
// The registry keys the PnP manager keeps for a device: its Enum key (with
// "Device Parameters" below it) and its driver (software) key under the
// class key, each also seen through the current hardware profile.
#include <string>

#include "platform/io/io_types.h"

constexpr ULONG PLUGPLAY_REGKEY_DEVICE = 1;
constexpr ULONG PLUGPLAY_REGKEY_DRIVER = 2;
constexpr ULONG PLUGPLAY_REGKEY_CURRENT_HWPROFILE = 4;

// PASSIVE_LEVEL. Creates the key when it is missing; the caller closes the
// handle with ZwClose.
NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT DeviceObject, ULONG DevInstKeyType, ACCESS_MASK DesiredAccess,
                                 PHANDLE DevInstRegKey);

namespace io {

// Full kernel paths, for tests and for the PnP manager's own set-up.
std::u16string DeviceRegistryPath(PDEVICE_OBJECT pdo, ULONG keyType);
// Writes the Enum key's values (DeviceDesc, HardwareID, Mfg, Driver) and
// creates the driver key, as installation does.
void InstallDeviceKeys(PDEVICE_OBJECT pdo);

}  // namespace io
