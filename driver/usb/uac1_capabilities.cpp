// The version 1.0 layer's capability record: which chip the device carries
// (its model string, or two listed products that have none) and what that
// chip's registers say.
#include <cstring>

#include "driver/adapter/usb_device_ids.h"
#include "driver/usb/uac1_audio_hal.h"
#include "driver/usb/usb_pool_tags.h"
#include "platform/kernel/debug_print.h"
#include "platform/usb/usbdlib.h"

namespace {

constexpr ULONG kStringBufferBytes = 104;
constexpr USHORT kEnglishUs = 0x0409;
constexpr UCHAR kStringDescriptorType = 3;

enum class ChipModel { None, Model1, Model2, Model3 };

// A product that has no model string but is known anyway.
struct ListedProduct {
    USHORT vendorId;
    USHORT productId;
    ULONG featureMask;
    ULONG secondValue;
};
constexpr ListedProduct kProductsWithoutString[] = {
    {.vendorId = device_ids::kVendorA, .productId = 0x0A04, .featureMask = 0x24, .secondValue = 0},
    {.vendorId = device_ids::kVendorB, .productId = 0xD957, .featureMask = 0x3C0264, .secondValue = 12},
};

// Model 1 chips that report identification 0x1F, by product.
struct Model1Product {
    USHORT vendorId;
    USHORT firstProduct;
    USHORT lastProduct;
    ULONG featureMask;
};
constexpr Model1Product kModel1Products[] = {
    {.vendorId = device_ids::kVendorC, .firstProduct = 0x2701, .lastProduct = 0x2703, .featureMask = 0x3E00A5},
    {.vendorId = device_ids::kMakerVendor, .firstProduct = 0x0065, .lastProduct = 0x0065, .featureMask = 0x3E00A0},
    {.vendorId = device_ids::kVendorD, .firstProduct = 0x3001, .lastProduct = 0x3001, .featureMask = 0x3E00A4},
};
constexpr ULONG kModel1Mask = 0x3E10A0;
constexpr UCHAR kModel1Identification = 0x1F;
constexpr ULONG kModel3Mask = 0x3E087;

NTSTATUS ReadString(IUsbDeviceIo* usb, URB* urb, UCHAR index, WCHAR* buffer, ULONG* received) {
    std::memset(urb, 0, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST));
    std::memset(buffer, 0, kStringBufferBytes);
    UsbBuildGetDescriptorRequest(urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), kStringDescriptorType, index,
                                 kEnglishUs, buffer, nullptr, kStringBufferBytes, nullptr);
    const NTSTATUS status = usb->SubmitUrbSync(urb);
    *received = std::min<ULONG>(urb->UrbControlDescriptorRequest.TransferBufferLength, kStringBufferBytes);
    return status;
}

NTSTATUS ReadVendorByte(IUsbDeviceIo* usb, UCHAR request, USHORT value, PUCHAR byte) {
    URB urb;
    std::memset(&urb, 0, sizeof(urb));
    auto& r = urb.UrbControlVendorClassRequest;
    r.Hdr.Length = sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST);
    r.Hdr.Function = URB_FUNCTION_VENDOR_OTHER;
    r.TransferFlags = USBD_TRANSFER_DIRECTION_IN;
    r.TransferBufferLength = 1;
    r.TransferBuffer = byte;
    r.Request = request;
    r.Value = value;
    const NTSTATUS status = usb->SubmitUrbSync(&urb);
    if (NT_SUCCESS(status) && r.TransferBufferLength != 1) return STATUS_UNSUCCESSFUL;
    return status;
}

// The characters of a string descriptor: bLength says how many bytes it
// holds, but never more than arrived or fit in the buffer.
ULONG StringCharacters(const WCHAR* buffer, ULONG received) {
    const auto* bytes = reinterpret_cast<const UCHAR*>(buffer);
    if (received < 2) return 0;
    const ULONG length = std::min<ULONG>(bytes[0], received);
    return length < 2 ? 0 : (length - 2) / 2;
}

bool StartsWith(const WCHAR* text, ULONG characters, const WCHAR* prefix, ULONG prefixCharacters) {
    if (characters < prefixCharacters) return false;
    for (ULONG i = 0; i < prefixCharacters; ++i)
        if (text[i] != prefix[i]) return false;
    return true;
}

ChipModel ModelOf(const WCHAR* text, ULONG characters) {
    if (StartsWith(text, characters, device_ids::kModel1, 4)) return ChipModel::Model1;
    if (StartsWith(text, characters, device_ids::kModel2, 6)) return ChipModel::Model2;
    if (StartsWith(text, characters, device_ids::kModel3, 6)) return ChipModel::Model3;
    return ChipModel::None;
}

}  // namespace

NTSTATUS CUac1AudioHal::DetectModelCapabilities(IUsbDeviceIo* usb) {
    auto* buffer = static_cast<WCHAR*>(ExAllocatePoolWithTag(NonPagedPool, kStringBufferBytes, usb_tags::kTemporary));
    auto* urb = static_cast<URB*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST),
                                                        usb_tags::kTemporary));
    NTSTATUS status = buffer != nullptr && urb != nullptr ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
    ULONG received = 0;
    if (NT_SUCCESS(status)) {
        status = ReadString(usb, urb, device_ids::kModelStringIndex, buffer, &received);
        if (!NT_SUCCESS(status)) status = ReadString(usb, urb, device_ids::kModelStringFallbackIndex, buffer, &received);
        engineInfo_ = EngineInfo{};
        if (!NT_SUCCESS(status)) {
            for (const ListedProduct& product : kProductsWithoutString) {
                if (product.vendorId != vendorId_ || product.productId != productId_) continue;
                engineInfo_.featureMask = product.featureMask;
                engineInfo_.secondValue = product.secondValue;
                status = STATUS_SUCCESS;
            }
            if (!NT_SUCCESS(status))
                DbgPrint("%s: device %04X:%04X answers no model string (%08lX) and is no product this "
                         "layer lists without one\n", HalName(),
                         vendorId_, productId_, static_cast<ULONG>(status));
        } else {
            const ULONG characters = StringCharacters(buffer, received);
            const WCHAR* text = buffer + 1;  // after bLength and bDescriptorType
            switch (ModelOf(text, characters)) {
                case ChipModel::Model1: {
                    UCHAR identification = 0;
                    status = ReadVendorByte(usb, 2, 0x0051, &identification);
                    if (NT_SUCCESS(status) && identification == kModel1Identification) {
                        engineInfo_.featureMask = kModel1Mask;
                        for (const Model1Product& product : kModel1Products) {
                            if (product.vendorId == vendorId_ && productId_ >= product.firstProduct &&
                                productId_ <= product.lastProduct)
                                engineInfo_.featureMask = product.featureMask;
                        }
                    }
                    break;
                }
                case ChipModel::Model3: {
                    UCHAR a = 0, b = 0;
                    status = ReadVendorByte(usb, 0, 0x001A, &a);
                    if (NT_SUCCESS(status)) status = ReadVendorByte(usb, 0, 0x0020, &b);
                    if (!NT_SUCCESS(status)) {
                        DbgPrint("%s: model 3 chip: reading its registers 0x1A and 0x20 failed (%08lX)\n", HalName(),
                                 static_cast<ULONG>(status));
                        break;
                    }
                    if ((b & 0x02) != 0 || ((a & 0x0E) != 0x08 && (a & 0x0E) != 0x0E)) {
                        DbgPrint("%s: model 3 chip with register 0x1A = 0x%02X and 0x20 = 0x%02X is "
                                 "not supported\n", HalName(),
                                 a, b);
                        status = STATUS_UNSUCCESSFUL;
                        break;
                    }
                    engineInfo_.flags = (a & 0x0E) == 0x0E ? kEngineInfoAsioCapable : 0;
                    engineInfo_.featureMask = kModel3Mask;
                    break;
                }
                case ChipModel::Model2:
                case ChipModel::None:
                    break;
            }
        }
    }
    if (buffer != nullptr) ExFreePoolWithTag(buffer, usb_tags::kTemporary);
    if (urb != nullptr) ExFreePoolWithTag(urb, usb_tags::kTemporary);
    return status;
}
