#include "driver/usb/hva1_entities.h"

#include "driver/adapter/usb_device_ids.h"
#include "driver/usb/hva1_feature_unit13.h"
#include "driver/usb/hva1_feature_units.h"
#include "driver/usb/hva1_selector_unit.h"
#include "driver/usb/hva1_terminals.h"

namespace {

constexpr ULONG kIdOffset = 3;
constexpr UCHAR kSwitchableOutput = 3;
constexpr USHORT kSoftMuteProduct = 0x0053;   // the maker's
constexpr USHORT kChipSwitchProduct = 0x268E;  // customer E's
constexpr USHORT kForcedMuteProduct = 0x3750;  // customer F's

using Maker = CUacEntity* (*)(ULONG tag, ULONG provisionalId);

// A feature unit by id; a product-specific class where the product matches.
struct Hva1FeatureRow {
    UCHAR unitId;
    USHORT vendorId;   // 0: any device
    USHORT productId;
    Maker make;
};
constexpr Hva1FeatureRow kFeatureRows[] = {
    {2, device_ids::kMakerVendor, kSoftMuteProduct, &NewEntity<CHva1FeatureUnit2Mute>},
    {8, device_ids::kMakerVendor, kSoftMuteProduct, &NewEntity<CHva1FeatureUnit2Mute>},
    {15, device_ids::kMakerVendor, kSoftMuteProduct, &NewEntity<CHva1FeatureUnit2Mute>},
    {2, device_ids::kVendorE, kChipSwitchProduct, &NewEntity<CHva1FeatureUnit2Switch>},
    {8, device_ids::kVendorE, kChipSwitchProduct, &NewEntity<CHva1FeatureUnit2Switch>},
    {15, device_ids::kVendorE, kChipSwitchProduct, &NewEntity<CHva1FeatureUnit2Switch>},
    {2, 0, 0, &NewEntity<CHva1FeatureUnit2>},
    {8, 0, 0, &NewEntity<CHva1FeatureUnit2>},
    {15, 0, 0, &NewEntity<CHva1FeatureUnit2>},
    {9, 0, 0, &NewEntity<CHva1FeatureUnit9>},
    {11, device_ids::kVendorF, kForcedMuteProduct, &NewEntity<CHva1FeatureUnit11>},
    {11, 0, 0, &NewEntity<CHva1FeatureUnit9>},
    {13, 0, 0, &NewEntity<CHva1FeatureUnit13>},
    {16, 0, 0, &NewEntity<CHva1FeatureUnit16>},
};

Maker MakerFor(UCHAR subtype, UCHAR id, USHORT vendorId, USHORT productId) {
    switch (subtype) {
        case kSubtypeInputTerminal: return &NewEntity<CHva1InputTerminal>;
        case kSubtypeOutputTerminal: return id == kSwitchableOutput ? &NewEntity<CHva1OutputTerminal> : nullptr;
        case kSubtypeSelectorUnit: return &NewEntity<CHva1SelectorUnit>;
        case kSubtypeFeatureUnit:
            for (const Hva1FeatureRow& row : kFeatureRows)
                if (row.unitId == id && (row.vendorId == 0 || (row.vendorId == vendorId && row.productId == productId)))
                    return row.make;
            return nullptr;
        default: return nullptr;
    }
}

}  // namespace

bool MakeHva1Entity(UCHAR subtype, const UCHAR* descriptor, USHORT vendorId, USHORT productId, ULONG tag,
                    ULONG provisionalId, CUacEntity** entity) {
    if (descriptor == nullptr || entity == nullptr || descriptor[0] <= kIdOffset) return false;
    const Maker make = MakerFor(subtype, descriptor[kIdOffset], vendorId, productId);
    if (make == nullptr) return false;
    *entity = make(tag, provisionalId);
    return true;
}
