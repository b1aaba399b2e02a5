// The headsets' default pipe: standard, audio class, vendor and chip
// requests, and the faults a test can order.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/little_endian.h"
#include "sim/descriptor_builder.h"
#include "sim_test_support.h"

namespace sim {
namespace {

using testing::Configured;
using testing::In;
using testing::Out;
using testing::Signed;

// bmRequestType values.
constexpr std::uint8_t kClassInIf = 0xA1, kClassOutIf = 0x21, kVendorInIf = 0xC1, kVendorOutIf = 0x41,
                       kClassInEp = 0xA2, kClassOutEp = 0x22, kVendorInOther = 0xC3;
// Audio Class 1.0 request codes.
constexpr std::uint8_t kSetCur = 0x01, kGetCur = 0x81, kGetMin = 0x82, kGetMax = 0x83, kGetRes = 0x84,
                       kGetMem = 0x85;
// Audio Class 2.0.
constexpr std::uint8_t kCur = 0x01, kRange = 0x02, kMem = 0x03;

// Builds wIndex with the entity id in the high byte and the interface number in the low one:
// Entity(2, 2) is 0x0202, and Entity(6) is 0x0600, unit 6 at interface 0.
std::uint16_t Entity(std::uint8_t id, std::uint8_t interfaceNumber = 0) {
    return std::uint16_t((id << 8) | interfaceNumber);
}
// Builds wValue with the control selector in the high byte and the channel in the low one, channel
// 0 being the master. Control(2, 1) is 0x0201, volume on channel 1. In a feature unit selector 1
// is mute, 2 volume, 3 bass, 4 mid and 5 treble.
std::uint16_t Control(std::uint8_t selector, std::uint8_t channel) { return std::uint16_t((selector << 8) | channel); }

// setup.wLength is also the reply size the test expects, so a row that succeeds must ask for
// exactly as many bytes as the control has. Rows that stall carry a value of 0 that isn't
// compared.
struct ReadCase {
    const char* name;
    SetupPacket setup;
    bool stalls;
    std::int32_t value;  // the reply read as a signed little-endian number
};

// Audio Class 1.0 headset: FU 2 has mute on the master and volume, bass and
// treble on channels 1..8 (volume -60..0 dB in 1 dB steps, set to -20 dB).
const ReadCase kUac1Reads[] = {
    {"volume cur ch1", {kClassInIf, kGetCur, Control(2, 1), Entity(2), 2}, false, -0x1400},
    {"volume cur ch8", {kClassInIf, kGetCur, Control(2, 8), Entity(2), 2}, false, -0x1400},
    {"volume min", {kClassInIf, kGetMin, Control(2, 4), Entity(2), 2}, false, -0x3C00},
    {"volume max", {kClassInIf, kGetMax, Control(2, 4), Entity(2), 2}, false, 0},
    {"volume res", {kClassInIf, kGetRes, Control(2, 4), Entity(2), 2}, false, 0x0100},
    {"bass cur", {kClassInIf, kGetCur, Control(3, 2), Entity(2), 1}, false, 0},
    {"treble max", {kClassInIf, kGetMax, Control(5, 2), Entity(2), 1}, false, 48},
    {"mute on master", {kClassInIf, kGetCur, Control(1, 0), Entity(2), 1}, false, 0},
    {"mute has no range", {kClassInIf, kGetMin, Control(1, 0), Entity(2), 1}, true, 0},
    {"volume not on master", {kClassInIf, kGetCur, Control(2, 0), Entity(2), 2}, true, 0},
    {"channel past the unit", {kClassInIf, kGetCur, Control(2, 9), Entity(2), 2}, true, 0},
    {"mid not announced", {kClassInIf, kGetCur, Control(4, 1), Entity(2), 1}, true, 0},
    {"unknown request code", {kClassInIf, 0x87, Control(2, 1), Entity(2), 2}, true, 0},
    {"unknown entity", {kClassInIf, kGetCur, Control(2, 1), Entity(0x40), 2}, true, 0},
    {"2.0 code on a 1.0 unit", {kClassInIf, kRange, Control(2, 1), Entity(2), 8}, true, 0},
    {"selector cur", {kClassInIf, kGetCur, 0, Entity(6), 1}, false, 1},
    {"selector max", {kClassInIf, kGetMax, 0, Entity(6), 1}, false, 2},
    {"memory of a unit without any", {kClassInIf, kGetMem, 0x0010, Entity(2), 2}, true, 0},
    {"vendor request on a class control", {kVendorInIf, kGetCur, Control(2, 1), Entity(2), 2}, true, 0},
    {"chip identification", {kVendorInOther, 0x02, 0x0051, 0, 1}, false, 0x1F},
};

// Volume is in signed 1/256 dB, so -20 dB is -20 * 256 = -5120 = -0x1400. Bass and treble are
// signed quarter decibels in one byte, so a treble maximum of 48 is +12 dB. The rows can share one
// device because they all read and leave nothing changed.
TEST(Uac1Controls, ReadsPerChannelAndStallsWhereTheDeviceHasNothing) {
    auto device = Configured(Uac1Headset());
    ASSERT_NE(device, nullptr);
    for (const auto& row : kUac1Reads) {
        SCOPED_TRACE(row.name);
        const ControlAnswer answer = device->Control(row.setup);
        EXPECT_EQ(answer.stalled, row.stalls);
        if (!row.stalls) {
            EXPECT_EQ(answer.data.size(), row.setup.wLength);
            EXPECT_EQ(Signed(answer.data), row.value);
        }
    }
}

// Where the write stalls, readBack is the value from before it: -0x1400 for the volume, 1 for the
// selector. Mute on channel 1 can't be read either, so that row's readBack goes unused.
struct WriteCase {
    const char* name;
    std::uint16_t value, index;
    Bytes data;
    bool stalls;
    std::int32_t readBack;  // GET_CUR afterwards (same wValue, wIndex, length)
};

const WriteCase kUac1Writes[] = {
    {"volume -10 dB", Control(2, 3), Entity(2), {0x00, 0xF6}, false, -0x0A00},
    {"volume above max clamps", Control(2, 1), Entity(2), {0x00, 0x06}, false, 0},
    {"volume below min clamps", Control(2, 2), Entity(2), {0x00, 0x80}, false, -0x3C00},
    {"volume of wrong length", Control(2, 4), Entity(2), {0x00}, true, -0x1400},
    {"treble +6 dB", Control(5, 1), Entity(2), {24}, false, 24},
    {"bass below min clamps", Control(3, 1), Entity(2), {0x80}, false, -48},
    {"mute", Control(1, 0), Entity(2), {1}, false, 1},
    {"mute on a channel without it", Control(1, 1), Entity(2), {1}, true, 0},
    {"selector input 2", 0, Entity(6), {2}, false, 2},
    {"selector input 3 does not exist", 0, Entity(6), {3}, true, 1},
    {"selector input 0", 0, Entity(6), {0}, true, 1},
};

// Builds a new device for every row because writes stick: the selector rows that expect input 1
// come after one that sets input 2. Data is little-endian, so {0x00, 0xF6} is 0xF600 = -2560, or
// -10 dB, and {0x00, 0x06} is +6 dB, which ends at the maximum of 0.
TEST(Uac1Controls, SetCurClampsToTheRangeAndStallsMalformedWrites) {
    for (const auto& row : kUac1Writes) {
        SCOPED_TRACE(row.name);
        auto device = Configured(Uac1Headset());
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(Out(*device, kClassOutIf, kSetCur, row.value, row.index, row.data).stalled, row.stalls);
        // The read is as long as the control: one byte for mute, tone and selector, two for
        // volume. The row that writes a single byte to the volume of channel 4 would come out as 1
        // here, so the call below asks for 2 at that control.
        const std::uint16_t length = row.index == Entity(6) || row.data.size() == 1 ? 1 : 2;
        const auto read = In(*device, kClassInIf, kGetCur, row.value, row.index,
                             row.value == Control(2, 4) ? 2 : length);
        // Unit 2 has mute on the master alone, so on channel 1 the read stalls like the write and
        // there is no value to compare.
        if (row.value == Control(1, 1)) {
            EXPECT_TRUE(read.stalled);
            continue;
        }
        ASSERT_FALSE(read.stalled);
        EXPECT_EQ(Signed(read.data), row.readBack);
    }
}

TEST(Uac1Controls, ChannelsAreIndependent) {
    auto device = Configured(Uac1Headset());
    // 0xFB00 is -1280, or -5 dB, the -0x0500 expected on channel 5; the other channels must keep
    // their initial -20 dB.
    EXPECT_FALSE(Out(*device, kClassOutIf, kSetCur, Control(2, 5), Entity(2), {0x00, 0xFB}).stalled);
    for (std::uint8_t channel = 1; channel <= 8; ++channel) {
        const auto read = In(*device, kClassInIf, kGetCur, Control(2, channel), Entity(2), 2);
        EXPECT_EQ(Signed(read.data), channel == 5 ? -0x0500 : -0x1400) << int(channel);
    }
    // The range itself can't be written: SET_MIN stalls even on a channel whose volume can be set.
    EXPECT_TRUE(Out(*device, kClassOutIf, 0x02 /* SET_MIN */, Control(2, 1), Entity(2), {0, 0}).stalled);
}

// A second audio function (its own AudioControl interface, 2) whose units
// reuse the first one's ids: each answers at its own interface, and a
// change in one leaves the other alone.
TEST(Uac1Controls, EachAudioFunctionAnswersItsOwnUnits) {
    // Adds one function to the builder: a control interface with the chain terminal 1, unit 2,
    // terminal 3, then its streaming interface. The ids are the same on both calls, so the
    // interface number in wIndex is what tells the units apart.
    auto function = [](ConfigurationBuilder& b, std::uint8_t control, std::uint8_t streaming,
                       std::vector<std::uint16_t> controls) -> ConfigurationBuilder& {
        return b.Interface(control, 0, uac::kAudioClass, uac::kAudioControl, 0)
            .Uac1Header({streaming})
            .Uac1InputTerminal(1, uac::kUsbStreaming, 2, 0x3)
            .Uac1FeatureUnit(2, 1, 1, controls)
            .Uac1OutputTerminal(3, uac::kSpeaker, 2)
            .Interface(streaming, 0, uac::kAudioClass, uac::kAudioStreaming, 0);
    };
    ConfigurationBuilder b;
    // Control bitmaps, master first, with bit 0 for mute and bit 1 for volume: mute on the master,
    // volume on channels 1 and 2.
    function(b, 0, 1, {0x01, 0x02, 0x02});
    function(b, 2, 3, {0x01});  // mute only
    auto device = Configured(FixtureHeadset(b.Finish()));
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->Descriptors().AudioFunctions().size(), 2u);
    // Function counts from 0, so 1 is the second function and 2 is past the end, which gives null.
    ASSERT_NE(device->Function(1), nullptr);
    EXPECT_EQ(device->Function(2), nullptr);
    EXPECT_EQ(device->Function(1)->ControlInterface(), 2);

    // Sets mute through interface 2, then reads it at both interfaces: 1 where it was written,
    // still 0 at interface 0.
    EXPECT_FALSE(Out(*device, kClassOutIf, kSetCur, Control(1, 0), Entity(2, 2), {1}).stalled);
    EXPECT_EQ(In(*device, kClassInIf, kGetCur, Control(1, 0), Entity(2, 2), 1).data, Bytes{1});
    EXPECT_EQ(In(*device, kClassInIf, kGetCur, Control(1, 0), Entity(2, 0), 1).data, Bytes{0});
    // Value takes unit, selector and channel. Audio() stands for the function at interface 0,
    // whose mute the write must not have reached.
    EXPECT_EQ(device->Function(1)->Value(2, 1, 0), 1);
    EXPECT_EQ(device->Audio().Value(2, 1, 0), 0);
    // The second function's unit has no volume; the first one's has.
    EXPECT_TRUE(In(*device, kClassInIf, kGetCur, Control(2, 1), Entity(2, 2), 2).stalled);
    EXPECT_FALSE(In(*device, kClassInIf, kGetCur, Control(2, 1), Entity(2, 0), 2).stalled);
    // Neither answers at an interface that holds no AudioControl.
    EXPECT_TRUE(In(*device, kClassInIf, kGetCur, Control(1, 0), Entity(2, 1), 1).stalled);
}

// An endpoint request names the endpoint address in wIndex (0x01) and the selector in the high
// byte of wValue (0x0100 for the sampling frequency). The rate is three bytes, low byte first: 80
// BB 00 is 0x00BB80 = 48000. Endpoint 0x01 answers only while interface 1 is at a setting that has
// it, so the order of the requests matters.
TEST(Uac1Controls, EndpointSamplingFrequencyFollowsTheAlternateSetting) {
    auto device = Configured(Uac1Headset());
    const Bytes rate48k = {0x80, 0xBB, 0x00};
    EXPECT_TRUE(Out(*device, kClassOutEp, kSetCur, 0x0100, 0x01, rate48k).stalled);  // alternate 0: no endpoint
    ASSERT_FALSE(device->Control({0x01, 0x0B, 1, 1, 0}).stalled);                    // SET_INTERFACE 1/1
    EXPECT_EQ(device->AlternateSetting(1), 1);
    EXPECT_FALSE(Out(*device, kClassOutEp, kSetCur, 0x0100, 0x01, rate48k).stalled);
    EXPECT_EQ(base::ReadLe24(In(*device, kClassInEp, kGetCur, 0x0100, 0x01, 3).data.data()), 48000u);
    EXPECT_EQ(device->Audio().EndpointRate(0x01), 48000u);
    // 0x007D00 is 32000, a rate this alternate setting doesn't take. It has the right length, so
    // the stall comes from the value.
    EXPECT_TRUE(Out(*device, kClassOutEp, kSetCur, 0x0100, 0x01, {0x00, 0x7D, 0x00}).stalled);  // 32 kHz
    EXPECT_TRUE(Out(*device, kClassOutEp, kSetCur, 0x0200, 0x01, rate48k).stalled);             // pitch
    EXPECT_TRUE(device->Control({0x01, 0x0B, 3, 1, 0}).stalled);  // no alternate 3
    // After the move to alternate 2 the endpoint is there again and takes another rate: 44 AC 00
    // is 0x00AC44 = 44100.
    EXPECT_FALSE(device->Control({0x01, 0x0B, 2, 1, 0}).stalled);
    EXPECT_FALSE(Out(*device, kClassOutEp, kSetCur, 0x0100, 0x01, {0x44, 0xAC, 0x00}).stalled);
}

// The 1.0 headset answers these through vendor requests, with the control in wValue and terminal 3
// in wIndex. Terminal types are little-endian: {0x02, 0x03} is 0x0302, headphones, and {0x01,
// 0x03} is 0x0301, speaker.
TEST(Uac1Controls, TerminalTypesJacksAndConnectionAreVendorRequests) {
    auto device = Configured(Uac1Headset());
    EXPECT_EQ(In(*device, kVendorInIf, 0x81, 0x0800, Entity(3), 2).data, (Bytes{0x02, 0x03}));
    // The list is a two-byte count followed by six bytes per type, so two types take 2 + 6 * 2 =
    // 14 bytes and the second one starts at offset 8.
    const auto list = In(*device, kVendorInIf, 0x86, 0x0800, Entity(3), 2 + 6 * 2).data;
    ASSERT_EQ(list.size(), 14u);
    EXPECT_EQ(list[0], 2);
    EXPECT_EQ(base::ReadLe16(&list[8]), 0x0301);
    EXPECT_FALSE(Out(*device, kVendorOutIf, 0x81, 0x0800, Entity(3), {0x01, 0x03}).stalled);
    EXPECT_EQ(In(*device, kVendorInIf, 0x81, 0x0800, Entity(3), 2).data, (Bytes{0x01, 0x03}));
    EXPECT_TRUE(Out(*device, kVendorOutIf, 0x81, 0x0800, Entity(3), {0x05, 0x06}).stalled);  // not offered

    // The reply is a count byte and then eight bytes for the jack: a channel mask at offset 1 and
    // a 32-bit description at offset 5, with the colour in bits 15..12.
    const auto jacks = In(*device, kVendorInIf, 0x81, 0x02FF, Entity(3), 9).data;
    ASSERT_EQ(jacks.size(), 9u);
    EXPECT_EQ(jacks[0], 1);
    EXPECT_EQ(base::ReadLe32(&jacks[1]), 0x3u);
    EXPECT_EQ((base::ReadLe32(&jacks[5]) >> 12) & 15, 4u);  // green
    // The first byte is the number of channels and the next four are the mask of those connected.
    // Unplugging clears the mask from 3 to 0 while the count stays 2.
    EXPECT_EQ(In(*device, kVendorInIf, 0x81, 0x0200, Entity(3), 6).data, (Bytes{2, 3, 0, 0, 0, 0}));
    device->Audio().Terminal(3)->connectedMask = 0;  // unplugged
    EXPECT_EQ(In(*device, kVendorInIf, 0x81, 0x0200, Entity(3), 6).data, (Bytes{2, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(In(*device, kClassInIf, 0x81, 0x0200, Entity(3), 6).stalled);  // 1.0: vendor only
    EXPECT_TRUE(In(*device, kVendorInIf, 0x81, 0x0200, Entity(1), 6).stalled);  // no jacks on the stream
}

// Uses Create, not Configured, so the device starts without a configuration. Descriptors can be
// read in that state, but class requests and SET_INTERFACE stall until SET_CONFIGURATION below
// picks configuration 1.
TEST(StandardRequests, DescriptorsStringsAndConfiguration) {
    auto device = HeadsetDevice::Create(Uac1Headset());
    ASSERT_NE(device, nullptr);
    // Class requests wait for a configuration.
    EXPECT_TRUE(In(*device, kClassInIf, kGetCur, Control(2, 1), Entity(2), 2).stalled);
    // String 0 is the list of languages: four bytes holding 0x0409. The host offers room for 255,
    // and the reply ends where the descriptor does.
    EXPECT_EQ(In(*device, 0x80, 0x06, 0x0300, 0, 255).data, (Bytes{4, 3, 0x09, 0x04}));
    const auto product = In(*device, 0x80, 0x06, 0x0302, 0x0409, 255).data;
    ASSERT_GE(product.size(), 2u);
    EXPECT_EQ(product[0], product.size());
    // Skips the length and type bytes; the rest is UTF-16, two bytes per code unit.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(product.data() + 2), (product.size() - 2) / 2),
              ids::kProduct);
    // The model string the driver reads into a 104-byte buffer.
    const auto model = In(*device, 0x80, 0x06, 0x0350, 0x0409, 104).data;
    EXPECT_EQ(model.size(), 2 + 2 * ids::kModel1.size());
    EXPECT_EQ(model[2], 'S');
    // A two-byte read still carries the full descriptor length in its first byte, so a host can
    // learn the size before it reads the rest.
    EXPECT_EQ(In(*device, 0x80, 0x06, 0x0350, 0x0409, 2).data, (Bytes{std::uint8_t(model.size()), 3}));
    EXPECT_TRUE(In(*device, 0x80, 0x06, 0x0350, 0x0407, 104).stalled);  // language not offered
    EXPECT_TRUE(In(*device, 0x80, 0x06, 0x0332, 0x0409, 104).stalled);  // nothing at the fallback
    EXPECT_TRUE(In(*device, 0x80, 0x06, 0x0600, 0, 10).stalled);         // full speed: no qualifier
    // Type 0x21 is the HID descriptor. Asked of the device (0x80) instead of an interface, it
    // stalls.
    EXPECT_TRUE(In(*device, 0x80, 0x06, 0x2100, 0, 9).stalled);
    EXPECT_TRUE(device->Control({0x00, 0x09, 2, 0, 0}).stalled);  // no configuration 2
    EXPECT_TRUE(device->Control({0x01, 0x0B, 1, 1, 0}).stalled);  // not configured yet
    EXPECT_FALSE(device->Control({0x00, 0x09, 1, 0, 0}).stalled);
    // GET_CONFIGURATION now reports 1. GET_INTERFACE on the next line reports setting 0 for
    // interface 1, as the SET_INTERFACE from before the configuration was refused.
    EXPECT_EQ(In(*device, 0x80, 0x08, 0, 0, 1).data, Bytes{1});
    EXPECT_EQ(In(*device, 0x81, 0x0A, 0, 1, 1).data, Bytes{0});
    EXPECT_TRUE(device->Control({0x80, 0x42, 0, 0, 0}).stalled);  // unknown standard request
}

// A model's own row answers a standard request before the device does: here
// a configuration descriptor announcing another wTotalLength than it holds.
TEST(StandardRequests, ModelRowsComeFirst) {
    HeadsetModel model = Uac1Headset();
    // A copy for the row and for the size check at the end, needed because the model is moved into
    // the device.
    const Bytes whole = model.configuration;
    // The row is matched on request type and code, so it sees every GET_DESCRIPTOR sent to the
    // device. It answers for the configuration (wValue 0x0200) and returns nullopt for the rest,
    // which hands the request on to the device's own handling.
    model.vendorRows.push_back({0x80, 0x06, [whole](HeadsetDevice&, const SetupPacket& setup, auto) {
                                    Bytes spoiled = whole;
                                    spoiled[2] = 40;
                                    spoiled[3] = 0;
                                    return setup.wValue == 0x0200 ? std::optional(ControlAnswer::Reply(spoiled, setup))
                                                                  : std::nullopt;
                                }});
    auto device = HeadsetDevice::Create(std::move(model));
    ASSERT_NE(device, nullptr);
    const Bytes header = In(*device, 0x80, 0x06, 0x0200, 0, 9).data;
    ASSERT_EQ(header.size(), 9u);
    EXPECT_EQ(header[2] | (header[3] << 8), 40);
    // The announced 40 doesn't shorten the reply: a long read still gets the whole descriptor set,
    // so length told and length sent differ.
    EXPECT_EQ(In(*device, 0x80, 0x06, 0x0200, 0, 1000).data.size(), whole.size());
    EXPECT_EQ(In(*device, 0x80, 0x06, 0x0300, 0, 255).data, (Bytes{4, 3, 0x09, 0x04}));  // passed on
}

// A 2.0 range reply is a two-byte count followed by minimum, maximum and resolution, two bytes
// each for volume, 8 in all. Here that is one range from -0x6000 (-96 dB) to 0 in steps of 0x80
// (0.5 dB).
TEST(Uac2Controls, CurAndRangeLayouts) {
    auto device = Configured(Uac2Headset());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(Signed(In(*device, kClassInIf, kCur, Control(2, 1), Entity(2), 2).data), 0);
    const auto range = In(*device, kClassInIf, kRange, Control(2, 1), Entity(2), 8).data;
    ASSERT_EQ(range.size(), 8u);
    EXPECT_EQ(base::ReadLe16(&range[0]), 1);
    EXPECT_EQ(std::int16_t(base::ReadLe16(&range[2])), -0x6000);
    EXPECT_EQ(std::int16_t(base::ReadLe16(&range[4])), 0);
    EXPECT_EQ(std::int16_t(base::ReadLe16(&range[6])), 0x80);
    // A host may read the count by itself first; the reply is cut to the requested length instead
    // of stalling.
    EXPECT_EQ(In(*device, kClassInIf, kRange, Control(2, 1), Entity(2), 2).data, (Bytes{1, 0}));
    EXPECT_TRUE(In(*device, kClassInIf, kRange, Control(1, 0), Entity(2), 8).stalled);  // mute: no range
    EXPECT_TRUE(In(*device, kClassInIf, kGetMin, Control(2, 1), Entity(2), 2).stalled);  // 1.0 code

    // 0x9000 is -28672, or -112 dB, below the minimum, so the write is accepted and stored as
    // -0x6000.
    EXPECT_FALSE(Out(*device, kClassOutIf, kCur, Control(2, 2), Entity(2), {0x00, 0x90}).stalled);
    EXPECT_EQ(Signed(In(*device, kClassInIf, kCur, Control(2, 2), Entity(2), 2).data), -0x6000);  // clamped
    EXPECT_FALSE(Out(*device, kClassOutIf, kCur, Control(1, 0), Entity(2), {1}).stalled);
    EXPECT_EQ(device->Audio().Value(2, 1, 0), 1);

    // Takes away write access on channel 1 alone. The write then stalls, while reading the same
    // channel goes on working.
    device->Audio().Control(2, 2)->writable[1] = false;  // read-only on channel 1
    EXPECT_TRUE(Out(*device, kClassOutIf, kCur, Control(2, 1), Entity(2), {0, 0}).stalled);
    EXPECT_FALSE(In(*device, kClassInIf, kCur, Control(2, 1), Entity(2), 2).stalled);
}

// Clock rates are four bytes wide, so a range entry takes 12: minimum, maximum and resolution.
// Four rates need 2 + 12 * 4 = 50 bytes. A single rate is an entry whose minimum equals its
// maximum, with resolution 0.
TEST(Uac2Controls, ClockSourceRatesAndValidity) {
    auto device = Configured(Uac2Headset());
    const std::uint16_t clock = Entity(10);
    EXPECT_EQ(base::ReadLe32(In(*device, kClassInIf, kCur, 0x0100, clock, 4).data.data()), 48000u);
    // Room for one entry out of four. The count still says 4, which tells the host how much to ask
    // for next.
    const auto head = In(*device, kClassInIf, kRange, 0x0100, clock, 14).data;
    ASSERT_EQ(head.size(), 14u);
    EXPECT_EQ(base::ReadLe16(&head[0]), 4);
    const auto all = In(*device, kClassInIf, kRange, 0x0100, clock, 2 + 12 * 4).data;
    ASSERT_EQ(all.size(), 50u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(base::ReadLe32(&all[2 + 12 * k]), base::ReadLe32(&all[6 + 12 * k]));  // discrete
        EXPECT_EQ(base::ReadLe32(&all[10 + 12 * k]), 0u);
    }
    EXPECT_EQ(base::ReadLe32(&all[2 + 12 * 3]), 96000u);
    // 00 77 01 00 is 0x00017700 = 96000, one of the listed rates.
    EXPECT_FALSE(Out(*device, kClassOutIf, kCur, 0x0100, clock, {0x00, 0x77, 0x01, 0x00}).stalled);
    EXPECT_EQ(device->Audio().Clock(10)->current, 96000u);
    // 32000 isn't in the list and stalls; there is no rounding to a near rate. The next line
    // stalls too, as three bytes are too few for a four-byte rate.
    EXPECT_TRUE(Out(*device, kClassOutIf, kCur, 0x0100, clock, {0x00, 0x7D, 0x00, 0x00}).stalled);
    EXPECT_TRUE(Out(*device, kClassOutIf, kCur, 0x0100, clock, {0x00, 0x7D, 0x00}).stalled);
    EXPECT_EQ(In(*device, kClassInIf, kCur, 0x0200, clock, 1).data, Bytes{1});
}

// wIndex 0x0001 is entity 0 at interface 1, the streaming interface itself. Its valid settings
// come as a bitmap size and the bitmap: {1, 0x07} is one byte with bits 0, 1 and 2 set, so the
// reply has two bytes although five were asked for.
TEST(Uac2Controls, StreamingInterfaceTerminalsAndMemory) {
    auto device = Configured(Uac2Headset());
    EXPECT_EQ(In(*device, kClassInIf, kCur, 0x0200, 0x0001, 5).data, (Bytes{1, 0x07}));  // alternates 0..2
    // Selects alternate 2, which the active-setting control on the next line must report.
    ASSERT_FALSE(device->Control({0x01, 0x0B, 2, 1, 0}).stalled);
    EXPECT_EQ(In(*device, kClassInIf, kCur, 0x0100, 0x0001, 1).data, Bytes{2});
    // The count comes first again. The full list has 2 + 6 * 2 = 14 bytes, each entry being the
    // terminal type and four zero bytes.
    EXPECT_EQ(In(*device, kClassInIf, kRange, 0x0800, Entity(3), 2).data, (Bytes{2, 0}));
    // The output offers headphones and speaker, and takes either.
    EXPECT_EQ(In(*device, kClassInIf, kRange, 0x0800, Entity(3), 14).data,
              (Bytes{2, 0, 0x02, 0x03, 0, 0, 0, 0, 0x01, 0x03, 0, 0, 0, 0}));
    EXPECT_EQ(In(*device, kClassInIf, kCur, 0x0800, Entity(3), 2).data, (Bytes{0x02, 0x03}));
    EXPECT_FALSE(Out(*device, kClassOutIf, kCur, 0x0800, Entity(3), {0x01, 0x03}).stalled);
    EXPECT_EQ(In(*device, kClassInIf, kCur, 0x0800, Entity(3), 2).data, (Bytes{0x01, 0x03}));
    EXPECT_TRUE(Out(*device, kClassOutIf, kCur, 0x0800, Entity(3), {0x05, 0x06}).stalled);
    // One channel, and it is connected: count 1, mask 1.
    EXPECT_EQ(In(*device, kClassInIf, kCur, 0x0200, Entity(4), 6).data, (Bytes{1, 1, 0, 0, 0, 0}));
    EXPECT_TRUE(In(*device, kVendorInIf, 0x81, 0x0200, Entity(4), 6).stalled);  // 2.0: class only

    // Offset 0x0010 returns the size of the memory, 22, and that is the length for the read from
    // offset 0 that follows.
    EXPECT_EQ(In(*device, kClassInIf, kMem, 0x0010, Entity(2), 2).data, (Bytes{22, 0}));
    const auto memory = In(*device, kClassInIf, kMem, 0x0000, Entity(2), 22).data;
    ASSERT_EQ(memory.size(), 22u);
    EXPECT_EQ(base::ReadLe32(&memory[18]), 0xC0000000u);  // vendor switch 0x90
    // The switch is an ordinary control on the master channel: it starts at 0, and a class write
    // sets the value that Value returns.
    EXPECT_EQ(In(*device, kClassInIf, kCur, Control(0x90, 0), Entity(2), 1).data, Bytes{0});
    EXPECT_FALSE(Out(*device, kClassOutIf, kCur, Control(0x90, 0), Entity(2), {1}).stalled);
    EXPECT_EQ(device->Audio().Value(2, 0x90, 0), 1);
    // The 1.0 headset stalls this same request, as it runs at full speed.
    EXPECT_EQ(In(*device, 0x80, 0x06, 0x0600, 0, 10).data.size(), 10u);  // high speed: qualifier
}

// A headset made from descriptors alone answers a 2.0 terminal's connectors
// control when the terminal announces it (bmControls bits 3..2), with the
// cluster of the channels that reach it, all connected; a terminal that does
// not announce it, and every other terminal request, stalls.
TEST(Uac2Controls, ADescriptorOnlyTerminalAnswersTheConnectorsItAnnounces) {
    // Bits 3..2 set to 01: the control can be read but not written, so the write case below has to
    // stall.
    constexpr std::uint16_t kConnectorsReadable = 0x0004;
    ConfigurationBuilder b;
    // Two chains. Terminal 1 feeds unit 2 and then output 3, so output 3 reports the six channels
    // of terminal 1, mask 0x3F. Microphone 4, one channel with mask 0x4, feeds terminal 5, which
    // has no connector bits.
    b.Interface(0, 0, uac::kAudioClass, uac::kAudioControl, uac::kProtocolUac2)
        .Uac2Header(0x04)
        .Uac2ClockSource(10, 0x03, 0x07)
        .Uac2InputTerminal(1, uac::kUsbStreaming, 10, 6, 0x3F)
        .Uac2FeatureUnit(2, 1, {0x0F, 0, 0, 0, 0, 0, 0})
        .Uac2OutputTerminal(3, uac::kHeadphones, 2, 10, kConnectorsReadable)
        .Uac2InputTerminal(4, uac::kMicrophone, 10, 1, 0x4, kConnectorsReadable)
        .Uac2OutputTerminal(5, uac::kUsbStreaming, 4, 10);
    auto device = Configured(FixtureHeadset(b.Finish(), UsbSpeed::High));
    ASSERT_NE(device, nullptr);
    struct TerminalCase {
        const char* name;
        SetupPacket setup;
        bool stalls;
        Bytes answer;
    };
    const TerminalCase cases[] = {
        {"output: its source's cluster", {kClassInIf, kCur, 0x0200, Entity(3), 6}, false, {6, 0x3F, 0, 0, 0, 0}},
        {"input: its own cluster", {kClassInIf, kCur, 0x0200, Entity(4), 6}, false, {1, 0x04, 0, 0, 0, 0}},
        {"not announced", {kClassInIf, kCur, 0x0200, Entity(5), 6}, true, {}},
        {"no range of connectors", {kClassInIf, kRange, 0x0200, Entity(3), 14}, true, {}},
        {"connectors cannot be set", {kClassOutIf, kCur, 0x0200, Entity(3), 6}, true, {}},
        {"another control", {kClassInIf, kCur, 0x0300, Entity(3), 1}, true, {}},
    };
    for (const TerminalCase& row : cases) {
        // A write needs wLength bytes of data; zeros do, since the write is expected to stall.
        // Reads carry no payload.
        const Bytes payload(row.setup.IsIn() ? 0 : row.setup.wLength, 0);
        const ControlAnswer result = device->Control(row.setup, payload);
        EXPECT_EQ(result.stalled, row.stalls) << row.name;
        if (!row.stalls) {
            EXPECT_EQ(result.data, row.answer) << row.name;
        }
    }
}

// The vendor reads pick the register by wIndex: 9 holds the identification that the Hva1Headset
// options can replace, 8 holds another value, and 7 doesn't exist.
TEST(ChipVariants, Hva1RegistersReportAndIdentification) {
    auto device = Configured(Hva1Headset());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(In(*device, kVendorInOther, 0x81, 0, 9, 1).data, Bytes{0x9F});
    EXPECT_EQ(In(*device, kVendorInOther, 0x81, 0, 8, 1).data, Bytes{0x03});
    EXPECT_TRUE(In(*device, kVendorInOther, 0x81, 0, 7, 1).stalled);
    // SET_REPORT to interface 3 writes a chip register: bytes 1 and 2 are the value, low byte
    // first, and byte 3 is the register number. 0x04, 0x20 therefore puts 0x2004 in register 0,
    // while register 6 is refused.
    EXPECT_FALSE(Out(*device, kClassOutIf, 0x09, 0x0200, 3, {0x20, 0x04, 0x20, 0}).stalled);
    EXPECT_EQ(device->Chip().registers[0], 0x2004);
    EXPECT_TRUE(Out(*device, kClassOutIf, 0x09, 0x0200, 3, {0x20, 0x04, 0x20, 6}).stalled);
    // GET_REPORT has the same request type as the audio reads; interface 3 in wIndex is what leads
    // it to the chip's input report.
    EXPECT_EQ(In(*device, kClassInIf, 0x01, 0x0100, 3, 3).data, (Bytes{0x10, 0, 0}));
    device->Chip().report[0] = 0x00;  // something plugged
    EXPECT_EQ(In(*device, kClassInIf, 0x01, 0x0100, 3, 3).data[0], 0x00);
    // Audio requests to the control interface still reach the audio function.
    EXPECT_EQ(Signed(In(*device, kClassInIf, kGetMin, Control(2, 1), Entity(13), 2).data), -9728);
    auto other = Configured(Hva1Headset({.identificationX = 0x55}));
    EXPECT_EQ(In(*other, kVendorInOther, 0x81, 0, 9, 1).data, Bytes{0x55});
}

// Which identification request a device answers depends on its codec. Model3 answers request 0x00
// with the two register values given here and stalls request 0x02, which the default 1.0 headset
// answers. With codec None, neither model string nor request 0x02 gets an answer.
TEST(ChipVariants, Uac1CodecsAnswerTheirIdentificationRequests) {
    auto model3 = Configured(Uac1Headset({.codec = Uac1Codec::Model3, .register1A = 0x08, .register20 = 0x02}));
    EXPECT_EQ(In(*model3, kVendorInOther, 0x00, 0x001A, 0, 1).data, Bytes{0x08});
    EXPECT_EQ(In(*model3, kVendorInOther, 0x00, 0x0020, 0, 1).data, Bytes{0x02});
    EXPECT_TRUE(In(*model3, kVendorInOther, 0x02, 0x0051, 0, 1).stalled);
    EXPECT_EQ(In(*model3, 0x80, 0x06, 0x0350, 0x0409, 104).data[2], 'S');
    auto bare = Configured(Uac1Headset({.ids = {ids::kVendorA, 0x0A04}, .codec = Uac1Codec::None}));
    EXPECT_TRUE(In(*bare, 0x80, 0x06, 0x0350, 0x0409, 104).stalled);
    EXPECT_TRUE(In(*bare, 0x80, 0x06, 0x0332, 0x0409, 104).stalled);
    EXPECT_TRUE(In(*bare, kVendorInOther, 0x02, 0x0051, 0, 1).stalled);
}

// This device has its model string at index 0x32 and nothing at 0x50, the reverse of the default
// 1.0 headset, so a driver that tries 0x50 first has to fall back.
TEST(ChipVariants, Hvb1MemoryAnnouncesItsEffectSwitches) {
    auto device = Configured(Hvb1Headset());
    EXPECT_TRUE(In(*device, 0x80, 0x06, 0x0350, 0x0409, 104).stalled);
    EXPECT_FALSE(In(*device, 0x80, 0x06, 0x0332, 0x0409, 104).stalled);
    // Memory is read in two steps here too, size at offset 0x0010 and then the record, but with
    // the 1.0 request code.
    EXPECT_EQ(In(*device, kClassInIf, kGetMem, 0x0010, Entity(2), 2).data, (Bytes{25, 0}));
    const auto record = In(*device, kClassInIf, kGetMem, 0x0000, Entity(2), 25).data;
    ASSERT_EQ(record.size(), 25u);
    EXPECT_EQ(record[18], 2);
    EXPECT_EQ(base::ReadLe16(&record[19]), 0x0C00);
    // Switches 139 and 140 answer vendor requests. The same read sent as a class request stalls,
    // although the unit is the same.
    EXPECT_EQ(In(*device, kVendorInIf, kGetCur, Control(139, 0), Entity(2), 1).data, Bytes{1});
    EXPECT_TRUE(In(*device, kClassInIf, kGetCur, Control(139, 0), Entity(2), 1).stalled);
    EXPECT_FALSE(Out(*device, kVendorOutIf, kSetCur, Control(140, 0), Entity(2), {1}).stalled);
    EXPECT_EQ(device->Audio().Value(2, 140, 0), 1);
}

TEST(ChipVariants, Hva2AndHva3AnswerInTheirOwnSteps) {
    auto hva2 = Configured(Hva2Headset());
    // -9472 / 256 is -37 dB. The next line's 11 * 256 is +11 dB.
    EXPECT_EQ(Signed(In(*hva2, kClassInIf, kGetMin, Control(2, 1), Entity(9), 2).data), -9472);
    EXPECT_EQ(Signed(In(*hva2, kClassInIf, kGetMax, Control(2, 0), Entity(13), 2).data), 11 * 256);  // mono: the master
    // Two bytes are asked for and one comes back, so the reply length tells how wide the control
    // is. Hva3 sends two bytes for the same request.
    EXPECT_EQ(In(*hva2, kClassInIf, kGetCur, Control(3, 1), Entity(9), 2).data.size(), 1u);  // one-byte bass
    auto hva3 = Configured(Hva3Headset());
    // This device doesn't count in 1/256 dB from zero: its 0 dB is the raw value -16, so a raw
    // value can't be read as decibels the usual way.
    EXPECT_EQ(Signed(In(*hva3, kClassInIf, kGetCur, Control(2, 1), Entity(9), 2).data), -16);  // 0 dB
    EXPECT_EQ(In(*hva3, kClassInIf, kGetCur, Control(3, 1), Entity(9), 2).data.size(), 2u);  // two-byte bass
    // 0xFC30 is -976 as a signed 16-bit number. It is stored unchanged, not clamped or rounded.
    EXPECT_FALSE(Out(*hva3, kClassOutIf, kSetCur, Control(2, 1), Entity(9), {0x30, 0xFC}).stalled);  // -976
    EXPECT_EQ(hva3->Audio().Value(9, 2, 1), -976);
}

// Changes made at the device queue one message each, taken in the order they happened; an empty
// queue gives nullopt. A 1.0 message has two bytes, 0x80 and the id of the unit or terminal, so it
// doesn't say which control changed or to what.
TEST(StatusMessages, JacksAndKnobsAreReportedInTheClassFormat) {
    auto uac1 = Configured(Uac1Headset());
    uac1->SetJackConnection(3, 0);
    uac1->ChangeControl(2, 2, 1, -0x0800);
    EXPECT_EQ(uac1->TakeStatus(), (Bytes{0x80, 3}));
    EXPECT_EQ(uac1->TakeStatus(), (Bytes{0x80, 2}));
    EXPECT_EQ(uac1->TakeStatus(), std::nullopt);
    // The message brings no new state, so the host has to ask: the connection mask reads 0 and the
    // volume -0x0800, or -8 dB.
    EXPECT_EQ(In(*uac1, kVendorInIf, 0x81, 0x0200, Entity(3), 6).data, (Bytes{2, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Signed(In(*uac1, kClassInIf, kGetCur, Control(2, 1), Entity(2), 2).data), -0x0800);

    auto uac2 = Configured(Uac2Headset());
    uac2->SetJackConnection(4, 0);
    // A 2.0 message has six bytes: two for kind and request, then wValue and wIndex, low byte
    // first. Here wValue is 0x0200, the connectors control, and wIndex is 0x0400, terminal 4 at
    // interface 0.
    EXPECT_EQ(uac2->TakeStatus(), (Bytes{0x00, 0x01, 0x00, 0x02, 0x00, 4}));
    // A knob on the output unit: the message names unit, control and channel,
    // and the host's GET that follows reads the new value.
    uac2->ChangeControl(2, 2, 1, -0x0680);
    // wValue 0x0201 is volume on channel 1 and wIndex 0x0200 is unit 2, the same numbers the host
    // uses in its GET below.
    EXPECT_EQ(uac2->TakeStatus(), (Bytes{0x00, 0x01, 0x01, 0x02, 0x00, 2}));
    EXPECT_EQ(Signed(In(*uac2, kClassInIf, kCur, Control(2, 1), Entity(2), 2).data), -0x0680);
    uac2->QueueStatus({0x01, 0x01, 0, 0, 0, 0});  // vendor-specific, as a test may inject
    EXPECT_EQ(uac2->TakeStatus(), (Bytes{0x01, 0x01, 0, 0, 0, 0}));
}

// StallNext hits one request of any kind. StallMatching hits only requests that fit its pattern,
// either a given number of times or, without a number, until Clear.
TEST(FaultInjection, StallsTheNextOrMatchingRequests) {
    auto device = Configured(Uac1Headset());
    const SetupPacket volume = {kClassInIf, kGetCur, Control(2, 1), Entity(2), 2};
    device->Faults().StallNext();
    EXPECT_TRUE(device->Control(volume).stalled);
    EXPECT_FALSE(device->Control(volume).stalled);

    device->Faults().StallMatching(MatchRequest(kClassOutIf, kSetCur), 2);
    const Bytes minus10 = {0x00, 0xF6};
    EXPECT_TRUE(Out(*device, kClassOutIf, kSetCur, Control(2, 1), Entity(2), minus10).stalled);
    // A request that doesn't match gets its answer and doesn't use up one of the two ordered
    // stalls; the next write is still refused.
    EXPECT_FALSE(device->Control(volume).stalled);  // other requests pass
    EXPECT_TRUE(Out(*device, kClassOutIf, kSetCur, Control(2, 1), Entity(2), minus10).stalled);
    EXPECT_FALSE(Out(*device, kClassOutIf, kSetCur, Control(2, 1), Entity(2), minus10).stalled);
    // The third write is past the ordered count and takes effect: 0xF600 is -0x0A00.
    EXPECT_EQ(device->Audio().Value(2, 2, 1), -0x0A00);

    device->Faults().StallMatching(MatchRequest(0x80, 0x06, 0x0350, 0x0409));  // forever
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(In(*device, 0x80, 0x06, 0x0350, 0x0409, 104).stalled);
    // The pattern includes wValue, so the product string at index 2 can still be read while the
    // model string stalls.
    EXPECT_FALSE(In(*device, 0x80, 0x06, 0x0302, 0x0409, 104).stalled);
    device->Faults().Clear();
    EXPECT_FALSE(In(*device, 0x80, 0x06, 0x0350, 0x0409, 104).stalled);
}

TEST(RequestLog, KeepsWhatTheHostSentAndWhatCameBack) {
    auto device = Configured(Uac1Headset());
    // Drops what bringing the device up has logged, so the indices below start at this test's own
    // requests.
    device->ClearRequestLog();
    // The stalled write is logged with its data, so a test can see what the host tried to send as
    // well as what succeeded.
    device->Faults().StallNext();
    EXPECT_TRUE(Out(*device, kClassOutIf, kSetCur, Control(2, 1), Entity(2), {0x00, 0xF6}).stalled);
    EXPECT_FALSE(In(*device, kClassInIf, kGetCur, Control(2, 1), Entity(2), 2).stalled);
    const auto& log = device->RequestLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].setup.bRequest, kSetCur);
    EXPECT_EQ(log[0].data, (Bytes{0x00, 0xF6}));
    EXPECT_TRUE(log[0].stalled);
    EXPECT_EQ(Signed(log[1].data), -0x1400);  // the stalled write changed nothing
    // Sends more requests than the log holds; its size must stop at kRequestLogSize instead of
    // growing with the traffic.
    for (std::size_t i = 0; i < HeadsetDevice::kRequestLogSize + 5; ++i) device->Control({0x80, 0x08, 0, 0, 1});
    EXPECT_EQ(device->RequestLog().size(), HeadsetDevice::kRequestLogSize);
}

}  // namespace
}  // namespace sim
