// Every model's descriptors: accepted by the checker, walked cleanly by the
// USBD helpers a driver uses, and true to the USB and Audio Class rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/little_endian.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/usb/usbdlib.h"
#include "sim_test_support.h"

namespace sim {
namespace {

// make is a plain function pointer, so a row's lambda can capture nothing; options such as the
// stereo mix are written inside it. Each call builds a model anew, so one test's device never
// leaves changes for the next row.
struct ModelCase {
    const char* name;
    HeadsetModel (*make)();
    std::uint8_t protocol;
    UsbSpeed speed;
};

const ModelCase kModels[] = {
    {"UAC1", [] { return Uac1Headset(); }, 0x00, UsbSpeed::Full},
    {"UAC2", [] { return Uac2Headset(); }, 0x20, UsbSpeed::High},
    {"UAC2 with stereo mix", [] { return Uac2Headset({.capture = Uac2Capture::MicrophoneOrStereoMix}); }, 0x20,
     UsbSpeed::High},
    {"HVA1", [] { return Hva1Headset(); }, 0x00, UsbSpeed::Full},
    {"HVA2", [] { return Hva2Headset(); }, 0x00, UsbSpeed::Full},
    {"HVA3", [] { return Hva3Headset(); }, 0x00, UsbSpeed::Full},
    {"HVB1", [] { return Hvb1Headset(); }, 0x00, UsbSpeed::Full},
};

// Reads the configuration the way a driver does: 9 bytes, then wTotalLength.
Bytes ReadConfiguration(HeadsetDevice& device) {
    // The 9 bytes are the fixed head of the configuration descriptor; its total length sits at
    // offset 2, low byte first, and covers the interfaces and class descriptors that follow.
    const auto head = testing::In(device, 0x80, 0x06, 0x0200, 0, 9);
    EXPECT_EQ(head.data.size(), 9u);
    const auto total = base::ReadLe16(&head.data[2]);
    return testing::In(device, 0x80, 0x06, 0x0200, 0, total).data;
}

// Walks each configuration by bLength steps as a driver would, then compares the count with what
// DescriptorSet parsed on its own, so the two parsers check each other.
TEST(ModelDescriptors, WalkCleanlyWithTheUsbdHelpers) {
    // Declared outside the loop so that the one machine outlives every device and URB made inside
    // it.
    kernel::Machine machine;
    kernel::MachineScope scope(machine);
    for (const auto& model : kModels) {
        SCOPED_TRACE(model.name);
        auto device = HeadsetDevice::Create(model.make());
        ASSERT_NE(device, nullptr);
        // The bytes must outlive the walk: c, each found interface and the list entries all point
        // into this buffer.
        Bytes config = ReadConfiguration(*device);
        auto* c = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(config.data());

        // Every interface, one after another, and the alternate settings 0 among them.
        std::vector<USBD_INTERFACE_LIST_ENTRY> list;
        int interfaces = 0;
        // A search argument of -1 matches anything. The start moves past the found descriptor by
        // its own length; without that step the helper would return the same interface again and
        // the loop would not end.
        for (PVOID start = c;;) {
            auto* found = USBD_ParseConfigurationDescriptorEx(c, start, -1, -1, -1, -1, -1);
            if (found == nullptr) break;
            ++interfaces;
            // Only setting 0 goes in the list, since the request wants one entry per interface. An
            // interface with settings 0, 1 and 2 adds three to the count but one to the list.
            if (found->bAlternateSetting == 0) list.push_back({found, nullptr});
            start = reinterpret_cast<UCHAR*>(found) + found->bLength;
        }
        // Interfaces() holds an entry per alternate setting, so it is compared with the full
        // count, while bNumInterfaces counts each interface once and is compared with the list.
        EXPECT_EQ(size_t(interfaces), device->Descriptors().Interfaces().size());
        EXPECT_EQ(list.size(), c->bNumInterfaces);
        // The helper reads entries until one has a null descriptor. This terminator goes in after
        // the size check above, which would otherwise be one too high.
        list.push_back({nullptr, nullptr});
        PURB urb = USBD_CreateConfigurationRequestEx(c, list.data());
        ASSERT_NE(urb, nullptr);
        // The URB comes from pool and belongs to the caller, so it is freed here for each model.
        ExFreePool(urb);

        // The audio control interface, with the protocol that picks the driver's layer.
        auto* control = USBD_ParseConfigurationDescriptorEx(c, c, -1, -1, 1, 1, -1);
        // The search fixes class 1 and subclass 1 but leaves the protocol open, so a model with
        // the wrong protocol fails on the comparison below and shows the value it has.
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->bInterfaceProtocol, model.protocol);
        EXPECT_EQ(device->Speed(), model.speed);
    }
}

TEST(ModelDescriptors, FollowTheAudioClassRules) {
    for (const auto& model : kModels) {
        SCOPED_TRACE(model.name);
        auto device = HeadsetDevice::Create(model.make());
        ASSERT_NE(device, nullptr);
        const DescriptorSet& set = device->Descriptors();
        const bool version2 = set.AudioClassVersion() == 0x0200;
        // A version that is not 2.0 has to be exactly 1.0; any third value fails here before the
        // layouts below are chosen by it.
        EXPECT_EQ(set.AudioClassVersion(), version2 ? 0x0200 : 0x0100);
        for (const auto& streaming : set.Interfaces()) {
            // Subclass 2 is audio streaming. Setting 0 is the idle one that carries no stream, so
            // it has no packet size to check.
            if (streaming.subclass != 2 || streaming.alternate == 0) continue;
            // Interface 2 with alternate 1 shows as 21 in a failure message.
            SCOPED_TRACE(int(streaming.number) * 10 + streaming.alternate);
            // AS_GENERAL names a terminal of the function; a format follows.
            std::uint8_t link = 0, channels = 0, subslot = 0;
            std::uint32_t maxRate = 0;
            // Collects the link and the sample layout first and checks them after the loop,
            // because the two class versions keep the channel count in different descriptors: 1.0
            // in the format type, 2.0 in AS_GENERAL.
            for (std::size_t offset : streaming.classDescriptors) {
                const auto d = set.At(offset);
                if (d[2] == 1) {
                    link = d[3];
                    if (version2) channels = d[10];
                } else if (d[2] == 2) {
                    if (version2) {
                        subslot = d[4];
                    } else {
                        channels = d[4], subslot = d[5];
                        // In 1.0, d[7] counts the discrete rates and each takes 3 bytes from
                        // offset 8, so three rates sit at 8, 11 and 14. The highest one decides
                        // the packet size.
                        for (int i = 0; i < d[7]; ++i) maxRate = std::max(maxRate, base::ReadLe24(&d[8 + 3 * i]));
                    }
                }
            }
            const EntityInfo* terminal = set.FindEntity(link);
            ASSERT_NE(terminal, nullptr);
            // Subtype 2 is an input terminal, the source of a playback stream inside the function;
            // subtype 3 is an output terminal, the end of a capture path.
            EXPECT_TRUE(terminal->subtype == 2 || terminal->subtype == 3);
            // A zero here or in the subslot size would make the required packet 0 bytes, and the
            // size check below would pass for any endpoint.
            ASSERT_GT(channels, 0);
            ASSERT_GT(subslot, 0);
            // The data endpoint carries the largest packet of the fastest rate.
            if (version2) maxRate = 96000;
            // High speed has 8000 microframes a second and full speed 1000 frames. One sample more
            // than the quotient leaves room for rates that don't divide evenly and for a device
            // clock that runs fast: 96000 / 8000 = 12, so 13 samples, and with 2 channels of 2
            // bytes that is 52 bytes.
            const std::uint32_t perInterval = version2 ? maxRate / 8000 : maxRate / 1000;
            ASSERT_FALSE(streaming.endpoints.empty());
            EXPECT_GE(streaming.endpoints[0].maxPacketSize, (perInterval + 1) * channels * subslot);
            EXPECT_EQ(streaming.endpoints[0].attributes & 0x03, 0x01);  // isochronous
        }
    }
}

// The host trims this layout by offset: each piece must sit where it expects.
TEST(ModelDescriptors, Hva1KeepsTheChipLayout) {
    auto device = HeadsetDevice::Create(Hva1Headset());
    ASSERT_NE(device, nullptr);
    const Bytes& b = device->Descriptors().Configuration();
    struct Piece {
        std::size_t offset;
        std::uint8_t length, type, subtype, id;  // subtype/id 0: not checked
    };
    // Type 0x04 is an interface descriptor and 0x24 a class-specific one. The rows from 9 to 227
    // follow each other without a gap (18 + 10 = 28, 28 + 12 = 40, up to 218 + 9 = 227), so a
    // changed length moves every later row. From 227 on only the starts of the settings are
    // listed.
    const Piece pieces[] = {
        {9, 9, 0x04, 0, 0},     {18, 10, 0x24, 1, 0},   {28, 12, 0x24, 2, 1},   {40, 12, 0x24, 2, 0},
        {52, 10, 0x24, 6, 8},   {62, 10, 0x24, 6, 9},   {72, 25, 0x24, 4, 0},   {97, 16, 0x24, 6, 13},
        {113, 9, 0x24, 3, 3},   {122, 13, 0x24, 0, 0},  {135, 9, 0x24, 3, 0},   {144, 10, 0x24, 5, 0},
        {154, 12, 0x24, 2, 0},  {166, 10, 0x24, 6, 15}, {176, 10, 0x24, 6, 11}, {186, 12, 0x24, 2, 0},
        {198, 10, 0x24, 6, 2},  {208, 10, 0x24, 6, 16}, {218, 9, 0x04, 0, 0},   {227, 9, 0x04, 0, 0},
        {273, 9, 0x04, 0, 0},   {319, 9, 0x04, 0, 0},   {365, 9, 0x04, 0, 0},   {411, 9, 0x04, 0, 0},
        {454, 9, 0x04, 0, 0},   {509, 9, 0x04, 0, 0},
    };
    for (const auto& piece : pieces) {
        SCOPED_TRACE(piece.offset);
        // Stops before the reads below when the configuration is too short to hold the piece.
        ASSERT_LT(piece.offset, b.size());
        EXPECT_EQ(b[piece.offset], piece.length);
        EXPECT_EQ(b[piece.offset + 1], piece.type);
        if (piece.subtype != 0) {
            EXPECT_EQ(b[piece.offset + 2], piece.subtype);
        }
        if (piece.id != 0) {
            EXPECT_EQ(b[piece.offset + 3], piece.id);
        }
    }
    EXPECT_EQ(b[144 + 4], 4);                               // selector inputs 8, 15, 16, 2
    EXPECT_EQ(b[227 + 3], 1);                               // 8-channel render on alternate 1
    // From the setting's start, 9 bytes of interface descriptor and 7 of AS_GENERAL lead to the
    // format type, whose byte 4 is the channel count: 227 + 20 = 247. The next three lines read
    // the same byte of the later settings.
    EXPECT_EQ(b[227 + 9 + 7 + 4], 8);
    EXPECT_EQ(b[273 + 9 + 7 + 4], 2);
    EXPECT_EQ(b[319 + 9 + 7 + 4], 4);
    EXPECT_EQ(b[365 + 9 + 7 + 4], 6);
    // 24 is 9 + 7 + 8, the first rate of the format type descriptor.
    EXPECT_EQ(base::ReadLe24(&b[411 + 24]), 96000u);        // the 96 kHz setting
    // The header starts at 18 and keeps its total at byte 5, hence 23. The units it covers run
    // from 28 up to 218, which is the 190.
    EXPECT_EQ(base::ReadLe16(&b[23]), 200);                 // header total: 10 + 190
}

// The control interface's endpoints the driver's status threads look for:
// interrupt IN of exactly 2 bytes (1.0) or 6 bytes (2.0), a 2.0 bulk IN.
TEST(ModelDescriptors, StatusEndpointsHaveTheSizesTheHostLooksFor) {
    struct Row {
        const char* name;
        HeadsetModel (*make)();
        std::uint16_t interruptBytes;  // 0: none
        bool bulk;
    };
    const Row rows[] = {
        {"UAC1", [] { return Uac1Headset(); }, 2, false}, {"UAC2", [] { return Uac2Headset(); }, 6, true},
        {"HVA1", [] { return Hva1Headset(); }, 0, false}, {"HVA2", [] { return Hva2Headset(); }, 2, false},
        {"HVB1", [] { return Hvb1Headset(); }, 2, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto device = HeadsetDevice::Create(row.make());
        ASSERT_NE(device, nullptr);
        const auto& set = device->Descriptors();
        // The status endpoints belong to setting 0 of the control interface, so no interface has
        // to be selected to use them.
        const InterfaceInfo* control = set.FindInterface(*set.AudioControlInterface(), 0);
        ASSERT_NE(control, nullptr);
        // Both values stay as set here when the interface has no endpoint of that kind, which is
        // what the HVA1 row expects.
        std::uint16_t interruptBytes = 0;
        bool bulk = false;
        for (const auto& endpoint : control->endpoints) {
            EXPECT_NE(endpoint.address & 0x80, 0);
            // The low two bits of the attributes give the transfer type: 3 is interrupt, 2 is
            // bulk. The other bits are masked off.
            if ((endpoint.attributes & 3) == 3) interruptBytes = endpoint.maxPacketSize;
            if ((endpoint.attributes & 3) == 2) bulk = true;
        }
        EXPECT_EQ(interruptBytes, row.interruptBytes);
        EXPECT_EQ(bulk, row.bulk);
    }
}

// Every string the device descriptor names, and the chip's model string where
// the host looks for it first (0x50) or next (0x32).
TEST(ModelDescriptors, EveryAnnouncedStringReads) {
    struct Row {
        const char* name;
        HeadsetModel (*make)();
        std::u16string_view model;  // empty: none
        std::uint8_t modelIndex;
    };
    const Row rows[] = {
        {"UAC1", [] { return Uac1Headset(); }, ids::kModel1, 0x50},
        {"UAC2", [] { return Uac2Headset(); }, {}, 0},
        {"HVA1", [] { return Hva1Headset(); }, ids::kModelA, 0x50},
        {"HVA2", [] { return Hva2Headset(); }, ids::kModelB, 0x50},
        {"HVA3", [] { return Hva3Headset(); }, ids::kModelC, 0x50},
        {"HVB1", [] { return Hvb1Headset(); }, ids::kModelD, 0x32},
    };
    // Returns an empty string for a stall, a short answer or a wrong descriptor type, so an absent
    // string and a malformed one look alike to the checks below. Language 0x0409 is US English.
    auto readString = [](HeadsetDevice& device, std::uint8_t index, std::uint16_t length) {
        const auto answer = testing::In(device, 0x80, 0x06, std::uint16_t(0x0300 | index), 0x0409, length);
        std::u16string text;
        if (answer.stalled || answer.data.size() < 2 || answer.data[1] != 3) return text;
        // Characters start after the 2-byte head, low byte first; an odd last byte is left out
        // instead of being read past the end.
        for (std::size_t i = 2; i + 1 < answer.data.size(); i += 2)
            text.push_back(char16_t(answer.data[i] | (answer.data[i + 1] << 8)));
        return text;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto device = HeadsetDevice::Create(row.make());
        ASSERT_NE(device, nullptr);
        // Bytes 14, 15 and 16 of the device descriptor are the indexes of the manufacturer,
        // product and serial number strings.
        const Bytes d = testing::In(*device, 0x80, 0x06, 0x0100, 0, 18).data;
        EXPECT_EQ(readString(*device, d[14], 256), ids::kManufacturer);
        EXPECT_EQ(readString(*device, d[15], 256), ids::kProduct);
        EXPECT_FALSE(readString(*device, d[16], 256).empty());
        if (row.model.empty()) {
            EXPECT_TRUE(readString(*device, 0x50, 104).empty());
            EXPECT_TRUE(readString(*device, 0x32, 104).empty());
        } else {
            EXPECT_EQ(readString(*device, row.modelIndex, 104), row.model);
            // 2 bytes of head and 2 per character leave room for at most 51 characters in 104
            // bytes.
            EXPECT_LE(2 + 2 * row.model.size(), 104u);  // fits the host's buffer
        }
    }
}

TEST(ModelDescriptors, IdsComeFromTheOneHeader) {
    auto hva3 = HeadsetDevice::Create(Hva3Headset());
    ASSERT_NE(hva3, nullptr);
    const Bytes d = testing::In(*hva3, 0x80, 0x06, 0x0100, 0, 18).data;
    ASSERT_EQ(d.size(), 18u);
    // The vendor id is at offset 8 and the product id at offset 10, both low byte first.
    EXPECT_EQ(base::ReadLe16(&d[8]), ids::kVendorA);
    EXPECT_EQ(base::ReadLe16(&d[10]), 0x0A06);
    // Ids passed to the model replace its own, and the product id read back from the device shows
    // that they reach the descriptor.
    auto custom = HeadsetDevice::Create(Hvb1Headset({ids::kVendorM, 0x0086}));
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(base::ReadLe16(&testing::In(*custom, 0x80, 0x06, 0x0100, 0, 18).data[10]), 0x0086);
}

// The descriptor fuzzers start from the models' configurations as they
// stand (the 2.0 layer's fuzzer takes the 2.0 seed too), as does the
// USBD parsing helpers' fuzzer.
TEST(ModelDescriptors, FuzzSeedsAreTheModelsConfigurations) {
    const struct {
        const char* file;
        HeadsetModel (*make)();
    } seeds[] = {
        {"uac1.bin", [] { return Uac1Headset(); }}, {"uac2.bin", [] { return Uac2Headset(); }},
        {"hva1.bin", [] { return Hva1Headset(); }}, {"hva2.bin", [] { return Hva2Headset(); }},
        {"hvb1.bin", [] { return Hvb1Headset(); }},
        {"uac2_stereo_mix.bin", [] { return Uac2Headset({.capture = Uac2Capture::MicrophoneOrStereoMix}); }},
    };
    // Each folder must hold every file in the list. A change to a model's descriptors fails here
    // until the seed files in both folders match it again.
    for (const char* folder : {ORV_SIM_SEED_DIR, ORV_USBD_SEED_DIR})
        for (const auto& seed : seeds) {
            SCOPED_TRACE(std::string(folder) + "/" + seed.file);
            const auto loaded = DescriptorSet::LoadFile(std::string(folder) + "/" + seed.file);
            ASSERT_TRUE(loaded.has_value());
            EXPECT_EQ(loaded->Configuration(), seed.make().configuration);
        }
}

// The 2.0 headset's capture path with the stereo mix: a selector between
// the microphone's unit and a mixer of what plays feeds the capture stream's
// terminal; the device answers the selector with the class's 2.0 requests.
TEST(ModelDescriptors, Uac2StereoMixSitsBehindTheRecordSelector) {
    constexpr std::uint8_t kOutputFeature = 2, kMicFeature = 5, kStreamOut = 6, kStereoMix = 7, kSelector = 8;
    // Configuration 1 is already selected on this device, so the entity requests further down can
    // follow at once.
    auto device = testing::Configured(Uac2Headset({.capture = Uac2Capture::MicrophoneOrStereoMix}));
    ASSERT_NE(device, nullptr);
    const DescriptorSet& set = device->Descriptors();
    const EntityInfo* mixer = set.FindEntity(kStereoMix);
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(mixer->subtype, uac::kMixerUnit);
    // A 2.0 mixer unit has its input count at byte 4 and then one source id per input. With a
    // single input the channel count comes right after it, at byte 6.
    const auto mix = set.At(mixer->offset);
    EXPECT_EQ(mix[4], 1);  // one input: what plays
    EXPECT_EQ(mix[5], kOutputFeature);
    EXPECT_EQ(mix[6], 1);  // mono, as the capture stream
    const auto selector = set.At(set.FindEntity(kSelector)->offset);
    // The order matters as well as the members: position 1 is the microphone's unit and position 2
    // the stereo mix, and these positions are the values the requests below read and write.
    EXPECT_EQ((Bytes{selector[4], selector[5], selector[6]}), (Bytes{2, kMicFeature, kStereoMix}));
    // Byte 7 of a 2.0 output terminal is its source, so the capture stream takes whatever the
    // selector passes on.
    EXPECT_EQ(set.At(set.FindEntity(kStreamOut)->offset)[7], kSelector);

    // The entity goes in the high byte and interface 0 in the low one: 8 becomes 0x0800.
    const std::uint16_t index = std::uint16_t(kSelector << 8);
    // Starts at 1, the microphone; writing 2 switches to the mix and reads back as 2. With only
    // two inputs, 3 is out of range and must stall.
    EXPECT_EQ(testing::In(*device, 0xA1, 0x01, 0x0100, index, 1).data, Bytes{1});
    EXPECT_FALSE(testing::Out(*device, 0x21, 0x01, 0x0100, index, {2}).stalled);
    EXPECT_EQ(testing::In(*device, 0xA1, 0x01, 0x0100, index, 1).data, Bytes{2});
    EXPECT_TRUE(testing::Out(*device, 0x21, 0x01, 0x0100, index, {3}).stalled);
    // The mixer has no control the host may ask for.
    EXPECT_TRUE(testing::In(*device, 0xA1, 0x01, 0x0100, std::uint16_t(kStereoMix << 8), 2).stalled);
}

}  // namespace
}  // namespace sim
