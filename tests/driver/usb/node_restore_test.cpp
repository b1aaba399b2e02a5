// The feature-unit nodes on a switchable output (headphones or speakers):
// the channels they take are the ones they report for the output's type and
// the ones a restore for that type brings back; and a set that comes in
// while a restore runs is not undone by it.
#include <atomic>
#include <optional>

#include "platform/kernel/clock.h"
#include "tests/driver/usb/usb_hal_fixture.h"
#include "tests/driver/usb/usb_test_ids.h"
#include "tests/fakes/system_thread_bodies.h"

namespace usb_test {
namespace {

// The 1.0 headset's headphone path: the mute (master only) and the volume
// (eight channels) of feature unit 2, and the output-type node.
constexpr ULONG kVolumeChannels = 8;

class NodeRestoreTest : public UsbHalTest {
protected:
    // The headset with its headphone jack unplugged, so that a type change
    // re-evaluates the render filter without installing one.
    void PlugHeadset() {
        sim::HeadsetModel model = sim::Uac1Headset();
        model.prepare = [prepare = model.prepare](sim::HeadsetDevice& device) {
            prepare(device);
            device.Audio().ExtendTerminal(3).connectedMask = 0;
        };
        ASSERT_EQ(Plug(std::move(model)), STATUS_SUCCESS);
        ASSERT_EQ(Engine(0)->SetWaveFactory(&NoMiniport, CLSID_PortWaveCyclic), STATUS_SUCCESS);
        ASSERT_EQ(Engine(0)->SetName(u"HPOut00"), STATUS_SUCCESS);
    }
    IAudioLevel* Volume() { return NodeAs<IAudioLevel>(kVolumeNode, IID_IAudioLevel); }
    NTSTATUS SelectType(ULONG type) { return NodeAs<IChannelConfig>(kConfigNode, IID_IChannelConfig)->Select(type); }
    std::optional<std::int32_t> HeadsetVolume(ULONG channel) {
        // The node channel's logical channel: pairs 5-6 and 7-8 exchanged.
        constexpr UCHAR kWire[kVolumeChannels] = {1, 2, 3, 4, 7, 8, 5, 6};
        return device_->Headset().Audio().Value(kOutputFeature, kVolumeSelector, kWire[channel]);
    }

    fakes::SystemThreadBodies threads_;
};

// Headphones report two of the volume's eight channels, speakers all eight:
// gets and sets of the others are refused before anything reaches the
// headset, and what was taken comes back when the output returns to its type.
TEST_F(NodeRestoreTest, ChannelsTakenAreTheReportedOnesAndComeBack) {
    const struct {
        const char* name;
        ULONG type, other;
        ULONG volumeChannels;
    } cases[] = {
        {"headphones", kHeadphones, kSpeakers, 2},
        {"speakers", kSpeakers, kHeadphones, kVolumeChannels},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlugHeadset();
        if (c.type != kHeadphones) {
            ASSERT_EQ(SelectType(c.type), STATUS_SUCCESS);
        }
        IAudioLevel* volume = Volume();
        ULONG reported = 0;
        ASSERT_EQ(volume->GetChannelCount(&reported), STATUS_SUCCESS);
        EXPECT_EQ(reported, c.volumeChannels);
        for (ULONG channel = 0; channel < kVolumeChannels + 1; ++channel) {
            SCOPED_TRACE(channel);
            const bool taken = channel < c.volumeChannels;
            const std::optional<std::int32_t> before =
                channel < kVolumeChannels ? HeadsetVolume(channel) : std::nullopt;
            const LONG set = -(30 + static_cast<LONG>(channel)) * kDb;
            EXPECT_EQ(volume->SetLevel(channel, set), taken ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER);
            LONG held = 0;
            EXPECT_EQ(volume->GetLevel(channel, &held), taken ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER);
            if (channel < kVolumeChannels) {
                EXPECT_EQ(HeadsetVolume(channel), taken ? std::optional(set / 256) : before);
            }
        }
        auto* mute = NodeAs<IAudioSwitch>(kMuteNode, IID_IAudioSwitch);
        EXPECT_EQ(mute->SetValue(0, 1), STATUS_SUCCESS);
        EXPECT_EQ(mute->SetValue(1, 1), STATUS_INVALID_PARAMETER);  // the master only

        // Away to the other type and back: the type's own values return.
        ASSERT_EQ(SelectType(c.other), STATUS_SUCCESS);
        for (ULONG channel = 0; channel < kVolumeChannels; ++channel) volume->SetLevel(channel, -55 * kDb);
        ASSERT_EQ(SelectType(c.type), STATUS_SUCCESS);
        for (ULONG channel = 0; channel < c.volumeChannels; ++channel) {
            SCOPED_TRACE(channel);
            LONG held = 0;
            ASSERT_EQ(volume->GetLevel(channel, &held), STATUS_SUCCESS);
            EXPECT_EQ(held, -(30 + static_cast<LONG>(channel)) * kDb);
            EXPECT_EQ(HeadsetVolume(channel), held / 256);
        }
        UCHAR muted = 0;
        ASSERT_EQ(mute->GetValue(0, &muted), STATUS_SUCCESS);
        EXPECT_EQ(muted, 1);
        Unplug();
    }
}

// The restore for speakers has read their stored volume and is about to
// send it when a property handler sets channel 0 on another thread. The
// set waits for the restore and lands after it: the node, the headset and
// the registry keep the set's value, not the restored one.
TEST_F(NodeRestoreTest, ASetDuringARestoreLandsAfterIt) {
    PlugHeadset();
    const LONG restored = -20 * kDb, set = -5 * kDb;
    Store(u"Unit02_ 1_0", &restored, sizeof(restored));
    IAudioLevel* volume = Volume();
    NTSTATUS setStatus = STATUS_PENDING;
    PKTHREAD setter = nullptr;
    std::atomic<bool> started = false;  // the setter's own request passes through here too
    device_->intercept = [&](URB& urb) -> std::optional<NTSTATUS> {
        const auto& r = urb.UrbControlVendorClassRequest;
        const bool restoresChannel0 = urb.UrbHeader.Function == URB_FUNCTION_CLASS_INTERFACE && r.Request == 0x01 &&
                                      r.Value == ((kVolumeSelector << 8) | 1) && (r.Index >> 8) == kOutputFeature;
        if (!restoresChannel0 || started.exchange(true)) return std::nullopt;
        setter = threads_.Start([&] { setStatus = volume->SetLevel(0, set); });
        // The set runs as far as it can: to its end, or into a wait.
        machine_.Get<kernel::Clock>().Settle();
        return std::nullopt;
    };
    ASSERT_EQ(SelectType(kSpeakers), STATUS_SUCCESS);
    ASSERT_NE(setter, nullptr);
    fakes::SystemThreadBodies::Join(setter);
    device_->intercept = nullptr;
    EXPECT_EQ(setStatus, STATUS_SUCCESS);
    LONG held = 0;
    ASSERT_EQ(volume->GetLevel(0, &held), STATUS_SUCCESS);
    EXPECT_EQ(held, set);
    EXPECT_EQ(HeadsetVolume(0), set / 256);
    EXPECT_EQ(Stored(u"Unit02_ 1_0", 4), std::string(reinterpret_cast<const char*>(&set), 4));
}

}  // namespace
}  // namespace usb_test
