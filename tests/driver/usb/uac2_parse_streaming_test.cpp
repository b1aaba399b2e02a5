// The version 2.0 AudioStreaming parser on whole configurations of a 2.0
// headset: engines on the clock their terminal names, formats from
// AS_GENERAL (channels, bmChannelConfig as the mask, bmFormats) and the
// clock's rates, the raw-data formats the clock and the interface accept,
// the descriptors it refuses, and the nodes the 2.0 layer adds to a path.
#include <functional>
#include <memory>

#include "driver/adapter/usb_device_ids.h"
#include "driver/usb/uac2_audio_hal.h"
#include "driver/usb/uac2_streams.h"
#include "driver/usb/usb_pool_tags.h"
#include "sim/descriptor_builder.h"
#include "sim/headset_device.h"
#include "tests/driver/usb/uac2_entity_fixture.h"
#include "tests/driver/usb/usb_hal_fixture.h"
#include "tests/driver/usb/usb_test_ids.h"

namespace usb_test {
namespace {

namespace uac = sim::uac;
using Builder = sim::ConfigurationBuilder;

// Terminal bmControls hold two bits per control; the connector pair is bits 3..2, and 01 in it
// means the host may only read the connector's state.
constexpr std::uint16_t kConnectorReadable = 0x0004;
constexpr std::uint32_t kPcm = 0x1, kRawData = 0x80000000u;

// Clock 10; IT 1 (USB, stereo) -> FU 2 -> OT 3 (headphones); IT 4
// (microphone) -> FU 5 -> OT 6 (USB). `between` goes after FU 2 and may
// change what OT 3 and OT 6 take.
struct Control {
    UCHAR renderClock = kClock;
    UCHAR headphoneSource = 2;
    std::uint16_t headphoneControls = kConnectorReadable;
    UCHAR captureSource = 5;
    // An empty lambda rather than an empty std::function, since AddControl calls it without a
    // check and an empty one would throw.
    std::function<void(Builder&)> between = [](Builder&) {};
};

void AddControl(Builder& b, const Control& c) {
    b.Interface(0, 0, uac::kAudioClass, uac::kAudioControl, uac::kProtocolUac2)
        .Uac2Header(0x04)
        .Uac2ClockSource(kClock, 0x03, 0x07)
        .Uac2InputTerminal(kRenderLink, uac::kUsbStreaming, c.renderClock, 2, 0x3)
        .Uac2FeatureUnit(2, kRenderLink, {(kMuteRw | kVolumeRw), kVolumeRw, kVolumeRw});
    // Runs while the builder is still inside the AudioControl interface, so what it adds belongs
    // there. Its ids must stay clear of 1 to 6 and 10. It also comes before entities 3 to 6, so a
    // unit added here that takes 5 names an id whose descriptor follows later.
    c.between(b);
    b.Uac2OutputTerminal(3, uac::kHeadphones, c.headphoneSource, kClock, c.headphoneControls)
        .Uac2InputTerminal(4, uac::kMicrophone, kClock, 1, 0x0, kConnectorReadable)
        .Uac2FeatureUnit(5, 4, {(kMuteRw | kVolumeRw), 0})
        .Uac2OutputTerminal(kCaptureLink, uac::kUsbStreaming, c.captureSource, kClock);
}

// One streaming interface: setting 0 empty, then one setting per subslot
// size, each with its data endpoint (and, for render, the feedback one).
struct Streaming {
    UCHAR number;
    UCHAR link;
    UCHAR formatType = uac::kFormatTypeI;
    std::uint32_t formats = kPcm;
    UCHAR channels = 2;
    std::uint32_t channelConfig = 0x3;
    std::vector<UCHAR> subslots = {2, 3};
    UCHAR protocol = uac::kProtocolUac2;
};

void AddStreaming(Builder& b, const Streaming& s) {
    const bool render = s.link == kRenderLink;
    b.Interface(s.number, 0, uac::kAudioClass, uac::kAudioStreaming, s.protocol);
    for (size_t i = 0; i < s.subslots.size(); ++i) {
        const UCHAR subslot = s.subslots[i];
        // At high speed, 96 kHz is 12 frames in each 125 us microframe, so 13 leaves room for one
        // more: stereo 16-bit gives 13 * 2 * 2 = 52 bytes, stereo 24-bit 78. The max keeps the
        // size above zero for a channel count of 0. Attributes 0x05 mean isochronous and
        // asynchronous.
        b.Interface(s.number, UCHAR(i + 1), uac::kAudioClass, uac::kAudioStreaming, s.protocol)
            .Uac2AsGeneral(s.link, s.formatType, s.formats, s.channels, s.channelConfig)
            .Uac2FormatTypeI(subslot, UCHAR(subslot * 8))
            .Endpoint(render ? 0x01 : 0x82, 0x05, std::uint16_t(13 * std::max<UCHAR>(s.channels, 1) * subslot), 1)
            .Uac2AsEndpoint();
        // An asynchronous OUT endpoint runs on the device's clock, so the host learns the rate
        // from this one: 0x11 is isochronous feedback, 4 bytes, and interval 4 means every 2^3 = 8
        // microframes, 1 ms.
        if (render) b.Endpoint(0x81, 0x11, 4, 4);
    }
}

sim::HeadsetModel Model(const Control& control, const std::vector<Streaming>& streaming,
                        std::function<void(Builder&)> rawStreaming = nullptr) {
    sim::HeadsetModel model = sim::Uac2Headset();
    Builder b;
    b.InterfaceAssociation(0, UCHAR(1 + streaming.size()), uac::kAudioClass, 0x00, uac::kProtocolUac2);
    AddControl(b, control);
    for (const Streaming& s : streaming) AddStreaming(b, s);
    if (rawStreaming) rawStreaming(b);
    model.configuration = b.Finish();
    return model;
}

const Streaming kRender{.number = 1, .link = kRenderLink};
const Streaming kCapture{.number = 2, .link = kCaptureLink, .channels = 1, .channelConfig = 0};

// `shape` is a printf format that must take bits, rate and setting, in that order; channels, mask
// and tag are written into it. The strings come setting by setting with the rates inside, and
// Engines() is compared in that order. {1, 2} gives eight, from "2/16 0x3@44100 1" to "2/24
// 0x3@96000 2".
std::vector<std::string> Formats(const char* shape, std::initializer_list<UCHAR> alternates) {
    std::vector<std::string> formats;
    UCHAR bits = 16;
    for (UCHAR alt : alternates) {
        for (ULONG rate : {44100u, 48000u, 88200u, 96000u}) {
            char text[64];
            std::snprintf(text, sizeof(text), shape, bits, rate, alt);
            formats.emplace_back(text);
        }
        // The width grows with the position in the list, matching the default subslots {2, 3}; the
        // setting's number plays no part.
        bits = UCHAR(bits + 8);
    }
    return formats;
}

class Uac2ParseTest : public UsbHalTest {
protected:
    NTSTATUS PlugModel(sim::HeadsetModel model) { return Plug(std::move(model), &CreateUac2AudioHal); }
};

struct Uac2ParseRow {
    const char* name;
    std::function<sim::HeadsetModel()> model;
    NTSTATUS status;
    // Empty for a refusal: a HAL whose Init failed must show no engines.
    std::vector<EngineShape> engines;
};

TEST_F(Uac2ParseTest, EnginesAndFormatsByRow) {
    const auto stereoRender = Formats("2/%u 0x3@%u %u", {1, 2});
    const auto monoCapture = Formats("1/%u 0x0@%u %u", {1, 2});
    const Uac2ParseRow rows[] = {
        {"two settings x four clock rates, the mask is bmChannelConfig",
         [] {
             return Model({}, {kRender, {.number = 2, .link = kCaptureLink, .channels = 2, .channelConfig = 0}});
         },
         STATUS_SUCCESS,
         {{0, stereoRender}, {1, Formats("2/%u 0x0@%u %u", {1, 2})}}},
        {"a mask the 1.0 table would not give",
         [] { return Model({}, {{.number = 1, .link = kRenderLink, .channelConfig = 0x30}, kCapture}); },
         STATUS_SUCCESS,
         {{0, Formats("2/%u 0x30@%u %u", {1, 2})}, {1, monoCapture}}},
        {"raw data at the settings the interface accepts",
         [] {
             sim::HeadsetModel model =
                 Model({}, {{.number = 1, .link = kRenderLink, .formats = kRawData}, kCapture});
             // The stock hook is held by value, because the new one runs after this scope has
             // ended, and it still runs first. Bit n stands for setting n, so 0x2 leaves raw data
             // only the 16-bit setting. The answer ignores its argument, yet the capture engine is
             // expected to keep settings 1 and 2: PCM is not narrowed by it.
             auto prepare = model.prepare;
             model.prepare = [prepare](sim::HeadsetDevice& device) {
                 prepare(device);
                 device.Audio().SetValidAlternates([](std::uint8_t) { return 0x2u; });  // setting 1 only
             };
             return model;
         },
         STATUS_SUCCESS,
         {{0, Formats("2/%u 0x3@%u %u tag 0xf1a0", {1})}, {1, monoCapture}}},
        {"type III: AC-3 and WMA Pro by bmFormats bits 0 and 12",
         [] {
             // Each of the two bits yields its own tag at each rate: 4 rates x 2 tags = 8 formats
             // with the rate outermost, an order Formats() does not produce. No capture interface
             // is listed, so one engine is expected.
             return Model({}, {{.number = 1, .link = kRenderLink, .formatType = uac::kFormatTypeIII,
                                .formats = 0x1001, .subslots = {2}}});
         },
         STATUS_SUCCESS,
         {{0, {"2/16 0x3@44100 1 tag 0x92", "2/16 0x3@44100 1 tag 0x164", "2/16 0x3@48000 1 tag 0x92",
               "2/16 0x3@48000 1 tag 0x164", "2/16 0x3@88200 1 tag 0x92", "2/16 0x3@88200 1 tag 0x164",
               "2/16 0x3@96000 1 tag 0x92", "2/16 0x3@96000 1 tag 0x164"}}}},
        {"an extension unit on the render path",
         [] {
             Control c;
             c.between = [](Builder& b) { b.Uac2ExtensionUnit(7, 0x1234, {2}, 2, 0x3); };
             c.headphoneSource = 7;
             return Model(c, {kRender, kCapture});
         },
         STATUS_SUCCESS,
         {{0, stereoRender}, {1, monoCapture}}},
        // Refusals: the layer's Init fails and gives back what it built.
        {"a streaming interface of protocol 0",
         [] { return Model({}, {{.number = 1, .link = kRenderLink, .protocol = 0}, kCapture}); },
         STATUS_INVALID_PARAMETER, {}},
        {"a terminal naming a clock that is not there",
         [] { return Model({.renderClock = 11}, {kRender, kCapture}); }, STATUS_UNSUCCESSFUL, {}},
        {"nine channels",
         [] { return Model({}, {{.number = 1, .link = kRenderLink, .channels = 9, .channelConfig = 0x1FF}}); },
         STATUS_INVALID_PARAMETER, {}},
        {"format type II",
         [] { return Model({}, {{.number = 1, .link = kRenderLink, .formatType = uac::kFormatTypeII}}); },
         STATUS_INVALID_PARAMETER, {}},
        {"AS_GENERAL of 14 bytes",
         [] {
             // The length byte agrees with the bytes given, so the descriptor is well chained and
             // merely short: a full AS_GENERAL has 16 bytes, and this one stops after three of the
             // four bmChannelConfig bytes.
             return Model({}, {}, [](Builder& b) {
                 b.Interface(1, 1, uac::kAudioClass, uac::kAudioStreaming, uac::kProtocolUac2)
                     .Raw({14, 0x24, 1, kRenderLink, 0, 1, 1, 0, 0, 0, 2, 3, 0, 0});
             });
         },
         STATUS_INVALID_PARAMETER, {}},
        {"FORMAT_TYPE of 5 bytes",
         [] {
             // AS_GENERAL is whole here, so the refusal must come from the next descriptor: a type
             // I FORMAT_TYPE has 6 bytes, and the missing one is bBitResolution.
             return Model({}, {}, [](Builder& b) {
                 b.Interface(1, 1, uac::kAudioClass, uac::kAudioStreaming, uac::kProtocolUac2)
                     .Uac2AsGeneral(kRenderLink, 1, kPcm, 2, 0x3)
                     .Raw({5, 0x24, 2, 1, 2});
             });
         },
         STATUS_INVALID_PARAMETER, {}},
    };
    for (const Uac2ParseRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PlugModel(row.model()), row.status);
        // Also read after a failed Init: Plug leaves the device and its HAL in place, so the
        // engine list can still be asked for.
        EXPECT_EQ(Engines(), row.engines);
        // The ledger says something about leaks only once HAL and device are gone. Stopping at the
        // first leak keeps its blocks from being blamed on later rows.
        Unplug();
        ASSERT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
    }
}

// The AudioControl walk of the 2.0 layer takes extension units (as mixers)
// and refuses what it has no class for: clock selectors and multipliers,
// processing and effect units.
TEST_F(Uac2ParseTest, UnitsTheLayerTakesAndRefuses) {
    // Gives an initialised HAL whose parser can be called directly. The rows share it, so their
    // unit ids, 0x41 to 0x45, differ from each other and from the headset's own.
    ASSERT_EQ(PlugModel(Model({}, {kRender, kCapture})), STATUS_SUCCESS);
    using Descriptor = std::vector<UCHAR>;
    const Descriptor interface = {9, 4, 0, 0, 0, 1, 1, 0x20, 0};
    const Descriptor header = {9, 0x24, 1, 0x00, 0x02, 0x04, 9, 0, 0};
    // The one entity in the buffer that a unit can name, so each row takes it as its source.
    const Descriptor clock = {8, 0x24, 0x0A, kClock, 0x03, 0x07, 0, 0};
    const struct {
        const char* name;
        Descriptor unit;
        NTSTATUS status;
    } rows[] = {
        {"an extension unit", {16, 0x24, 0x09, 0x41, 0x34, 0x12, 1, kClock, 2, 3, 0, 0, 0, 0, 0, 0}, STATUS_SUCCESS},
        {"a clock selector", {8, 0x24, 0x0B, 0x42, 1, kClock, 0x03, 0}, STATUS_UNSUCCESSFUL},
        {"a clock multiplier", {7, 0x24, 0x0C, 0x43, kClock, 0x0F, 0}, STATUS_UNSUCCESSFUL},
        {"a processing unit", {17, 0x24, 0x08, 0x44, 1, 0, 1, kClock, 2, 3, 0, 0, 0, 0, 0, 0, 0}, STATUS_UNSUCCESSFUL},
        {"an effect unit", {16, 0x24, 0x07, 0x45, 1, 0, kClock, 0, 0, 0, 0, 0, 0, 0, 0, 0}, STATUS_UNSUCCESSFUL},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Descriptor all = interface;
        for (const Descriptor* d : {&header, &clock, &row.unit}) all.insert(all.end(), d->begin(), d->end());
        // The copy has exactly the descriptors' length (9 + 9 + 8 + 16 = 42 bytes for the
        // extension unit), so a read past the end leaves the allocation, where a memory checker
        // can see it; a vector may own spare capacity.
        auto exact = std::make_unique<UCHAR[]>(all.size());
        std::copy(all.begin(), all.end(), exact.get());
        EXPECT_EQ(Hal()->ParseAudioControl(reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(exact.get()),
                                           static_cast<ULONG>(all.size())),
                  row.status);
    }
}

// A path of just IT -> OT gets a software mute between them, made by the
// 2.0 layer (with its own tag: the 1.0 layer's blocks are no more than
// on a path with a unit).
TEST_F(Uac2ParseTest, ATwoNodePathGetsTheLayersMuteNode) {
    auto& pool = machine_.Get<kernel::PoolLedger>();
    ASSERT_EQ(PlugModel(Model({}, {kRender, kCapture})), STATUS_SUCCESS);
    const size_t uac1Blocks = pool.Usage(usb_tags::kUac1).liveBlocks;
    // Plug overwrites device_ without releasing it, so the first headset has to go before the
    // second comes.
    Unplug();
    // OT 3 now takes IT 1 directly; FU 2 is still described but lies on neither path.
    ASSERT_EQ(PlugModel(Model({.headphoneSource = kRenderLink, .headphoneControls = 0}, {kRender, kCapture})),
              STATUS_SUCCESS);
    CUsbStreamEngine* render = Engine(0);
    ASSERT_EQ(render->GetEntityCount(), 3u);
    IAudioNode* mute = nullptr;
    ASSERT_EQ(render->GetEntity(2, &mute), STATUS_SUCCESS);
    EXPECT_EQ(mute->GetKind(), kNodeKindMute);
    EXPECT_EQ(pool.Usage(usb_tags::kUac1).liveBlocks, uac1Blocks);
}

// A capture path through a mixer: the mixer's sum becomes the stereo-mix
// input terminal before the added nodes are chosen, so the path has its
// two terminals and needs no selector.
TEST_F(Uac2ParseTest, ACaptureMixerBecomesTheStereoMixTerminal) {
    Control c;
    c.captureSource = 8;
    // Capture becomes 4 -> 5 -> mixer 7 -> 8 -> 6, with render unit 2 as the mixer's second input.
    c.between = [](Builder& b) {
        // Mixer 7 over the microphone's unit and the render unit, then FU 8.
        b.Raw({16, 0x24, 4, 7, 2, 5, 2, 2, 3, 0, 0, 0, 0, 0, 0, 0})
            .Uac2FeatureUnit(8, 7, {(kMuteRw | kVolumeRw), 0, 0});
    };
    ASSERT_EQ(PlugModel(Model(c, {kRender, {.number = 2, .link = kCaptureLink, .channelConfig = 0x3}})),
              STATUS_SUCCESS);
    CUsbStreamEngine* capture = Engine(1);
    ULONG inputTerminals = 0, sums = 0;
    for (ULONG i = 0; i < capture->GetEntityCount(); ++i) {
        IAudioNode* node = nullptr;
        ASSERT_EQ(capture->GetEntity(i, &node), STATUS_SUCCESS);
        inputTerminals += node->GetKind() == kNodeKindInputTerminal;
        sums += node->GetKind() == kNodeKindSum;
        EXPECT_NE(node->GetKind(), kNodeKindSelector);
    }
    // The one input terminal is the former mixer: had the microphone's terminal been kept as well
    // there would be two, and had the mixer stayed a mixer, sums would be 1.
    EXPECT_EQ(inputTerminals, 1u);
    EXPECT_EQ(sums, 0u);
}

}  // namespace
}  // namespace usb_test
