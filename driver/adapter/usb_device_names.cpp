// The device's names as the user sees them: the product string becomes the
// device's "FriendlyName" and, where it is shown, the manufacturer string its
// "Mfg", both written to the device's Enum key. A failure here never fails
// the start.
#include <algorithm>
#include <cstring>

#include "driver/adapter/pool_array.h"
#include "driver/adapter/pool_tags.h"
#include "driver/adapter/usb_audio_device.h"
#include "driver/adapter/usb_device_ids.h"
#include "platform/io/device_property.h"
#include "platform/io/device_registry.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/rtl_string.h"
#include "platform/kernel/safe_string.h"
#include "platform/kernel/zw_registry.h"

namespace {

constexpr ULONG kSelectorDeviceDesc = 0;
constexpr ULONG kSelectorManufacturer = 8;
constexpr ULONG kSelectorFriendlyName = 9;
constexpr ULONG kPathCharacters = 512;
constexpr ULONG kKeyInformationBytes = 512;

struct EnumValueRow {
    ULONG selector;
    PCWSTR valueName;
};
constexpr EnumValueRow kEnumValues[] = {
    {.selector = kSelectorDeviceDesc, .valueName = u"DeviceDesc"},
    {.selector = kSelectorManufacturer, .valueName = u"Mfg"},
    {.selector = kSelectorFriendlyName, .valueName = u"FriendlyName"},
};

PCWSTR ValueNameOf(ULONG selector) {
    for (const EnumValueRow& row : kEnumValues)
        if (row.selector == selector) return row.valueName;
    return nullptr;
}

bool ShowsManufacturer(USHORT vendorId, USHORT productId) {
    if (vendorId != device_ids::kMakerVendor) return true;
    const auto& listed = device_ids::kMakerProductsShowingManufacturer;
    return std::find(listed.begin(), listed.end(), productId) != listed.end();
}

NTSTATUS OpenKey(PCWSTR path, HANDLE* key) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, path);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    return ZwOpenKey(key, KEY_ALL_ACCESS, &attributes);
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

// The device's hardware-id list (multi-sz), its first id cut at a comma.
NTSTATUS ReadHardwareIds(PDEVICE_OBJECT pdo, PoolArray<WCHAR>& ids, ULONG* characters) {
    ULONG bytes = 0;
    NTSTATUS status = IoGetDeviceProperty(pdo, DevicePropertyHardwareID, 0, nullptr, &bytes);
    if (status != STATUS_BUFFER_TOO_SMALL) return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
    *characters = bytes / sizeof(WCHAR);
    // Two zeros more than asked, so the list ends whatever the device said.
    if (!ids.Allocate(PagedPool, pool_tags::kUsbDevice, *characters + 2ULL)) return STATUS_INSUFFICIENT_RESOURCES;
    status = IoGetDeviceProperty(pdo, DevicePropertyHardwareID, bytes, ids.Get(), &bytes);
    if (!NT_SUCCESS(status)) return status;
    for (ULONG i = 0; i < *characters && ids[i] != 0; ++i)
        if (ids[i] == u',') ids[i] = 0;
    return STATUS_SUCCESS;
}

}  // namespace

void CUsbAudioDevice::UpdateDeviceNames() {
    PAGED_CODE();
    if (productIndex_ != 0) WriteStringValue(productIndex_, kSelectorFriendlyName);
    if (manufacturerIndex_ != 0 && ShowsManufacturer(vendorId_, productId_))
        WriteStringValue(manufacturerIndex_, kSelectorManufacturer);
}

// The string as many characters as the device really sent (bLength bounded
// by the bytes received), without trailing blanks, stored whole.
NTSTATUS CUsbAudioDevice::WriteStringValue(UCHAR stringIndex, ULONG selector) {
    PoolArray<UCHAR> buffer;
    if (!buffer.Allocate(NonPagedPool, pool_tags::kStringDescriptor, kStringBufferBytes))
        return STATUS_INSUFFICIENT_RESOURCES;
    ULONG received = 0;
    NTSTATUS status =
        ReadDescriptor(kStringDescriptorType, stringIndex, kEnglishUs, buffer.Get(), kStringTransferBytes, &received);
    if (!NT_SUCCESS(status)) return status;
    const ULONG bytes = buffer[0] < received ? buffer[0] : received;
    ULONG characters = bytes >= 2 ? (bytes - 2) / sizeof(WCHAR) : 0;
    auto* text = reinterpret_cast<PWSTR>(buffer.Get() + 2);
    text[characters] = 0;
    while (characters > 0 && text[characters - 1] == u' ') text[--characters] = 0;
    size_t measured = 0;
    status = RtlStringCbLengthW(text, kStringBufferBytes - 2, &measured);
    if (!NT_SUCCESS(status)) return status;
    return WriteEnumValue(selector, text, static_cast<ULONG>(measured + sizeof(WCHAR)));
}

NTSTATUS CUsbAudioDevice::WriteEnumValue(ULONG selector, PCWSTR text, ULONG bytes) {
    PAGED_CODE();
    PCWSTR valueName = ValueNameOf(selector);
    if (valueName == nullptr) return STATUS_INVALID_PARAMETER;
    PoolArray<WCHAR> ids;
    ULONG idCharacters = 0;
    NTSTATUS status = ReadHardwareIds(physicalDeviceObject_, ids, &idCharacters);
    PoolArray<WCHAR> instance;
    if (NT_SUCCESS(status)) status = ReadInstanceName(physicalDeviceObject_, instance);
    PoolArray<WCHAR> path;
    if (NT_SUCCESS(status) && !path.Allocate(PagedPool, pool_tags::kUsbDevice, kPathCharacters))
        status = STATUS_INSUFFICIENT_RESOURCES;
    if (!NT_SUCCESS(status)) {
        DbgPrint("CUsbAudioDevice: the device's name cannot be written (%08X)\n", static_cast<ULONG>(status));
        return status;
    }
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, valueName);
    NTSTATUS result = STATUS_OBJECT_NAME_NOT_FOUND;
    for (ULONG at = 0; at < idCharacters && ids[at] != 0;) {
        PCWSTR id = ids.Get() + at;
        at += static_cast<ULONG>(std::char_traits<WCHAR>::length(id)) + 1;
        HANDLE key = nullptr;
        static constexpr PCWSTR kEnumRoots[] = {u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Enum\\%s\\%s",
                                                u"\\Registry\\Machine\\Enum\\%s\\%s"};
        for (PCWSTR format : kEnumRoots) {
            if (key == nullptr &&
                RtlStringCbPrintfW(path.Get(), kPathCharacters * sizeof(WCHAR), format, id, instance.Get()) ==
                    STATUS_SUCCESS &&
                !NT_SUCCESS(OpenKey(path.Get(), &key)))
                key = nullptr;
        }
        if (key == nullptr) continue;
        result = ZwSetValueKey(key, &name, 0, REG_SZ, const_cast<PWSTR>(text), bytes);
        ZwClose(key);
    }
    return result;
}
