#include "sim/descriptor_set.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/base/little_endian.h"
#include "sim/descriptor_builder.h"
#include "sim/models.h"
#include "sim/stream_format.h"

namespace sim {
namespace {

Bytes SmallFunction() {
    return ConfigurationBuilder()
        .Interface(0, 0, uac::kAudioClass, uac::kAudioControl, 0)
        .Uac1Header({1})
        .Uac1InputTerminal(1, uac::kUsbStreaming, 2, 0x3)
        .Uac1FeatureUnit(2, 1, 1, {0x01, 0x02, 0x02})
        .Uac1OutputTerminal(3, uac::kHeadphones, 2)
        .Endpoint(0x83, 0x03, 2, 32)
        .Interface(1, 0, uac::kAudioClass, uac::kAudioStreaming, 0)
        .Interface(1, 1, uac::kAudioClass, uac::kAudioStreaming, 0)
        .Uac1AsGeneral(1, 1)
        .Uac1FormatTypeI(2, 2, 16, {48000})
        .AudioEndpoint(0x01, 0x09, 196, 1)
        .Uac1AsEndpoint(1)
        .Finish();
}

// Offsets in SmallFunction(): interface 0 at 9, header at 18, IT at 27, FU at
// 39, OT at 49, endpoint at 58.
constexpr std::size_t kControlInterface = 9, kHeader = 18, kFeatureUnit = 39;

TEST(ConfigurationBuilder, FillsCountsAndTotals) {
    const Bytes b = SmallFunction();
    EXPECT_EQ(b[2] | (b[3] << 8), int(b.size()));
    EXPECT_EQ(b[4], 2);                      // two interfaces
    EXPECT_EQ(b[kControlInterface + 4], 1);  // one endpoint on the control interface
    EXPECT_EQ(b[kHeader + 5] | (b[kHeader + 6] << 8), 9 + 12 + 10 + 9);
    auto set = DescriptorSet::Parse(b);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->AudioClassVersion(), 0x0100);
    ASSERT_EQ(set->Entities().size(), 3u);
    EXPECT_EQ(set->Entities()[1].offset, kFeatureUnit);
    const InterfaceInfo* streaming = set->FindInterface(1, 1);
    ASSERT_NE(streaming, nullptr);
    ASSERT_EQ(streaming->endpoints.size(), 1u);
    EXPECT_EQ(streaming->endpoints[0].maxPacketSize, 196);
    EXPECT_EQ(streaming->endpoints[0].classAttributes, 1);
}

// An interface given whole (with its own endpoint count) is counted once,
// from the endpoints that follow it; the configuration can name its string.
TEST(ConfigurationBuilder, RawInterfaceAndConfigurationString) {
    const Bytes b = ConfigurationBuilder()
                        .ConfigurationString(4)
                        .Raw({9, 0x04, 0, 0, 2, 0xFF, 0x00, 0x00, 0})
                        .Endpoint(0x81, 0x02, 64, 0)
                        .Endpoint(0x02, 0x02, 64, 0)
                        .Finish();
    EXPECT_EQ(b[6], 4);
    EXPECT_EQ(b[9 + 4], 2);
    EXPECT_TRUE(DescriptorSet::Parse(b));
}

// A class-specific header given whole keeps the total it was given (a
// captured set whose total is off must reach the driver as it is), while a
// header the builder wrote gets the true one; the configuration's string
// index stays beside both.
TEST(ConfigurationBuilder, AHeaderGivenWholeKeepsItsTotal) {
    const auto build = [](bool raw) {
        ConfigurationBuilder b;
        b.ConfigurationString(5).Interface(0, 0, uac::kAudioClass, uac::kAudioControl, 0);
        if (raw) b.Raw({9, uac::kCsInterface, uac::kHeader, 0x00, 0x01, 0x40, 0x00, 1, 1});  // total 64
        else b.Uac1Header({1});
        return b.Uac1InputTerminal(1, uac::kUsbStreaming, 2, 0x3)
            .Uac1OutputTerminal(3, uac::kSpeaker, 1)
            .Interface(1, 0, uac::kAudioClass, uac::kAudioStreaming, 0)
            .Finish();
    };
    const Bytes given = build(true);
    const Bytes written = build(false);
    constexpr std::size_t kHeaderTotal = 9 + 9 + 5;  // configuration, interface, then the header's field
    EXPECT_EQ(base::ReadLe16(&given[kHeaderTotal]), 64);
    EXPECT_EQ(base::ReadLe16(&written[kHeaderTotal]), 9 + 12 + 9);
    EXPECT_EQ(given[6], 5);
    EXPECT_EQ(written[6], 5);
}

// A 2.0 mixer unit: id, pins, sources, the cluster, then bmMixerControls,
// bmControls and iMixer, 13 + p + N bytes; the checker wants all of them.
TEST(ConfigurationBuilder, Uac2MixerUnit) {
    auto mixer = [](std::size_t controlBytes) {
        return ConfigurationBuilder()
            .Interface(0, 0, uac::kAudioClass, uac::kAudioControl, uac::kProtocolUac2)
            .Uac2Header(0x04)
            .Uac2ClockSource(10, 0x03, 0x07)
            .Uac2InputTerminal(1, uac::kUsbStreaming, 10, 2, 0x3)
            .Uac2InputTerminal(2, uac::kMicrophone, 10, 1, 0x0)
            .Uac2MixerUnit(7, {1, 2}, 2, 0x3, controlBytes, 0x01)
            .Uac2OutputTerminal(3, uac::kHeadphones, 7, 10)
            .Finish();
    };
    const Bytes b = mixer(1);
    auto set = DescriptorSet::Parse(b);
    ASSERT_TRUE(set);
    const EntityInfo* unit = set->FindEntity(7);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->subtype, uac::kMixerUnit);
    const auto d = set->At(unit->offset);
    EXPECT_EQ(Bytes(d.begin(), d.end()), (Bytes{16, 0x24, 0x04, 7, 2, 1, 2, 2, 0x03, 0, 0, 0, 0, 0, 0x01, 0}));
    EXPECT_EQ(set->At(set->FindEntity(3)->offset)[7], 7);  // the terminal's source
    // Without mixer control bytes the unit is 15 bytes; one byte less is refused.
    EXPECT_EQ(mixer(0).size() + 1, b.size());
    Bytes cut = mixer(0);
    const std::size_t at = cut.size() - 12 - 15;  // the mixer, before the 12-byte output terminal
    ASSERT_EQ(cut[at + 2], uac::kMixerUnit);
    cut[at] = 14;
    cut.erase(cut.begin() + std::ptrdiff_t(at) + 14);
    cut[2] = std::uint8_t(cut.size());
    DescriptorError error = DescriptorError::None;
    EXPECT_FALSE(DescriptorSet::Parse(cut, &error, nullptr, HeaderTotalRule::AsHostsAccept));
    EXPECT_EQ(error, DescriptorError::BadEntity);
}

struct BadSetCase {
    const char* name;
    void (*mutate)(Bytes&);
    DescriptorError expected;
};

const BadSetCase kBadSets[] = {
    {"length zero", [](Bytes& b) { b[kFeatureUnit] = 0; }, DescriptorError::BadLength},
    {"length past the end", [](Bytes& b) { b[b.size() - 7] = 200; }, DescriptorError::BadLength},
    {"total length too long", [](Bytes& b) { b[2] += 1; }, DescriptorError::TotalLengthMismatch},
    {"not a configuration", [](Bytes& b) { b[1] = 0x01; }, DescriptorError::BadConfiguration},
    {"interface count", [](Bytes& b) { b[4] = 3; }, DescriptorError::InterfaceCount},
    {"endpoint count lying", [](Bytes& b) { b[kControlInterface + 4] = 2; }, DescriptorError::EndpointCount},
    {"header total", [](Bytes& b) { b[kHeader + 5] += 1; }, DescriptorError::ClassTotalLength},
    {"duplicate entity", [](Bytes& b) { b[kFeatureUnit + 3] = 1; }, DescriptorError::DuplicateEntity},
    {"truncated interface",
     [](Bytes& b) {
         b[kControlInterface] = 5;  // a 5-byte interface descriptor, then 4 stray bytes
         b.erase(b.begin() + kControlInterface + 5, b.begin() + kControlInterface + 9);
         b[2] = std::uint8_t(b.size());
     },
     DescriptorError::BadInterface},
    {"feature unit without controls", [](Bytes& b) { b[kFeatureUnit + 5] = 0; }, DescriptorError::BadEntity},
    {"odd class version, feature unit without controls",  // found by the fuzzer: looped in the device model
     [](Bytes& b) { b[kHeader + 3] = 0x04, b[kFeatureUnit + 5] = 0; }, DescriptorError::BadEntity},
    {"truncated tail", [](Bytes& b) { b.pop_back(), b[2] = std::uint8_t(b.size()); }, DescriptorError::BadLength},
};

TEST(DescriptorSet, RefusesBrokenSetsAndSaysWhy) {
    for (const auto& row : kBadSets) {
        SCOPED_TRACE(row.name);
        Bytes b = SmallFunction();
        row.mutate(b);
        DescriptorError error = DescriptorError::None;
        EXPECT_FALSE(DescriptorSet::Parse(b, &error, nullptr, HeaderTotalRule::Exact));
        EXPECT_EQ(error, row.expected);
    }
}

// A header total that disagrees with the descriptors after it (a shipping
// 2.0 device announces 256 over 119 bytes) is accepted as hosts accept it,
// and reported.
TEST(DescriptorSet, ToleratesAndReportsAHeaderTotalHostsAccept) {
    Bytes b = SmallFunction();
    b[kHeader + 5] = 0x00, b[kHeader + 6] = 0x01;  // 256
    DescriptorError error = DescriptorError::None;
    auto set = DescriptorSet::Parse(b, &error);
    ASSERT_TRUE(set);
    ASSERT_TRUE(set->HeaderTotal());
    EXPECT_EQ(set->HeaderTotal()->headerOffset, kHeader);
    EXPECT_EQ(set->HeaderTotal()->announced, 256u);
    EXPECT_EQ(set->HeaderTotal()->counted, 9u + 12 + 10 + 9);
    EXPECT_FALSE(DescriptorSet::Parse(SmallFunction())->HeaderTotal());
    EXPECT_NE(HeadsetDevice::Create(FixtureHeadset(b)), nullptr);
}

// Two AudioControl interfaces are two functions, each with its own ids and
// its own header total; the first one stays the one the accessors name.
TEST(DescriptorSet, KeepsEachAudioFunctionApart) {
    ConfigurationBuilder b;
    b.Interface(0, 0, uac::kAudioClass, uac::kAudioControl, 0)
        .Uac1Header({})
        .Uac1InputTerminal(1, uac::kUsbStreaming, 2, 0x3)
        .Uac1OutputTerminal(3, uac::kHeadphones, 1)
        .Interface(1, 0, uac::kAudioClass, uac::kAudioControl, 0)
        .Uac1Header({})
        .Uac1InputTerminal(1, uac::kMicrophone, 1, 0x0)
        .Uac1FeatureUnit(2, 1, 1, {0x01})
        .Uac1OutputTerminal(3, uac::kUsbStreaming, 2);
    const Bytes configuration = b.Finish();
    DescriptorError error{};
    auto set = DescriptorSet::Parse(configuration, &error, nullptr, HeaderTotalRule::Exact);
    ASSERT_TRUE(set) << int(error);
    ASSERT_EQ(set->AudioFunctions().size(), 2u);
    EXPECT_EQ(set->AudioControlInterface(), 0);
    EXPECT_EQ(set->Entities().size(), 2u);
    const AudioControlInfo& second = set->AudioFunctions()[1];
    EXPECT_EQ(second.interfaceNumber, 1);
    EXPECT_EQ(second.version, 0x0100);
    ASSERT_EQ(second.entities.size(), 3u);
    ASSERT_NE(second.FindEntity(2), nullptr);
    EXPECT_EQ(second.FindEntity(2)->subtype, uac::kFeatureUnit);
    EXPECT_EQ(set->FindEntity(2), nullptr);

    // An id twice within one function is still refused.
    ConfigurationBuilder twice;
    twice.Interface(0, 0, uac::kAudioClass, uac::kAudioControl, 0)
        .Uac1Header({})
        .Uac1InputTerminal(1, uac::kUsbStreaming, 2, 0x3)
        .Uac1OutputTerminal(1, uac::kHeadphones, 1);
    EXPECT_FALSE(DescriptorSet::Parse(twice.Finish(), &error));
    EXPECT_EQ(error, DescriptorError::DuplicateEntity);

    // The second function's header total is checked too.
    Bytes spoiled = configuration;
    const std::size_t secondHeader = 9 + 9 + 8 + 12 + 9 + 9;  // configuration, interface, header, IT, OT, interface
    ASSERT_EQ(spoiled[secondHeader + 2], uac::kHeader);
    spoiled[secondHeader + 5] += 1;
    EXPECT_FALSE(DescriptorSet::Parse(spoiled, &error, nullptr, HeaderTotalRule::Exact));
    EXPECT_EQ(error, DescriptorError::ClassTotalLength);
    ASSERT_TRUE(DescriptorSet::Parse(spoiled)->HeaderTotal());
    EXPECT_EQ(DescriptorSet::Parse(spoiled)->HeaderTotal()->headerOffset, secondHeader);
}

TEST(DescriptorSet, LoadsRawBytesFromAFile) {
    const std::string path = ::testing::TempDir() + "descriptor_set_fixture.bin";
    const Bytes b = SmallFunction();
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    auto set = DescriptorSet::LoadFile(path);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->Configuration(), b);
    // A device answers from the loaded bytes like from a model's.
    auto device = HeadsetDevice::Create(FixtureHeadset(set->Configuration()));
    ASSERT_NE(device, nullptr);
    ASSERT_FALSE(device->Control({0x00, 0x09, 1, 0, 0}).stalled);
    EXPECT_EQ(device->Control({0xA1, 0x83, 0x0201, 0x0200, 2}).data, (Bytes{0x00, 0x00}));  // volume max
    std::remove(path.c_str());
    DescriptorError error = DescriptorError::None;
    EXPECT_FALSE(DescriptorSet::LoadFile(path, &error));
}

// A 1.0 render setting whose adaptive data endpoint names its synchronisation
// endpoint: that endpoint has no usage bits, and is feedback all the same.
TEST(DescriptorSet, Uac1SynchEndpointIsFeedback) {
    const Bytes b = ConfigurationBuilder()
                        .Interface(0, 0, uac::kAudioClass, uac::kAudioControl, 0)
                        .Uac1Header({1})
                        .Uac1InputTerminal(1, uac::kUsbStreaming, 2, 0x3)
                        .Uac1OutputTerminal(2, uac::kHeadphones, 1)
                        .Interface(1, 0, uac::kAudioClass, uac::kAudioStreaming, 0)
                        .Interface(1, 1, uac::kAudioClass, uac::kAudioStreaming, 0)
                        .Uac1AsGeneral(1, 1)
                        .Uac1FormatTypeI(2, 2, 16, {48000})
                        .AudioEndpoint(0x01, 0x05, 196, 1, 0, 0x81)
                        .Uac1AsEndpoint(1)
                        .AudioEndpoint(0x81, 0x01, 3, 1, 5)
                        .Finish();
    auto set = DescriptorSet::Parse(b);
    ASSERT_TRUE(set);
    const InterfaceInfo* setting = set->FindInterface(1, 1);
    ASSERT_NE(setting, nullptr);
    ASSERT_EQ(setting->endpoints.size(), 2u);
    EXPECT_EQ(setting->endpoints[0].synchAddress, 0x81);
    EXPECT_FALSE(DescriptorSet::IsFeedbackEndpoint(*setting, setting->endpoints[0]));
    EXPECT_TRUE(DescriptorSet::IsFeedbackEndpoint(*setting, setting->endpoints[1]));
}

// Two 2.0 streams on two clocks: each endpoint runs at the rate of the clock
// its own terminal names, one of them through a clock selector.
TEST(StreamFormat, Uac2EndpointRunsAtItsTerminalsClock) {
    const Bytes b = ConfigurationBuilder()
                        .Interface(0, 0, uac::kAudioClass, uac::kAudioControl, 0x20)
                        .Uac2Header(0x04)
                        .Uac2ClockSource(10, 0x03, 0x07)
                        .Uac2ClockSource(11, 0x03, 0x07)
                        .Uac2ClockSelector(12, {10, 11}, 0x03)
                        .Uac2InputTerminal(1, uac::kUsbStreaming, 10, 2, 0x3)
                        .Uac2OutputTerminal(2, uac::kHeadphones, 1, 10)
                        .Uac2InputTerminal(3, uac::kMicrophone, 12, 1, 0x0)
                        .Uac2OutputTerminal(4, uac::kUsbStreaming, 3, 12)
                        .Interface(1, 0, uac::kAudioClass, uac::kAudioStreaming, 0x20)
                        .Interface(1, 1, uac::kAudioClass, uac::kAudioStreaming, 0x20)
                        .Uac2AsGeneral(1, 1, 1, 2, 0x3)
                        .Uac2FormatTypeI(2, 16)
                        .Endpoint(0x01, 0x0D, 52, 1)
                        .Uac2AsEndpoint()
                        .Interface(2, 0, uac::kAudioClass, uac::kAudioStreaming, 0x20)
                        .Interface(2, 1, uac::kAudioClass, uac::kAudioStreaming, 0x20)
                        .Uac2AsGeneral(4, 1, 1, 1, 0x0)
                        .Uac2FormatTypeI(2, 16)
                        .Endpoint(0x82, 0x05, 26, 1)
                        .Uac2AsEndpoint()
                        .Finish();
    auto device = HeadsetDevice::Create(FixtureHeadset(b, UsbSpeed::High));
    ASSERT_NE(device, nullptr);
    ASSERT_NE(device->Audio().Clock(10), nullptr);
    ASSERT_NE(device->Audio().Clock(11), nullptr);
    device->Audio().Clock(10)->current = 44100;
    device->Audio().Clock(11)->current = 96000;
    const DescriptorSet& set = device->Descriptors();
    EXPECT_EQ(RateOfEndpoint(set, device->Audio(), 0x01), 44100u);
    ASSERT_NE(device->Audio().Selector(12), nullptr);
    device->Audio().Selector(12)->current = 2;
    EXPECT_EQ(RateOfEndpoint(set, device->Audio(), 0x82), 96000u);
    device->Audio().Selector(12)->current = 1;
    EXPECT_EQ(RateOfEndpoint(set, device->Audio(), 0x82), 44100u);
}

}  // namespace
}  // namespace sim
