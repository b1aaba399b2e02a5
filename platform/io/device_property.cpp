#include "platform/io/device_property.h"

#include <cstring>
#include <string>

#include "platform/io/pnp_manager.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/machine.h"

namespace {

std::u16string MultiSz(const std::vector<std::u16string>& items) {
    std::u16string list;
    for (const std::u16string& item : items) list += item + u'\0';
    return list + u'\0';
}

}  // namespace

NTSTATUS IoGetDeviceProperty(PDEVICE_OBJECT DeviceObject, DEVICE_REGISTRY_PROPERTY DeviceProperty,
                             ULONG BufferLength, PVOID PropertyBuffer, PULONG ResultLength) {
    PAGED_CODE();
    if (ResultLength == nullptr) return STATUS_INVALID_PARAMETER;
    *ResultLength = 0;
    io::PnpManager& pnp = kernel::CurrentMachine().Get<io::PnpManager>();
    const io::DeviceIdentity* identity = pnp.IdentityOf(DeviceObject);
    if (identity == nullptr) return STATUS_INVALID_DEVICE_REQUEST;  // not a PDO
    std::u16string value;
    switch (DeviceProperty) {
    case DevicePropertyDeviceDescription: value = identity->description + u'\0'; break;
    case DevicePropertyHardwareID: value = MultiSz(identity->hardwareIds); break;
    case DevicePropertyClassGuid: value = identity->classGuid + u'\0'; break;
    case DevicePropertyDriverKeyName: value = pnp.DriverKeyNameOf(DeviceObject) + u'\0'; break;
    case DevicePropertyManufacturer: value = identity->manufacturer + u'\0'; break;
    case DevicePropertyEnumeratorName: value = identity->enumerator + u'\0'; break;
    default:
        if (DeviceProperty < DevicePropertyDeviceDescription || DeviceProperty > DevicePropertyRemovalPolicy)
            return STATUS_INVALID_PARAMETER_2;
        return STATUS_NOT_IMPLEMENTED;  // not kept by this machine
    }
    const auto bytes = static_cast<ULONG>(value.size() * sizeof(WCHAR));
    *ResultLength = bytes;
    if (BufferLength < bytes || PropertyBuffer == nullptr) return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(PropertyBuffer, value.data(), bytes);
    return STATUS_SUCCESS;
}
