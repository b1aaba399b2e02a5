// The chip layers' feature units on the simulated chips: each unit id gets
// its chip class, whose levels travel in the chip's steps and whose range is
// the class's own; switches exist on the master only; a level request goes to
// exactly the channel the node names; no unit memory is read; the HVB1 unit
// hangs its effect units on the two vendor switches.
#include <gtest/gtest.h>

#include "driver/effects/dohp_unit.h"
#include "driver/effects/ulvo_surround_unit.h"
#include "driver/usb/audio_hal_factory.h"
#include "driver/usb/chip_feature_unit.h"
#include "driver/usb/hvb1_feature_unit.h"
#include "driver/usb/uac_request.h"
#include "driver/usb/usb_pool_tags.h"
#include "platform/kernel/pool.h"
#include "tests/driver/usb/usb_hal_fixture.h"
#include "tests/driver/usb/usb_test_headsets.h"
#include "tests/driver/usb/usb_test_ids.h"

namespace usb_test {
namespace {

constexpr LONG kTone = 1 << 14;  // one-byte tone values are 1/4 dB

class ChipFeatureUnitTest : public UsbHalTest {
protected:
    CUacFeatureUnit* Unit(UCHAR id) {
        CUacEntity* entity = nullptr;
        EXPECT_EQ(Hal()->FindEntityById(id, &entity), STATUS_SUCCESS) << int(id);
        return static_cast<CUacFeatureUnit*>(entity);
    }
    IFeatureUnitLevel* Level(UCHAR id) { return static_cast<IFeatureUnitLevel*>(Unit(id)); }
    IFeatureUnitSwitch* Switch(UCHAR id) { return static_cast<IFeatureUnitSwitch*>(Unit(id)); }
    // The unit's node of a kind, and its level interface; null when none.
    IAudioNode* UnitNode(UCHAR unit, ULONG kind) {
        ULONG count = 0;
        Unit(unit)->GetNodeCount(&count);
        for (ULONG i = 0; i < count; ++i) {
            IAudioNode* node = nullptr;
            if (NT_SUCCESS(Unit(unit)->GetNode(i, &node)) && node->GetKind() == kind) return node;
        }
        return nullptr;
    }
    IAudioLevel* LevelNode(UCHAR unit, ULONG kind) {
        IAudioNode* node = UnitNode(unit, kind);
        return node != nullptr ? NodeAs<IAudioLevel>(node->GetId(), IID_IAudioLevel) : nullptr;
    }
    // The bytes the last SET_CUR of the selector and channel carried to the unit.
    std::vector<std::uint8_t> Sent(UCHAR unit, UCHAR selector, UCHAR channel) {
        return LastOut(kUacSetCur, USHORT(selector << 8 | channel), unit);
    }
};

struct RangeCase {
    const char* name;
    sim::HeadsetModel (*model)();
    PFNCREATEAUDIOHAL create;
    UCHAR unit;
    UCHAR selector;
    LONG maximum, minimum, step;
};

const RangeCase kRanges[] = {
    {"HVA2 9 volume, table", [] { return sim::Hva2Headset(); }, &CreateHva2AudioHal, 9, 2, 0, -33 * kDb, 8192},
    {"HVA2 10 volume", [] { return sim::Hva2Headset(); }, &CreateHva2AudioHal, 10, 2, 33 * kDb, -6 * kDb, 98304},
    {"HVA2 13 volume", [] { return sim::Hva2Headset(); }, &CreateHva2AudioHal, 13, 2, 1474560, -36 * kDb, 98304},
    // HVA2's tone controls keep the device's one-byte range (sim: +-12 dB in 1 dB).
    {"HVA2 9 bass, the device's", [] { return sim::Hva2Headset(); }, &CreateHva2AudioHal, 9, 3, 48 * kTone,
     -48 * kTone, 4 * kTone},
    {"HVA3 9 volume", [] { return sim::Hva3Headset(); }, &CreateHva3AudioHal, 9, 2, 0, -37 * kDb, kDb},
    {"HVA3 9 bass, the level range", [] { return sim::Hva3Headset(); }, &CreateHva3AudioHal, 9, 3, 0, -37 * kDb,
     kDb},
    {"HVA3 10 volume", [] { return sim::Hva3Headset(); }, &CreateHva3AudioHal, 10, 2, 1474560, 0, 98304},
    {"HVA3 13 volume", [] { return sim::Hva3Headset(); }, &CreateHva3AudioHal, 13, 2, 589825, -884736, 98304},
};

// The range is the class's, yet MAX, MIN and RES are each asked, in that order.
TEST_F(ChipFeatureUnitTest, LevelsReportTheirClassRange) {
    for (const RangeCase& c : kRanges) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Plug(c.model(), c.create), STATUS_SUCCESS);
        EXPECT_NE(dynamic_cast<CChipFeatureUnit*>(Unit(c.unit)), nullptr);
        device_->Headset().ClearRequestLog();
        LONG maximum = 0, minimum = 0, step = 0;
        ASSERT_EQ(Level(c.unit)->GetRange(c.selector, &maximum, &minimum, &step), STATUS_SUCCESS);
        EXPECT_EQ(maximum, c.maximum);
        EXPECT_EQ(minimum, c.minimum);
        EXPECT_EQ(step, c.step);
        const auto log = device_->RequestLogCopy();
        ASSERT_EQ(log.size(), 3u);
        EXPECT_EQ(log[0].setup.bRequest, kUacGetMax);
        EXPECT_EQ(log[1].setup.bRequest, kUacGetMin);
        EXPECT_EQ(log[2].setup.bRequest, kUacGetRes);
        // The unit's node took the same range at start.
        IAudioLevel* node = LevelNode(c.unit, c.selector == kSelectorVolume ? kNodeKindVolume : kNodeKindBass);
        ASSERT_NE(node, nullptr);
        LONG nodeMaximum = 0, nodeMinimum = 0, nodeStep = 0;
        ASSERT_EQ(node->GetRange(&nodeMaximum, &nodeMinimum, &nodeStep), STATUS_SUCCESS);
        EXPECT_EQ(nodeMaximum, c.maximum);
        EXPECT_EQ(nodeMinimum, c.minimum);
        EXPECT_EQ(nodeStep, c.step);
        Unplug();
    }
}

struct SetCase {
    const char* name;
    sim::HeadsetModel (*model)();
    PFNCREATEAUDIOHAL create;
    UCHAR unit;
    UCHAR selector;
    ULONG nodeChannel;
    UCHAR wireChannel;
    LONG level;
    std::vector<std::uint8_t> sent;
};

const SetCase kSets[] = {
    {"HVA2 9 -1 dB, right", [] { return sim::Hva2Headset(); }, &CreateHva2AudioHal, 9, 2, 1, 2, -kDb, Le16(-512)},
    {"HVA2 9 bass +6 dB, one byte", [] { return sim::Hva2Headset(); }, &CreateHva2AudioHal, 9, 3, 0, 1, 6 * kDb,
     {24}},
    {"HVA2 10 -6 dB on the master", [] { return sim::Hva2Headset(); }, &CreateHva2AudioHal, 10, 2, 0, 0, -6 * kDb,
     Le16(-23 * 256)},
    {"HVA2 13 0 dB", [] { return sim::Hva2Headset(); }, &CreateHva2AudioHal, 13, 2, 0, 0, 0, Le16(0xFC00)},
    {"HVA3 9 -5 dB, left", [] { return sim::Hva3Headset(); }, &CreateHva3AudioHal, 9, 2, 0, 1, -5 * kDb,
     Le16(-976)},
    {"HVA3 9 bass -5 dB, two bytes", [] { return sim::Hva3Headset(); }, &CreateHva3AudioHal, 9, 3, 0, 1,
     -5 * kDb, Le16(-976)},
    {"HVA3 10 +1.5 dB", [] { return sim::Hva3Headset(); }, &CreateHva3AudioHal, 10, 2, 0, 0, 98304, Le16(384)},
    {"HVA3 13 -13.5 dB", [] { return sim::Hva3Headset(); }, &CreateHva3AudioHal, 13, 2, 0, 0, -884736, Le16(0)},
};

// A level set travels encoded to the channel the node names, and the
// device's value reads back as the level written.
TEST_F(ChipFeatureUnitTest, LevelsTravelInTheChipsSteps) {
    for (const SetCase& c : kSets) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Plug(c.model(), c.create), STATUS_SUCCESS);
        ASSERT_EQ(Level(c.unit)->SetControl(c.selector, c.nodeChannel, c.level), STATUS_SUCCESS);
        EXPECT_EQ(Sent(c.unit, c.selector, c.wireChannel), c.sent);
        LONG back = 0;
        ASSERT_EQ(Level(c.unit)->GetControl(c.selector, c.nodeChannel, &back), STATUS_SUCCESS);
        EXPECT_EQ(back, c.level);
        Unplug();
    }
}

// HVA2's microphone unit: every level on its grid, set through the node,
// survives the device's re-read (nothing changed, nothing persisted anew),
// where the chip's own read formula would land 22 dB lower and keep that.
TEST_F(ChipFeatureUnitTest, Hva2MicrophoneLevelsSurviveAReRead) {
    ASSERT_EQ(Plug(sim::Hva2Headset(), &CreateHva2AudioHal), STATUS_SUCCESS);
    IAudioNode* node = UnitNode(10, kNodeKindVolume);
    IAudioLevel* volume = LevelNode(10, kNodeKindVolume);
    ASSERT_NE(volume, nullptr);
    for (LONG level = -6 * kDb; level <= 33 * kDb; level += 98304) {
        SCOPED_TRACE(level);
        ASSERT_EQ(volume->SetLevel(0, level), STATUS_SUCCESS);
        EXPECT_EQ(node->SaveAll(), STATUS_UNSUCCESSFUL);  // the device holds what was written
        LONG kept = 0;
        ASSERT_EQ(volume->GetLevel(0, &kept), STATUS_SUCCESS);
        EXPECT_EQ(kept, level);
    }
}

// The switches exist on the master only: channel 0 is sent as channel 0,
// channel 1 is refused before any request.
TEST_F(ChipFeatureUnitTest, SwitchesAreMasterOnly) {
    ASSERT_EQ(Plug(sim::Hva2Headset(), &CreateHva2AudioHal), STATUS_SUCCESS);
    for (UCHAR unit : {9, 10, 13}) {
        SCOPED_TRACE(int(unit));
        ULONG count = 0;
        ASSERT_EQ(Switch(unit)->GetChannelCount(kSelectorMute, &count), STATUS_SUCCESS);
        EXPECT_EQ(count, 1u);
        device_->Headset().ClearRequestLog();
        UCHAR value = 0;
        EXPECT_EQ(Switch(unit)->GetControl(kSelectorMute, 1, &value), STATUS_INVALID_PARAMETER);
        EXPECT_EQ(Switch(unit)->SetControl(kSelectorMute, 1, 1), STATUS_INVALID_PARAMETER);
        EXPECT_EQ(Switch(unit)->GetControl(kSelectorMute, 0, nullptr), STATUS_INVALID_PARAMETER);
        EXPECT_TRUE(device_->RequestLogCopy().empty());
        EXPECT_EQ(Switch(unit)->SetControl(kSelectorMute, 0, 1), STATUS_SUCCESS);
        EXPECT_EQ(Sent(unit, kSelectorMute, 0), std::vector<std::uint8_t>{1});
        EXPECT_EQ(Switch(unit)->GetControl(kSelectorMute, 0, &value), STATUS_SUCCESS);
        EXPECT_EQ(value, 1);
    }
}

// The chips read no unit memory: their vendor selectors are never present.
TEST_F(ChipFeatureUnitTest, NoExtensionRecordIsRead) {
    for (PFNCREATEAUDIOHAL create : {&CreateHva2AudioHal, &CreateHva3AudioHal}) {
        ASSERT_EQ(Plug(create == &CreateHva2AudioHal ? sim::Hva2Headset() : sim::Hva3Headset(), create),
                  STATUS_SUCCESS);
        for (UCHAR unit : {9, 10, 13}) EXPECT_EQ(CountRequests(kUacGetMem, 0x0010, unit), 0u) << int(unit);
        Unplug();
    }
}

struct ChipChannelCase {
    const char* name;
    std::vector<std::uint16_t> controls;
    ULONG nodeChannel;
    NTSTATUS status;
    int wireChannel;  // when sent
};

// Where the version 1.0 unit tries the next channel or exchanges the
// surround pairs, the chip asks exactly the channel the node names.
const ChipChannelCase kChipChannels[] = {
    {"volume on channel 1 only: the master is asked and has none", {kMute, kVolume, 0}, 0,
     STATUS_INVALID_PARAMETER, -1},
    {"volume on the master", {kMute | kVolume, 0, 0}, 0, STATUS_SUCCESS, 0},
    {"logical channel 5 travels as 5", {kMute, kVolume, kVolume, kVolume, kVolume, kVolume, kVolume}, 4,
     STATUS_SUCCESS, 5},
    {"logical channel 7 travels as 7",
     {kMute, kVolume, kVolume, kVolume, kVolume, kVolume, kVolume, kVolume, kVolume}, 6, STATUS_SUCCESS, 7},
    {"past the channel count", {kMute, kVolume, kVolume}, 2, STATUS_INVALID_PARAMETER, -1},
};

TEST_F(ChipFeatureUnitTest, LevelRequestsGoToTheNamedChannel) {
    constexpr UCHAR kUnit = 9;
    for (const ChipChannelCase& c : kChipChannels) {
        SCOPED_TRACE(c.name);
        // The level read at start may fail here; the unit still builds.
        ASSERT_EQ(Plug(TestHeadset(RenderPath(2, c.controls, {48000}, kUnit)), &CreateHva2AudioHal),
                  STATUS_SUCCESS);
        device_->Headset().ClearRequestLog();
        LONG level = 0;
        EXPECT_EQ(Level(kUnit)->GetControl(kSelectorVolume, c.nodeChannel, &level), c.status);
        const auto log = device_->RequestLogCopy();
        if (c.wireChannel < 0) {
            EXPECT_TRUE(log.empty());
        } else {
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].setup.wValue, 0x0200 | c.wireChannel);
        }
        Unplug();
    }
}

// A unit id the chip does not list is a version 1.0 unit.
TEST_F(ChipFeatureUnitTest, OtherUnitIdsAreVersion10Units) {
    ASSERT_EQ(Plug(TestHeadset(RenderPath(2, {kMute, kVolume, kVolume})), &CreateHva2AudioHal), STATUS_SUCCESS);
    EXPECT_EQ(dynamic_cast<CChipFeatureUnit*>(Unit(2)), nullptr);
    EXPECT_EQ(CountRequests(kUacGetMem, 0x0010, 2), 1u);
}

// HVB1: after the class rows, selector 139 then 140 become effect units with
// consecutive node ids, chained after the volume; every node is the chip's.
TEST_F(ChipFeatureUnitTest, Hvb1UnitHangsItsEffectUnitsOnTheVendorSwitches) {
    auto& pool = machine_.Get<kernel::PoolLedger>();
    const auto before = pool.Usage(usb_tags::kHvb1).allocations;
    ASSERT_EQ(Plug(sim::Hvb1Headset(), &CreateHvb1AudioHal), STATUS_SUCCESS);
    CUacFeatureUnit* unit = Unit(2);
    ASSERT_NE(dynamic_cast<CHvb1FeatureUnit*>(unit), nullptr);
    ULONG count = 0;
    ASSERT_EQ(unit->GetNodeCount(&count), STATUS_SUCCESS);
    ASSERT_EQ(count, 4u);
    const ULONG kinds[] = {kNodeKindMute, kNodeKindVolume, kNodeKindEffect, kNodeKindEffect};
    ULONG firstId = 0;
    for (ULONG i = 0; i < count; ++i) {
        IAudioNode* node = nullptr;
        ASSERT_EQ(unit->GetNode(i, &node), STATUS_SUCCESS);
        EXPECT_EQ(node->GetKind(), kinds[i]) << i;
        if (i == 0) firstId = node->GetId();
        EXPECT_EQ(node->GetId(), firstId + i);
    }
    auto* effect = NodeAs<IEffectSwitch>(firstId + 3, IID_IEffectSwitch);
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->SetEnable(1), STATUS_SUCCESS);
    EXPECT_EQ(device_->Headset().Audio().Value(2, kSelectorEffect140, 0), 1);
    // The layer itself, the capture unit's mute and volume, the render unit's four nodes.
    EXPECT_EQ(pool.Usage(usb_tags::kHvb1).allocations - before, 1u + 2u + 4u);
    // The render engine runs the surround unit before the room model, so the
    // room model never renders a stereo fold as if it were 7.1's fronts.
    std::vector<GUID> order;
    for (ULONG e = 0; CUsbStreamEngine* engine = Engine(e); ++e) {
        if (engine->GetDirection() != kEngineDirectionRender) continue;
        for (ULONG i = 0; i < engine->GetEntityCount(); ++i) {
            IAudioNode* node = nullptr;
            ASSERT_EQ(engine->GetEntity(i, &node), STATUS_SUCCESS);
            if (node->GetKind() != kNodeKindEffect) continue;
            GUID identity{};
            ASSERT_EQ(NodeAs<IEffectSwitch>(node->GetId(), IID_IEffectSwitch)->GetIdentity(&identity), STATUS_SUCCESS);
            order.push_back(identity);
        }
    }
    EXPECT_EQ(order, (std::vector<GUID>{CUlvoSurroundUnit::kIdentity, CDoHpUnit::kIdentity}));
}

}  // namespace
}  // namespace usb_test
