// The HVA1 chip's own nodes on the simulated chip: unit 13's S/PDIF mute and
// volume and unit 16's S/PDIF input mute act on the samples only at hint 3,
// the volume with gains of exactly 10^(dB/20) kept in step with every level;
// the maker's 0x0053 unit 2 mutes in software only; customer E's 0x268E unit
// 2 adds the register-1 chip switch.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <typeinfo>
#include <vector>

#include "driver/usb/hva1_feature_unit13.h"
#include "driver/usb/hva1_feature_units.h"
#include "driver/usb/hva1_nodes.h"
#include "driver/usb/usb_pool_tags.h"
#include "tests/driver/usb/hva1_entity_fixture.h"
#include "tests/driver/usb/usb_test_ids.h"

namespace usb_test {
namespace {

constexpr WORD kAc3Tag = 0x0092;
constexpr ULONG kNodeFrames = 16;

WAVEFORMATEXTENSIBLE TaggedFormat(WORD tag, WORD channels) {
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = tag;
    format.Format.nChannels = channels;
    format.Format.nBlockAlign = static_cast<WORD>(channels * 2);
    return format;
}

// Channel buffers of ones, or one raw buffer of 0x55 bytes for AC-3.
struct Audio {
    explicit Audio(ULONG channels)
        : samples(channels, std::vector<float>(kNodeFrames, 1.0f)), raw(kNodeFrames * 4, 0x55) {
        for (auto& channel : samples) pointers.push_back(channel.data());
    }
    PVOID Pcm() { return pointers.data(); }
    bool RawUntouched() const {
        return std::all_of(raw.begin(), raw.end(), [](std::uint8_t b) { return b == 0x55; });
    }
    std::vector<std::vector<float>> samples;
    std::vector<float*> pointers;
    std::vector<std::uint8_t> raw;
};

class Hva1NodesTest : public Hva1EntityTest {
protected:
    template <typename Interface>
    Interface* As(IAudioNode* node, REFIID iid) {
        PVOID answer = nullptr;
        if (node == nullptr || !NT_SUCCESS(node->QueryInterface(iid, &answer))) return nullptr;
        static_cast<IUnknown*>(answer)->Release();
        return static_cast<Interface*>(answer);
    }
    void SetHint(IAudioNode* node, ULONG hint) {
        auto* endpoint = As<INodeEndpointType>(node, IID_INodeEndpointType);
        ASSERT_NE(endpoint, nullptr);
        ASSERT_EQ(endpoint->SetEndpointType(hint, nullptr), STATUS_SUCCESS);
    }
};

struct HintCase {
    ULONG hint;
    WORD tag;
    bool acts;
};

const HintCase kHints[] = {
    {0, WAVE_FORMAT_PCM, false}, {1, WAVE_FORMAT_PCM, false}, {3, WAVE_FORMAT_PCM, true},
    {0, kAc3Tag, false},         {1, kAc3Tag, false},         {3, kAc3Tag, true},
};

// Muted, unit 13's and unit 16's mutes zero the samples (PCM) or the raw
// bytes (AC-3) only while their stream is S/PDIF.
TEST_F(Hva1NodesTest, SpdifMutesSilenceOnlyAnSpdifStream) {
    ASSERT_EQ(PlugHva1(), STATUS_SUCCESS);
    CHva1FeatureUnit13* unit13 = nullptr;
    CHva1FeatureUnit16* unit16 = nullptr;
    ASSERT_EQ(Build(13, &unit13), STATUS_SUCCESS);
    ASSERT_EQ(Build(16, &unit16), STATUS_SUCCESS);
    EXPECT_EQ(NodeOfKind(unit16, kNodeKindVolume), nullptr);
    for (CUacEntity* unit : {static_cast<CUacEntity*>(unit13), static_cast<CUacEntity*>(unit16)}) {
        IAudioNode* mute = NodeOfKind(unit, kNodeKindMute);
        ASSERT_NE(mute, nullptr);
        auto* processing = As<IAudioUnit>(mute, IID_IAudioUnit);
        ASSERT_NE(processing, nullptr);
        for (const HintCase& c : kHints) {
            SCOPED_TRACE(testing::Message() << "unit " << unit->GetId() << " hint " << c.hint << " tag " << c.tag);
            SetHint(mute, c.hint);
            ASSERT_EQ(As<IAudioSwitch>(mute, IID_IAudioSwitch)->SetValue(0, 1), STATUS_SUCCESS);
            const WAVEFORMATEXTENSIBLE format = TaggedFormat(c.tag, 2);
            Audio audio(2);
            ASSERT_EQ(
                processing->Process(&format, c.tag == WAVE_FORMAT_PCM ? audio.Pcm() : audio.raw.data(), kNodeFrames),
                STATUS_SUCCESS);
            if (c.tag == WAVE_FORMAT_PCM) {
                EXPECT_EQ(audio.samples[1][kNodeFrames - 1], c.acts ? 0.0f : 1.0f);
            } else {
                EXPECT_EQ(audio.RawUntouched(), !c.acts);
            }
            // Unmuted, nothing changes on any hint.
            ASSERT_EQ(As<IAudioSwitch>(mute, IID_IAudioSwitch)->SetValue(0, 0), STATUS_SUCCESS);
            Audio clear(2);
            ASSERT_EQ(
                processing->Process(&format, c.tag == WAVE_FORMAT_PCM ? clear.Pcm() : clear.raw.data(), kNodeFrames),
                STATUS_SUCCESS);
            EXPECT_EQ(clear.samples[0][0], 1.0f);
            EXPECT_TRUE(clear.RawUntouched());
        }
    }
}

// The volume scales PCM at hint 3 only; AC-3 passes at every hint.
TEST_F(Hva1NodesTest, SpdifVolumeScalesOnlyAnSpdifPcmStream) {
    ASSERT_EQ(PlugHva1(), STATUS_SUCCESS);
    CHva1FeatureUnit13* unit = nullptr;
    ASSERT_EQ(Build(13, &unit), STATUS_SUCCESS);
    IAudioNode* volume = NodeOfKind(unit, kNodeKindVolume);
    ASSERT_NE(volume, nullptr);
    auto* processing = As<IAudioUnit>(volume, IID_IAudioUnit);
    ASSERT_NE(processing, nullptr);
    for (const HintCase& c : kHints) {
        SCOPED_TRACE(testing::Message() << "hint " << c.hint << " tag " << c.tag);
        SetHint(volume, c.hint);
        ASSERT_EQ(As<IAudioLevel>(volume, IID_IAudioLevel)->SetLevel(1, -6 * kDb), STATUS_SUCCESS);
        const WAVEFORMATEXTENSIBLE format = TaggedFormat(c.tag, 2);
        Audio audio(2);
        ASSERT_EQ(processing->Process(&format, c.tag == WAVE_FORMAT_PCM ? audio.Pcm() : audio.raw.data(), kNodeFrames),
                  STATUS_SUCCESS);
        const bool scaled = c.acts && c.tag == WAVE_FORMAT_PCM;
        EXPECT_NEAR(audio.samples[1][3], scaled ? std::pow(10.0, -6.0 / 20.0) : 1.0, 1e-6);
        EXPECT_TRUE(audio.RawUntouched());
    }
}

// Each gain is 10^(dB/20) to within 1e-6 after a set, and follows a re-read
// and a restore; only min(format channels, gains) buffers are touched.
TEST_F(Hva1NodesTest, SpdifVolumeGainsFollowEveryLevel) {
    ASSERT_EQ(PlugHva1(), STATUS_SUCCESS);
    CHva1FeatureUnit13* unit = nullptr;
    ASSERT_EQ(Build(13, &unit), STATUS_SUCCESS);
    auto* volume = static_cast<CHva1SpdifVolumeNode*>(NodeOfKind(unit, kNodeKindVolume));
    ASSERT_NE(volume, nullptr);
    SetHint(volume, 3);
    for (double db : {0.0, -0.25, -1.0, -6.0, -20.5, -38.0}) {
        SCOPED_TRACE(db);
        const auto level = static_cast<LONG>(db * kDb);
        ASSERT_EQ(volume->SetLevel(1, level), STATUS_SUCCESS);  // S/PDIF reports two channels
        EXPECT_NEAR(volume->Gain(1), std::pow(10.0, db / 20.0), 1e-6);
    }
    EXPECT_EQ(CHva1SpdifVolumeNode::GainOf(static_cast<LONG>(0x80000000)), 0.0f);
    // A re-read takes the device's value on every channel the node holds:
    // -1785/256 dB is row 20 of the table.
    device_->Headset().Audio().SetValue(13, kSelectorVolume, 4, -5120);
    volume->SaveAll();
    EXPECT_NEAR(volume->Gain(3), std::pow(10.0, -1785.0 / 256.0 / 20.0), 1e-6);
    // A restore for a hint brings its stored values into the gains.
    ASSERT_EQ(volume->SetLevel(0, -12 * kDb), STATUS_SUCCESS);
    SetHint(volume, 1);
    ASSERT_EQ(volume->SetLevel(0, -3 * kDb), STATUS_SUCCESS);
    SetHint(volume, 3);
    EXPECT_NEAR(volume->Gain(0), std::pow(10.0, -12.0 / 20.0), 1e-6);
    // A 2-channel format scales two of the eight buffers it is given.
    const WAVEFORMATEXTENSIBLE two = TaggedFormat(WAVE_FORMAT_PCM, 2);
    Audio audio(8);
    ASSERT_EQ(volume->Process(&two, audio.Pcm(), kNodeFrames), STATUS_SUCCESS);
    EXPECT_NEAR(audio.samples[0][0], std::pow(10.0, -12.0 / 20.0), 1e-6);
    EXPECT_EQ(audio.samples[2][0], 1.0f);
    const WAVEFORMATEXTENSIBLE missing = TaggedFormat(WAVE_FORMAT_PCM, 2);
    EXPECT_EQ(volume->Process(&missing, nullptr, kNodeFrames), STATUS_UNSUCCESSFUL);
}

// The maker's unit 2: its mute never reaches the device, is persisted, and
// silences the stream on any hint; the volume still goes to the device.
TEST_F(Hva1NodesTest, SoftMuteStaysInTheDriver) {
    ASSERT_EQ(PlugHva1(), STATUS_SUCCESS);
    CHva1FeatureUnit2Mute* unit = nullptr;
    ASSERT_EQ(Build(2, &unit), STATUS_SUCCESS);
    IAudioNode* mute = NodeOfKind(unit, kNodeKindMute);
    ASSERT_NE(dynamic_cast<CHva1SoftMuteNode*>(mute), nullptr);
    IAudioNode* volume = NodeOfKind(unit, kNodeKindVolume);
    ASSERT_NE(volume, nullptr);
    device_->Headset().ClearRequestLog();
    ASSERT_EQ(As<IAudioSwitch>(mute, IID_IAudioSwitch)->SetValue(0, 1), STATUS_SUCCESS);
    EXPECT_EQ(CountRequests(0x01, kSelectorMute << 8, 2), 0u);
    EXPECT_EQ(As<IAudioSwitch>(mute, IID_IAudioSwitch)->SetValue(1, 1), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(mute->SaveAll(), STATUS_SUCCESS);
    EXPECT_EQ(CountRequests(0x81, kSelectorMute << 8, 2), 0u);
    UCHAR value = 0;
    ASSERT_EQ(As<IAudioSwitch>(mute, IID_IAudioSwitch)->GetValue(0, &value), STATUS_SUCCESS);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(Stored(u"Unit" + std::u16string(mute->GetId() < 10 ? u"0" : u"") +
                         std::u16string(1, char16_t(u'0' + mute->GetId() % 10)) + u"_ 0_0",
                     1),
              std::string(1, '\1'));
    for (ULONG hint : {0u, 1u, 3u}) {
        SCOPED_TRACE(hint);
        const WAVEFORMATEXTENSIBLE format = TaggedFormat(WAVE_FORMAT_PCM, 2);
        Audio audio(2);
        ASSERT_EQ(As<IAudioUnit>(mute, IID_IAudioUnit)->Process(&format, audio.Pcm(), kNodeFrames), STATUS_SUCCESS);
        EXPECT_EQ(audio.samples[0][0], 0.0f);
    }
    // -3 dB on unit 2 travels as -8 dB.
    ASSERT_EQ(As<IAudioLevel>(volume, IID_IAudioLevel)->SetLevel(0, -3 * kDb), STATUS_SUCCESS);
    EXPECT_EQ(Sent(2, kSelectorVolume, 1), Le16(-2048));
}

struct SwitchCase {
    UCHAR value;
    bool refused;
    NTSTATUS status;
    USHORT written;
    UCHAR kept;
};

// Customer E's switch: register 1 gets 0x10 while set, 0x30 while clear,
// under 0x30; a refused write keeps the old value.
TEST_F(Hva1NodesTest, ChipSwitchWritesRegisterOne) {
    ASSERT_EQ(PlugHva1(), STATUS_SUCCESS);
    CHva1FeatureUnit2Switch* unit = nullptr;
    ASSERT_EQ(Build(2, &unit), STATUS_SUCCESS);
    IAudioNode* node = NodeOfKind(unit, kNodeKindSwitch22);
    ASSERT_NE(node, nullptr);
    EXPECT_NE(NodeOfKind(unit, kNodeKindMute), nullptr);
    EXPECT_EQ(As<IAudioUnit>(node, IID_IAudioUnit), nullptr);
    auto* chipSwitch = As<IAudioSwitch>(node, IID_IAudioSwitch);
    EXPECT_TRUE(Chip()->writes.empty());  // building writes nothing
    for (const SwitchCase& c : {SwitchCase{1, false, STATUS_SUCCESS, 0x10, 1}, SwitchCase{0, false, STATUS_SUCCESS, 0x30, 0},
                                SwitchCase{1, true, STATUS_UNSUCCESSFUL, 0x10, 0}}) {
        SCOPED_TRACE(testing::Message() << int(c.value) << (c.refused ? " refused" : ""));
        Chip()->writes.clear();
        Chip()->refuse = [&](size_t, const ChipWrite&) { return c.refused; };
        EXPECT_EQ(chipSwitch->SetValue(0, c.value), c.status);
        EXPECT_EQ(Chip()->writes, (std::vector<ChipWrite>{{1, c.written, 0x30}}));
        UCHAR kept = 9;
        ASSERT_EQ(chipSwitch->GetValue(0, &kept), STATUS_SUCCESS);
        EXPECT_EQ(kept, c.kept);
    }
    UCHAR value = 0;
    EXPECT_EQ(chipSwitch->GetValue(1, &value), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(chipSwitch->SetValue(1, 1), STATUS_INVALID_PARAMETER);
}

// Units 9 and 2 (and 8, 15 and 11 through them) replace only their level
// arithmetic: their mute and volume nodes come from the 1.0 unit's builder,
// of the 1.0 classes and with its pool tag "UA10"; units 13 and 16 build the
// chip's own node classes, with the chip's tag. Failing every allocation of
// one tag shows whose nodes it holds.
TEST_F(Hva1NodesTest, NodesCarryTheTagOfTheBuilderThatMadeThem) {
    struct Row {
        UCHAR unit;
        ULONG failingTag;
        bool builds;
        std::vector<const std::type_info*> nodes;  // when it builds
    };
    const std::vector<const std::type_info*> versionOneNodes = {&typeid(CUacMuteNode), &typeid(CUacVolumeNode)};
    const Row rows[] = {
        {9, usb_tags::kHva1, true, versionOneNodes},  {9, usb_tags::kUnit10, false, {}},
        {2, usb_tags::kHva1, true, versionOneNodes},  {2, usb_tags::kUnit10, false, {}},
        {13, usb_tags::kHva1, false, {}},              {16, usb_tags::kHva1, false, {}},
    };
    const std::function<NTSTATUS(UCHAR, CUacEntity**)> build = [this](UCHAR unit, CUacEntity** entity) {
        switch (unit) {
            case 9: return Build(9, reinterpret_cast<CHva1FeatureUnit9**>(entity));
            case 2: return Build(2, reinterpret_cast<CHva1FeatureUnit2**>(entity));
            case 13: return Build(13, reinterpret_cast<CHva1FeatureUnit13**>(entity));
            default: return Build(16, reinterpret_cast<CHva1FeatureUnit16**>(entity));
        }
    };
    kernel::PoolLedger& ledger = machine_.Get<kernel::PoolLedger>();
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "unit " << int(row.unit) << " failing " << kernel::FormatPoolTag(row.failingTag));
        ASSERT_EQ(PlugHva1(), STATUS_SUCCESS);
        ledger.FailEveryAllocationOfTag(row.failingTag);
        CUacEntity* entity = nullptr;
        const NTSTATUS status = build(row.unit, &entity);
        ledger.ClearInjectedFailures();
        EXPECT_EQ(NT_SUCCESS(status), row.builds) << std::hex << status;
        if (row.builds) {
            ULONG count = 0;
            entity->GetNodeCount(&count);
            std::vector<const std::type_info*> made;
            for (ULONG i = 0; i < count; ++i) {
                IAudioNode* node = nullptr;
                if (NT_SUCCESS(entity->GetNode(i, &node))) made.push_back(&typeid(*node));
            }
            ASSERT_EQ(made.size(), row.nodes.size());
            for (size_t i = 0; i < made.size(); ++i) EXPECT_EQ(*made[i], *row.nodes[i]) << made[i]->name();
        }
        UnplugAll();
    }
}

}  // namespace
}  // namespace usb_test
