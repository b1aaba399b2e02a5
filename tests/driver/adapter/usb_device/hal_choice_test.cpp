// The hardware layer is chosen by the AudioControl interface's protocol and,
// for protocol 0, the chip's model string; the pool tag of the layer made
// shows which one it was.
#include <functional>

#include <ostream>

#include "device_fixture.h"
#include "platform/base/guid.h"
#include "platform/portcls/ks_guids.h"

namespace usb_device_test {
namespace {

// The model with the protocol byte of its AudioControl interface changed.
sim::HeadsetModel WithControlProtocol(sim::HeadsetModel model, UCHAR protocol) {
    for (size_t at = 0; at + 9 <= model.configuration.size() && model.configuration[at] >= 2;
         at += model.configuration[at]) {
        UCHAR* d = model.configuration.data() + at;
        if (d[1] == 0x04 && d[5] == 1 && d[6] == 1) d[7] = protocol;
    }
    return model;
}

sim::HeadsetModel WithString(sim::HeadsetModel model, UCHAR index, std::u16string text) {
    model.strings[index] = std::move(text);
    return model;
}

struct ChoiceRow {
    const char* name;
    std::function<sim::HeadsetModel()> model;
    NTSTATUS start;
    ULONG tag;  // 0: no layer made
};
void PrintTo(const ChoiceRow& row, std::ostream* out) { *out << row.name; }

class HalChoice : public UsbDeviceTest, public testing::WithParamInterface<ChoiceRow> {};

TEST_P(HalChoice, ByProtocolAndModelString) {
    const ChoiceRow& row = GetParam();
    EXPECT_EQ(driver_.PlugHeadset(row.model()), row.start);
    for (ULONG tag : kVariantTags) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(pool_.Usage(tag).liveBlocks, tag == row.tag ? 1u : 0u);
    }
    if (row.tag == 0) return;
    // The layer was made aggregated, with the device as its way to the headset.
    EXPECT_EQ(log().usbDevice, Io());
    EXPECT_EQ(log().calls, std::vector<std::string>{"detect"});
}

const ChoiceRow kChoiceRows[] = {
    {"Uac1CodecModelString", [] { return sim::Uac1Headset(); }, STATUS_SUCCESS, kUac1Tag},
    {"Uac1WithoutModelString", [] { return sim::Uac1Headset({.codec = sim::Uac1Codec::None}); }, STATUS_SUCCESS,
     kUac1Tag},
    {"Hva2", [] { return sim::Hva2Headset(); }, STATUS_SUCCESS, kHva2Tag},
    {"Hva3", [] { return sim::Hva3Headset(); }, STATUS_SUCCESS, kHva3Tag},
    {"Hvb1AtTheFallbackIndex", [] { return sim::Hvb1Headset(); }, STATUS_SUCCESS, kHvb1Tag},
    // A model string longer than the 104 bytes read: its bLength is past
    // what came back, and only what came back is compared.
    {"ModelStringLongerThanTheRead",
     [] { return WithString(sim::Hva2Headset(), 0x50, u"MV24" + std::u16string(100, u'x')); }, STATUS_SUCCESS,
     kHva2Tag},
    {"PrefixOnlyPartlyThere", [] { return WithString(sim::Uac1Headset(), 0x50, u"MV2"); }, STATUS_SUCCESS, kUac1Tag},
    {"Hva1", [] { return sim::Hva1Headset(); }, STATUS_SUCCESS, kHva1Tag},
    {"Uac2ByProtocol", [] { return sim::Uac2Headset(); }, STATUS_SUCCESS, kUac2Tag},
    {"UnknownProtocol", [] { return WithControlProtocol(sim::Uac1Headset(), 0x30); }, STATUS_UNSUCCESSFUL, 0},
};

std::string ChoiceRowName(const testing::TestParamInfo<ChoiceRow>& row) { return row.param.name; }
INSTANTIATE_TEST_SUITE_P(Rows, HalChoice, testing::ValuesIn(kChoiceRows), ChoiceRowName);

// The interfaces the miniports ask for come from the variant; the device
// answers the USB I/O interface itself.
TEST_F(UsbDeviceTest, AggregatesTheVariant) {
    ASSERT_EQ(driver_.PlugHeadset(sim::Uac1Headset()), STATUS_SUCCESS);
    IAdapterCommon* adapter = Adapter();
    const LONG before = static_cast<LONG>(adapter->AddRef()) - 1;
    adapter->Release();
    PVOID power = nullptr;
    ASSERT_EQ(adapter->QueryInterface(IID_IAdapterPowerManagement, &power), STATUS_SUCCESS);
    static_cast<IAdapterPowerManagement*>(power)->Release();
    PVOID topology = nullptr;  // the test layer has none
    EXPECT_EQ(adapter->QueryInterface(CUsbAudioDevice::kAudioHalTopologyId, &topology),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(topology, nullptr);
    // The references taken from the variant were given back on the device.
    const LONG after = static_cast<LONG>(adapter->AddRef()) - 1;
    adapter->Release();
    EXPECT_EQ(after, before);
    // D0 → D3 → D0 reaches the variant.
    adapter->QueryInterface(IID_IAdapterPowerManagement, &power);
    auto* management = static_cast<IAdapterPowerManagement*>(power);
    management->PowerChangeState(POWER_STATE{.DeviceState = PowerDeviceD3});
    management->PowerChangeState(POWER_STATE{.DeviceState = PowerDeviceD0});
    management->Release();
    EXPECT_EQ(log().calls, (std::vector<std::string>{"detect", "power D3", "power D0"}));
}

TEST_F(UsbDeviceTest, ComponentIdFollowsTheUsbAudioRule) {
    ASSERT_EQ(driver_.PlugHeadset(sim::Uac1Headset({.ids = {sim::ids::kVendorC, 0x0123}})), STATUS_SUCCESS);
    KSCOMPONENTID id;
    std::memset(&id, 0xAB, sizeof(id));
    ASSERT_EQ(Adapter()->GetComponentId(&id), STATUS_SUCCESS);
    EXPECT_EQ(id.Manufacturer, base::GuidFromText("{4E1DDE75-1679-463B-A72F-A5BF64C86EBA}"));  // + 0xF1A3
    EXPECT_EQ(id.Product, base::GuidFromText("{ABCC5B81-C263-463B-A72F-A5BF64C86EBA}"));       // + 0x0123
    EXPECT_EQ(id.Component, KSCOMPONENTID_USBAUDIO);
    EXPECT_EQ(id.Name, GUID{});
    EXPECT_EQ(id.Version, 0u);
    EXPECT_EQ(id.Revision, 0u);
    EXPECT_EQ(log().vendorId, sim::ids::kVendorC);
    EXPECT_EQ(log().productId, 0x0123);
}

}  // namespace
}  // namespace usb_device_test
