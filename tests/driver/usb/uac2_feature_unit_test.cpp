// The version 2.0 feature unit: its two-bit control pairs, channels sent as
// they are, levels and ranges in the 2.0 layouts, the vendor controls of its
// extension record, its node rows and the control-to-node map.
#include "driver/usb/uac2_feature_unit.h"
#include "tests/driver/usb/uac2_entity_fixture.h"

namespace usb_test {
namespace {

constexpr std::uint32_t kVolumeRead = Pair(2, 1), kBassRw = Pair(3),
                        kAgcRw = Pair(7), kGainRw = Pair(12);

// The unit's memory: 16 bytes the host does not read, the total length,
// then one 32-bit bitmap per channel (master first).
sim::Bytes Record(std::uint16_t length, const std::vector<std::uint32_t>& entries, size_t bytes = 0) {
    sim::Bytes memory(16, 0);
    memory.push_back(std::uint8_t(length));
    memory.push_back(std::uint8_t(length >> 8));
    for (std::uint32_t entry : entries)
        for (int i = 0; i < 4; ++i) memory.push_back(std::uint8_t(entry >> (8 * i)));
    if (bytes != 0) memory.resize(bytes, 0);
    return memory;
}
constexpr std::uint32_t kSwitch18Rw = Pair(0x90 - 128), kSoftwareVolumeRw = Pair(0x82 - 128);

class Uac2FeatureUnitTest : public Uac2EntityTest {
protected:
    NTSTATUS PlugUnit(const std::vector<std::uint32_t>& controls, std::function<void(sim::AudioFunction&)> state = {}) {
        NTSTATUS status = PlugUac2(Uac2Path(controls), [state](sim::HeadsetDevice& device) {
            if (state) state(device.Audio());
        });
        if (!NT_SUCCESS(status)) return status;
        status = Build(kOutputFeature, &unit_);
        device_->Headset().ClearRequestLog();
        return status;
    }
    const sim::HeadsetDevice::LoggedRequest& Last() { return device_->Headset().RequestLog().back(); }
    CUac2FeatureUnit* unit_ = nullptr;
};

// Which logical channel a node channel reaches, for reads and writes.
TEST_F(Uac2FeatureUnitTest, NodeChannelsReachTheirLogicalChannelsUnchanged) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> controls;
        UCHAR selector;
        ULONG count;
        ULONG nodeChannel;
        NTSTATUS get;
        NTSTATUS set;
        USHORT wireValue;
    };
    std::vector<std::uint32_t> eight(9, kVolumeRw);
    eight[0] = kMuteRw;
    const Case cases[] = {
        {"mute on the master", {kMuteRw | kVolumeRw, kVolumeRw, kVolumeRw}, 1, 1, 0, STATUS_SUCCESS, STATUS_SUCCESS, 0x0100},
        {"volume on 1 and 2, node 1", {kMuteRw | kVolumeRw, kVolumeRw, kVolumeRw}, 2, 2, 1, STATUS_SUCCESS, STATUS_SUCCESS, 0x0202},
        {"volume on 1 and 2, node 2", {kMuteRw, kVolumeRw, kVolumeRw}, 2, 2, 2, STATUS_INVALID_PARAMETER, STATUS_INVALID_PARAMETER, 0},
        {"channel 5 is sent as 5", eight, 2, 8, 4, STATUS_SUCCESS, STATUS_SUCCESS, 0x0205},
        {"channel 7 is sent as 7", eight, 2, 8, 6, STATUS_SUCCESS, STATUS_SUCCESS, 0x0207},
        {"volume on channel 1 only: the master falls back", {kMuteRw, kVolumeRw, 0}, 2, 1, 0, STATUS_SUCCESS, STATUS_SUCCESS, 0x0201},
        {"readable, not programmable", {kMuteRw, kVolumeRead, kVolumeRead}, 2, 2, 0, STATUS_SUCCESS, STATUS_INVALID_PARAMETER, 0x0201},
        {"no bass anywhere", {kMuteRw, kVolumeRw}, 3, 0, 0, STATUS_UNSUCCESSFUL, STATUS_UNSUCCESSFUL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(PlugUnit(c.controls), STATUS_SUCCESS);
        ULONG count = 99;
        EXPECT_EQ(NT_SUCCESS(unit_->GetChannelCount(c.selector, &count)), c.count != 0);
        EXPECT_EQ(count, c.count);
        LONG level = 0;
        UCHAR value = 0;
        const NTSTATUS get = c.selector == 1 ? unit_->GetControl(c.selector, c.nodeChannel, &value)
                                             : unit_->GetControl(c.selector, c.nodeChannel, &level);
        EXPECT_EQ(get, c.get);
        if (NT_SUCCESS(get)) {
            EXPECT_EQ(Last().setup.wValue, c.wireValue);
            EXPECT_EQ(Last().setup.bRequest, kUac2Cur);
        }
        device_->Headset().ClearRequestLog();
        const NTSTATUS set = c.selector == 1 ? unit_->SetControl(c.selector, c.nodeChannel, UCHAR(1))
                                             : unit_->SetControl(c.selector, c.nodeChannel, LONG(-65536));
        EXPECT_EQ(set, c.set);
        EXPECT_EQ(device_->Headset().RequestLog().empty(), !NT_SUCCESS(set));
        UnplugAll();
    }
}

// A volume the host may only read: the node's set is refused and keeps the
// value it had; −6.5 dB travels as 0xF980.
TEST_F(Uac2FeatureUnitTest, LevelsTravelInTheDevicesUnitsAndARefusedSetStoresNothing) {
    ASSERT_EQ(PlugUnit({kMuteRw, kVolumeRw, kVolumeRead},
                       [](sim::AudioFunction& audio) { audio.SetRange(kOutputFeature, 2, {-0x6000, 0, 1}); }),
              STATUS_SUCCESS);
    auto* volume = NodeAs<IAudioLevel>(NodesOfKind(kNodeKindVolume).at(0), IID_IAudioLevel);
    ASSERT_NE(volume, nullptr);
    ASSERT_EQ(volume->SetLevel(0, -425984), STATUS_SUCCESS);
    EXPECT_EQ(Last().data, (sim::Bytes{0x80, 0xF9}));
    EXPECT_EQ(Last().setup.wValue, 0x0201);
    LONG before = 0, after = 0;
    ASSERT_EQ(volume->GetLevel(1, &before), STATUS_SUCCESS);
    EXPECT_EQ(volume->SetLevel(1, -6 * 65536), STATUS_INVALID_PARAMETER);
    ASSERT_EQ(volume->GetLevel(1, &after), STATUS_SUCCESS);
    EXPECT_EQ(after, before);
    EXPECT_EQ(Stored(u"Unit01_ 0_1", 4), "");
}

// RANGE answers one subrange of the control's own width: 8 bytes for a
// two-byte level, 5 for a tone control; anything else fails the node.
TEST_F(Uac2FeatureUnitTest, RangesAreOneSubrangeOfTheControlsWidth) {
    ASSERT_EQ(PlugUnit({kMuteRw | kVolumeRw | kBassRw}), STATUS_SUCCESS);
    for (UCHAR selector : {UCHAR(2), UCHAR(3)}) {
        LONG maximum = 0, minimum = 0, step = 0;
        ASSERT_EQ(unit_->GetRange(selector, &maximum, &minimum, &step), STATUS_SUCCESS);
        EXPECT_EQ(Last().setup.bRequest, kUac2Range);
        EXPECT_EQ(Last().setup.wLength, selector == 2 ? 8 : 5);
        EXPECT_EQ(Last().setup.wValue, selector << 8);
    }
    LONG maximum = 0, minimum = 0, step = 0;
    ASSERT_EQ(unit_->GetRange(3, &maximum, &minimum, &step), STATUS_SUCCESS);
    EXPECT_EQ(minimum, -48 * (1 << 14));
    EXPECT_EQ(maximum, 48 * (1 << 14));
    EXPECT_EQ(step, 4 * (1 << 14));
    struct Case {
        const char* name;
        sim::Bytes answer;
    };
    const Case bad[] = {
        {"two subranges", {2, 0, 0x00, 0xA0, 0x00, 0x00, 0x00, 0x01}},
        {"no subrange", {0, 0, 0x00, 0xA0, 0x00, 0x00, 0x00, 0x01}},
        {"short", {1, 0, 0x00, 0xA0}},
        {"refused", {}},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        Answer(kUac2Range, 0x0200, kOutputFeature, c.answer);
        EXPECT_NE(unit_->GetRange(2, &maximum, &minimum, &step), STATUS_SUCCESS);
        // The unit's volume node cannot be built on such a range.
        CUac2FeatureUnit* again = nullptr;
        EXPECT_FALSE(NT_SUCCESS(Build(kOutputFeature, &again)));
    }
}

// Rows 8 to 10: the gain (a level whose silence is its minimum), the
// device switch and the software volume from the extension record, chained
// after mute and volume.
TEST_F(Uac2FeatureUnitTest, GainSwitchAndSoftwareVolumeRowsFollowTheClassRows) {
    ASSERT_EQ(PlugUnit({kMuteRw | kVolumeRw | kGainRw | kAgcRw},
                       [](sim::AudioFunction& audio) {
                           audio.SetMemory(kOutputFeature, Record(22, {kSwitch18Rw | kSoftwareVolumeRw}));
                           audio.AddVendorControl(kOutputFeature, 0x90, 1, false, {0, 1, 1}, 1);
                           audio.AddVendorControl(kOutputFeature, 0x82, 2, true, {-0x6000, 0, 0x100}, -0x300);
                       }),
              STATUS_SUCCESS);
    EXPECT_EQ(NodeGraph(), (std::vector<std::string>{"2:0<-0", "3:1<-0", "6:2<-1", "8:3<-2", "18:4<-3", "3:5<-4"}));
    auto* gain = NodeAs<IAudioLevel>(3, IID_IAudioLevel);
    ASSERT_NE(gain, nullptr);
    ASSERT_EQ(gain->SetLevel(0, LONG(0x80000000)), STATUS_SUCCESS);
    LONG level = 0;
    ASSERT_EQ(gain->GetLevel(0, &level), STATUS_SUCCESS);
    EXPECT_EQ(level, -6144 * 256);  // the minimum
    auto* switch18 = NodeAs<IAudioSwitch>(4, IID_IAudioSwitch);
    ASSERT_NE(switch18, nullptr);
    UCHAR value = 0;
    ASSERT_EQ(switch18->GetValue(0, &value), STATUS_SUCCESS);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(switch18->SetValue(0, 0), STATUS_SUCCESS);
    EXPECT_EQ(Last().setup.wValue, 0x9000);
    EXPECT_EQ(Last().setup.bmRequestType & 0x60, 0x20);  // a class request
    auto* software = NodeAs<IAudioLevel>(5, IID_IAudioLevel);
    ASSERT_NE(software, nullptr);
    ASSERT_EQ(software->GetLevel(0, &level), STATUS_SUCCESS);
    EXPECT_EQ(level, -0x300 * 256);
}

// The record names the vendor controls; one whose length lies below its
// header or beyond what the device sent gives the unit none (and reads
// nothing past it).
TEST_F(Uac2FeatureUnitTest, ExtensionRecordBoundsDecideTheVendorControls) {
    struct Case {
        const char* name;
        sim::Bytes memory;
        bool switch18;
        NTSTATUS count;  // without a record: STATUS_INVALID_PARAMETER
    };
    const Case cases[] = {
        {"well formed", Record(22, {kSwitch18Rw}), true, STATUS_SUCCESS},
        {"no entry", Record(18, {}), false, STATUS_UNSUCCESSFUL},
        {"length below its header", Record(10, {kSwitch18Rw}), false, STATUS_INVALID_PARAMETER},
        {"length beyond the memory", Record(0xFFFF, {kSwitch18Rw}), false, STATUS_INVALID_PARAMETER},
        {"length beyond what was read", Record(40, {kSwitch18Rw}), false, STATUS_INVALID_PARAMETER},
        {"shorter than a header", sim::Bytes(12, 0xFF), false, STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(PlugUnit({kMuteRw | kVolumeRw},
                           [&c](sim::AudioFunction& audio) {
                               audio.SetMemory(kOutputFeature, c.memory);
                               audio.AddVendorControl(kOutputFeature, 0x90, 1, false, {0, 1, 1}, 0);
                           }),
                  STATUS_SUCCESS);
        EXPECT_EQ(!NodesOfKind(kNodeKindSwitch18).empty(), c.switch18);
        ULONG count = 0;
        EXPECT_EQ(unit_->GetChannelCount(0x90, &count), c.count);
        UnplugAll();
    }
}

// A unit below 10 bytes has no master entry: refused, nothing read.
TEST_F(Uac2FeatureUnitTest, ShortOrOverlongUnitsAreRefused) {
    ASSERT_EQ(PlugUac2(Uac2Path({kMuteRw})), STATUS_SUCCESS);
    struct Case {
        const char* name;
        sim::Bytes bytes;
    };
    const Case cases[] = {
        {"9 bytes", {9, 0x24, 6, 2, 1, 3, 0, 0, 0}},
        {"6 bytes", {6, 0x24, 6, 2, 1, 0}},
        {"longer than the buffer", {14, 0x24, 6, 2, 1, 3, 0, 0, 0, 0}},
        {"not a feature unit", {10, 0x24, 5, 2, 1, 3, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CUac2FeatureUnit* unit = nullptr;
        EXPECT_EQ(BuildFrom(c.bytes, &unit), STATUS_INVALID_PARAMETER);
    }
    EXPECT_TRUE(NodesOfKind(kNodeKindMute).empty());
    CUac2FeatureUnit* unit = nullptr;
    EXPECT_EQ(BuildFrom({10, 0x24, 6, 2, 1, 3, 0, 0, 0, 0}, &unit), STATUS_SUCCESS);
    EXPECT_EQ(NodesOfKind(kNodeKindMute).size(), 1u);
}

// A reported control re-reads the first node of its kind; gain and the
// device switch have no kind here, a control the unit lacks none at all.
TEST_F(Uac2FeatureUnitTest, ControlsMapToTheirNodeKinds) {
    ASSERT_EQ(PlugUnit({kMuteRw | kVolumeRw | kGainRw, kVolumeRw, kVolumeRw},
                       [](sim::AudioFunction& audio) {
                           audio.SetMemory(kOutputFeature, Record(22, {kSwitch18Rw | kSoftwareVolumeRw}));
                           audio.AddVendorControl(kOutputFeature, 0x90, 1, false, {0, 1, 1}, 0);
                           audio.AddVendorControl(kOutputFeature, 0x82, 2, true, {-0x6000, 0, 0x100}, 0);
                       }),
              STATUS_SUCCESS);
    struct Case {
        UCHAR selector;
        NTSTATUS status;
        ULONG node;
    };
    const Case cases[] = {
        {1, STATUS_SUCCESS, 0},       {2, STATUS_SUCCESS, 1},       {0x82, STATUS_SUCCESS, 1},
        {12, STATUS_UNSUCCESSFUL, 0}, {0x90, STATUS_UNSUCCESSFUL, 0}, {3, STATUS_UNSUCCESSFUL, 0},
        {7, STATUS_UNSUCCESSFUL, 0},  {0x85, STATUS_UNSUCCESSFUL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.selector));
        ULONG node = 77;
        EXPECT_EQ(unit_->GetNodeForControl(c.selector, 0, &node), c.status);
        EXPECT_EQ(node, NT_SUCCESS(c.status) ? c.node : 77u);
    }
    // The node follows the device: a knob turned, then the report.
    device_->Headset().Audio().SetValue(kOutputFeature, 2, 2, -0x0A00);
    ULONG node = 0;
    ASSERT_EQ(unit_->GetNodeForControl(2, 0, &node), STATUS_SUCCESS);
    LONG level = 0;
    ASSERT_EQ(NodeAs<IAudioLevel>(node, IID_IAudioLevel)->GetLevel(1, &level), STATUS_SUCCESS);
    EXPECT_EQ(level, -0x0A00 * 256);
}

// A unit whose control has no node (its nodes not built) answers
// STATUS_UNSUCCESSFUL and no id, rather than 0.
TEST_F(Uac2FeatureUnitTest, AControlWithoutItsNodeGivesNoId) {
    ASSERT_EQ(PlugUac2(Uac2Path({kMuteRw | kVolumeRw})), STATUS_SUCCESS);
    auto* unit = new (NonPagedPool, kernel::PoolTag("UAC2")) CUac2FeatureUnit(nullptr, 0);
    ASSERT_NE(unit, nullptr);
    unit->AddRef();
    const sim::Bytes bytes = {10, 0x24, 6, 2, 1, UCHAR(kMuteRw | kVolumeRw), 0, 0, 0, 0};
    ASSERT_EQ(unit->AttachDescriptor(bytes.data(), ULONG(bytes.size()), device_->Hal()), STATUS_SUCCESS);
    ULONG node = 77;
    EXPECT_EQ(unit->GetNodeForControl(2, 0, &node), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(node, 77u);
    unit->Release();
}

}  // namespace
}  // namespace usb_test
