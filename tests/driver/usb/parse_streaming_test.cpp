// The AudioStreaming walk on descriptor fixtures: the formats each engine
// gets, the malformed and short descriptors it refuses, what stays after a
// failure, the HVB1 parser's 8-channel render engines (the version 2.0
// parser has its own tests). Each fixture sits in a buffer of exactly its
// size, so a read past it is caught.
#include <memory>
#include <string>

#include "driver/adapter/channel_config_node.h"
#include "driver/adapter/software_mute_node.h"
#include "driver/usb/hvb1_render_stream.h"
#include "driver/usb/streaming_parsers.h"
#include "driver/usb/usb_pool_tags.h"
#include "tests/driver/usb/usb_hal_fixture.h"
#include "tests/driver/usb/usb_test_headsets.h"
#include "tests/driver/usb/usb_test_ids.h"

namespace usb_test {
namespace {

using Bytes = std::vector<UCHAR>;
namespace uac = sim::uac;

// IT 1 (USB) -> FU 2 -> OT 3 (headphones); IT 4 (microphone) -> FU 5 -> OT 6 (USB).
constexpr UCHAR kUnitLink = 2;

// This is only the control half of a headset. With no streaming interface in it, plugging gives a
// HAL with topology nodes but no engine, so every engine a test sees comes from the descriptors
// that test parses itself.
Bytes Uac1ControlInterface() {
    sim::ConfigurationBuilder b;
    b.Interface(0, 0, uac::kAudioClass, uac::kAudioControl, uac::kProtocolUac1)
        .Uac1Header({})
        .Uac1InputTerminal(1, uac::kUsbStreaming, 2, 0x0003)
        .Uac1FeatureUnit(2, 1, 1, {kMute, kVolume, kVolume})
        .Uac1OutputTerminal(3, uac::kHeadphones, 2)
        .Uac1InputTerminal(4, uac::kMicrophone, 1, 0x0000)
        .Uac1FeatureUnit(5, 4, 1, {kMute | kVolume})
        .Uac1OutputTerminal(6, uac::kUsbStreaming, 5);
    return b.Finish();
}

// Class 1 and subclass 2 make this an AudioStreaming interface. The endpoint count is 1 even for a
// setting 0 that has no endpoint after it, and the cases that succeed that way show the walk does
// not hold the count against what follows.
Bytes Interface(UCHAR number, UCHAR alternate, UCHAR protocol = 0) {
    return {9, 4, number, alternate, 1, 1, 2, protocol, 0};
}
// The link is the id of the terminal the interface connects to. It settles the engine's direction
// before any endpoint is seen, which is why a case can end with an empty render engine. The tag
// goes low byte first, and 1 is PCM.
Bytes AsGeneral(UCHAR link, USHORT tag = 1) { return {7, 0x24, 1, link, 1, UCHAR(tag), UCHAR(tag >> 8)}; }
// Builds a format descriptor with a list of discrete rates. The length follows the rates at three
// bytes each: one rate gives 11 bytes, two give 14. The type, channel and subframe arguments go in
// unchecked, so refused values such as 0 or 9 channels can be built with it too.
Bytes FormatI(UCHAR channels, UCHAR subframe, const std::vector<ULONG>& rates, UCHAR type = 1) {
    Bytes d = {UCHAR(8 + 3 * rates.size()), 0x24, 2, type, channels, subframe, UCHAR(subframe * 8),
               UCHAR(rates.size())};
    // A rate is 24 bits, low byte first: 44100 is 0xAC44 and becomes 44 AC 00.
    for (ULONG r : rates) d.insert(d.end(), {UCHAR(r), UCHAR(r >> 8), UCHAR(r >> 16)});
    return d;
}
// A rate count of 0 marks a continuous range, and exactly two rates follow, lower then upper. The
// result is 14 bytes, as long as a list of two discrete rates, so the count byte alone tells the
// two apart. Samples are fixed at 16 bits.
Bytes ContinuousFormat(UCHAR channels, ULONG lower, ULONG upper) {
    return {14, 0x24, 2, 1, channels, 2, 16, 0, UCHAR(lower), UCHAR(lower >> 8), UCHAR(lower >> 16), UCHAR(upper),
            UCHAR(upper >> 8), UCHAR(upper >> 16)};
}
// The 9-byte endpoint form of audio 1.0, isochronous and asynchronous (0x05). Bit 7 of the address
// gives the direction: 0x01 carries render data, 0x82 capture data.
Bytes Endpoint(UCHAR address, USHORT maxPacket) { return {9, 5, address, 0x05, UCHAR(maxPacket), UCHAR(maxPacket >> 8), 1, 0, 0}; }
const Bytes kCsEndpoint = {7, 0x25, 1, 0, 0, 0, 0};

// A render interface 1 (setting 0 empty, setting 1 stereo 16-bit at 48000).
std::vector<Bytes> Render(UCHAR link = kRenderLink) {
    // 192 bytes are one millisecond of this format: 48 frames of 2 channels with 2 bytes each.
    return {Interface(1, 0), Interface(1, 1), AsGeneral(link), FormatI(2, 2, {48000}), Endpoint(0x01, 192),
            kCsEndpoint};
}
// A capture interface 2 with one format descriptor and its endpoint.
std::vector<Bytes> Capture(Bytes format, USHORT maxPacket = 96) {
    // The default of 96 bytes is one millisecond of mono 16-bit at 48000. Tests of the packet
    // check pass their own size, because a capture packet must hold at least one whole block of
    // the format.
    return {Interface(2, 0), Interface(2, 1), AsGeneral(kCaptureLink), std::move(format), Endpoint(0x82, maxPacket),
            kCsEndpoint};
}
std::vector<Bytes> Join(std::vector<Bytes> a, const std::vector<Bytes>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Parses hand-made streaming descriptors on a HAL whose topology is already in place, since the
// walk resolves terminal links against it. Engines stay in the HAL from one Parse to the next, so
// a test that needs a clean list has to unplug and plug again.
class StreamingParseTest : public UsbHalTest {
protected:
    void SetUp() override {
        UsbHalTest::SetUp();
        ASSERT_EQ(Plug(TestHeadset(Uac1ControlInterface())), STATUS_SUCCESS);
        // The expected engine lists below are complete lists, so they are right only if the walk
        // starts from none.
        ASSERT_EQ(Hal()->GetEngineCount(), 0u);
    }
    // Parses a configuration of exactly these descriptors after its header.
    NTSTATUS Parse(const std::vector<Bytes>& descriptors,
                   const StreamingParser& parser = StreamingParserOf(StreamingParserKind::Uac1)) {
        // The two zero bytes are the total length, filled in once the descriptors are appended.
        // The interface count stays 3 whatever the fixture holds.
        Bytes all = {9, 2, 0, 0, 3, 1, 0, 0x80, 50};
        for (const Bytes& d : descriptors) all.insert(all.end(), d.begin(), d.end());
        all[2] = UCHAR(all.size());
        all[3] = UCHAR(all.size() >> 8);
        buffer_ = std::make_unique<UCHAR[]>(all.size());
        std::copy(all.begin(), all.end(), buffer_.get());
        // The walk starts at the first descriptor after the 9-byte header and is told how many
        // bytes remain from there. For Render() that is 52 of 61 bytes.
        return Hal()->ParseAudioStreamingWith(parser, reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(buffer_.get()),
                                              reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(buffer_.get() + 9),
                                              static_cast<ULONG>(all.size() - 9));
    }
    // A member, not a local, so the descriptors outlive the call and last until the next Parse
    // replaces them.
    std::unique_ptr<UCHAR[]> buffer_;
};

struct StreamingCase {
    const char* name;
    std::vector<Bytes> descriptors;
    // Broken framing, such as a length of 0 or 1 or one that runs past the end, gives
    // STATUS_UNSUCCESSFUL, as does a link that names nothing. A descriptor that is framed well but
    // too short for its kind, out of order or out of range gives STATUS_INVALID_PARAMETER.
    NTSTATUS status;
    // What the HAL holds afterwards, on failure too. An empty list means the walk failed or ended
    // before an engine was made; {0, {}} means AS_GENERAL made a render engine and the walk failed
    // before it got a format.
    std::vector<EngineShape> engines;
};

// Reads as channels/bits, channel mask, rate and, last, the alternate setting that carries the
// format. The number in front of such a list is the direction: 0 for render, 1 for capture.
const std::vector<std::string> kStereo48 = {"2/16 0x3@48000 1"};

// Formats are added before the packet size is judged, so a refused capture endpoint leaves them in
// the engine. A stereo 16-bit block is 2 * 2 = 4 bytes: packets of 3 are refused, packets of 4
// pass. With the endpoint first, its 1-byte packet is still refused against the 2-byte mono block,
// and the formats are there all the same.
const StreamingCase kStreamingCases[] = {
    {"two settings, 16 and 24 bits, two rates each",
     {Interface(1, 0), Interface(1, 1), AsGeneral(kRenderLink), FormatI(2, 2, {44100, 48000}), Endpoint(1, 192),
      kCsEndpoint, Interface(1, 2), AsGeneral(kRenderLink), FormatI(2, 3, {44100, 48000}), Endpoint(1, 288)},
     STATUS_SUCCESS,
     {{0, {"2/16 0x3@44100 1", "2/16 0x3@48000 1", "2/24 0x3@44100 2", "2/24 0x3@48000 2"}}}},
    {"mono capture is offered with mask 0x4 and without",
     Capture(FormatI(1, 2, {16000, 48000})),
     STATUS_SUCCESS,
     {{1, {"1/16 0x4@16000 1", "1/16 0x4@48000 1", "1/16 0x0@16000 1", "1/16 0x0@48000 1"}}}},
    {"stereo capture too", Capture(FormatI(2, 2, {48000})), STATUS_SUCCESS,
     {{1, {"2/16 0x3@48000 1", "2/16 0x0@48000 1"}}}},
    {"four-channel capture once, without a mask", Capture(FormatI(4, 2, {48000})), STATUS_SUCCESS,
     {{1, {"4/16 0x0@48000 1"}}}},
    {"continuous range of 14 bytes",
     {Interface(1, 0), Interface(1, 1), AsGeneral(kRenderLink), ContinuousFormat(2, 44100, 48000), Endpoint(1, 192)},
     STATUS_SUCCESS,
     {{0, {"2/16 0x3@44100 1", "2/16 0x3@48000 1"}}}},
    {"render and capture", Join(Render(), Capture(FormatI(1, 2, {48000}))), STATUS_SUCCESS,
     {{0, kStereo48}, {1, {"1/16 0x4@48000 1", "1/16 0x0@48000 1"}}}},
    {"class descriptors of other subtypes and 2 bytes are skipped",
     {Interface(1, 0), Interface(1, 1), AsGeneral(kRenderLink), {2, 0x24}, {5, 0x24, 3, 0, 0},
      FormatI(2, 2, {48000}), Endpoint(1, 192), {2, 0x25}},
     STATUS_SUCCESS,
     {{0, kStereo48}}},
    {"another descriptor type ends the interface, the next one is found",
     Join({Interface(1, 0), Interface(1, 1), AsGeneral(kRenderLink), FormatI(2, 2, {48000}), {9, 0x21, 0, 0, 0, 0, 0, 0, 0},
           FormatI(6, 2, {48000})},
          Capture(FormatI(1, 2, {48000}))),
     STATUS_SUCCESS,
     {{0, kStereo48}, {1, {"1/16 0x4@48000 1", "1/16 0x0@48000 1"}}}},
    {"an alternate setting without formats", {Interface(1, 0)}, STATUS_SUCCESS, {}},
    // Refusals. An engine made before the failure stays with what it got.
    {"terminal link names a unit", Render(kUnitLink), STATUS_INVALID_PARAMETER, {}},
    {"terminal link names nothing", Render(9), STATUS_UNSUCCESSFUL, {}},
    {"FORMAT_TYPE before AS_GENERAL",
     {Interface(1, 0), Interface(1, 1), FormatI(2, 2, {48000}), AsGeneral(kRenderLink)},
     STATUS_INVALID_PARAMETER, {}},
    {"format type II", {Interface(1, 1), AsGeneral(kRenderLink), FormatI(2, 2, {48000}, 2)},
     STATUS_INVALID_PARAMETER, {{0, {}}}},
    {"no channels", {Interface(1, 1), AsGeneral(kRenderLink), FormatI(0, 2, {48000})}, STATUS_INVALID_PARAMETER,
     {{0, {}}}},
    {"nine channels", {Interface(1, 1), AsGeneral(kRenderLink), FormatI(9, 2, {48000})}, STATUS_INVALID_PARAMETER,
     {{0, {}}}},
    {"subframes of no bytes", {Interface(1, 1), AsGeneral(kRenderLink), FormatI(2, 0, {48000})},
     STATUS_INVALID_PARAMETER, {{0, {}}}},
    {"bLength 0", {Interface(1, 1), AsGeneral(kRenderLink), {0, 0x24, 2}}, STATUS_UNSUCCESSFUL, {{0, {}}}},
    {"bLength 1", {Interface(1, 1), {1, 0x24}}, STATUS_UNSUCCESSFUL, {}},
    {"one byte left", {Interface(1, 1), {7}}, STATUS_UNSUCCESSFUL, {}},
    {"descriptor past the end", {Interface(1, 1), {12, 0x24, 1, 1, 1}}, STATUS_UNSUCCESSFUL, {}},
    {"interface descriptor of 8 bytes", {Interface(1, 0), {8, 4, 1, 1, 1, 1, 2, 0}}, STATUS_INVALID_PARAMETER, {}},
    {"AS_GENERAL of 6 bytes", {Interface(1, 1), {6, 0x24, 1, 1, 1, 1}}, STATUS_INVALID_PARAMETER, {}},
    {"FORMAT_TYPE of 7 bytes", {Interface(1, 1), AsGeneral(kRenderLink), {7, 0x24, 2, 1, 2, 2, 16}},
     STATUS_INVALID_PARAMETER, {{0, {}}}},
    {"two rates in 13 bytes",
     {Interface(1, 1), AsGeneral(kRenderLink), {13, 0x24, 2, 1, 2, 2, 16, 2, 0x44, 0xAC, 0, 0x80, 0xBB}},
     STATUS_INVALID_PARAMETER, {{0, {}}}},
    {"continuous range in 13 bytes",
     {Interface(1, 1), AsGeneral(kRenderLink), {13, 0x24, 2, 1, 2, 2, 16, 0, 0x44, 0xAC, 0, 0x80, 0xBB}},
     STATUS_INVALID_PARAMETER, {{0, {}}}},
    {"capture packets smaller than one block", Capture(FormatI(2, 2, {48000}), 3), STATUS_INVALID_PARAMETER,
     {{1, {"2/16 0x3@48000 1", "2/16 0x0@48000 1"}}}},
    {"capture packets of exactly one block", Capture(FormatI(2, 2, {48000}), 4), STATUS_SUCCESS,
     {{1, {"2/16 0x3@48000 1", "2/16 0x0@48000 1"}}}},
    {"capture endpoint before its format",
     {Interface(2, 1), AsGeneral(kCaptureLink), Endpoint(0x82, 1), FormatI(1, 2, {48000})},
     STATUS_INVALID_PARAMETER, {{1, {"1/16 0x4@48000 1", "1/16 0x0@48000 1"}}}},
    {"the render engine stays when the capture interface fails",
     Join(Render(), Capture(FormatI(9, 2, {48000}))), STATUS_INVALID_PARAMETER,
     {{0, kStereo48}, {1, {}}}},
};

TEST_F(StreamingParseTest, FormatsAndRefusals) {
    for (const StreamingCase& c : kStreamingCases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh HAL, or the engines of the case before would show up in its list.
        // The leak check that follows therefore also covers what the previous parse left behind,
        // refused or not.
        Unplug();
        ASSERT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
        ASSERT_EQ(Plug(TestHeadset(Uac1ControlInterface())), STATUS_SUCCESS);
        EXPECT_EQ(Parse(c.descriptors), c.status);
        EXPECT_EQ(Engines(), c.engines);
    }
}

// Every allocation of the walk fails in turn: the parse reports it (or
// finds a way around it), keeps what it built, and gives everything back
// with the layer.
TEST_F(StreamingParseTest, AllocationFailureAtEachSite) {
    // One interface of each direction, so the failures reach the making of a second engine while a
    // finished first one exists.
    const auto descriptors = Join(Render(), Capture(FormatI(1, 2, {16000, 48000})));
    auto& pool = machine_.Get<kernel::PoolLedger>();
    bool completed = false;
    // Run n fails the nth allocation. If the walk makes k of them, run k + 1 is the first in which
    // nothing fails, and it ends the loop; the bound only stops a walk that never gets there.
    for (uint64_t n = 1; n < 400 && !completed; ++n) {
        SCOPED_TRACE(n);
        const uint64_t failuresBefore = pool.InjectedFailures();
        pool.FailNthAllocation(n);
        const NTSTATUS status = Parse(descriptors);
        // The counter, not the status, tells whether the failure was hit, because a parse may
        // succeed in spite of one.
        const bool failedOne = pool.InjectedFailures() > failuresBefore;
        // Cleared before the replug, or a failure not yet used up could hit the new headset's
        // allocations instead of the walk's.
        pool.ClearInjectedFailures();
        if (!failedOne) {
            EXPECT_EQ(status, STATUS_SUCCESS);
            EXPECT_EQ(Hal()->GetEngineCount(), 2u);
            completed = true;
        }
        Unplug();
        // Checked between unplug and plug, the one moment when nothing of the layer should be
        // allocated.
        ASSERT_EQ(pool.LeakReport(), "");
        ASSERT_EQ(Plug(TestHeadset(Uac1ControlInterface())), STATUS_SUCCESS);
    }
    // Had the bound ended the loop, the later allocations and the run without a failure would have
    // gone unchecked.
    EXPECT_TRUE(completed);
}

TEST_F(StreamingParseTest, TheFirstInterfaceMustBeOneTheParserTakes) {
    const Bytes streaming = Interface(1, 0);
    const struct {
        const char* name;
        Bytes interface;
        StreamingParserKind parser;
        NTSTATUS status;
    } cases[] = {
        {"not audio", {9, 4, 1, 0, 0, 3, 2, 0, 0}, StreamingParserKind::Uac1, STATUS_INVALID_PARAMETER},
        {"AudioControl", {9, 4, 1, 0, 0, 1, 1, 0, 0}, StreamingParserKind::Uac1, STATUS_INVALID_PARAMETER},
        {"version 2.0 to the 1.0 parser", Interface(1, 0, 0x20), StreamingParserKind::Uac1, STATUS_INVALID_PARAMETER},
        {"8-byte interface descriptor", {8, 4, 1, 0, 0, 1, 2, 0}, StreamingParserKind::Uac1, STATUS_INVALID_PARAMETER},
        {"version 1.0 to the 2.0 parser", streaming, StreamingParserKind::Uac2, STATUS_INVALID_PARAMETER},
        {"the version 2.0 parser, an empty setting", Interface(1, 0, 0x20), StreamingParserKind::Uac2, STATUS_SUCCESS},
        {"the HVA1 parser, an interface without a stream", streaming, StreamingParserKind::Hva1, STATUS_SUCCESS},
        {"the HVB1 parser, an interface without a stream", streaming, StreamingParserKind::Hvb1, STATUS_SUCCESS},
    };
    // No replug between these cases: none of them may make an engine, and the count after the loop
    // checks that for all of them together.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Parse({c.interface}, StreamingParserOf(c.parser)), c.status);
    }
    EXPECT_EQ(Hal()->GetEngineCount(), 0u);
    // A total of 18 bytes, the header and one interface. The two sit in separate buffers here,
    // which is enough because each call below must be refused on its arguments.
    Bytes header = {9, 2, 18, 0, 1, 1, 0, 0x80, 50};
    Bytes interface = streaming;
    const auto& uac1 = StreamingParserOf(StreamingParserKind::Uac1);
    auto* configuration = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(header.data());
    auto* descriptor = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(interface.data());
    // Each call has one bad argument and is otherwise valid: 8 bytes left for a 9-byte descriptor,
    // then a null interface, then a null configuration.
    EXPECT_EQ(Hal()->ParseAudioStreamingWith(uac1, configuration, descriptor, 8), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Hal()->ParseAudioStreamingWith(uac1, configuration, nullptr, 9), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Hal()->ParseAudioStreamingWith(uac1, nullptr, descriptor, 9), STATUS_INVALID_PARAMETER);
}

// An HVB1 render engine takes 8 channels whatever the descriptor says; its
// capture engines and every other parser keep the descriptor's.
TEST(StreamingFormatTemplate, ChannelsMasksAndBlocksByRule) {
    // Works on the descriptor's bytes alone, so no headset is plugged. Stereo with 3-byte
    // subframes gives a block of 2 * 3 = 6 bytes; with all eight channels it is 8 * 3 = 24.
    const Bytes stereo24 = FormatI(2, 3, {48000});
    const struct {
        const char* name;
        FormatRule rule;
        ULONG direction;
        WORD channels;
        WORD blockAlign;
        ULONG mask;
    } cases[] = {
        {"1.0 render", FormatRule::Uac1, 0, 2, 6, 0x3},
        {"1.0 capture", FormatRule::Uac1, 1, 2, 6, 0x3},
        {"HVB1 render", FormatRule::Uac1RenderAllEight, 0, 8, 24, 0x63F},
        {"HVB1 capture", FormatRule::Uac1RenderAllEight, 1, 2, 6, 0x3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WAVEFORMATEXTENSIBLE format = Uac1FormatTemplate(c.rule, stereo24.data(), c.direction);
        EXPECT_EQ(format.Format.nChannels, c.channels);
        EXPECT_EQ(format.Format.nBlockAlign, c.blockAlign);
        EXPECT_EQ(format.dwChannelMask, c.mask);
        EXPECT_EQ(format.Format.wBitsPerSample, 24);
        EXPECT_EQ(format.Samples.wValidBitsPerSample, 24);
        EXPECT_EQ(format.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
        // The bytes that WAVEFORMATEXTENSIBLE adds to WAVEFORMATEX: 2 for the samples union, 4 for
        // the mask and 16 for the subformat GUID.
        EXPECT_EQ(format.Format.cbSize, 22);
    }
    // Render has masks for the usual layouts, such as 0x33 for the front and back pairs, and 0 for
    // three channels, which has none here. Capture has masks for mono and stereo only. That is why
    // the engines above list those two both with and without a mask, but four-channel capture just
    // once.
    const struct {
        USHORT channels;
        ULONG render;
        ULONG capture;
    } masks[] = {{1, 0x4, 0x4}, {2, 0x3, 0x3}, {3, 0, 0}, {4, 0x33, 0}, {6, 0x3F, 0}, {8, 0x63F, 0}};
    for (const auto& m : masks) {
        const Bytes d = FormatI(UCHAR(m.channels), 2, {48000});
        EXPECT_EQ(Uac1FormatTemplate(FormatRule::Uac1, d.data(), 0).dwChannelMask, m.render) << m.channels;
        EXPECT_EQ(Uac1FormatTemplate(FormatRule::Uac1, d.data(), 1).dwChannelMask, m.capture) << m.channels;
    }
}

// The HVB1 parser: a stereo render interface becomes an HVB1 render stream
// offering 8 channels (7.1's mask, a block of 8 subframes); its capture
// interface keeps the descriptor's channels.
TEST_F(StreamingParseTest, Hvb1RenderInterfacesOfferEightChannels) {
    // The capture side is mono with 3-byte subframes, so its 1/24 result cannot be mistaken for
    // the render side's values.
    ASSERT_EQ(Parse(Join(Render(), Capture(FormatI(1, 3, {48000}))), StreamingParserOf(StreamingParserKind::Hvb1)),
              STATUS_SUCCESS);
    EXPECT_EQ(Engines(),
              (std::vector<EngineShape>{{0, {"8/16 0x63f@48000 1"}}, {1, {"1/24 0x4@48000 1", "1/24 0x0@48000 1"}}}));
    EXPECT_NE(dynamic_cast<CHvb1RenderStream*>(Engine(0)), nullptr);
    EXPECT_EQ(dynamic_cast<CHvb1RenderStream*>(Engine(1)), nullptr);
    WAVEFORMATEXTENSIBLE format{};
    ASSERT_EQ(Engine(0)->GetFormat(0, &format), STATUS_SUCCESS);
    // 8 channels * 2 bytes; the descriptor's own stereo would give 4.
    EXPECT_EQ(format.Format.nBlockAlign, 16);
}

// A headphone render engine offers only its stereo formats, unless it has
// none: then its whole list, never an empty one.
TEST_F(StreamingParseTest, HeadphoneRenderWithOnlyMultichannelFormatsOffersThemAll) {
    // The packets are large enough for a millisecond at 48000: 48 * 12 = 576 bytes for six
    // channels and 48 * 16 = 768 for eight.
    ASSERT_EQ(Parse({Interface(1, 1), AsGeneral(kRenderLink), FormatI(6, 2, {44100, 48000}), Endpoint(1, 600),
                     Interface(1, 2), AsGeneral(kRenderLink), FormatI(8, 2, {48000}), Endpoint(1, 800)}),
              STATUS_SUCCESS);
    EXPECT_EQ(Engine(0)->GetEndpointType(), 2u);  // HP
    EXPECT_EQ(Engines(), (std::vector<EngineShape>{
                             {0, {"6/16 0x3f@44100 1", "6/16 0x3f@48000 1", "8/16 0x63f@48000 2"}}}));
    // Without a new HAL the multichannel engine above would still be in the list.
    Unplug();
    ASSERT_EQ(Plug(TestHeadset(Uac1ControlInterface())), STATUS_SUCCESS);
    // Now one setting is stereo, so the six-channel format of setting 1 drops out of the offer.
    // The stereo format keeps its own setting number, 2.
    ASSERT_EQ(Parse({Interface(1, 1), AsGeneral(kRenderLink), FormatI(6, 2, {48000}), Endpoint(1, 600),
                     Interface(1, 2), AsGeneral(kRenderLink), FormatI(2, 2, {48000}), Endpoint(1, 200)}),
              STATUS_SUCCESS);
    EXPECT_EQ(Engines(), (std::vector<EngineShape>{{0, {"2/16 0x3@48000 2"}}}));
}

// The hookup at the end of every walk: the nodes upstream of a channel-
// configuration node follow it. A source chain from the device may loop: the
// walk ends at the first id it meets again, each node told once and
// listening once.
class ObservedMute : public CMuteNodeEx {
public:
    using CMuteNodeEx::CMuteNodeEx;
    using CBoolNode::EndpointType;
};

TEST_F(StreamingParseTest, HookupEndsAtAnIdMetTwice) {
    // The new ids follow on from the headset's nodes, and the nodes are added below in the same
    // order.
    const ULONG config = Hal()->GetNodeCount();
    const ULONG first = config + 1, second = config + 2;
    auto* configNode = new (NonPagedPool, usb_tags::kUac1) CChannelConfigNode(nullptr, config);
    auto* firstMute = new (NonPagedPool, usb_tags::kUac1) ObservedMute(nullptr, first);
    auto* secondMute = new (NonPagedPool, usb_tags::kUac1) ObservedMute(nullptr, second);
    const ULONG codes[] = {2, 1};  // headphones first, then speakers
    // The source is the first mute, and the choices are counted from 0: choice 0 is code 2, choice
    // 1 is code 1.
    ASSERT_EQ(configNode->Init(first, 2, codes), STATUS_SUCCESS);
    ASSERT_EQ(firstMute->Init(second, 1), STATUS_SUCCESS);
    ASSERT_EQ(secondMute->Init(first, 1), STATUS_SUCCESS);  // the loop
    for (CAudioNode* node : std::initializer_list<CAudioNode*>{configNode, firstMute, secondMute}) {
        // The test holds a reference of its own across AddNode and drops it afterwards.
        node->NonDelegatingAddRef();
        ASSERT_EQ(Hal()->AddNode(node), STATUS_SUCCESS);
        node->NonDelegatingRelease();  // the HAL's node list holds it
    }
    // Release returns the count that is left, so this pair reads the current count without
    // changing it.
    auto references = [](CAudioNode* node) {
        node->NonDelegatingAddRef();
        return node->NonDelegatingRelease();
    };
    // Taken once the node list holds its references, so a later difference comes from the hookup
    // alone.
    const ULONG firstBefore = references(firstMute), secondBefore = references(secondMute);
    // An empty setting is enough, as the hookup runs even when the walk makes no engine. It goes
    // from the configuration node to the first mute, then the second, and stops on meeting the
    // first again.
    EXPECT_EQ(Parse({Interface(1, 0)}), STATUS_SUCCESS);
    EXPECT_EQ(firstMute->EndpointType(), 2u);
    EXPECT_EQ(secondMute->EndpointType(), 2u);
    // A second pass round the loop would have added two.
    EXPECT_EQ(references(firstMute), firstBefore + 1);  // one listener entry each
    EXPECT_EQ(references(secondMute), secondBefore + 1);
    // The first values could have come from a single telling during the hookup; a change made
    // afterwards reaches the mutes only if they are listening.
    ASSERT_EQ(configNode->Select(1), STATUS_SUCCESS);
    EXPECT_EQ(firstMute->EndpointType(), 1u);
    EXPECT_EQ(secondMute->EndpointType(), 1u);
}

}  // namespace
}  // namespace usb_test
