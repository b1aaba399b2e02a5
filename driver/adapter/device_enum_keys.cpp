#include "driver/adapter/device_enum_keys.h"

#include <cstring>
#include <string>

#include "driver/adapter/pool_tags.h"
#include "platform/io/device_property.h"
#include "platform/io/device_registry.h"
#include "platform/kernel/object_attributes.h"
#include "platform/kernel/rtl_string.h"
#include "platform/kernel/safe_string.h"
#include "platform/kernel/zw_registry.h"

namespace {

constexpr ULONG kPathCharacters = 512;
constexpr ULONG kKeyInformationBytes = 512;
constexpr PCWSTR kEnumRoots[] = {u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Enum\\%s\\%s%s%s",
                                 u"\\Registry\\Machine\\Enum\\%s\\%s%s%s"};

NTSTATUS OpenKeyByPath(PCWSTR path, ACCESS_MASK access, HANDLE* key) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, path);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    return ZwOpenKey(key, access, &attributes);
}

// The name of the device's instance key ("5&1a2b&0&1"), terminated.
NTSTATUS ReadInstanceName(PDEVICE_OBJECT pdo, PoolArray<WCHAR>& name) {
    HANDLE key = nullptr;
    NTSTATUS status =
        IoOpenDeviceRegistryKey(pdo, PLUGPLAY_REGKEY_DEVICE | PLUGPLAY_REGKEY_CURRENT_HWPROFILE, KEY_READ, &key);
    if (!NT_SUCCESS(status)) return status;
    PoolArray<UCHAR> information;
    ULONG length = 0;
    status = information.Allocate(PagedPool, pool_tags::kUsbDevice, kKeyInformationBytes)
                 ? ZwQueryKey(key, KeyBasicInformation, information.Get(), kKeyInformationBytes, &length)
                 : STATUS_INSUFFICIENT_RESOURCES;
    ZwClose(key);
    if (!NT_SUCCESS(status)) return status;
    const auto* basic = reinterpret_cast<const KEY_BASIC_INFORMATION*>(information.Get());
    const ULONG characters = basic->NameLength / sizeof(WCHAR);
    if (!name.Allocate(PagedPool, pool_tags::kUsbDevice, characters + 1ULL)) return STATUS_INSUFFICIENT_RESOURCES;
    std::memcpy(name.Get(), basic->Name, characters * sizeof(WCHAR));
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS DeviceEnumKeys::Read(PDEVICE_OBJECT pdo) {
    ULONG bytes = 0;
    NTSTATUS status = IoGetDeviceProperty(pdo, DevicePropertyHardwareID, 0, nullptr, &bytes);
    if (status != STATUS_BUFFER_TOO_SMALL) return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
    const ULONG characters = bytes / sizeof(WCHAR);
    // Two zeros more than asked, so the list ends whatever the device said.
    if (!ids_.Allocate(PagedPool, pool_tags::kUsbDevice, characters + 2ULL)) return STATUS_INSUFFICIENT_RESOURCES;
    status = IoGetDeviceProperty(pdo, DevicePropertyHardwareID, bytes, ids_.Get(), &bytes);
    if (!NT_SUCCESS(status)) return status;
    // At most one id per two characters (an id and its terminator).
    if (!starts_.Allocate(PagedPool, pool_tags::kUsbDevice, characters / 2 + 1ULL))
        return STATUS_INSUFFICIENT_RESOURCES;
    idCount_ = 0;
    for (ULONG at = 0; at < characters && ids_[at] != 0;) {
        starts_[idCount_++] = at;
        const ULONG length = static_cast<ULONG>(std::char_traits<WCHAR>::length(ids_.Get() + at));
        // Each id is used up to its first comma.
        for (ULONG c = at; c < at + length; ++c)
            if (ids_[c] == u',') {
                ids_[c] = 0;
                break;
            }
        at += length + 1;
    }
    return ReadInstanceName(pdo, instance_);
}

NTSTATUS DeviceEnumKeys::Open(ULONG index, PCWSTR subkey, ACCESS_MASK access, HANDLE* key) const {
    if (index >= idCount_ || key == nullptr) return STATUS_INVALID_PARAMETER;
    *key = nullptr;
    PoolArray<WCHAR> path;
    if (!path.Allocate(PagedPool, pool_tags::kUsbDevice, kPathCharacters)) return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = STATUS_OBJECT_NAME_NOT_FOUND;
    for (PCWSTR format : kEnumRoots) {
        const NTSTATUS printed =
            RtlStringCbPrintfW(path.Get(), kPathCharacters * sizeof(WCHAR), format, ids_.Get() + starts_[index],
                               instance_.Get(), subkey != nullptr ? u"\\" : u"", subkey != nullptr ? subkey : u"");
        if (!NT_SUCCESS(printed)) continue;
        status = OpenKeyByPath(path.Get(), access, key);
        if (NT_SUCCESS(status)) return status;
    }
    *key = nullptr;
    return status;
}
