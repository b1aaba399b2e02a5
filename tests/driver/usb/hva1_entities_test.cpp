// Which class the HVA1 walk makes for each AudioControl descriptor, by
// subtype, id and product; the 1.0 classes are left to the walk.
#include <gtest/gtest.h>

#include <typeinfo>

#include "driver/adapter/usb_device_ids.h"
#include "driver/usb/hva1_entities.h"
#include "driver/usb/hva1_feature_unit13.h"
#include "driver/usb/hva1_feature_units.h"
#include "driver/usb/hva1_selector_unit.h"
#include "driver/usb/hva1_terminals.h"
#include "driver/usb/usb_pool_tags.h"
#include "platform/kernel/machine.h"

namespace usb_test {
namespace {

using device_ids::kMakerVendor, device_ids::kVendorE, device_ids::kVendorF;

// One row is one call to MakeHva1Entity. The four inputs are varied independently, so neighbouring
// rows can show which of them decides the class.
struct EntityCase {
    UCHAR subtype;
    UCHAR id;
    USHORT vendorId, productId;
    const std::type_info* made;  // null: the 1.0 class, left to the walk
};

// Rows that differ in one field pin down a condition. Id 11 gives CHva1FeatureUnit11 for kVendorF
// with 0x3750, but changing only the product to 0x3751 or only the vendor to kVendorE gives
// CHva1FeatureUnit9.
const EntityCase kEntities[] = {
    {2, 1, kVendorF, 0x3750, &typeid(CHva1InputTerminal)},
    {2, 6, kMakerVendor, 0x0001, &typeid(CHva1InputTerminal)},
    {3, 3, kVendorF, 0x3750, &typeid(CHva1OutputTerminal)},
    {3, 10, kVendorF, 0x3750, nullptr},
    {4, 12, kVendorF, 0x3750, nullptr},
    {5, 14, kVendorE, 0x268E, &typeid(CHva1SelectorUnit)},
    {6, 2, kMakerVendor, 0x0053, &typeid(CHva1FeatureUnit2Mute)},
    {6, 8, kMakerVendor, 0x0053, &typeid(CHva1FeatureUnit2Mute)},
    {6, 15, kVendorE, 0x268E, &typeid(CHva1FeatureUnit2Switch)},
    {6, 2, kVendorE, 0x0053, &typeid(CHva1FeatureUnit2)},
    {6, 8, kMakerVendor, 0x268E, &typeid(CHva1FeatureUnit2)},
    {6, 9, kVendorF, 0x3750, &typeid(CHva1FeatureUnit9)},
    {6, 11, kVendorF, 0x3750, &typeid(CHva1FeatureUnit11)},
    {6, 11, kVendorF, 0x3751, &typeid(CHva1FeatureUnit9)},
    {6, 11, kVendorE, 0x3750, &typeid(CHva1FeatureUnit9)},
    {6, 13, kMakerVendor, 0x0001, &typeid(CHva1FeatureUnit13)},
    {6, 16, kMakerVendor, 0x0001, &typeid(CHva1FeatureUnit16)},
    {6, 12, kMakerVendor, 0x0001, nullptr},
    {9, 20, kMakerVendor, 0x0001, nullptr},
};

TEST(Hva1EntitiesTest, EachDescriptorGetsItsClass) {
    kernel::Machine machine;
    // Entered before the first entity is made, because the leak check at the end reads this
    // machine's pool ledger.
    kernel::MachineScope scope(machine);
    for (const EntityCase& c : kEntities) {
        SCOPED_TRACE(testing::Message() << "subtype " << int(c.subtype) << " id " << int(c.id) << " product "
                                        << std::hex << c.productId);
        // Byte 0 is the length, 12, matching the array; the subtype is at byte 2 and the id at
        // byte 3.
        const UCHAR descriptor[] = {12, 0x24, c.subtype, c.id, 0, 0, 0, 0, 0, 0, 0, 0};
        CUacEntity* entity = nullptr;
        ASSERT_EQ(MakeHva1Entity(c.subtype, descriptor, c.vendorId, c.productId, usb_tags::kHva1, 0, &entity),
                  c.made != nullptr);
        if (c.made == nullptr) {
            EXPECT_EQ(entity, nullptr);
            continue;
        }
        ASSERT_NE(entity, nullptr);
        // typeid on the object compares the exact dynamic class, so a class derived from the
        // expected one fails too, which a dynamic_cast would let through.
        EXPECT_EQ(typeid(*entity), *c.made);
        // Taking one reference and dropping it destroys the entity, leaving nothing in the pool
        // for this row.
        entity->AddRef();
        entity->Release();
    }
    // A descriptor too short to name its id is left to the walk.
    const UCHAR shortOne[] = {3, 0x24, 6};
    // Three bytes end just before the id at offset 3.
    CUacEntity* entity = nullptr;
    EXPECT_FALSE(MakeHva1Entity(6, shortOne, kMakerVendor, 0x0053, usb_tags::kHva1, 0, &entity));
    EXPECT_EQ(machine.Get<kernel::PoolLedger>().LeakReport(), "");
}

}  // namespace
}  // namespace usb_test
