// The driver keeps its own table of the invented identifiers; the simulated
// headsets keep theirs. The two must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "driver/adapter/usb_device_ids.h"
#include "sim/device_ids.h"

namespace {

TEST(DeviceIds, AgreeWithTheSimulatedHeadsets) {
    const std::pair<USHORT, std::uint16_t> vendors[] = {
        {device_ids::kMakerVendor, sim::ids::kMakerVendor}, {device_ids::kVendorA, sim::ids::kVendorA},
        {device_ids::kVendorB, sim::ids::kVendorB},         {device_ids::kVendorC, sim::ids::kVendorC},
        {device_ids::kVendorD, sim::ids::kVendorD},         {device_ids::kVendorE, sim::ids::kVendorE},
        {device_ids::kVendorF, sim::ids::kVendorF},         {device_ids::kVendorG, sim::ids::kVendorG},
        {device_ids::kVendorH, sim::ids::kVendorH},         {device_ids::kVendorI, sim::ids::kVendorI},
        {device_ids::kVendorJ, sim::ids::kVendorJ},         {device_ids::kVendorK, sim::ids::kVendorK},
        {device_ids::kVendorL, sim::ids::kVendorL},         {device_ids::kVendorM, sim::ids::kVendorM},
        {device_ids::kVendorLProduct, sim::ids::kVendorLProduct},
    };
    for (const auto& [driver, simulated] : vendors) EXPECT_EQ(driver, simulated);
    EXPECT_EQ(device_ids::kModelStringIndex, sim::ids::kModelStringIndex);
    EXPECT_EQ(device_ids::kModelStringFallbackIndex, sim::ids::kModelStringFallbackIndex);
    struct Expected {
        device_ids::HalVariant variant;
        std::u16string_view model;
    };
    const Expected models[] = {{device_ids::HalVariant::Hva1, sim::ids::kModelA},
                               {device_ids::HalVariant::Hva2, sim::ids::kModelB},
                               {device_ids::HalVariant::Hva3, sim::ids::kModelC},
                               {device_ids::HalVariant::Hvb1, sim::ids::kModelD}};
    ASSERT_EQ(std::size(device_ids::kChipModelPrefixes), std::size(models));
    for (size_t i = 0; i < std::size(models); ++i) {
        const device_ids::ModelPrefix& row = device_ids::kChipModelPrefixes[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(row.variant, models[i].variant);
        EXPECT_EQ(std::u16string_view(row.prefix), models[i].model.substr(0, row.characters));
        // The plain layer's codec strings never select a chip layer.
        for (std::u16string_view codec : {sim::ids::kModel1, sim::ids::kModel2, sim::ids::kModel3})
            EXPECT_NE(codec.substr(0, row.characters), std::u16string_view(row.prefix));
    }
    // The codec strings of the plain 1.0 layer, by the characters it compares.
    EXPECT_EQ(sim::ids::kModel1.substr(0, 4), std::u16string_view(device_ids::kModel1));
    EXPECT_EQ(sim::ids::kModel2.substr(0, 6), std::u16string_view(device_ids::kModel2));
    EXPECT_EQ(sim::ids::kModel3.substr(0, 6), std::u16string_view(device_ids::kModel3));
    // The maker's listed products include the simulated 1.0 and 2.0 headsets.
    const auto& listed = device_ids::kMakerProductsShowingManufacturer;
    EXPECT_NE(std::find(listed.begin(), listed.end(), sim::ids::kUac1HeadsetProduct), listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), sim::ids::kUac2HeadsetProduct), listed.end());
}

}  // namespace
