/*
 * Fits the common audio hardware layer to three chip families, which differ in their capability
 * values and in the classes that stand for their units and terminals. DetectCapabilities is the
 * shared sequence: it fills in the chip's capabilities, finds the control and streaming interfaces
 * and then restores the hardware. CreateEntity turns one descriptor into an object, trying the
 * chip's own classes first and leaving the rest to the base class. The choices sit in small
 * constant tables, so supporting another product or unit id is mostly a matter of a new row.
 */
#include "driver/usb/chip_audio_hals.h"

#include "driver/adapter/usb_device_ids.h"
#include "driver/usb/chip_terminals.h"
#include "driver/usb/hva2_feature_units.h"
#include "driver/usb/hva3_feature_units.h"
#include "driver/usb/hvb1_feature_unit.h"
#include "driver/usb/usb_pool_tags.h"

namespace {

constexpr ULONG kHva2Mask = 0x3FE02F;
constexpr ULONG kHva2SecondValue = 12;
constexpr USHORT kHva3VendorAProduct = 0x0A06;

// HVB1 products, first match wins; every other device takes the default.
struct Hvb1Row {
    USHORT vendorId;
    // Both ends of the range are included; a single product has the same number at both.
    USHORT firstProduct;
    USHORT lastProduct;
    ULONG featureMask;
    ULONG flags;
};
// Product 0x0085 of kVendorM falls between two of the ranges and so takes the default mask.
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

// A chip's feature-unit classes by unit id; any other id is a version 1.0 unit.
using MakeEntity = CUacEntity* (*)(ULONG tag, ULONG provisionalId);
// The id range includes both ends, so one class can serve neighbouring units.
struct FeatureUnitRow {
    UCHAR firstId;
    UCHAR lastId;
    MakeEntity make;
};

constexpr FeatureUnitRow kHva2FeatureUnits[] = {
    {.firstId = 9, .lastId = 9, .make = &NewEntity<CHva2FeatureUnit9>},
    {.firstId = 10, .lastId = 12, .make = &NewEntity<CHva2FeatureUnit10>},
    {.firstId = 13, .lastId = 14, .make = &NewEntity<CHva2FeatureUnit13>},
};
// Ids 11 and 12 have no row here, unlike in the table above, so the base class makes those units.
constexpr FeatureUnitRow kHva3FeatureUnits[] = {
    {.firstId = 9, .lastId = 9, .make = &NewEntity<CHva3FeatureUnit9>},
    {.firstId = 10, .lastId = 10, .make = &NewEntity<CHva3FeatureUnit10>},
    {.firstId = 13, .lastId = 13, .make = &NewEntity<CHva3FeatureUnit13>},
};

// The row's class for a feature unit the table names (`*entity` null when
// it cannot be allocated); false for anything else, which the version 1.0
// classes then take.
template <size_t N>
bool MakeChipFeatureUnit(const FeatureUnitRow (&rows)[N], UCHAR subtype, const UCHAR* descriptor, ULONG tag,
                         ULONG provisionalId, CUacEntity** entity) {
    // The descriptor's first byte is its length. A length of 3 covers bytes 0 to 2 only, so at
    // least 4 is needed before byte 3 may be read.
    constexpr UCHAR kIdOffset = 3;
    if (subtype != kSubtypeFeatureUnit || descriptor[0] <= kIdOffset) return false;  // too short to name its id
    for (const FeatureUnitRow& row : rows) {
        if (descriptor[kIdOffset] < row.firstId || descriptor[kIdOffset] > row.lastId) continue;
        *entity = row.make(tag, provisionalId);
        // True means the table claimed the unit, even if the allocation failed; the caller then
        // reports the failure and does not try the base class.
        return true;
    }
    return false;
}

// A chip's terminal classes by descriptor subtype.
struct TerminalRow {
    UCHAR subtype;
    MakeEntity make;
};
constexpr TerminalRow kHva2Terminals[] = {
    {.subtype = kSubtypeInputTerminal, .make = &NewEntity<CHva2InputTerminal>},
    {.subtype = kSubtypeOutputTerminal, .make = &NewEntity<CHva2OutputTerminal>},
};
constexpr TerminalRow kHva3Terminals[] = {
    {.subtype = kSubtypeInputTerminal, .make = &NewEntity<CHva3InputTerminal>},
    {.subtype = kSubtypeOutputTerminal, .make = &NewEntity<CHva3OutputTerminal>},
};

// Works like MakeChipFeatureUnit, but the subtype alone decides, so the descriptor's bytes are not
// needed.
template <size_t N>
bool MakeChipTerminal(const TerminalRow (&rows)[N], UCHAR subtype, ULONG tag, ULONG provisionalId,
                      CUacEntity** entity) {
    for (const TerminalRow& row : rows) {
        if (row.subtype != subtype) continue;
        *entity = row.make(tag, provisionalId);
        return true;
    }
    return false;
}

// Turns the null left by a failed allocation into a status.
NTSTATUS Created(CUacEntity* entity) { return entity != nullptr ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES; }

}  // namespace

NTSTATUS CChipAudioHal::DetectCapabilities() {
    PAGED_CODE();
    IUsbDeviceIo* usb = UsbDevice();
    if (usb == nullptr) return STATUS_UNSUCCESSFUL;
    // Cleared before each detection, because FillCapabilities sets only some fields: a default
    // HVB1 device, for one, gets its flags from this reset.
    engineInfo_ = EngineInfo{};
    FillCapabilities();
    // Each step runs only if the one before it succeeded, and the first failure is what the caller
    // gets.
    NTSTATUS status = FindAudioControlInterface(usb);
    if (NT_SUCCESS(status)) status = FindAudioStreamingInterfaces(usb);
    if (NT_SUCCESS(status)) status = RestoreHardware(powerState_);
    // Reached after a failed step too, so the reference from UsbDevice is given back on every path
    // that obtained one.
    usb->Release();
    return status;
}

ULONG CHva2AudioHal::EntityTag() const { return usb_tags::kHva2; }

NTSTATUS CHva2AudioHal::CreateEntity(UCHAR subtype, const UCHAR* descriptor, ULONG provisionalId,
                                     CUacEntity** entity) {
    // The terminal table is searched only when the unit table did not claim the descriptor, so at
    // most one entity is made.
    if (MakeChipFeatureUnit(kHva2FeatureUnits, subtype, descriptor, EntityTag(), provisionalId, entity) ||
        MakeChipTerminal(kHva2Terminals, subtype, EntityTag(), provisionalId, entity))
        return Created(*entity);
    return CChipAudioHal::CreateEntity(subtype, descriptor, provisionalId, entity);
}

void CHva2AudioHal::FillCapabilities() {
    engineInfo_.featureMask = kHva2Mask;
    engineInfo_.secondValue = kHva2SecondValue;
}

ULONG CHva3AudioHal::EntityTag() const { return usb_tags::kHva3; }

NTSTATUS CHva3AudioHal::CreateEntity(UCHAR subtype, const UCHAR* descriptor, ULONG provisionalId,
                                     CUacEntity** entity) {
    if (MakeChipFeatureUnit(kHva3FeatureUnits, subtype, descriptor, EntityTag(), provisionalId, entity) ||
        MakeChipTerminal(kHva3Terminals, subtype, EntityTag(), provisionalId, entity))
        return Created(*entity);
    return CChipAudioHal::CreateEntity(subtype, descriptor, provisionalId, entity);
}

void CHva3AudioHal::FillCapabilities() {
    // Vendor and product must both match for 0x24; the same vendor with another product gets 0x0F.
    engineInfo_.featureMask = VendorId() == device_ids::kVendorA && ProductId() == kHva3VendorAProduct ? 0x24 : 0x0F;
}

NTSTATUS CHvb1AudioHal::CreateEntity(UCHAR subtype, const UCHAR* descriptor, ULONG provisionalId,
                                     CUacEntity** entity) {
    // Every feature unit gets the same class whatever its id, so no table is searched; terminals
    // and other subtypes go to the base class.
    if (subtype != kSubtypeFeatureUnit) return CChipAudioHal::CreateEntity(subtype, descriptor, provisionalId, entity);
    *entity = NewEntity<CHvb1FeatureUnit>(EntityTag(), provisionalId);
    return Created(*entity);
}

void CHvb1AudioHal::FillCapabilities() {
    // Set first, so that a device matching no row keeps it, along with the flags
    // DetectCapabilities cleared.
    engineInfo_.featureMask = kHvb1DefaultMask;
    for (const Hvb1Row& row : kHvb1Rows) {
        // Product 0x0083 of kVendorM, for example, lies within 0x0080 to 0x0084 and gets mask
        // 0x3E0084 with flags 0x40.
        if (row.vendorId != VendorId() || ProductId() < row.firstProduct || ProductId() > row.lastProduct) continue;
        engineInfo_.featureMask = row.featureMask;
        engineInfo_.flags = row.flags;
        return;
    }
}
