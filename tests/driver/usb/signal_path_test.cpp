// The engines' signal paths, the nodes added where the device has none, the
// format lists built from the rate descriptors, and the walk's queue.
#include <functional>
#include <memory>

#include "driver/usb/node_id_ring.h"
#include "driver/usb/usb_pool_tags.h"
#include "platform/kernel/system_version.h"
#include "tests/driver/usb/usb_hal_fixture.h"
#include "tests/driver/usb/usb_test_headsets.h"

namespace usb_test {
namespace {

using sim::ConfigurationBuilder;
namespace uac = sim::uac;

std::vector<ULONG> EntityIds(CUsbStreamEngine* engine) {
    std::vector<ULONG> ids;
    for (ULONG i = 0; i < engine->GetEntityCount(); ++i) {
        IAudioNode* node = nullptr;
        if (NT_SUCCESS(engine->GetEntity(i, &node))) ids.push_back(node->GetId());
    }
    return ids;
}

void RenderInterface(ConfigurationBuilder& b, std::uint8_t terminalLink) {
    b.Interface(1, 0, uac::kAudioClass, uac::kAudioStreaming, 0)
        .Interface(1, 1, uac::kAudioClass, uac::kAudioStreaming, 0)
        .Uac1AsGeneral(terminalLink, 0x0001)
        .Uac1FormatTypeI(2, 2, 16, {48000})
        .AudioEndpoint(0x01, 0x09, 192, 1)
        .Uac1AsEndpoint(0x01);
}

// Of a mixer's sources on a render path only the one leading back to the
// stream's own terminal is the stream's: without that terminal the engine's
// filter has nothing to connect to. Mixers in a row are crossed one by one.
struct MixerPathCase {
    const char* name;
    std::function<void(ConfigurationBuilder&)> units;  // after IT 1 (USB); OT 3 takes the last
    std::vector<std::string> graph;                     // "kind:id<-sources"
    std::vector<ULONG> engineEntities;
};

const MixerPathCase kMixerPaths[] = {
    // OT 3 <- FU 2 <- mixer 4 <- {IT 1, FU 6 <- IT 5 (line)}.
    {"one mixer",
     [](ConfigurationBuilder& b) {
         b.Uac1InputTerminal(5, 0x0603, 2, 0x0003)
             .Uac1FeatureUnit(6, 5, 1, {kMute, 0, 0})
             .Uac1MixerUnit(4, {1, 6}, 2, 0x0003, 1)
             .Uac1FeatureUnit(2, 4, 1, {kMute, 0, 0})
             .Uac1OutputTerminal(3, 0x0301, 2);
     },
     {"0:0<-", "0:1<-", "2:2<-1", "5:3<-0,2", "2:4<-3", "1:5<-4"},
     {5, 4, 3, 0}},
    // OT 3 <- mixer 7 <- {mixer 4 <- {IT 1, IT 5 (line)}, IT 8 (mic)}.
    {"mixers in a row",
     [](ConfigurationBuilder& b) {
         b.Uac1InputTerminal(5, 0x0603, 2, 0x0003)
             .Uac1InputTerminal(8, 0x0201, 2, 0x0003)
             .Uac1MixerUnit(4, {1, 5}, 2, 0x0003, 1)
             .Uac1MixerUnit(7, {4, 8}, 2, 0x0003, 1)
             .Uac1OutputTerminal(3, 0x0301, 7);
     },
     {"0:0<-", "0:1<-", "0:2<-", "5:3<-0,1", "5:4<-3,2", "1:5<-4"},
     {5, 4, 3, 0}},
};

TEST_F(UsbHalTest, RenderPathCrossesMixersOnlyToItsOwnTerminal) {
    for (const MixerPathCase& c : kMixerPaths) {
        SCOPED_TRACE(c.name);
        ConfigurationBuilder b;
        b.Interface(0, 0, uac::kAudioClass, uac::kAudioControl, uac::kProtocolUac1)
            .Uac1Header({1})
            .Uac1InputTerminal(1, 0x0101, 2, 0x0003);
        c.units(b);
        RenderInterface(b, 1);
        ASSERT_EQ(Plug(TestHeadset(b.Finish())), STATUS_SUCCESS);
        EXPECT_EQ(NodeGraph(), c.graph);
        EXPECT_EQ(EntityIds(Engine(0)), c.engineEntities);
        Unplug();
    }
}

// IT -> OT with nothing between them gets a software mute that runs on the samples.
TEST_F(UsbHalTest, TwoNodePathGetsASoftwareMute) {
    ConfigurationBuilder b;
    b.Interface(0, 0, uac::kAudioClass, uac::kAudioControl, uac::kProtocolUac1)
        .Uac1Header({1})
        .Uac1InputTerminal(1, 0x0101, 2, 0x0003)
        .Uac1OutputTerminal(3, 0x0301, 1);
    RenderInterface(b, 1);
    ASSERT_EQ(Plug(TestHeadset(b.Finish())), STATUS_SUCCESS);
    EXPECT_EQ(NodeGraph(), (std::vector<std::string>{"0:0<-", "1:1<-2", "2:2<-0"}));
    EXPECT_EQ(EntityIds(Engine(0)), (std::vector<ULONG>{1, 0, 2}));
}

TEST_F(UsbHalTest, StreamingInterfacesThatNameNoUsablePathAreRefused) {
    const struct {
        const char* name;
        std::uint16_t outputType;
        std::uint8_t terminalLink;
        NTSTATUS status;
    } cases[] = {
        {"no typed output terminal reaches the stream", 0x0101, 1, STATUS_INVALID_PARAMETER},
        {"terminal link names a unit", 0x0301, 2, STATUS_INVALID_PARAMETER},
        {"terminal link names nothing", 0x0301, 9, STATUS_UNSUCCESSFUL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigurationBuilder b;
        b.Interface(0, 0, uac::kAudioClass, uac::kAudioControl, uac::kProtocolUac1)
            .Uac1Header({1})
            .Uac1InputTerminal(1, 0x0101, 2, 0x0003)
            .Uac1FeatureUnit(2, 1, 1, {kMute, 0, 0})
            .Uac1OutputTerminal(3, c.outputType, 2);
        RenderInterface(b, c.terminalLink);
        EXPECT_EQ(Plug(TestHeadset(b.Finish())), c.status);
        Unplug();
    }
}

class FormatListTest : public UsbHalTest {
protected:
    void SetUp() override {
        UsbHalTest::SetUp();
        ASSERT_EQ(Plug(TestHeadset(RenderPath(1, {kMute, 0, 0}))), STATUS_SUCCESS);
        engine_ = new (NonPagedPool, usb_tags::kUac1) CUsbStreamEngine(nullptr, 7, 0);
        engine_->NonDelegatingAddRef();
        ASSERT_EQ(engine_->Init(0, Hal()), STATUS_SUCCESS);
    }
    void TearDown() override {
        engine_->NonDelegatingRelease();
        UsbHalTest::TearDown();
    }
    // The rates (and sub-format tags) the engine got from one descriptor.
    std::vector<std::pair<ULONG, ULONG>> Build(const std::vector<UCHAR>& formatType, USHORT tag, NTSTATUS* status) {
        auto exact = std::make_unique<UCHAR[]>(formatType.size());
        std::copy(formatType.begin(), formatType.end(), exact.get());
        WAVEFORMATEXTENSIBLE format{};
        format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        format.Format.nChannels = 2;
        format.Format.nBlockAlign = 4;
        format.Format.wBitsPerSample = 16;
        const ULONG before = engine_->AltSettingCount();
        *status = Hal()->BuildFormatList(engine_, exact.get(), static_cast<ULONG>(formatType.size()), tag, 1, format);
        std::vector<std::pair<ULONG, ULONG>> rates;
        for (ULONG i = before; i < engine_->GetFormatCount(); ++i) {
            WAVEFORMATEXTENSIBLE added{};
            engine_->GetFormat(i, &added);
            rates.emplace_back(added.Format.nSamplesPerSec, added.SubFormat.Data1);
        }
        return rates;
    }
    CUsbStreamEngine* engine_ = nullptr;
};

std::vector<UCHAR> ContinuousStereo(ULONG lower, ULONG upper, UCHAR formatType = 1) {
    return {14, 0x24, 2, formatType, 2, 2, 16, 0, UCHAR(lower), UCHAR(lower >> 8), UCHAR(lower >> 16),
            UCHAR(upper), UCHAR(upper >> 8), UCHAR(upper >> 16)};
}

TEST_F(FormatListTest, RatesFromDiscreteListsAndContinuousRanges) {
    using Rates = std::vector<std::pair<ULONG, ULONG>>;
    const struct {
        const char* name;
        std::vector<UCHAR> descriptor;
        USHORT tag;
        NTSTATUS status;
        Rates rates;
    } cases[] = {
        {"44100 to 48000", ContinuousStereo(44100, 48000), 1, STATUS_SUCCESS, {{44100, 1}, {48000, 1}}},
        {"44000 to 48000", ContinuousStereo(44000, 48000), 1, STATUS_SUCCESS, {{44100, 1}, {48000, 1}}},
        {"upper bound rounds down", ContinuousStereo(32000, 46000), 1, STATUS_SUCCESS, {{32000, 1}, {44100, 1}}},
        {"no table rate inside", ContinuousStereo(44200, 47000), 1, STATUS_SUCCESS, {}},
        {"bounds reversed", ContinuousStereo(48000, 44100), 1, STATUS_SUCCESS, {{44100, 1}, {48000, 1}}},
        {"above the table", ContinuousStereo(8000, 192000), 1, STATUS_INVALID_PARAMETER, {}},
        {"discrete", {14, 0x24, 2, 1, 2, 2, 16, 2, 0x44, 0xAC, 0, 0x80, 0xBB, 0}, 1, STATUS_SUCCESS,
         {{44100, 1}, {48000, 1}}},
        {"discrete count past the descriptor", {14, 0x24, 2, 1, 2, 2, 16, 3, 0x44, 0xAC, 0, 0x80, 0xBB, 0}, 1,
         STATUS_INVALID_PARAMETER, {}},
        {"descriptor shorter than its rate fields", {8, 0x24, 2, 1, 2, 2, 16, 0}, 1, STATUS_INVALID_PARAMETER, {}},
        {"type III pass-through", {11, 0x24, 2, 3, 2, 2, 16, 1, 0x80, 0xBB, 0}, 0x2001, STATUS_SUCCESS,
         {{48000, 0x92}, {48000, 0x164}}},
        {"type III, other tag", {11, 0x24, 2, 3, 2, 2, 16, 1, 0x80, 0xBB, 0}, 0x1002, STATUS_SUCCESS, {}},
        {"type II", {11, 0x24, 2, 2, 2, 2, 16, 1, 0x80, 0xBB, 0}, 0x1001, STATUS_SUCCESS, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NTSTATUS status = STATUS_SUCCESS;
        EXPECT_EQ(Build(c.descriptor, c.tag, &status), c.rates);
        EXPECT_EQ(status, c.status);
    }
}

// Systems before Vista get a selector at the head of a capture path that
// has none of its own and no more than its two terminals' worth of choice:
// after the software mute of a two-node path, or before the output terminal
// of a longer one. Later systems get neither.
struct OlderSystemCaptureRow {
    const char* name;
    ULONG version;
    std::function<void(ConfigurationBuilder&)> units;  // OT 3 (USB streaming) takes the last
    std::vector<std::string> graph;
    std::vector<ULONG> engineEntities;
};

// IT 1 is the microphone; "kind:id<-sources" as NodeGraph gives them.
const auto kCaptureTwoNodes = [](ConfigurationBuilder& b) { b.Uac1OutputTerminal(3, 0x0101, 1); };
const auto kCaptureThroughAFeatureUnit = [](ConfigurationBuilder& b) {
    b.Uac1FeatureUnit(2, 1, 1, {kMute, 0}).Uac1OutputTerminal(3, 0x0101, 2);
};

const OlderSystemCaptureRow kOlderSystemCaptureRows[] = {
    // The mute (2) then a selector (3) that the output terminal now takes.
    {"two nodes, before Vista", NTDDI_WINXP, kCaptureTwoNodes, {"0:0<-", "1:1<-3", "2:2<-0", "4:3<-2"}, {1, 0, 2, 3}},
    {"two nodes, Vista", NTDDI_VISTA, kCaptureTwoNodes, {"0:0<-", "1:1<-2", "2:2<-0"}, {1, 0, 2}},
    // A selector (3) between the feature unit and the output terminal.
    {"a feature unit between, before Vista", NTDDI_WINXP, kCaptureThroughAFeatureUnit,
     {"0:0<-", "2:1<-0", "1:2<-3", "4:3<-1"}, {2, 1, 0, 3}},
    {"a feature unit between, Vista", NTDDI_VISTA, kCaptureThroughAFeatureUnit, {"0:0<-", "2:1<-0", "1:2<-1"},
     {2, 1, 0}},
};

TEST_F(UsbHalTest, OlderSystemsGetASelectorAtTheHeadOfACapturePath) {
    for (const OlderSystemCaptureRow& row : kOlderSystemCaptureRows) {
        SCOPED_TRACE(row.name);
        machine_.Get<kernel::SystemVersion>().SetNtDdiVersion(row.version);
        ConfigurationBuilder b;
        b.Interface(0, 0, uac::kAudioClass, uac::kAudioControl, uac::kProtocolUac1)
            .Uac1Header({1})
            .Uac1InputTerminal(1, 0x0201, 1, 0x0000);
        row.units(b);
        b.Interface(1, 0, uac::kAudioClass, uac::kAudioStreaming, 0)
            .Interface(1, 1, uac::kAudioClass, uac::kAudioStreaming, 0)
            .Uac1AsGeneral(3, 0x0001)
            .Uac1FormatTypeI(1, 2, 16, {48000})
            .AudioEndpoint(0x82, 0x05, 96, 1)
            .Uac1AsEndpoint(0x01);
        ASSERT_EQ(Plug(TestHeadset(b.Finish())), STATUS_SUCCESS);
        ASSERT_EQ(Engine(0)->GetDirection(), kEngineDirectionCapture);
        EXPECT_EQ(NodeGraph(), row.graph);
        EXPECT_EQ(EntityIds(Engine(0)), row.engineEntities);
        Unplug();
    }
    machine_.Get<kernel::SystemVersion>().SetNtDdiVersion(NTDDI_WIN10);
}

// Nineteen ids fit; the twentieth slot stays free, so a full ring never
// reads as empty.
TEST(NodeIdRing, KeepsOneSlotFree) {
    NodeIdRing ring;
    ULONG ids[NodeIdRing::kSlots] = {};
    for (ULONG i = 0; i < NodeIdRing::kSlots; ++i) ids[i] = i;
    EXPECT_FALSE(ring.PushAll(NodeIdRing::kSlots, ids));
    EXPECT_TRUE(ring.Empty());
    EXPECT_TRUE(ring.PushAll(NodeIdRing::kSlots - 1, ids));
    EXPECT_EQ(ring.Free(), 0u);
    EXPECT_FALSE(ring.PushAll(1, ids));
    ULONG id = 99;
    for (ULONG i = 0; i < 5; ++i) ASSERT_TRUE(ring.Pop(&id));
    EXPECT_EQ(id, 4u);
    EXPECT_TRUE(ring.PushAll(5, ids));  // wraps around
    for (ULONG i = 0; i < NodeIdRing::kSlots - 1; ++i) ASSERT_TRUE(ring.Pop(&id));
    EXPECT_TRUE(ring.Empty());
    EXPECT_FALSE(ring.Pop(&id));
}

}  // namespace
}  // namespace usb_test
