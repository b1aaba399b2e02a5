// The hardware layer's choice: the AudioControl interface's protocol, and for
// protocol 0 the chip's model string. No other test decides it.
#include <cstring>

#include "driver/adapter/pool_array.h"
#include "driver/adapter/pool_tags.h"
#include "driver/adapter/usb_audio_device.h"
#include "driver/adapter/usb_device_ids.h"
#include "driver/adapter/usb_hal_creators.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/machine.h"
#include "platform/usb/usbdlib.h"

namespace {

// Class and subclass are LONG, not UCHAR, because the descriptor search takes LONG criteria in
// which -1 means "match anything".
constexpr LONG kAudioClass = 1;
constexpr LONG kAudioControlSubclass = 1;
constexpr UCHAR kProtocolUac1 = 0x00;
constexpr UCHAR kProtocolUac2 = 0x20;

// Compares by count, so `model` needs no terminator, and the first matching row wins. The length
// test comes first, so a string shorter than a prefix cannot match it. For example, "MV2610" with
// 6 characters differs from "MV24" in its fourth character, then matches "MV26" and gives Hva3.
// With 0 characters no row matches.
device_ids::HalVariant VariantOfModel(PCWSTR model, ULONG characters) {
    for (const device_ids::ModelPrefix& row : device_ids::kChipModelPrefixes) {
        if (characters >= row.characters &&
            std::memcmp(model, row.prefix, row.characters * sizeof(WCHAR)) == 0)
            return row.variant;
    }
    return device_ids::HalVariant::Uac1;
}

// The creators come from the current machine's table, so an entry may be null. SelectHal treats
// that like an unknown variant and answers STATUS_NOT_IMPLEMENTED.
PFNCREATEAUDIOHAL CreatorOf(device_ids::HalVariant variant) {
    const AudioHalCreators& creators = kernel::CurrentMachine().Get<AudioHalCreators>();
    switch (variant) {
        case device_ids::HalVariant::Uac1: return creators.uac1;
        case device_ids::HalVariant::Hva1: return creators.hva1;
        case device_ids::HalVariant::Hva2: return creators.hva2;
        case device_ids::HalVariant::Hva3: return creators.hva3;
        case device_ids::HalVariant::Hvb1: return creators.hvb1;
        case device_ids::HalVariant::Uac2: return creators.uac2;
    }
    return nullptr;
}

}  // namespace

// The model string at the chip's index or its fallback, as many characters
// as the device really returned (bLength bounded by the bytes received);
// 0 characters when neither read succeeded.
NTSTATUS CUsbAudioDevice::ReadModelString(PWSTR model, ULONG capacity, ULONG* characters) {
    *characters = 0;
    PoolArray<UCHAR> buffer;
    if (!buffer.Allocate(NonPagedPool, pool_tags::kDescriptorCopy, kModelStringBytes))
        return STATUS_INSUFFICIENT_RESOURCES;
    ULONG received = 0;
    NTSTATUS status = ReadDescriptor(kStringDescriptorType, device_ids::kModelStringIndex, kEnglishUs, buffer.Get(),
                                     kModelStringBytes, &received);
    // The second read reuses the buffer and `received`, so whichever read succeeded last supplies
    // the text below.
    if (!NT_SUCCESS(status))
        status = ReadDescriptor(kStringDescriptorType, device_ids::kModelStringFallbackIndex, kEnglishUs, buffer.Get(),
                                kModelStringBytes, &received);
    if (NT_SUCCESS(status) && received >= 2) {
        // The first byte is the descriptor's own length and the second its type; the UTF-16 text
        // follows. With a length of 14 and 104 bytes received, 14 count and give 6 characters;
        // with only 10 received, 4.
        const ULONG bytes = buffer[0] < received ? buffer[0] : received;
        // A length byte of 0 or 1 would wrap the unsigned subtraction to a huge count, so it gives
        // 0 characters instead. An odd trailing byte is dropped by the division.
        ULONG count = bytes >= 2 ? (bytes - 2) / sizeof(WCHAR) : 0;
        if (count > capacity) count = capacity;
        std::memcpy(model, buffer.Get() + 2, count * sizeof(WCHAR));
        *characters = count;
    }
    // Two failed reads still end here: a device without a model string is valid, and only a failed
    // allocation is an error.
    return STATUS_SUCCESS;
}

// Needs the configuration descriptor to have been read already, and PASSIVE_LEVEL because the
// string reads wait.
NTSTATUS CUsbAudioDevice::SelectHal() {
    PAGED_CODE();
    if (configuration_ == nullptr) return STATUS_UNSUCCESSFUL;
    // Interface number, alternate setting and protocol are left open, so the first AudioControl
    // interface in descriptor order decides.
    PUSB_INTERFACE_DESCRIPTOR control = USBD_ParseConfigurationDescriptorEx(
        configuration_, configuration_, -1, -1, kAudioClass, kAudioControlSubclass, -1);
    if (control == nullptr) {
        DbgPrint("CUsbAudioDevice: no AudioControl interface\n");
        return STATUS_UNSUCCESSFUL;
    }
    // Stored before the variant is created, since the creator receives this device and can ask it
    // for the control interface number.
    controlInterface_ = control->bInterfaceNumber;
    device_ids::HalVariant variant = device_ids::HalVariant::Uac1;
    if (control->bInterfaceProtocol == kProtocolUac2) {
        variant = device_ids::HalVariant::Uac2;
    } else if (control->bInterfaceProtocol == kProtocolUac1) {
        // The array holds 52 characters and 51 are offered as capacity, so the last one stays
        // zero.
        WCHAR model[kModelStringBytes / sizeof(WCHAR)] = {};
        ULONG characters = 0;
        const NTSTATUS read = ReadModelString(model, kModelStringBytes / sizeof(WCHAR) - 1, &characters);
        if (!NT_SUCCESS(read)) return read;
        variant = VariantOfModel(model, characters);
    } else {
        DbgPrint("CUsbAudioDevice: AudioControl protocol 0x%02X is not supported\n", control->bInterfaceProtocol);
        return STATUS_UNSUCCESSFUL;
    }
    PFNCREATEAUDIOHAL create = CreatorOf(variant);
    if (create == nullptr) {
        DbgPrint("CUsbAudioDevice: the hardware layer for this device (%d) is not built\n", static_cast<int>(variant));
        return STATUS_NOT_IMPLEMENTED;
    }
    PUNKNOWN created = nullptr;
    // The outer unknown makes the new object part of this device's COM identity. The cast selects
    // the IUsbDeviceIo base of an object that has several.
    NTSTATUS status = create(&created, GetOuterUnknown(), static_cast<IUsbDeviceIo*>(this), vendorId_, productId_);
    // A creator that reports success without an object counts as a failure, because
    // AggregateVariant dereferences the pointer at once.
    if (NT_SUCCESS(status) && created == nullptr) status = STATUS_UNSUCCESSFUL;
    if (!NT_SUCCESS(status)) return status;
    return AggregateVariant(created);
}

// The variant counts its references through the device (its outer
// unknown), so each interface taken from it is given back on the device at
// once; only the inner unknown keeps the variant alive.
NTSTATUS CUsbAudioDevice::AggregateVariant(PUNKNOWN variant) {
    // Takes over the creator's reference without adding one; ReleaseVariant gives it back.
    variant_ = variant;
    PVOID answer = nullptr;
    // This interface is mandatory, so without it the variant is dropped. The topology and power
    // interfaces below are optional, and their absence does not fail the start.
    if (!NT_SUCCESS(variant_->QueryInterface(IID_IAdapterCommon, &answer))) {
        ReleaseVariant();
        return STATUS_UNSUCCESSFUL;
    }
    variantCommon_ = static_cast<IAdapterCommon*>(answer);
    // Keeping this reference would make the device hold itself, and its count could never reach
    // zero.
    GetOuterUnknown()->Release();
    if (NT_SUCCESS(variant_->QueryInterface(kAudioHalTopologyId, &answer))) {
        variantTopology_ = static_cast<PUNKNOWN>(answer);
        GetOuterUnknown()->Release();
    }
    if (NT_SUCCESS(variant_->QueryInterface(IID_IAdapterPowerManagement, &answer))) {
        variantPower_ = static_cast<IAdapterPowerManagement*>(answer);
        GetOuterUnknown()->Release();
    }
    return STATUS_SUCCESS;
}

// The three interface pointers are only cleared, because their references were already given back
// in AggregateVariant; releasing them here would take one too many from the device. A second call
// finds a null `variant_` and does nothing.
void CUsbAudioDevice::ReleaseVariant() {
    variantCommon_ = nullptr;
    variantTopology_ = nullptr;
    variantPower_ = nullptr;
    if (variant_ != nullptr) variant_->Release();
    variant_ = nullptr;
}
