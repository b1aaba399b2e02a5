// The feature unit's device side: which channel a node channel reaches on
// the wire, and how levels are scaled both ways.
#include "driver/usb/uac_effect_unit.h"
#include "driver/usb/uac_feature_unit.h"
#include "tests/driver/usb/usb_hal_fixture.h"
#include "tests/driver/usb/usb_test_headsets.h"
#include "tests/driver/usb/usb_test_ids.h"

namespace usb_test {
namespace {


class FeatureUnitTest : public UsbHalTest {
protected:
    void PlugUnit(std::uint8_t controlSize, const std::vector<std::uint16_t>& controls) {
        ASSERT_EQ(Plug(TestHeadset(RenderPath(controlSize, controls))), STATUS_SUCCESS);
        CUacEntity* entity = nullptr;
        ASSERT_EQ(Hal()->FindEntityById(kOutputFeature, &entity), STATUS_SUCCESS);
        unit_ = static_cast<CUacFeatureUnit*>(entity);
        device_->Headset().ClearRequestLog();
    }
    // The wValue of the last request the unit sent.
    int LastValue() {
        const auto& log = device_->Headset().RequestLog();
        return log.empty() ? -1 : log.back().setup.wValue;
    }
    CUacFeatureUnit* unit_ = nullptr;
};

struct ChannelCase {
    const char* name;
    std::uint8_t controlSize;
    std::vector<std::uint16_t> controls;
    UCHAR selector;
    ULONG expectedCount;
    ULONG nodeChannel;
    NTSTATUS status;
    USHORT wireValue;  // when the request is sent
};

const ChannelCase kChannelCases[] = {
    // bControlSize 1, bLength 10: master, left, right; the iFeature byte is no entry.
    {"mute on the master only", 1, {kMute, kVolume, kVolume}, 1, 1, 0, STATUS_SUCCESS, 0x0100},
    {"volume on 1 and 2, node 0", 1, {kMute, kVolume, kVolume}, 2, 2, 0, STATUS_SUCCESS, 0x0201},
    {"volume on 1 and 2, node 1", 1, {kMute, kVolume, kVolume}, 2, 2, 1, STATUS_SUCCESS, 0x0202},
    {"volume on 1 and 2, node 2", 1, {kMute, kVolume, kVolume}, 2, 2, 2, STATUS_INVALID_PARAMETER, 0},
    {"volume on channel 1 only: master falls back", 2, {kMute, kVolume, 0}, 2, 1, 0, STATUS_SUCCESS, 0x0201},
    {"no bass anywhere", 2, {kMute, kVolume, kVolume}, 3, 0, 0, STATUS_UNSUCCESSFUL, 0},
};

TEST_F(FeatureUnitTest, NodeChannelsReachTheirLogicalChannels) {
    for (const ChannelCase& c : kChannelCases) {
        SCOPED_TRACE(c.name);
        PlugUnit(c.controlSize, c.controls);
        ULONG count = 99;
        const NTSTATUS countStatus = unit_->GetChannelCount(c.selector, &count);
        EXPECT_EQ(count, c.expectedCount);
        EXPECT_EQ(NT_SUCCESS(countStatus), c.expectedCount != 0);
        UCHAR value = 0;
        LONG level = 0;
        const NTSTATUS status = c.selector == 1 ? unit_->GetControl(c.selector, c.nodeChannel, &value)
                                                : unit_->GetControl(c.selector, c.nodeChannel, &level);
        EXPECT_EQ(status, c.status);
        if (NT_SUCCESS(status)) {
            EXPECT_EQ(LastValue(), c.wireValue);
        }
        Unplug();
    }
}

// Logical channels 5 and 6 travel as 7 and 8, and back; 9 and above as they are.
TEST_F(FeatureUnitTest, SurroundPairsAreExchangedOnTheWire) {
    std::vector<std::uint16_t> controls(11, kVolume);
    controls[0] = kMute;
    PlugUnit(2, controls);
    const std::pair<ULONG, int> expected[] = {{0, 1}, {3, 4}, {4, 7}, {5, 8}, {6, 5}, {7, 6}, {8, 9}, {9, 10}};
    for (const auto& [node, wire] : expected) {
        LONG level = 0;
        ASSERT_EQ(unit_->GetControl(kSelectorVolume, node, &level), STATUS_SUCCESS);
        EXPECT_EQ(LastValue(), 0x0200 | wire) << node;
    }
}

TEST_F(FeatureUnitTest, LevelsAreScaledToTheDevicesUnitsAndBack) {
    PlugUnit(2, {kMute, kVolume | kBass, kVolume | kBass});
    auto& audio = device_->Headset().Audio();
    audio.SetRange(kOutputFeature, 2, {-32768, 0x7FFF, 1});
    // Writes: -6.5 dB is 0xF980; silence is 0x8000; +6 dB on bass is the byte 24.
    ASSERT_EQ(unit_->SetControl(kSelectorVolume, 0, LONG(-425984)), STATUS_SUCCESS);
    EXPECT_EQ(device_->Headset().RequestLog().back().data, (sim::Bytes{0x80, 0xF9}));
    ASSERT_EQ(unit_->SetControl(kSelectorVolume, 0, LONG(0x80000000)), STATUS_SUCCESS);
    EXPECT_EQ(device_->Headset().RequestLog().back().data, (sim::Bytes{0x00, 0x80}));
    ASSERT_EQ(unit_->SetControl(kSelectorBass, 1, LONG(393216)), STATUS_SUCCESS);
    EXPECT_EQ(device_->Headset().RequestLog().back().data, (sim::Bytes{24}));
    // Reads are not mapped back: 0x8000 is -128 dB, the byte 0xE8 -6 dB.
    LONG level = 0;
    ASSERT_EQ(unit_->GetControl(kSelectorVolume, 0, &level), STATUS_SUCCESS);
    EXPECT_EQ(level, -8388608);
    audio.SetValue(kOutputFeature, 3, 2, -24);
    ASSERT_EQ(unit_->GetControl(kSelectorBass, 1, &level), STATUS_SUCCESS);
    EXPECT_EQ(level, -393216);
    EXPECT_EQ(CUacFeatureUnit::LevelToDevice(-425984, 2), 0xF980u);
    EXPECT_EQ(CUacFeatureUnit::LevelFromDevice(0xE8, 1), -393216);
}

// The extension record names the vendor selectors; one whose length is
// shorter than its header, longer than what was read, or whose control size
// is not 2 gives the unit no vendor control.
TEST_F(FeatureUnitTest, ExtensionRecordBoundsDecideTheVendorControls) {
    struct Case {
        const char* name;
        sim::Bytes memory;
        bool effect139;
    };
    auto record = [](std::uint16_t length, std::uint8_t controlSize, std::size_t bytes) {
        sim::Bytes memory(bytes, 0);
        memory[16] = std::uint8_t(length);
        memory[17] = std::uint8_t(length >> 8);
        memory[18] = controlSize;
        // Bit (139 - 128) - 1 = 10 of each channel's bitmap.
        for (std::size_t at = 19; at + 1 < bytes; at += 2) memory[at + 1] = 0x04;
        return memory;
    };
    const Case cases[] = {
        {"well formed", record(23, 2, 23), true},
        {"length below its header", record(18, 2, 23), false},
        {"length beyond the memory", record(40, 2, 23), false},
        {"control size 1", record(23, 1, 23), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::HeadsetModel model = TestHeadset(RenderPath(2, {kMute, kVolume, kVolume}));
        const sim::Bytes memory = c.memory;
        model.prepare = [memory](sim::HeadsetDevice& device) {
            device.Audio().SetMemory(kOutputFeature, memory);
            device.Audio().AddVendorControl(kOutputFeature, 139, 1, false, {}, 0, 2);
        };
        ASSERT_EQ(Plug(std::move(model)), STATUS_SUCCESS);
        EXPECT_EQ(FirstNodeOfKind(kNodeKindEffect) != ~0u, c.effect139);
        // The class selector of the same bit (11) is in no bitmap, whichever
        // family is asked first and however often.
        CUacEntity* entity = nullptr;
        ASSERT_EQ(Hal()->FindEntityById(kOutputFeature, &entity), STATUS_SUCCESS);
        auto* unit = static_cast<CUacFeatureUnit*>(entity);
        for (int ask = 0; ask < 2; ++ask) {
            ULONG count = 99;
            EXPECT_EQ(unit->GetChannelCount(11, &count), STATUS_UNSUCCESSFUL);
            EXPECT_EQ(count, 0u);
            EXPECT_EQ(NT_SUCCESS(unit->GetChannelCount(139, &count)), c.effect139);
        }
        Unplug();
    }
}

// The effect unit's enable: the device's answer reported, the request kept
// only when taken, and handed to the audio path once per change.
TEST_F(FeatureUnitTest, EffectEnableIsHandedOverOnce) {
    sim::HeadsetModel model = TestHeadset(RenderPath(2, {kMute, kVolume, kVolume}));
    model.prepare = [](sim::HeadsetDevice& device) {
        sim::Bytes memory(23, 0);
        memory[16] = 23;
        memory[18] = 2;
        for (std::size_t at = 19; at + 1 < memory.size(); at += 2) memory[at + 1] = 0x04;
        device.Audio().SetMemory(kOutputFeature, memory);
        device.Audio().AddVendorControl(kOutputFeature, 139, 1, false, {}, 0, 2);
    };
    ASSERT_EQ(Plug(std::move(model)), STATUS_SUCCESS);
    auto* effect = static_cast<CUacEffectUnit*>(Node(FirstNodeOfKind(kNodeKindEffect)));
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetEnable(nullptr), STATUS_INVALID_PARAMETER);
    ASSERT_EQ(effect->SetEnable(1), STATUS_SUCCESS);
    ASSERT_EQ(effect->SetEnable(0), STATUS_SUCCESS);
    ASSERT_EQ(effect->SetEnable(1), STATUS_SUCCESS);
    EXPECT_EQ(effect->EffectiveEnable(), 0);
    EXPECT_TRUE(effect->TakeChanged());
    effect->ApplyPendingEnable();
    EXPECT_EQ(effect->EffectiveEnable(), 1);
    EXPECT_FALSE(effect->TakeChanged());
    EXPECT_EQ(Stored(u"Unit0" + std::u16string(1, char16_t(u'0' + effect->GetId())) + u"_", 1), std::string(1, '\1'));
    // A refused enable is reported, kept out, and still raises the hand-over.
    device_->intercept = [](URB& urb) -> std::optional<NTSTATUS> {
        if (urb.UrbHeader.Function == URB_FUNCTION_VENDOR_INTERFACE &&
            urb.UrbControlVendorClassRequest.Request == 0x01)
            return STATUS_UNSUCCESSFUL;
        return std::nullopt;
    };
    EXPECT_EQ(effect->SetEnable(0), STATUS_UNSUCCESSFUL);
    UCHAR enable = 9;
    ASSERT_EQ(effect->GetEnable(&enable), STATUS_SUCCESS);
    EXPECT_EQ(enable, 1);
    EXPECT_TRUE(effect->TakeChanged());
    EXPECT_EQ(effect->ApplyAll(0), STATUS_UNSUCCESSFUL);  // the device's answer
}

}  // namespace
}  // namespace usb_test
