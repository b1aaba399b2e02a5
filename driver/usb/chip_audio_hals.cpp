#include "driver/usb/chip_audio_hals.h"

#include "driver/adapter/usb_device_ids.h"
#include "driver/usb/usb_pool_tags.h"

namespace {

constexpr ULONG kHva2Mask = 0x3FE02F;
constexpr ULONG kHva2SecondValue = 12;
constexpr USHORT kHva3VendorAProduct = 0x0A06;

// HVB1 products, first match wins; every other device takes the default.
struct Hvb1Row {
    USHORT vendorId;
    USHORT firstProduct;
    USHORT lastProduct;
    ULONG featureMask;
    ULONG flags;
};
constexpr Hvb1Row kHvb1Rows[] = {
    {.vendorId = device_ids::kVendorK, .firstProduct = 0x6073, .lastProduct = 0x6073, .featureMask = 0x3E0084, .flags = 0x41},
    {.vendorId = device_ids::kVendorL, .firstProduct = device_ids::kVendorLProduct, .lastProduct = device_ids::kVendorLProduct,
     .featureMask = 0x3E0084, .flags = 0},
    {.vendorId = device_ids::kVendorM, .firstProduct = 0x0080, .lastProduct = 0x0084, .featureMask = 0x3E0084, .flags = 0x40},
    {.vendorId = device_ids::kVendorM, .firstProduct = 0x0086, .lastProduct = 0x0086, .featureMask = 0x3E1080, .flags = 0},
    {.vendorId = device_ids::kVendorM, .firstProduct = 0x0087, .lastProduct = 0x008F, .featureMask = 0x3E0084, .flags = 0x40},
    {.vendorId = device_ids::kMakerVendor, .firstProduct = 0x0161, .lastProduct = 0x0161, .featureMask = 0x3E0084, .flags = 0x40},
    {.vendorId = device_ids::kMakerVendor, .firstProduct = 0x0166, .lastProduct = 0x0166, .featureMask = 0x3E0084, .flags = 0x40},
};
constexpr ULONG kHvb1DefaultMask = 0x3E1084;

}  // namespace

NTSTATUS CChipAudioHal::DetectCapabilities() {
    PAGED_CODE();
    IUsbDeviceIo* usb = UsbDevice();
    if (usb == nullptr) return STATUS_UNSUCCESSFUL;
    engineInfo_ = EngineInfo{};
    FillCapabilities();
    NTSTATUS status = FindAudioControlInterface(usb);
    if (NT_SUCCESS(status)) status = FindAudioStreamingInterfaces(usb);
    if (NT_SUCCESS(status)) status = RestoreHardware(powerState_);
    usb->Release();
    return status;
}

ULONG CHva2AudioHal::EntityTag() const { return usb_tags::kHva2; }

void CHva2AudioHal::FillCapabilities() {
    engineInfo_.featureMask = kHva2Mask;
    engineInfo_.secondValue = kHva2SecondValue;
}

ULONG CHva3AudioHal::EntityTag() const { return usb_tags::kHva3; }

void CHva3AudioHal::FillCapabilities() {
    engineInfo_.featureMask = VendorId() == device_ids::kVendorA && ProductId() == kHva3VendorAProduct ? 0x24 : 0x0F;
}

void CHvb1AudioHal::FillCapabilities() {
    engineInfo_.featureMask = kHvb1DefaultMask;
    for (const Hvb1Row& row : kHvb1Rows) {
        if (row.vendorId != VendorId() || ProductId() < row.firstProduct || ProductId() > row.lastProduct) continue;
        engineInfo_.featureMask = row.featureMask;
        engineInfo_.flags = row.flags;
        return;
    }
}
