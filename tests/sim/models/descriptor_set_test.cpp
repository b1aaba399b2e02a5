#include "sim/descriptor_set.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "sim/descriptor_builder.h"
#include "sim/models.h"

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
        EXPECT_FALSE(DescriptorSet::Parse(b, &error));
        EXPECT_EQ(error, row.expected);
    }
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

}  // namespace
}  // namespace sim
