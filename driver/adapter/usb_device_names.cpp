// The device's names as the user sees them: the product string becomes the
// device's "FriendlyName" and, where it is shown, the manufacturer string its
// "Mfg", both written to the device's Enum key. A failure here never fails
// the start.
#include <algorithm>
#include <cstring>

#include "driver/adapter/device_enum_keys.h"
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

}  // namespace

void CUsbAudioDevice::UpdateDeviceNames() {
    PAGED_CODE();
    if (productIndex_ != 0) WriteStringValue(productIndex_, kSelectorFriendlyName);
    if (manufacturerIndex_ != 0 && ShowsManufacturer(vendorId_, productId_))
        WriteStringValue(manufacturerIndex_, kSelectorManufacturer);
}

// The string as many characters as the device really sent (bLength bounded
// by the bytes received), terminated, without trailing blanks.
NTSTATUS CUsbAudioDevice::ReadTrimmedString(UCHAR stringIndex, PoolArray<UCHAR>& buffer, PWSTR* text,
                                            ULONG* characters) {
    if (!buffer.Allocate(NonPagedPool, pool_tags::kStringDescriptor, kStringBufferBytes))
        return STATUS_INSUFFICIENT_RESOURCES;
    ULONG received = 0;
    const NTSTATUS status =
        ReadDescriptor(kStringDescriptorType, stringIndex, kEnglishUs, buffer.Get(), kStringTransferBytes, &received);
    if (!NT_SUCCESS(status)) return status;
    const ULONG bytes = buffer[0] < received ? buffer[0] : received;
    ULONG count = bytes >= 2 ? (bytes - 2) / sizeof(WCHAR) : 0;
    *text = reinterpret_cast<PWSTR>(buffer.Get() + 2);
    (*text)[count] = 0;
    while (count > 0 && (*text)[count - 1] == u' ') (*text)[--count] = 0;
    *characters = count;
    return STATUS_SUCCESS;
}

// Stored whole.
NTSTATUS CUsbAudioDevice::WriteStringValue(UCHAR stringIndex, ULONG selector) {
    PoolArray<UCHAR> buffer;
    PWSTR text = nullptr;
    ULONG characters = 0;
    NTSTATUS status = ReadTrimmedString(stringIndex, buffer, &text, &characters);
    if (!NT_SUCCESS(status)) return status;
    size_t measured = 0;
    status = RtlStringCbLengthW(text, kStringBufferBytes - 2, &measured);
    if (!NT_SUCCESS(status)) return status;
    return WriteEnumValue(selector, text, static_cast<ULONG>(measured + sizeof(WCHAR)));
}

NTSTATUS CUsbAudioDevice::WriteEnumValue(ULONG selector, PCWSTR text, ULONG bytes) {
    PAGED_CODE();
    PCWSTR valueName = ValueNameOf(selector);
    if (valueName == nullptr) return STATUS_INVALID_PARAMETER;
    DeviceEnumKeys keys;
    const NTSTATUS status = keys.Read(physicalDeviceObject_);
    if (!NT_SUCCESS(status)) {
        DbgPrint("CUsbAudioDevice: the device's name cannot be written (%08X)\n", static_cast<ULONG>(status));
        return status;
    }
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, valueName);
    NTSTATUS result = STATUS_OBJECT_NAME_NOT_FOUND;
    for (ULONG index = 0; index < keys.IdCount(); ++index) {
        HANDLE key = nullptr;
        if (!NT_SUCCESS(keys.Open(index, nullptr, KEY_ALL_ACCESS, &key))) continue;
        result = ZwSetValueKey(key, &name, 0, REG_SZ, const_cast<PWSTR>(text), bytes);
        ZwClose(key);
    }
    return result;
}
