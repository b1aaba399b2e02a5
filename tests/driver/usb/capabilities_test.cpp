// The capability records of the four layers, by chip and product, and the
// engine information made from them.
#include "driver/adapter/usb_device_ids.h"
#include "driver/usb/chip_audio_hals.h"
#include "driver/usb/uac_interfaces.h"
#include "platform/kernel/debug_print.h"
#include "tests/driver/usb/usb_hal_fixture.h"

namespace usb_test {
namespace {

// One simulated headset, the layer that is to drive it, and the outcome. The last three fields are
// compared only when the plug succeeds, so their zeros in a refused row are not checked.
struct CapabilityCase {
    const char* name;
    sim::Uac1Options options;
    PFNCREATEAUDIOHAL create;
    NTSTATUS status;
    ULONG featureMask;
    ULONG secondValue;
    ULONG flags;
};

// The default identification gives a record that varies with vendor and product. The row that
// passes 0x10 reuses vendor C's ids and still expects success, but with mask 0 instead of
// 0x3E00A5.
sim::Uac1Options Model1(USHORT vendor, USHORT product, UCHAR identification = 0x1F) {
    sim::Uac1Options options;
    options.ids = {vendor, product};
    options.codec = sim::Uac1Codec::Model1;
    options.chipIdentification = identification;
    return options;
}

// Leaves the ids at their defaults, so model 3 rows differ in the two register values alone.
sim::Uac1Options Model3(UCHAR register1A, UCHAR register20) {
    sim::Uac1Options options;
    options.codec = sim::Uac1Codec::Model3;
    options.register1A = register1A;
    options.register20 = register20;
    return options;
}

// Without a model string the 1.0 layer has to go by the ids: maker product 0x0120 is refused here,
// yet accepted when Model1 builds it. The HVA and HVB1 rows use this helper too.
sim::Uac1Options NoString(USHORT vendor, USHORT product) {
    sim::Uac1Options options;
    options.ids = {vendor, product};
    options.codec = sim::Uac1Codec::None;
    return options;
}

using namespace device_ids;

// Neighbouring rows mostly change one input, so a failure points at the deciding value. For model
// 3, register 0x1A = 0x0E gives flags 2 and 0x08 gives flags 0, while 0x0A, or 0x02 in register
// 0x20, is refused. For HVB1 the product counts as well as the vendor: vendor K's 0x6073 has its
// own record, but its 0x6074 expects the values of the row named other.
const CapabilityCase kCases[] = {
    {"model 1", Model1(kMakerVendor, 0x0120), &CreateUac1AudioHal, STATUS_SUCCESS, 0x3E10A0, 0, 0},
    {"model 1, vendor C", Model1(kVendorC, 0x2702), &CreateUac1AudioHal, STATUS_SUCCESS, 0x3E00A5, 0, 0},
    {"model 1, maker 0x0065", Model1(kMakerVendor, 0x0065), &CreateUac1AudioHal, STATUS_SUCCESS, 0x3E00A0, 0, 0},
    {"model 1, vendor D", Model1(kVendorD, 0x3001), &CreateUac1AudioHal, STATUS_SUCCESS, 0x3E00A4, 0, 0},
    {"model 1, other identification", Model1(kVendorC, 0x2702, 0x10), &CreateUac1AudioHal, STATUS_SUCCESS, 0, 0, 0},
    {"model 3, ASIO", Model3(0x0E, 0x00), &CreateUac1AudioHal, STATUS_SUCCESS, 0x3E087, 0, 2},
    {"model 3", Model3(0x08, 0x00), &CreateUac1AudioHal, STATUS_SUCCESS, 0x3E087, 0, 0},
    {"model 3, other register", Model3(0x0A, 0x00), &CreateUac1AudioHal, STATUS_UNSUCCESSFUL, 0, 0, 0},
    {"model 3, bit 1 of B", Model3(0x0E, 0x02), &CreateUac1AudioHal, STATUS_UNSUCCESSFUL, 0, 0, 0},
    {"no string, vendor B", NoString(kVendorB, 0xD957), &CreateUac1AudioHal, STATUS_SUCCESS, 0x3C0264, 12, 0},
    {"no string, unlisted", NoString(kMakerVendor, 0x0120), &CreateUac1AudioHal, STATUS_UNSUCCESSFUL, 0, 0, 0},
    {"HVA2", NoString(kMakerVendor, 0x0240), &CreateHva2AudioHal, STATUS_SUCCESS, 0x3FE02F, 12, 0},
    {"HVA3, vendor A 0x0A06", NoString(kVendorA, 0x0A06), &CreateHva3AudioHal, STATUS_SUCCESS, 0x24, 0, 0},
    {"HVA3, vendor A other", NoString(kVendorA, 0x0A07), &CreateHva3AudioHal, STATUS_SUCCESS, 0x0F, 0, 0},
    {"HVB1, vendor K", NoString(kVendorK, 0x6073), &CreateHvb1AudioHal, STATUS_SUCCESS, 0x3E0084, 0, 0x41},
    {"HVB1, vendor L", NoString(kVendorL, kVendorLProduct), &CreateHvb1AudioHal, STATUS_SUCCESS, 0x3E0084, 0, 0},
    {"HVB1, vendor M 0x0081", NoString(kVendorM, 0x0081), &CreateHvb1AudioHal, STATUS_SUCCESS, 0x3E0084, 0, 0x40},
    {"HVB1, vendor M 0x0085", NoString(kVendorM, 0x0085), &CreateHvb1AudioHal, STATUS_SUCCESS, 0x3E1084, 0, 0},
    {"HVB1, vendor M 0x0086", NoString(kVendorM, 0x0086), &CreateHvb1AudioHal, STATUS_SUCCESS, 0x3E1080, 0, 0},
    {"HVB1, vendor M 0x008F", NoString(kVendorM, 0x008F), &CreateHvb1AudioHal, STATUS_SUCCESS, 0x3E0084, 0, 0x40},
    {"HVB1, maker 0x0166", NoString(kMakerVendor, 0x0166), &CreateHvb1AudioHal, STATUS_SUCCESS, 0x3E0084, 0, 0x40},
    {"HVB1, other", NoString(kVendorK, 0x6074), &CreateHvb1AudioHal, STATUS_SUCCESS, 0x3E1084, 0, 0},
};

TEST_F(UsbHalTest, CapabilityRecordsByChipAndProduct) {
    for (const CapabilityCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const NTSTATUS status = Plug(sim::Uac1Headset(c.options), c.create);
        EXPECT_EQ(status, c.status);
        if (NT_SUCCESS(status)) {
            const EngineInfo& record = Hal()->CapabilityRecord();
            EXPECT_EQ(record.featureMask, c.featureMask);
            EXPECT_EQ(record.secondValue, c.secondValue);
            EXPECT_EQ(record.flags, c.flags);
            // Only the plain 1.0 layer answers the topology interface.
            PVOID topology = nullptr;
            const bool answers = NT_SUCCESS(Hal()->QueryInterface(IID_IAudioHalTopology, &topology));
            // A successful QueryInterface hands over a reference, which has to be given back
            // before the device is unplugged.
            if (answers) static_cast<IUnknown*>(topology)->Release();
            EXPECT_EQ(answers, c.create == &CreateUac1AudioHal);
        }
        // Runs for refused rows too, before the next row plugs its own headset.
        Unplug();
    }
}

// A 1.0 device this layer refuses says why in one debug message.
TEST_F(UsbHalTest, RefusedDevicesSayWhy) {
    // The messages carry the values that led to the refusal: the ids in hex with the failing
    // status (C0000001 is STATUS_UNSUCCESSFUL), or both registers. The last row is refused for its
    // topology, not for its chip or an unlisted product.
    const struct {
        const char* name;
        sim::Uac1Options options;
        const char* says;
    } cases[] = {
        {"no string, unlisted", NoString(kMakerVendor, 0x0120),
         "device F1A0:0120 answers no model string (C0000001) and is no product this layer lists without one"},
        {"model 3, other register", Model3(0x0A, 0x00),
         "model 3 chip with register 0x1A = 0x0A and 0x20 = 0x00 is not supported"},
        {"model 3, bit 1 of B", Model3(0x0E, 0x02),
         "model 3 chip with register 0x1A = 0x0E and 0x20 = 0x02 is not supported"},
        {"two outputs, vendor A", NoString(kVendorA, 0x0A04),
         "entity 16, which this product needs, is no output terminal"},
    };
    auto& debug = machine_.Get<kernel::DebugOutput>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each plug, so that a message left by an earlier row cannot satisfy this
        // one.
        debug.Clear();
        EXPECT_FALSE(NT_SUCCESS(Plug(sim::Uac1Headset(c.options), &CreateUac1AudioHal)));
        EXPECT_TRUE(debug.Contains(c.says)) << c.says;
        Unplug();
    }
}

// The arguments are a direction, 0 or 1, then an engine type. Model 3 with 0x0E is plugged first
// because both its mask and its flags are nonzero, which tells a filled record from an empty one.
TEST_F(UsbHalTest, EngineInformationFollowsDirectionAndType) {
    ASSERT_EQ(Plug(sim::Uac1Headset(Model3(0x0E, 0x00))), STATUS_SUCCESS);
    EngineInfo info{};
    // A null result pointer is answered with a failure status.
    EXPECT_EQ(Hal()->GetEngineInfo(0, 2, nullptr), STATUS_UNSUCCESSFUL);
    ASSERT_EQ(Hal()->GetEngineInfo(0, 2, &info), STATUS_SUCCESS);
    EXPECT_EQ(info.featureMask, 0x3E087u);
    EXPECT_EQ(info.flags, 2u);
    ASSERT_EQ(Hal()->GetEngineInfo(0, 3, &info), STATUS_SUCCESS);  // S/PDIF: all zero
    // The OR is zero only if all three fields are. info still held 0x3E087 and 2 from the call
    // before, so the zeros must have been written by this one.
    EXPECT_EQ(info.featureMask | info.flags | info.secondValue, 0u);
    // An index past the last engine describes the last one (capture, "Rec").
    ASSERT_EQ(Hal()->GetEngineInfoByIndex(7, &info), STATUS_SUCCESS);
    // The previous call left flags at 0, so the 2 comes from this lookup.
    EXPECT_EQ(info.flags, 2u);
    Unplug();

    // The maker's product 0x0058 marks its microphone engines, S/PDIF included.
    ASSERT_EQ(PlugWithIds(sim::Uac1Headset(), &CreateUac1AudioHal, kMakerVendor, 0x0058), STATUS_SUCCESS);
    ASSERT_EQ(Hal()->GetEngineInfo(1, 7, &info), STATUS_SUCCESS);
    // The mark is one extra bit over the product's ordinary mask, 0xBE10A0 in all. The same type
    // in direction 0, asked next, must come back without it.
    EXPECT_EQ(info.featureMask, 0x3E10A0u | 0x800000u);
    ASSERT_EQ(Hal()->GetEngineInfo(0, 7, &info), STATUS_SUCCESS);
    EXPECT_EQ(info.featureMask, 0x3E10A0u);
    ASSERT_EQ(Hal()->GetEngineInfo(0, 3, &info), STATUS_SUCCESS);
    // Unlike the model 3 headset above, this product's S/PDIF engine in direction 0 reports the
    // full mask instead of zeros.
    EXPECT_EQ(info.featureMask, 0x3E10A0u);
}

}  // namespace
}  // namespace usb_test
