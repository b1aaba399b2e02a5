// The set forms of the feature-unit nodes: what is sent, kept and persisted
// when the device takes or refuses a value, and the device's answer always
// reported; the power-up re-send and the volume re-read.
#include <cstring>

#include "driver/usb/uac_level_nodes.h"
#include "tests/driver/usb/usb_hal_fixture.h"
#include "tests/driver/usb/usb_test_headsets.h"
#include "tests/driver/usb/usb_test_ids.h"

namespace usb_test {
namespace {


class SetFormTest : public UsbHalTest {
protected:
    // Volume -60..0 dB in `volumeStep` steps (1/256 dB), bass -12..+12 dB in 1 dB.
    void PlugPath(std::int32_t volumeStep = 0x100) {
        sim::HeadsetModel model = TestHeadset(RenderPath(2, {kMute, kVolume | kBass, kVolume | kBass}));
        model.prepare = [volumeStep](sim::HeadsetDevice& device) {
            device.Audio().SetRange(2, 2, {-0x3C00, 0, volumeStep});
            device.Audio().SetRange(2, 3, {-48, 48, 4});
        };
        ASSERT_EQ(Plug(std::move(model)), STATUS_SUCCESS);
        device_->intercept = [this](URB& urb) -> std::optional<NTSTATUS> {
            auto& r = urb.UrbControlVendorClassRequest;
            if (urb.UrbHeader.Function != URB_FUNCTION_CLASS_INTERFACE || r.Request != 0x01) return std::nullopt;
            const auto* bytes = static_cast<const std::uint8_t*>(r.TransferBuffer);
            sent_.assign(bytes, bytes + r.TransferBufferLength);
            if (refuse_) return STATUS_UNSUCCESSFUL;
            return std::nullopt;
        };
    }
    LONG StoredLevel(ULONG node, ULONG channel) {
        const std::string bytes = Stored(u"Unit0" + std::u16string(1, char16_t(u'0' + node)) + u"_ 0_" +
                                             std::u16string(1, char16_t(u'0' + channel)),
                                         4);
        LONG value = 0x12345678;
        if (bytes.size() == 4) std::memcpy(&value, bytes.data(), 4);
        return value;
    }
    bool refuse_ = false;
    sim::Bytes sent_;
};

struct LevelCase {
    const char* name;
    ULONG node;
    bool refuse;
    LONG value;
    NTSTATUS status;
    sim::Bytes sent;
    LONG kept;       // what GetLevel answers afterwards
    LONG persisted;  // 0x12345678: nothing stored
};

// A refused value leaves what the node held and what the registry held.
constexpr LONG kUnchanged = 0x12345678;

const LevelCase kLevelCases[] = {
    {"volume rounds toward zero, keeps the value", kVolumeNode, false, -3 * kDb / 2, STATUS_SUCCESS, {0x00, 0xFF},
     -3 * kDb / 2, -3 * kDb / 2},
    {"volume above the maximum", kVolumeNode, false, 3 * kDb, STATUS_SUCCESS, {0x00, 0x00}, 0, 0},
    {"volume below the minimum", kVolumeNode, false, -90 * kDb, STATUS_SUCCESS, {0x00, 0xC4}, -60 * kDb, -60 * kDb},
    {"volume silence", kVolumeNode, false, kSilence, STATUS_SUCCESS, {0x00, 0x80}, kSilence, kSilence},
    {"volume refused", kVolumeNode, true, -3 * kDb, STATUS_UNSUCCESSFUL, {0x00, 0xFD}, kUnchanged, kUnchanged},
    {"bass silence sends the minimum", kBassNode, false, kSilence, STATUS_SUCCESS, {0xD0}, kSilence, kSilence},
    {"bass refused", kBassNode, true, 6 * kDb, STATUS_UNSUCCESSFUL, {24}, kUnchanged, kUnchanged},
};

TEST_F(SetFormTest, LevelForms) {
    for (const LevelCase& c : kLevelCases) {
        SCOPED_TRACE(c.name);
        PlugPath();
        refuse_ = c.refuse;
        auto* level = NodeAs<IAudioLevel>(c.node, IID_IAudioLevel);
        ASSERT_NE(level, nullptr);
        LONG before = 0;
        ASSERT_EQ(level->GetLevel(0, &before), STATUS_SUCCESS);
        const LONG beforeStored = StoredLevel(c.node, 0);
        EXPECT_EQ(level->SetLevel(0, c.value), c.status);
        EXPECT_EQ(sent_, c.sent);
        LONG kept = 0x7777;
        ASSERT_EQ(level->GetLevel(0, &kept), STATUS_SUCCESS);
        EXPECT_EQ(kept, c.kept == kUnchanged ? before : c.kept);
        EXPECT_EQ(StoredLevel(c.node, 0), c.persisted == kUnchanged ? beforeStored : c.persisted);
        EXPECT_EQ(level->SetLevel(2, 0), STATUS_INVALID_PARAMETER);  // two channels: 0 and 1
        refuse_ = false;
        Unplug();
    }
}

// Form A keeps and persists a refused value, and says the device refused it.
TEST_F(SetFormTest, MuteKeepsARefusedValueAndReportsTheRefusal) {
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse);
        PlugPath();
        refuse_ = refuse;
        auto* mute = NodeAs<IAudioSwitch>(kMuteNode, IID_IAudioSwitch);
        EXPECT_EQ(mute->SetValue(0, 1), refuse ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS);
        EXPECT_EQ(sent_, sim::Bytes{1});
        UCHAR value = 0;
        ASSERT_EQ(mute->GetValue(0, &value), STATUS_SUCCESS);
        EXPECT_EQ(value, 1);
        EXPECT_EQ(Stored(u"Unit01_ 0_0", 1), std::string(1, '\1'));
        EXPECT_EQ(mute->SetValue(1, 1), STATUS_INVALID_PARAMETER);  // the master only
        EXPECT_EQ(mute->GetValue(1, &value), STATUS_INVALID_PARAMETER);
        refuse_ = false;
        Unplug();
    }
}

// A device that reports no step gets the value unrounded, and nothing divides by 0.
TEST_F(SetFormTest, StepZeroSendsTheValueAsItIs) {
    PlugPath(0);
    auto* volume = NodeAs<IAudioLevel>(kVolumeNode, IID_IAudioLevel);
    ASSERT_EQ(volume->SetLevel(1, -3 * kDb / 2), STATUS_SUCCESS);
    EXPECT_EQ(sent_, (sim::Bytes{0x80, 0xFE}));
}

// The power-up re-send walks every channel even when the device refuses
// each write, and reports success.
TEST_F(SetFormTest, ApplyAllWalksEveryChannel) {
    PlugPath();
    refuse_ = true;
    size_t writes = 0;
    device_->intercept = [&writes](URB& urb) -> std::optional<NTSTATUS> {
        if (urb.UrbControlVendorClassRequest.Request != 0x01) return std::nullopt;
        ++writes;
        return STATUS_UNSUCCESSFUL;
    };
    EXPECT_EQ(Node(kVolumeNode)->ApplyAll(kVolumeNode), STATUS_SUCCESS);
    EXPECT_EQ(writes, 2u);
    EXPECT_EQ(Node(kMuteNode)->ApplyAll(kMuteNode), STATUS_SUCCESS);
    EXPECT_EQ(writes, 3u);
}

// The re-read after a status word: a channel the device merely rounded does
// not count as a change, another channel's change does; nothing changed at
// all is reported so that no event goes out.
TEST_F(SetFormTest, VolumeRereadLooksAtEveryChannel) {
    PlugPath();
    auto* volume = NodeAs<IAudioLevel>(kVolumeNode, IID_IAudioLevel);
    ASSERT_EQ(volume->SetLevel(0, -3 * kDb / 2), STATUS_SUCCESS);  // device: -1 dB
    ASSERT_EQ(volume->SetLevel(1, -2 * kDb), STATUS_SUCCESS);
    EXPECT_EQ(Node(kVolumeNode)->SaveAll(), STATUS_UNSUCCESSFUL);
    device_->Headset().Audio().SetValue(2, 2, 2, -0x0500);  // right to -5 dB on the device
    EXPECT_EQ(Node(kVolumeNode)->SaveAll(), STATUS_SUCCESS);
    LONG left = 0, right = 0;
    volume->GetLevel(0, &left);
    volume->GetLevel(1, &right);
    EXPECT_EQ(left, -3 * kDb / 2);  // unchanged: only rounded by the device
    EXPECT_EQ(right, -5 * kDb);
    EXPECT_EQ(StoredLevel(kVolumeNode, 1), -5 * kDb);
}

// The software volume scales the samples of its input while that input is
// selected, within its gains and the format's channels; without gains it
// leaves them and says so.
TEST_F(SetFormTest, SoftwareVolumeScalesOnlyItsSelectedPcmInput) {
    PlugPath();
    CUacEntity* unit = nullptr;
    ASSERT_EQ(Hal()->FindEntityById(2, &unit), STATUS_SUCCESS);
    auto* node = new (NonPagedPool, kernel::PoolTag("Test")) CUacSoftwareVolumeNode(nullptr, 40);
    node->NonDelegatingAddRef();
    auto* bare = new (NonPagedPool, kernel::PoolTag("Test")) CUacSoftwareVolumeNode(nullptr, 41);
    bare->NonDelegatingAddRef();
    ASSERT_EQ(node->InitSoftwareVolume(unit, 2, adapter_.device), STATUS_SUCCESS);
    ASSERT_EQ(node->SetLevel(0, -394568), STATUS_SUCCESS);  // -6.0206 dB
    EXPECT_NEAR(node->Gain(0), 0.50119f, 1e-4f);
    node->SetInputNumber(2);

    WAVEFORMATEXTENSIBLE pcm{};
    pcm.Format.wFormatTag = WAVE_FORMAT_PCM;
    pcm.Format.nChannels = 8;  // more channels than the node has gains
    float samples[8][4];
    float* channels[8];
    auto fill = [&] {
        for (int c = 0; c < 8; ++c) {
            channels[c] = samples[c];
            for (float& x : samples[c]) x = 1.0f;
        }
    };
    fill();
    node->SetSelectedInput(1);
    EXPECT_EQ(node->Process(&pcm, channels, 4), STATUS_SUCCESS);
    EXPECT_EQ(samples[0][0], 1.0f);  // another input is selected
    node->SetSelectedInput(2);
    EXPECT_EQ(node->Process(&pcm, channels, 4), STATUS_SUCCESS);
    EXPECT_NEAR(samples[0][3], 0.50119f, 1e-4f);
    EXPECT_EQ(samples[2][0], 1.0f);  // past the node's channels: untouched
    EXPECT_EQ(samples[7][0], 1.0f);
    fill();
    WAVEFORMATEXTENSIBLE other = pcm;
    other.Format.wFormatTag = 0x0092;
    EXPECT_EQ(node->Process(&other, channels, 4), STATUS_SUCCESS);
    EXPECT_EQ(samples[0][0], 1.0f);
    EXPECT_EQ(bare->Process(&pcm, channels, 4), STATUS_UNSUCCESSFUL);  // never initialised
    EXPECT_EQ(samples[0][0], 1.0f);
    bare->NonDelegatingRelease();
    node->NonDelegatingRelease();
}

}  // namespace
}  // namespace usb_test
