// Layouts real USB audio devices use, written by hand from the USB Audio
// Class 1.0 rules (not copied from any device), each plugged through sim's
// FixtureHeadset under a listed id: each starts with the filters its
// descriptors imply, or is refused with a clear status; never a crash, a hang
// or a leak; in deterministic time and in race-hunting time.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "driver/adapter/adapter_driver.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/machine.h"
#include "sim/descriptor_builder.h"
#include "sim/models.h"
#include "tests/e2e/usb_road/plugged_rows.h"
#include "tests/fakes/driver_under_pnp.h"
#include "tests/fakes/machine_modes.h"

namespace usb_road {
namespace {

using sim::Bytes;
using sim::ConfigurationBuilder;
namespace uac = sim::uac;

constexpr std::uint16_t kMute = 0x01, kVolume = 0x02;

// The audio function every shape shares: USB streaming → feature unit →
// headphones; microphone → feature unit → USB streaming.
ConfigurationBuilder& HeadsetControl(ConfigurationBuilder& b, std::uint8_t number,
                                     std::initializer_list<std::uint8_t> streaming) {
    return b.Interface(number, 0, uac::kAudioClass, uac::kAudioControl, 0)
        .Uac1Header(streaming)
        .Uac1InputTerminal(1, uac::kUsbStreaming, 2, 0x0003)
        .Uac1FeatureUnit(2, 1, 1, {kMute, kVolume, kVolume})
        .Uac1OutputTerminal(3, uac::kHeadphones, 2)
        .Uac1InputTerminal(4, uac::kMicrophone, 1, 0x0000)
        .Uac1FeatureUnit(5, 4, 1, {kMute | kVolume})
        .Uac1OutputTerminal(6, uac::kUsbStreaming, 5);
}

ConfigurationBuilder& RenderStreaming(ConfigurationBuilder& b, std::uint8_t number, std::uint8_t synch = 0,
                                      std::uint8_t endpoint = 0x01) {
    b.Interface(number, 0, uac::kAudioClass, uac::kAudioStreaming, 0)
        .Interface(number, 1, uac::kAudioClass, uac::kAudioStreaming, 0)
        .Uac1AsGeneral(1, 1)
        .Uac1FormatTypeI(2, 2, 16, {44100, 48000})
        .AudioEndpoint(endpoint, synch != 0 ? 0x05 : 0x09, 192, 1, 0, synch)
        .Uac1AsEndpoint(1);
    if (synch != 0) b.AudioEndpoint(synch, 0x01, 3, 1, 5);
    return b;
}

ConfigurationBuilder& CaptureStreaming(ConfigurationBuilder& b, std::uint8_t number, std::uint8_t terminal = 6) {
    return b.Interface(number, 0, uac::kAudioClass, uac::kAudioStreaming, 0)
        .Interface(number, 1, uac::kAudioClass, uac::kAudioStreaming, 0)
        .Uac1AsGeneral(terminal, 1)
        .Uac1FormatTypeI(1, 2, 16, {16000, 48000})
        .AudioEndpoint(0x82, 0x05, 96, 1)
        .Uac1AsEndpoint(1);
}

ConfigurationBuilder& HidInterface(ConfigurationBuilder& b, std::uint8_t number) {
    return b.Interface(number, 0, uac::kHidClass, 0, 0).Hid(64).Endpoint(0x83, 0x03, 16, 10);
}

Bytes HidBeforeAudio() {
    ConfigurationBuilder b;
    HidInterface(b, 0);
    HeadsetControl(b, 1, {2, 3});
    RenderStreaming(b, 2);
    CaptureStreaming(b, 3);
    return b.Finish();
}

Bytes HidAfterAudioBehindAnAssociation() {
    ConfigurationBuilder b;
    b.InterfaceAssociation(0, 3, uac::kAudioClass, 0, 0);
    HeadsetControl(b, 0, {1, 2});
    RenderStreaming(b, 1);
    CaptureStreaming(b, 2);
    HidInterface(b, 3);
    return b.Finish();
}

// Render at 16 and 24 bits, each with its own rates; capture mono and stereo.
Bytes SeveralSettingsAndRates() {
    ConfigurationBuilder b;
    HeadsetControl(b, 0, {1, 2});
    b.Interface(1, 0, uac::kAudioClass, uac::kAudioStreaming, 0)
        .Interface(1, 1, uac::kAudioClass, uac::kAudioStreaming, 0)
        .Uac1AsGeneral(1, 1)
        .Uac1FormatTypeI(2, 2, 16, {32000, 44100, 48000})
        .AudioEndpoint(0x01, 0x09, 192, 1)
        .Uac1AsEndpoint(1)
        .Interface(1, 2, uac::kAudioClass, uac::kAudioStreaming, 0)
        .Uac1AsGeneral(1, 1)
        .Uac1FormatTypeI(2, 3, 24, {48000, 96000})
        .AudioEndpoint(0x01, 0x09, 576, 1)
        .Uac1AsEndpoint(1)
        .Interface(2, 0, uac::kAudioClass, uac::kAudioStreaming, 0)
        .Interface(2, 1, uac::kAudioClass, uac::kAudioStreaming, 0)
        .Uac1AsGeneral(6, 1)
        .Uac1FormatTypeI(1, 2, 16, {8000, 16000, 48000})
        .AudioEndpoint(0x82, 0x05, 96, 1)
        .Uac1AsEndpoint(1)
        .Interface(2, 2, uac::kAudioClass, uac::kAudioStreaming, 0)
        .Uac1AsGeneral(6, 1)
        .Uac1FormatTypeI(2, 2, 16, {48000})
        .AudioEndpoint(0x82, 0x05, 192, 1)
        .Uac1AsEndpoint(1);
    return b.Finish();
}

Bytes AsynchronousRenderWithSynchEndpoint() {
    ConfigurationBuilder b;
    HeadsetControl(b, 0, {1, 2});
    RenderStreaming(b, 1, 0x81);
    CaptureStreaming(b, 2);
    return b.Finish();
}

// A sidetone mixer on the output, and a record selector between the
// microphone and a line input.
Bytes MixerAndSelector() {
    ConfigurationBuilder b;
    b.Interface(0, 0, uac::kAudioClass, uac::kAudioControl, 0)
        .Uac1Header({1, 2})
        .Uac1InputTerminal(1, uac::kUsbStreaming, 2, 0x0003)
        .Uac1InputTerminal(4, uac::kMicrophone, 1, 0x0000)
        .Uac1FeatureUnit(5, 4, 1, {kMute | kVolume})
        .Uac1MixerUnit(7, {1, 5}, 2, 0x0003, 1)
        .Uac1FeatureUnit(2, 7, 1, {kMute, kVolume, kVolume})
        .Uac1OutputTerminal(3, uac::kHeadphones, 2)
        .Uac1InputTerminal(8, uac::kLineConnector, 2, 0x0003)
        .Uac1FeatureUnit(9, 8, 1, {kMute, kVolume, kVolume})
        .Uac1SelectorUnit(10, {5, 9})
        .Uac1OutputTerminal(6, uac::kUsbStreaming, 10);
    RenderStreaming(b, 1);
    CaptureStreaming(b, 2);
    return b.Finish();
}

// Two audio functions, each behind its association: the headset, then a
// loudspeaker of its own whose AudioControl interface reuses the headset's
// unit ids. The driver drives the first function; the second one's
// streaming interface links to terminal 1 of its own function, not the
// headset's.
Bytes TwoAudioFunctions() {
    ConfigurationBuilder b;
    b.InterfaceAssociation(0, 3, uac::kAudioClass, 0, 0);
    HeadsetControl(b, 0, {1, 2});
    RenderStreaming(b, 1);
    CaptureStreaming(b, 2);
    b.InterfaceAssociation(3, 2, uac::kAudioClass, 0, 0)
        .Interface(3, 0, uac::kAudioClass, uac::kAudioControl, 0)
        .Uac1Header({4})
        .Uac1InputTerminal(1, uac::kUsbStreaming, 2, 0x0003)
        .Uac1FeatureUnit(2, 1, 1, {kMute, kVolume, kVolume})
        .Uac1OutputTerminal(3, uac::kSpeaker, 2);
    RenderStreaming(b, 4, 0, 0x03);
    return b.Finish();
}

// A vendor-specific interface (firmware update, say) between the audio
// interfaces.
Bytes VendorInterfaceBeside() {
    ConfigurationBuilder b;
    HeadsetControl(b, 0, {1, 3});
    RenderStreaming(b, 1);
    b.Interface(2, 0, 0xFF, 0x00, 0x00).Endpoint(0x04, 0x02, 64, 0).Endpoint(0x85, 0x02, 64, 0);
    CaptureStreaming(b, 3);
    return b.Finish();
}

Bytes CaptureOnly() {
    ConfigurationBuilder b;
    b.Interface(0, 0, uac::kAudioClass, uac::kAudioControl, 0)
        .Uac1Header({1})
        .Uac1InputTerminal(4, uac::kMicrophone, 1, 0x0000)
        .Uac1FeatureUnit(5, 4, 1, {kMute | kVolume})
        .Uac1OutputTerminal(6, uac::kUsbStreaming, 5);
    CaptureStreaming(b, 1);
    return b.Finish();
}

// The offset of one interface's descriptor (number, alternate setting).
size_t OffsetOfInterface(const Bytes& configuration, std::uint8_t number, std::uint8_t alternate) {
    for (size_t at = 0; at + 4 < configuration.size() && configuration[at] >= 2; at += configuration[at])
        if (configuration[at + 1] == 4 && configuration[at + 2] == number && configuration[at + 3] == alternate)
            return at;
    return configuration.size();
}

// What a device sends may disagree with the descriptors it was built from:
// the spoiled copy answers every configuration descriptor read (the first
// 9 bytes and the whole set alike).
using Spoil = std::function<void(Bytes&)>;
void SendSpoiled(sim::HeadsetModel& model, const Spoil& spoil) {
    Bytes spoiled = model.configuration;
    spoil(spoiled);
    model.vendorRows.push_back({0x80, 0x06, [spoiled](sim::HeadsetDevice&, const sim::SetupPacket& setup, auto) {
                                    if (setup.wValue != 0x0200) return std::optional<sim::ControlAnswer>();
                                    return std::optional(sim::ControlAnswer::Reply(spoiled, setup));
                                }});
}

// Totals a device may announce in wTotalLength against what it holds:
// more than it sends; an end inside the capture interface's format
// descriptor (the host reads that many bytes, and the last descriptor
// overruns them); an end where the capture interface begins (the host never
// sees it).
Spoil AnnounceTotal(size_t (*total)(const Bytes&)) {
    return [total](Bytes& b) {
        const size_t announced = total(b);
        b[2] = std::uint8_t(announced);
        b[3] = std::uint8_t(announced >> 8);
    };
}
size_t LongerThanTheBytes(const Bytes& b) { return b.size() + 16; }
size_t InsideADescriptor(const Bytes& b) { return OffsetOfInterface(b, 3, 1) + 9 + 7 + 4; }
size_t BeforeTheCaptureInterface(const Bytes& b) { return OffsetOfInterface(b, 3, 0); }

// The HID interface (number 0) announces one endpoint more than follows it.
void HidAnnouncesAMissingEndpoint(Bytes& b) { ++b[OffsetOfInterface(b, 0, 0) + 4]; }
// The HID descriptor claims a length of 0, which no walk can step over.
void ZeroLengthHidDescriptor(Bytes& b) { b[OffsetOfInterface(b, 0, 0) + 9] = 0; }

struct ShapeRow {
    const char* name;
    std::function<Bytes()> configuration;
    NTSTATUS start;
    std::vector<std::u16string> filters;
    ULONG layerNodes;  // the hardware layer's control nodes
    // Each wave filter's offered formats, "channels x bits / mask @ rate".
    std::vector<std::string> formats;
    // What the device sends instead of the true descriptors; null: them.
    Spoil spoil = nullptr;
    // Part of the debug message a refused start leaves.
    const char* message = nullptr;
};
void PrintTo(const ShapeRow& row, std::ostream* out) { *out << row.name; }

class ShippingShapes : public PluggedRows<ShapeRow> {};

TEST_P(ShippingShapes, StartWithTheirTopologyOrAreRefused) {
    const ShapeRow& row = this->row();
    // A product the 1.0 layer lists as carrying no model string.
    const sim::ModelIds listed = {sim::ids::kVendorB, 0xD957};
    sim::HeadsetModel model = sim::FixtureHeadset(row.configuration(), sim::UsbSpeed::Full, listed);
    if (row.spoil) SendSpoiled(model, row.spoil);
    ASSERT_EQ(driver_.PlugHeadset(std::move(model)), row.start) << DebugText();
    if (row.message != nullptr) {
        EXPECT_TRUE(machine_.Get<kernel::DebugOutput>().Contains(row.message)) << row.message;
    }
    if (!NT_SUCCESS(row.start)) return;
    EXPECT_EQ(driver_.Filters(), row.filters);
    EXPECT_EQ(AdapterRecordOf(driver_.Fdo())->adapter->GetNodeCount(), row.layerNodes);
    EXPECT_EQ(OfferedFormats(), row.formats);
}

const std::vector<std::u16string> kHeadsetFilters = {u"GlobalTopo", u"HPOut00Wave", u"MicIn00Wave"};

const std::string kHeadphones = "HPOut00Wave: 2x16/3@44100 2x16/3@48000";
const std::string kMicrophone = "MicIn00Wave: 1x16/4@16000 1x16/4@48000 1x16/0@16000 1x16/0@48000";
const std::vector<std::string> kHeadsetFormats = {kHeadphones, kMicrophone};

const ShapeRow kShapes[] = {
    {"HidBeforeAudio", HidBeforeAudio, STATUS_SUCCESS, kHeadsetFilters, 8, kHeadsetFormats},
    {"HidAfterAudioBehindAnAssociation", HidAfterAudioBehindAnAssociation, STATUS_SUCCESS, kHeadsetFilters, 8,
     kHeadsetFormats},
    {"SeveralSettingsAndRates", SeveralSettingsAndRates, STATUS_SUCCESS, kHeadsetFilters, 8,
     {"HPOut00Wave: 2x16/3@32000 2x16/3@44100 2x16/3@48000 2x24/3@48000 2x24/3@96000",
      "MicIn00Wave: 1x16/4@8000 1x16/4@16000 1x16/4@48000 1x16/0@8000 1x16/0@16000 1x16/0@48000 2x16/3@48000 "
      "2x16/0@48000"}},
    {"AsynchronousRenderWithSynchEndpoint", AsynchronousRenderWithSynchEndpoint, STATUS_SUCCESS, kHeadsetFilters, 8,
     kHeadsetFormats},
    // The render path crosses the sidetone mixer to its streaming terminal;
    // the capture filter records from the selector's inputs.
    {"MixerAndSelector", MixerAndSelector, STATUS_SUCCESS, {u"GlobalTopo", u"HPOut00Wave", u"RecIn00Wave"}, 13,
     {kHeadphones, "RecIn00Wave: 1x16/4@16000 1x16/4@48000 1x16/0@16000 1x16/0@48000"}},
    {"TwoAudioFunctions", TwoAudioFunctions, STATUS_SUCCESS, kHeadsetFilters, 8, kHeadsetFormats, nullptr,
     "interface 4 belongs to another audio function"},
    {"VendorInterfaceBeside", VendorInterfaceBeside, STATUS_SUCCESS, kHeadsetFilters, 8, kHeadsetFormats},
    {"CaptureOnly", CaptureOnly, STATUS_SUCCESS, {u"GlobalTopo", u"MicIn00Wave"}, 4, {kMicrophone}},
    // Refused by the device object before any layer sees them: fewer bytes
    // than announced; a set the configuration request cannot be built from
    // (a descriptor overrunning the total, an interface announcing an
    // endpoint that does not follow, a descriptor of length 0); fewer
    // interfaces than bNumInterfaces.
    {"TotalLongerThanTheBytes", HidBeforeAudio, STATUS_INVALID_PARAMETER, {}, 0, {},
     AnnounceTotal(LongerThanTheBytes), "bytes received; refused"},
    {"TotalEndingInsideADescriptor", HidBeforeAudio, STATUS_INVALID_PARAMETER, {}, 0, {},
     AnnounceTotal(InsideADescriptor), "breaks the configuration"},
    {"EndpointAnnouncedButMissing", HidBeforeAudio, STATUS_INVALID_PARAMETER, {}, 0, {},
     HidAnnouncesAMissingEndpoint, "announces 2 endpoints, 1 follow"},
    {"DescriptorOfLengthZero", HidBeforeAudio, STATUS_INVALID_PARAMETER, {}, 0, {}, ZeroLengthHidDescriptor,
     "breaks the configuration"},
    {"TotalEndingBeforeTheCaptureInterface", HidBeforeAudio, STATUS_INVALID_PARAMETER, {}, 0, {},
     AnnounceTotal(BeforeTheCaptureInterface), "interfaces announced"},
};

INSTANTIATE_TEST_SUITE_P(Rows, ShippingShapes,
                         testing::Combine(testing::ValuesIn(kShapes), testing::ValuesIn(fakes::EveryMachineMode())),
                         ShippingShapes::RowName);

}  // namespace
}  // namespace usb_road
