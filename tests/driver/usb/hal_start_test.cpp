// The version 1.0 layer over the simulated 1.0 headset: what its
// descriptors become (entities, nodes and their graph, engines with their
// paths and formats), what persists, and a power cycle.
#include <cstring>

#include "driver/usb/uac_interfaces.h"
#include "tests/driver/usb/usb_hal_fixture.h"

namespace usb_test {
namespace {

TEST_F(UsbHalTest, HeadsetBecomesItsNodeGraph) {
    ASSERT_EQ(Plug(sim::Uac1Headset()), STATUS_SUCCESS);
    EXPECT_EQ(Hal()->GetEntityCount(), 9u);
    // IT 1 -> FU 2 (mute, volume, bass, treble) -> OT 3 (headphones, speakers,
    // configuration); IT 4 -> FU 5 and IT 7 -> FU 8 into SU 6 -> OT 9.
    const std::vector<std::string> expected = {
        "0:0<-",    "2:1<-0",   "3:2<-1",   "9:3<-2",   "11:4<-3",  "1:5<-4",   "1:6<-5",       "13:7<-5",
        "0:8<-",    "2:9<-8",   "3:10<-9",  "0:11<-",   "2:12<-11", "3:13<-12", "4:14<-10,13", "1:15<-14"};
    EXPECT_EQ(NodeGraph(), expected);
    // The capability record of a model-1 chip that identifies itself.
    EXPECT_EQ(Hal()->CapabilityRecord().featureMask, 0x3E10A0u);
}

TEST_F(UsbHalTest, EachStreamingInterfaceIsAnEngineWithItsPathAndFormats) {
    ASSERT_EQ(Plug(sim::Uac1Headset()), STATUS_SUCCESS);
    ASSERT_EQ(Hal()->GetEngineCount(), 2u);
    struct Expected {
        ULONG direction;
        std::vector<ULONG> entities;
        ULONG endpointType;
        std::vector<std::pair<ULONG, ULONG>> formats;  // channels, rate
        std::vector<ULONG> masks;
    };
    const Expected expected[] = {
        // Render: both output-terminal nodes and the configuration node; a
        // headphone path offers its stereo formats.
        {0, {5, 4, 3, 2, 1, 0, 7, 6}, 2, {{2, 44100}, {2, 48000}}, {0x3, 0x3}},
        // Capture: both inputs behind the selector; mono with and without a mask.
        {1, {15, 14, 10, 13, 9, 12, 8, 11}, 18, {{1, 44100}, {1, 48000}, {1, 44100}, {1, 48000}}, {0x4, 0x4, 0, 0}},
    };
    for (ULONG e = 0; e < 2; ++e) {
        SCOPED_TRACE(e);
        CUsbStreamEngine* engine = Engine(e);
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->GetDirection(), expected[e].direction);
        std::vector<ULONG> entities;
        for (ULONG i = 0; i < engine->GetEntityCount(); ++i) {
            IAudioNode* node = nullptr;
            ASSERT_EQ(engine->GetEntity(i, &node), STATUS_SUCCESS);
            entities.push_back(node->GetId());
        }
        EXPECT_EQ(entities, expected[e].entities);
        EXPECT_EQ(engine->GetEndpointType(), expected[e].endpointType);
        EXPECT_EQ(engine->AltSettingCount(), 4u);  // every (alternate setting, rate)
        ASSERT_EQ(engine->GetFormatCount(), expected[e].formats.size());
        for (ULONG f = 0; f < engine->GetFormatCount(); ++f) {
            WAVEFORMATEXTENSIBLE format{};
            ASSERT_EQ(engine->GetFormat(f, &format), STATUS_SUCCESS);
            EXPECT_EQ(format.Format.nChannels, expected[e].formats[f].first);
            EXPECT_EQ(format.Format.nSamplesPerSec, expected[e].formats[f].second);
            EXPECT_EQ(format.dwChannelMask, expected[e].masks[f]);
            EXPECT_EQ(format.Format.nAvgBytesPerSec, format.Format.nBlockAlign * format.Format.nSamplesPerSec);
            UCHAR alternate = 0xFF;
            EXPECT_EQ(engine->FindAltSetting(&format, &alternate), STATUS_SUCCESS);
            EXPECT_EQ(alternate, e == 0 ? (format.Format.nChannels == 2 ? 1 : 2) : 1);
        }
    }
}

// Values set through the nodes survive a new HAL on the same device key, and
// the restore at start writes nothing to the device until the path's type is
// known (then the type's values go out).
TEST_F(UsbHalTest, SetValuesComeBackOnTheNextStart) {
    ASSERT_EQ(Plug(sim::Uac1Headset()), STATUS_SUCCESS);
    auto* volume = NodeAs<IAudioLevel>(2, IID_IAudioLevel);
    auto* mute = NodeAs<IAudioSwitch>(1, IID_IAudioSwitch);
    auto* selector = NodeAs<IAudioMux>(14, IID_IAudioMux);
    ASSERT_NE(volume, nullptr);
    ASSERT_NE(mute, nullptr);
    ASSERT_NE(selector, nullptr);
    ASSERT_EQ(volume->SetLevel(0, -6 * 65536), STATUS_SUCCESS);
    ASSERT_EQ(mute->SetValue(0, 1), STATUS_SUCCESS);
    ASSERT_EQ(selector->Select(2), STATUS_SUCCESS);
    EXPECT_EQ(device_->Headset().Audio().Selector(6)->current, 2);
    // The path's hint is headphones (2).
    LONG stored = 0;
    std::memcpy(&stored, Stored(u"Unit02_ 2_0", 4).data(), 4);
    EXPECT_EQ(stored, -6 * 65536);
    EXPECT_EQ(Stored(u"Unit01_ 2_0", 1), std::string(1, '\1'));
    EXPECT_EQ(Stored(u"Unit14_", 4), std::string("\2\0\0\0", 4));
    Unplug();

    ASSERT_EQ(Plug(sim::Uac1Headset()), STATUS_SUCCESS);
    LONG level = 0;
    EXPECT_EQ(NodeAs<IAudioLevel>(2, IID_IAudioLevel)->GetLevel(0, &level), STATUS_SUCCESS);
    EXPECT_EQ(level, -6 * 65536);
    EXPECT_EQ(device_->Headset().Audio().Value(2, 2, 1), -6 * 256);  // logical channel 1 got it
    ULONG selection = 0;
    EXPECT_EQ(NodeAs<IAudioMux>(14, IID_IAudioMux)->GetSelection(&selection), STATUS_SUCCESS);
    EXPECT_EQ(selection, 2u);
    // The initialisation read it; the HAL's start sent it.
    EXPECT_EQ(device_->Headset().Audio().Selector(6)->current, 2);
}

// A stored value whose size is not the node's is no value: a shorter one
// would only fill the low bytes of what the node holds.
TEST_F(UsbHalTest, StoredValueOfAnotherSizeIsIgnored) {
    struct SizeCase {
        ULONG bytes;
        ULONG selection;  // the record selector's after start
    };
    const ULONG two[2] = {2, 0};
    for (const SizeCase& c : {SizeCase{1, 1}, SizeCase{2, 1}, SizeCase{8, 1}, SizeCase{4, 2}}) {
        SCOPED_TRACE(c.bytes);
        Store(u"Unit14_", two, c.bytes);
        ASSERT_EQ(Plug(sim::Uac1Headset()), STATUS_SUCCESS);
        ULONG selection = 0;
        EXPECT_EQ(NodeAs<IAudioMux>(14, IID_IAudioMux)->GetSelection(&selection), STATUS_SUCCESS);
        EXPECT_EQ(selection, c.selection);
        Unplug();
    }
}

TEST_F(UsbHalTest, PowerCycleStopsTheStatusPathAndResendsEveryValue) {
    ASSERT_EQ(Plug(sim::Uac1Headset()), STATUS_SUCCESS);
    ASSERT_EQ(Hal()->Start(), STATUS_SUCCESS);
    ASSERT_TRUE(device_->WaitForTransfers(1));
    EXPECT_TRUE(Hal()->StatusThreadRunning());
    POWER_STATE state;
    state.DeviceState = PowerDeviceD3;
    Hal()->PowerChangeState(state);
    EXPECT_FALSE(Hal()->StatusThreadRunning());
    EXPECT_FALSE(device_->TransferPending());
    device_->Headset().ClearRequestLog();
    state.DeviceState = PowerDeviceD0;
    Hal()->PowerChangeState(state);
    EXPECT_TRUE(Hal()->StatusThreadRunning());
    ASSERT_TRUE(device_->WaitForTransfers(2));
    // Every stored value went out again: the selector and every volume channel.
    EXPECT_EQ(CountRequests(0x01, 0, 6), 1u);
    EXPECT_EQ(CountRequests(0x01, 0x0201, 2), 1u);
    EXPECT_EQ(CountRequests(0x01, 0x0208, 2), 1u);
}

}  // namespace
}  // namespace usb_test
