// The product string becomes the device's FriendlyName (whole, without
// trailing blanks); the manufacturer string is read for a customer's device
// and for the maker's listed products only.
#include <algorithm>
#include <optional>

#include "device_fixture.h"
#include "platform/io/pnp_manager.h"
#include "tests/fakes/registry_value.h"

namespace usb_device_test {
namespace {

std::optional<std::u16string> EnumValue(PDEVICE_OBJECT pdo, const char16_t* valueName) {
    const auto value = fakes::ReadRegistryValue(u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Enum\\" +
                                                    kernel::CurrentMachine().Get<io::PnpManager>().InstancePathOf(pdo),
                                                valueName);
    if (!value || value->type != REG_SZ) return std::nullopt;
    // Stored with its terminator, counted in the size.
    return std::u16string(reinterpret_cast<const char16_t*>(value->bytes.data()), value->bytes.size() / 2);
}

sim::HeadsetModel WithProduct(std::u16string product) {
    sim::HeadsetModel model = sim::Uac1Headset();
    model.strings[model.deviceDescriptor[15]] = std::move(product);
    return model;
}

struct NameRow {
    const char* name;
    std::u16string product;
    std::u16string stored;  // without the terminator
};

TEST_F(UsbDeviceTest, FriendlyNameFromTheProductString) {
    const NameRow rows[] = {
        {"plain", u"Orvanta RGB 7.1 Headset", u"Orvanta RGB 7.1 Headset"},
        {"trailing blanks", u"Orvanta Headset   ", u"Orvanta Headset"},
        {"50 characters and more, stored whole", std::u16string(60, u'N'), std::u16string(60, u'N')},
        {"the longest string", std::u16string(126, u'L'), std::u16string(126, u'L')},
    };
    for (const NameRow& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(driver_.PlugHeadset(WithProduct(row.product)), STATUS_SUCCESS);
        EXPECT_EQ(EnumValue(driver_.Pdo(), u"FriendlyName"), row.stored + u'\0');
        driver_.Unplug();
        clock().Settle();
    }
}

TEST_F(UsbDeviceTest, NoProductStringNoFriendlyName) {
    sim::HeadsetModel model = sim::Uac1Headset();
    model.deviceDescriptor[15] = 0;
    ASSERT_EQ(driver_.PlugHeadset(model), STATUS_SUCCESS);
    EXPECT_EQ(EnumValue(driver_.Pdo(), u"FriendlyName"), std::nullopt);
}

// The manufacturer string is read twice (once by the bus at enumeration,
// once by the driver) exactly when the driver writes it.
TEST_F(UsbDeviceTest, ManufacturerShownForCustomersAndListedProducts) {
    struct Row {
        const char* name;
        sim::ModelIds ids;
        size_t reads;
    };
    const Row rows[] = {
        {"maker, listed product", {sim::ids::kMakerVendor, sim::ids::kUac1HeadsetProduct}, 2},
        {"maker, other product", {sim::ids::kMakerVendor, 0x0FFF}, 1},
        {"customer", {sim::ids::kVendorA, 0x0FFF}, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(driver_.PlugHeadset(sim::Uac1Headset({.ids = row.ids})), STATUS_SUCCESS);
        const auto& requests = driver_.Headset()->Device().RequestLog();
        const UCHAR manufacturer = driver_.Headset()->Device().Model().deviceDescriptor[14];
        const size_t reads = std::count_if(requests.begin(), requests.end(), [&](const auto& r) {
            return r.setup.bRequest == 0x06 && r.setup.wValue == (0x0300 | manufacturer);
        });
        EXPECT_EQ(reads, row.reads);
        std::u16string mfg(sim::ids::kManufacturer);
        mfg.push_back(u'\0');
        EXPECT_EQ(EnumValue(driver_.Pdo(), u"Mfg"), mfg);
        driver_.Unplug();
        clock().Settle();
    }
}

}  // namespace
}  // namespace usb_device_test
