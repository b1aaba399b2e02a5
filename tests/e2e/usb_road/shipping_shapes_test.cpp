// Layouts real USB audio devices use, written by hand from the USB Audio
// Class 1.0 rules (not copied from any device), each plugged through sim's
// FixtureHeadset under a listed id: each starts with the filters its
// descriptors imply, or is refused with a clear status; never a crash, a hang
// or a leak.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "driver/adapter/adapter_driver.h"
#include "platform/io/object_manager.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/portcls/ks_client.h"
#include "sim/descriptor_builder.h"
#include "sim/models.h"
#include "tests/fakes/driver_under_pnp.h"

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

ConfigurationBuilder& RenderStreaming(ConfigurationBuilder& b, std::uint8_t number, std::uint8_t synch = 0) {
    b.Interface(number, 0, uac::kAudioClass, uac::kAudioStreaming, 0)
        .Interface(number, 1, uac::kAudioClass, uac::kAudioStreaming, 0)
        .Uac1AsGeneral(1, 1)
        .Uac1FormatTypeI(2, 2, 16, {44100, 48000})
        .AudioEndpoint(0x01, synch != 0 ? 0x05 : 0x09, 192, 1, 0, synch)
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

struct ShapeRow {
    const char* name;
    std::function<Bytes()> configuration;
    NTSTATUS start;
    std::vector<std::u16string> filters;
    ULONG layerNodes;  // the hardware layer's control nodes
};
void PrintTo(const ShapeRow& row, std::ostream* out) { *out << row.name; }

class ShippingShapes : public ::testing::TestWithParam<ShapeRow> {
protected:
    void TearDown() override {
        driver_.Remove();
        machine_.Get<kernel::Clock>().Settle();
        EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
        EXPECT_EQ(machine_.Get<io::ObjectLedger>().Live(io::ObjectKind::Irp), 0);
    }
    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    fakes::DriverUnderPnp driver_{machine_};
};

TEST_P(ShippingShapes, StartWithTheirTopologyOrAreRefused) {
    const ShapeRow& row = GetParam();
    // A product the 1.0 layer lists as carrying no model string.
    const sim::ModelIds listed = {sim::ids::kVendorB, 0xD957};
    ASSERT_EQ(driver_.PlugHeadset(sim::FixtureHeadset(row.configuration(), sim::UsbSpeed::Full, listed)), row.start);
    if (!NT_SUCCESS(row.start)) return;
    EXPECT_EQ(driver_.Filters(), row.filters);
    EXPECT_EQ(AdapterRecordOf(driver_.Fdo())->adapter->GetNodeCount(), row.layerNodes);
}

const std::vector<std::u16string> kHeadsetFilters = {u"GlobalTopo", u"HPOut00Wave", u"MicIn00Wave"};

const ShapeRow kShapes[] = {
    {"HidBeforeAudio", HidBeforeAudio, STATUS_SUCCESS, kHeadsetFilters, 8},
    {"HidAfterAudioBehindAnAssociation", HidAfterAudioBehindAnAssociation, STATUS_SUCCESS, kHeadsetFilters, 8},
    {"SeveralSettingsAndRates", SeveralSettingsAndRates, STATUS_SUCCESS, kHeadsetFilters, 8},
    {"AsynchronousRenderWithSynchEndpoint", AsynchronousRenderWithSynchEndpoint, STATUS_SUCCESS, kHeadsetFilters, 8},
    // Refused by the 1.0 layer (without a debug message of its own yet).
    {"MixerAndSelector", MixerAndSelector, STATUS_UNSUCCESSFUL, {}, 0},
    {"VendorInterfaceBeside", VendorInterfaceBeside, STATUS_SUCCESS, kHeadsetFilters, 8},
    {"CaptureOnly", CaptureOnly, STATUS_SUCCESS, {u"GlobalTopo", u"MicIn00Wave"}, 4},
};

std::string ShapeName(const testing::TestParamInfo<ShapeRow>& row) { return row.param.name; }
INSTANTIATE_TEST_SUITE_P(Rows, ShippingShapes, testing::ValuesIn(kShapes), ShapeName);

}  // namespace
}  // namespace usb_road
