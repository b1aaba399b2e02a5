// The version 2.0 layer over the simulated 2.0 headset: its descriptor walk
// and node graph, the pipe walk of Start, the interrupt messages that count,
// the bulk pipe it keeps drained, the ways its thread ends, and the engine
// information it reports.
#include <algorithm>
#include <ostream>

#include "driver/adapter/channel_config_node.h"
#include "driver/adapter/stream_engine.h"
#include "driver/adapter/usb_device_ids.h"
#include "driver/usb/uac2_audio_hal.h"
#include "driver/usb/uac2_streams.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/system_time.h"
#include "sim/device_ids.h"
#include "tests/driver/usb/usb_hal_fixture.h"
#include "tests/driver/usb/usb_test_ids.h"

namespace usb_test {
namespace {

constexpr UCHAR kStreamIn = 1, kMicFeature = 5;
constexpr UCHAR kMuteSelector = 1, kConnectorSelector = 2, kFrequencySelector = 1;
// One value marks a missing pipe of either sort: the tests compare both the interrupt and the bulk
// index with it.
constexpr UCHAR kNone = CUac2AudioHal::kNoStatusEndpoint;

// The headset with its AudioControl interface only (the streaming
// interfaces are the engines' part): the layer initialises on it.
sim::HeadsetModel WithControlOnly(sim::HeadsetModel model) {
    sim::Bytes& c = model.configuration;
    // Steps from descriptor to descriptor by the length in byte 0. A length below 2 ends the walk,
    // since a zero would never advance, and the 9-byte margin keeps the reads of an interface
    // descriptor's fields inside the buffer.
    for (size_t at = 0; at + 9 <= c.size() && c[at] >= 2; at += c[at]) {
        if (c[at + 1] == 0x04 && c[at + 5] == 1 && c[at + 6] == 2) {
            // The first AudioStreaming interface (class 1, subclass 2) and everything after it
            // goes, so the AudioControl interface is left as the last one. WithThirdEndpoint
            // relies on that.
            c.resize(at);
            break;
        }
    }
    // wTotalLength, low byte first, has to match the shortened buffer: 0x0123 bytes would be
    // stored as 0x23, 0x01.
    c[2] = static_cast<std::uint8_t>(c.size() & 0xFF);
    c[3] = static_cast<std::uint8_t>(c.size() >> 8);
    c[4] = 1;  // bNumInterfaces
    return model;
}

// The six bytes of a 2.0 interrupt message. wValue and wIndex travel low byte first, so the
// channel precedes its selector and the interface precedes its entity.
sim::Bytes Message(UCHAR info, UCHAR attribute, UCHAR channel, UCHAR selector, UCHAR interfaceNumber, UCHAR entity) {
    return {info, attribute, channel, selector, interfaceNumber, entity};
}

class Uac2HalTest : public UsbHalTest {
protected:
    CUac2AudioHal* Hal2() { return device_->HalAs<CUac2AudioHal>(); }

    void PlugControl(PFNCREATEAUDIOHAL create = &CreateUac2AudioHal) {
        ASSERT_EQ(Plug(WithControlOnly(sim::Uac2Headset()), create), STATUS_SUCCESS);
    }
    // Plugged and started, with both transfers pending.
    void StartHeadset() {
        // The events are watched before Start creates the thread. Both transfers are sent by that
        // thread, not by Start itself, hence the waits; a test that begins here can count on
        // exactly one interrupt transfer sent so far.
        PlugControl();
        WatchEvents();
        ASSERT_EQ(Hal2()->Start(), STATUS_SUCCESS);
        ASSERT_TRUE(Hal2()->InterruptThreadRunning());
        ASSERT_TRUE(device_->WaitForTransfers(1));
        ASSERT_TRUE(device_->WaitForBulkTransfers(1));
    }
    // One message through the pending interrupt transfer; returns when the
    // thread armed the next one.
    void Deliver(const sim::Bytes& message) {
        // The count is taken before the delivery: the thread may arm the next transfer at once,
        // and a count read afterwards could already include it, leaving the wait one transfer too
        // high. Tests read events_ right after this returns, so they depend on the thread handling
        // a message before it arms again.
        const ULONG sent = device_->TransfersSent();
        ASSERT_TRUE(device_->DeliverStatus(message));
        ASSERT_TRUE(device_->WaitForTransfers(sent + 1));
    }
    ULONG NodeOf(UCHAR entity, UCHAR selector, ULONG channel) {
        CUacEntity* found = nullptr;
        // Stands for "no node". It survives both an unknown entity and a control without a node,
        // because a failing GetNodeForControl leaves the output as it was.
        ULONG node = ~0u;
        if (NT_SUCCESS(Hal2()->FindEntityById(entity, &found))) found->GetNodeForControl(selector, channel, &node);
        return node;
    }
};

// The whole headset: a 2.0 render engine and a 2.0 capture engine, each
// on the clock's node, every clock rate at both settings, the render engine
// holding the configuration node that hangs below its output terminals.
TEST_F(Uac2HalTest, WholeHeadsetHasOneEngineOnTheClockPerInterface) {
    ASSERT_EQ(Plug(sim::Uac2Headset(), &CreateUac2AudioHal), STATUS_SUCCESS);
    ASSERT_EQ(Hal2()->GetEngineCount(), 2u);
    auto* render = dynamic_cast<CUac2RenderStream*>(Engine(0));
    auto* capture = dynamic_cast<CUac2CaptureStream*>(Engine(1));
    // Checks both casts before the first use. The render engine is expected at index 0 and the
    // capture engine at index 1.
    ASSERT_TRUE(render != nullptr && capture != nullptr);
    const ULONG clockNode = FirstNodeOfKind(kNodeKindClock);
    EXPECT_EQ(render->ClockNodeId(), clockNode);
    EXPECT_EQ(capture->ClockNodeId(), clockNode);
    EXPECT_EQ(render->GetFormatCount(), 8u);   // 4 rates x 16 and 24 bits
    EXPECT_EQ(capture->GetFormatCount(), 8u);
    IAudioNode* config = nullptr;
    EXPECT_EQ(render->FindEntity(FirstNodeOfKind(kNodeKindChannelConfig), &config), STATUS_SUCCESS);
    EXPECT_NE(capture->FindEntity(FirstNodeOfKind(kNodeKindChannelConfig), &config), STATUS_SUCCESS);
}

TEST_F(Uac2HalTest, ParsesTheEntitiesAndLinksTheirNodes) {
    PlugControl();
    ASSERT_EQ(Hal2()->GetEntityCount(), 7u);
    const UCHAR ids[] = {kClock, kStreamIn, kOutputFeature, kHeadphoneOut, 4, kMicFeature, 6};
    for (ULONG i = 0; i < 7; ++i) {
        CUacEntity* entity = nullptr;
        ASSERT_EQ(Hal2()->GetEntity(i, &entity), STATUS_SUCCESS);
        EXPECT_EQ(entity->GetId(), ids[i]);
    }
    // Clock, then render IT -> mute, volume -> switch (the vendor bit) ->
    // headphones with its configuration node, then capture.
    EXPECT_EQ(NodeGraph(), (std::vector<std::string>{"12:0<-", "0:1<-", "2:2<-1", "3:3<-2", "18:4<-3", "1:5<-4",
                                                     "1:6<-5", "13:7<-5", "0:8<-", "2:9<-8", "3:10<-9", "1:11<-10"}));
}

TEST_F(Uac2HalTest, RefusesA10Protocol) {
    sim::HeadsetModel model = WithControlOnly(sim::Uac2Headset());
    // Byte 7 of an interface descriptor is bInterfaceProtocol: 0x20 for audio 2.0, 0 for 1.0. Only
    // that byte changes, so the refusal rests on the protocol alone.
    for (size_t at = 0; at + 9 <= model.configuration.size(); at += model.configuration[at])
        if (model.configuration[at + 1] == 0x04) model.configuration[at + 7] = 0;
    // The layer parses the interface it is given; a 1.0 interface is not its.
    EXPECT_NE(Plug(std::move(model), &CreateUac2AudioHal), STATUS_SUCCESS);
}

// The pipes that the select answer reports, and the positions in that list which Start must find,
// or kNone.
struct PipeRow {
    const char* name;
    std::vector<USBD_PIPE_INFORMATION> pipes;
    UCHAR interrupt;
    UCHAR bulk;
};
// googletest finds this by argument lookup and prints the row's name; without it a failing case
// would be shown as raw bytes.
void PrintTo(const PipeRow& row, std::ostream* out) { *out << row.name; }

USBD_PIPE_INFORMATION Pipe(UCHAR address, USBD_PIPE_TYPE type, USHORT size) {
    USBD_PIPE_INFORMATION pipe{};
    pipe.EndpointAddress = address;
    pipe.PipeType = type;
    pipe.MaximumPacketSize = size;
    // A made-up handle that is non-null and differs for each address: 0x83 gives 0x1083.
    pipe.PipeHandle = reinterpret_cast<USBD_PIPE_HANDLE>(static_cast<uintptr_t>(0x1000 + address));
    return pipe;
}
// Bit 7 of the address is the direction, so 0x83 to 0x85 are IN and 0x03 is OUT. Six bytes is the
// length of one interrupt message, which a 2-byte packet cannot hold.
const USBD_PIPE_INFORMATION kInterrupt6 = Pipe(0x83, UsbdPipeTypeInterrupt, 6);
const USBD_PIPE_INFORMATION kInterrupt2 = Pipe(0x85, UsbdPipeTypeInterrupt, 2);
const USBD_PIPE_INFORMATION kInterruptOut = Pipe(0x03, UsbdPipeTypeInterrupt, 6);
const USBD_PIPE_INFORMATION kBulk = Pipe(0x84, UsbdPipeTypeBulk, 512);

// The control interface with a third endpoint, so that the select answer
// has room for three pipes.
sim::HeadsetModel WithThirdEndpoint(sim::HeadsetModel model) {
    sim::Bytes& c = model.configuration;
    // Raises bNumEndpoints of the AudioControl interface (class 1, subclass 1) to match the
    // descriptor appended below.
    for (size_t at = 0; at + 9 <= c.size() && c[at] >= 2; at += c[at])
        if (c[at + 1] == 0x04 && c[at + 5] == 1 && c[at + 6] == 1) ++c[at + 4];
    // An interrupt IN endpoint, 0x85, with 2-byte packets. An endpoint belongs to the interface
    // descriptor before it, so appending works only on a configuration that WithControlOnly has
    // already cut down.
    c.insert(c.end(), {7, 0x05, 0x85, 0x03, 2, 0, 4});
    c[2] = static_cast<std::uint8_t>(c.size() & 0xFF);
    c[3] = static_cast<std::uint8_t>(c.size() >> 8);
    return model;
}

class PipeWalk : public Uac2HalTest, public testing::WithParamInterface<PipeRow> {};

TEST_P(PipeWalk, FindsTheEndpointsAndRunsTheThreadOnlyWithAnInterruptPipe) {
    const PipeRow& row = GetParam();
    ASSERT_EQ(Plug(WithThirdEndpoint(WithControlOnly(sim::Uac2Headset())), &CreateUac2AudioHal), STATUS_SUCCESS);
    // Set after Plug, so it replaces the answer to the selection made by Start and not to earlier
    // ones. Requests other than a select return nullopt and go on to the simulated device.
    device_->intercept = [&row](URB& urb) -> std::optional<NTSTATUS> {
        if (urb.UrbHeader.Function != URB_FUNCTION_SELECT_INTERFACE) return std::nullopt;
        auto& info = urb.UrbSelectInterface.Interface;
        info.NumberOfPipes = static_cast<ULONG>(row.pipes.size());
        // The URB has room for as many pipes as the interface has endpoints, three here; a row
        // with more would write past its end.
        std::copy(row.pipes.begin(), row.pipes.end(), info.Pipes);
        return STATUS_SUCCESS;
    };
    // Start succeeds in every row, even where it finds no interrupt pipe.
    EXPECT_EQ(Hal2()->Start(), STATUS_SUCCESS);
    EXPECT_EQ(Hal2()->InterruptEndpointIndex(), row.interrupt);
    EXPECT_EQ(Hal2()->BulkEndpointIndex(), row.bulk);
    // Transfers are awaited only where an interrupt pipe was found; a bulk pipe alone gets none,
    // and the wait would fail.
    if (row.interrupt != kNone) {
        EXPECT_TRUE(device_->WaitForTransfers(1));
        if (row.bulk != kNone) {
            EXPECT_TRUE(device_->WaitForBulkTransfers(1));
        }
    }
    EXPECT_EQ(Hal2()->Stop(), STATUS_SUCCESS);
    EXPECT_EQ(Hal2()->InterruptEndpointIndex(), kNone);
    EXPECT_EQ(Hal2()->BulkEndpointIndex(), kNone);
    EXPECT_FALSE(device_->TransferPending());
    EXPECT_FALSE(device_->BulkPending());
}

// An index counts every pipe in the answer, skipped ones included: {kInterruptOut, kInterrupt6}
// gives interrupt index 1. A second pipe of a kind already found ends the walk, so {kInterrupt6,
// kInterrupt6, kBulk} never reaches the bulk pipe. Without an interrupt pipe the bulk index is
// dropped too, as {kBulk} shows. The array copies the pipe constants, so it must stay below them:
// they are initialised in order of definition.
const PipeRow kPipeRows[] = {
    {"InterruptThenBulk", {kInterrupt6, kBulk}, 0, 1},
    {"BulkThenInterrupt", {kBulk, kInterrupt6}, 1, 0},
    {"InterruptOnly", {kInterrupt6}, 0, kNone},
    {"SecondInterruptEndsTheWalk", {kInterrupt6, kInterrupt6, kBulk}, 0, kNone},
    {"SecondBulkEndsTheWalkBeforeTheInterrupt", {kBulk, kBulk, kInterrupt6}, kNone, kNone},
    {"BulkOnlyRunsNoThread", {kBulk}, kNone, kNone},
    {"PacketSize2IsNotTheInterruptPipe", {kInterrupt2, kBulk}, kNone, kNone},
    {"OutPipesAreNotRead", {kInterruptOut, kInterrupt6}, 1, kNone},
    {"NoPipes", {}, kNone, kNone},
};
// googletest accepts only letters, digits and underscores in these names, and they must be unique;
// a row name with a space would not do.
std::string PipeRowName(const testing::TestParamInfo<PipeRow>& row) { return row.param.name; }
INSTANTIATE_TEST_SUITE_P(Rows, PipeWalk, testing::ValuesIn(kPipeRows), PipeRowName);

struct FilterRow {
    const char* name;
    sim::Bytes message;
    bool counts;
};
TEST(Uac2InterruptFilter, CountsOnlyClassCurMessagesOfTheControlInterface) {
    // Each refused row departs from the first row in one respect only, so a failing row points at
    // the check concerned. In bInfo the two low bits decide: 0xFC has both clear and counts, 0x01
    // and 0x02 do not.
    const FilterRow rows[] = {
        {"class CUR from the interface", {0x00, 0x01, 1, 2, 0, 2}, true},
        {"other bInfo bits are free", {0xFC, 0x01, 1, 2, 0, 2}, true},
        {"vendor-specific", {0x01, 0x01, 1, 2, 0, 2}, false},
        {"from an endpoint", {0x02, 0x01, 1, 2, 0, 2}, false},
        {"RANGE changed", {0x00, 0x02, 1, 2, 0, 2}, false},
        {"another interface", {0x00, 0x01, 1, 2, 1, 2}, false},
        {"two bytes", {0x00, 0x01}, false},
        {"five bytes", {0x00, 0x01, 1, 2, 0}, false},
        {"seven bytes", {0x00, 0x01, 1, 2, 0, 2, 0}, false},
    };
    for (const FilterRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsUac2ControlChange(row.message.data(), ULONG(row.message.size()), 0), row.counts);
    }
    // A length of 6 alone is not enough: a null message counts for nothing and must not be read.
    EXPECT_FALSE(IsUac2ControlChange(nullptr, 6, 0));
}

// A terminal whose connector request stalls refuses the device, and says
// which terminal and which request in one debug message.
TEST_F(Uac2HalTest, AStalledConnectorRequestNamesItsTerminal) {
    // The wValue of the request to fail: selector 2, the connector, in the high byte and 0xFF in
    // the low one.
    constexpr USHORT kConnectorsValue = 0x02FF;
    // Built step by step instead of through Plug, because the intercept must be in place and the
    // debug output cleared before Init sends its requests.
    device_ = fakes::FakeUsbDevice::Make(WithControlOnly(sim::Uac2Headset()));
    ASSERT_NE(device_, nullptr);
    device_->intercept = [](URB& urb) -> std::optional<NTSTATUS> {
        // The function code is tested first, since the URB is a union and the class request member
        // is valid only for such a function.
        if (urb.UrbHeader.Function == URB_FUNCTION_CLASS_INTERFACE &&
            urb.UrbControlVendorClassRequest.Value == kConnectorsValue)
            return STATUS_UNSUCCESSFUL;
        return std::nullopt;
    };
    ASSERT_EQ(device_->CreateHal(&CreateUac2AudioHal), STATUS_SUCCESS);
    auto& debug = machine_.Get<kernel::DebugOutput>();
    debug.Clear();
    EXPECT_FALSE(NT_SUCCESS(device_->Hal()->Init(nullptr, adapter_.device, nullptr, nullptr)));
    EXPECT_TRUE(debug.Contains("entity 3, subtype 3: the connector request refused"));
    device_->intercept = nullptr;
}

TEST_F(Uac2HalTest, UnitMessagePublishesTheNodeOfItsControl) {
    StartHeadset();
    const ULONG volume = NodeOf(kOutputFeature, kVolumeSelector, 1);
    const ULONG mute = NodeOf(kMicFeature, kMuteSelector, 0);
    const ULONG rate = NodeOf(kClock, kFrequencySelector, 0);  // the clock counts as a unit
    // The three ids are checked against ~0u first; otherwise the comparison at the end could be
    // made with a node that does not exist.
    ASSERT_NE(volume, ~0u);
    ASSERT_NE(mute, ~0u);
    ASSERT_NE(rate, ~0u);
    Deliver(Message(0, 1, 1, kVolumeSelector, 0, kOutputFeature));
    Deliver(Message(0, 1, 0, kMuteSelector, 0, kMicFeature));
    Deliver(Message(0, 1, 0, kFrequencySelector, 0, kClock));
    // Comparing the whole list demands one event per message, in the order of delivery, and
    // nothing besides.
    EXPECT_EQ(events_.nodeIds, (std::vector<ULONG>{volume, mute, rate}));
}

TEST_F(Uac2HalTest, MessagesThatCountForNothingAreIgnoredAndTheTransferRearmed) {
    StartHeadset();
    // The first five rows fail the message filter itself. The others pass it and stop later: no
    // entity has the id 0x77, and selector 0x90 maps to no node although the unit has a switch
    // node for it.
    const struct {
        const char* name;
        sim::Bytes message;
    } rows[] = {
        {"vendor-specific", Message(1, 1, 1, kVolumeSelector, 0, kOutputFeature)},
        {"from an endpoint", Message(2, 1, 1, kVolumeSelector, 0, kOutputFeature)},
        {"not CUR", Message(0, 2, 1, kVolumeSelector, 0, kOutputFeature)},
        {"another interface", Message(0, 1, 1, kVolumeSelector, 1, kOutputFeature)},
        {"two bytes", {0x00, 0x01}},
        {"no such entity", Message(0, 1, 1, kVolumeSelector, 0, 0x77)},
        {"a selector with no node", Message(0, 1, 0, 0x90, 0, kOutputFeature)},
        {"a terminal control other than the connector", Message(0, 1, 0, 3, 0, kHeadphoneOut)},
        {"the connector of a terminal, no engines to re-evaluate", Message(0, 1, 0, kConnectorSelector, 0, kHeadphoneOut)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Deliver returns only once another transfer is armed, so it also proves the re-arming.
        // The event list is never cleared, so one stray event would fail the later rows as well.
        Deliver(row.message);
        EXPECT_TRUE(events_.nodeIds.empty());
    }
    EXPECT_TRUE(Hal2()->InterruptThreadRunning());
}

TEST_F(Uac2HalTest, BulkDataIsDrainedAndTheBulkTransferRearmed) {
    StartHeadset();
    for (int i = 0; i < 3; ++i) {
        // Read before the delivery for the same reason as in Deliver.
        const ULONG sent = device_->BulkTransfersSent();
        ASSERT_TRUE(device_->DeliverBulk(sim::Bytes(512, std::uint8_t(i))));
        ASSERT_TRUE(device_->WaitForBulkTransfers(sent + 1));
    }
    EXPECT_TRUE(events_.nodeIds.empty());
    // Still the one transfer from StartHeadset: completed bulk transfers re-arm the bulk pipe only
    // and leave the pending interrupt transfer alone.
    EXPECT_EQ(device_->TransfersSent(), 1u);
}

TEST_F(Uac2HalTest, AFailingTransferEndsTheThreadAndStopStillReturns) {
    for (bool bulk : {false, true}) {
        SCOPED_TRACE(bulk ? "bulk" : "interrupt");
        StartHeadset();
        if (bulk) {
            ASSERT_TRUE(device_->FailBulkTransfer(STATUS_DEVICE_NOT_CONNECTED));
        } else {
            ASSERT_TRUE(device_->FailStatusTransfer(STATUS_DEVICE_NOT_CONNECTED));
        }
        // The thread ends in its own time after the failure, so its state is read only after Stop.
        // Stop has to return whether or not the thread is already gone, and the transfer that did
        // not fail must no longer be pending either.
        EXPECT_EQ(Hal2()->Stop(), STATUS_SUCCESS);
        EXPECT_FALSE(Hal2()->InterruptThreadRunning());
        EXPECT_FALSE(device_->TransferPending());
        EXPECT_FALSE(device_->BulkPending());
        // The next pass needs a fresh device, as StartHeadset plugs again and waits for the first
        // transfer of each pipe.
        Unplug();
    }
}

TEST_F(Uac2HalTest, StopCancelsBothTransfersAndAStartRunsTheThreadAgain) {
    StartHeadset();
    EXPECT_EQ(Hal2()->Stop(), STATUS_SUCCESS);
    EXPECT_FALSE(device_->TransferPending());
    EXPECT_FALSE(device_->BulkPending());
    // Stopping a layer that is already stopped succeeds and does nothing harmful to the Start that
    // follows.
    EXPECT_EQ(Hal2()->Stop(), STATUS_SUCCESS);
    ASSERT_EQ(Hal2()->Start(), STATUS_SUCCESS);
    // The counts run on across Stop: the first transfer belongs to the first run, the second to
    // the new thread.
    EXPECT_TRUE(device_->WaitForTransfers(2));
    EXPECT_TRUE(device_->WaitForBulkTransfers(2));
}

// Start and Stop run the thread only: the nodes' own start and stop are
// not the 2.0 layer's, and D3 → D0 brings a fresh selection and the thread.
TEST_F(Uac2HalTest, PowerDownStopsTheThreadAndPowerUpSelectsAgain) {
    StartHeadset();
    // Counts the SET_INTERFACE requests (0x0B) for interface 0; each comparison adds 0 or 1.
    auto selections = [this] {
        size_t n = 0;
        for (const sim::SetupPacket& p : device_->Requests()) n += p.bRequest == 0x0B && p.wIndex == 0;
        return n;
    };
    const size_t before = selections();
    Hal2()->PowerChangeState(POWER_STATE{.DeviceState = PowerDeviceD3});
    // Checked without a wait, so the power change must not return before the thread has ended and
    // its transfer is cancelled.
    EXPECT_FALSE(Hal2()->InterruptThreadRunning());
    EXPECT_FALSE(device_->TransferPending());
    Hal2()->PowerChangeState(POWER_STATE{.DeviceState = PowerDeviceD0});
    EXPECT_TRUE(Hal2()->InterruptThreadRunning());
    // The count was taken before D3, so this allows one selection for the whole round trip: one
    // sent on the way down would show too.
    EXPECT_EQ(selections(), before + 1);
    EXPECT_TRUE(device_->WaitForTransfers(2));
}

class NoThreadUac2Hal : public CUac2AudioHal {
public:
    using CUac2AudioHal::CUac2AudioHal;

protected:
    // Fails at the last step of Start, when the pipe walk has already run, so the test can see
    // that what the walk found is taken back.
    NTSTATUS CreateInterruptThread(PHANDLE) override { return STATUS_INSUFFICIENT_RESOURCES; }
};

// Has the signature PlugControl expects of a create function, so it can take the place of
// CreateUac2AudioHal; the device interface passed in is not used.
NTSTATUS CreateNoThreadUac2Hal(PUNKNOWN* unknown, PUNKNOWN outer, IUsbDeviceIo*, USHORT vendor, USHORT product) {
    return CreateAudioHal<NoThreadUac2Hal>(unknown, outer, vendor, product, kernel::PoolTag("UAC2"));
}

TEST_F(Uac2HalTest, FailedThreadCreationLeavesBothIndexesNoneAndStopReturns) {
    PlugControl(&CreateNoThreadUac2Hal);
    // The thread's error comes back from Start unchanged. This headset has both pipes, so the
    // kNone indexes below come from the failure and not from a missing pipe.
    EXPECT_EQ(Hal2()->Start(), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(Hal2()->InterruptEndpointIndex(), kNone);
    EXPECT_EQ(Hal2()->BulkEndpointIndex(), kNone);
    EXPECT_EQ(Hal2()->Stop(), STATUS_SUCCESS);
}

// A filter renamed after its configuration changed waits the configured
// delay (virtual time) between removal and registration, and none without it.
TEST_F(Uac2HalTest, RenameWaitsTheConfiguredDelay) {
    // The pass without a setting runs first, before any delay has been stored.
    for (const bool configured : {false, true}) {
        SCOPED_TRACE(configured ? "30 ms configured" : "no setting");
        PlugControl();
        const ULONG delay = 30;
        if (configured) Store(u"UpdateMiniportDelay", &delay, sizeof(delay));
        ChangedEngine<SpeakerEngine> changed;
        ASSERT_TRUE(changed.Add(Hal2()));
        // Interrupt time counts units of 100 ns, so 30 ms is 30 * 10000 = 300000. The clock is
        // virtual and moves only by waits, which allows an exact comparison.
        const ULONGLONG before = KeQueryInterruptTime();
        Hal2()->ReinstallChangedSubdevices(nullptr);
        EXPECT_EQ(KeQueryInterruptTime() - before, configured ? 30 * 10000ull : 0ull);
        EXPECT_EQ(changed.config->IsChanged(), 0u);
        changed.Release();
        Unplug();
    }
}

// The ids the layer is created with, the direction (0 render, 1 capture) and type asked for, and
// the mask and flags expected back.
struct InfoRow {
    const char* name;
    USHORT vendor;
    USHORT product;
    ULONG direction;
    ULONG type;
    ULONG mask;
    ULONG flags;
};
void PrintTo(const InfoRow& row, std::ostream* out) { *out << row.name; }

class EngineInfoRows : public Uac2HalTest, public testing::WithParamInterface<InfoRow> {};

TEST_P(EngineInfoRows, Report) {
    const InfoRow& row = GetParam();
    ASSERT_EQ(PlugWithIds(WithControlOnly(sim::Uac2Headset()), &CreateUac2AudioHal, row.vendor, row.product),
              STATUS_SUCCESS);
    EngineInfo info{};
    info.secondValue = 0xDEAD;  // never set: the record starts zeroed
    ASSERT_EQ(Hal2()->GetEngineInfo(row.direction, row.type, &info), STATUS_SUCCESS);
    EXPECT_EQ(info.featureMask, row.mask);
    EXPECT_EQ(info.flags, row.flags);
    EXPECT_EQ(info.secondValue, 0u);
    // A null record is answered with STATUS_UNSUCCESSFUL, not STATUS_INVALID_PARAMETER.
    EXPECT_EQ(Hal2()->GetEngineInfo(row.direction, row.type, nullptr), STATUS_UNSUCCESSFUL);
}

constexpr USHORT kG = device_ids::kVendorG, kMaker = device_ids::kMakerVendor;
// The same question gets a different answer for each device: direction 1, type 7 gives mask
// 0x28000 with flags 2 for 0x189D, 0x29000 with 0 for 0x17B1, and no mask with 0x12 for 0x0220.
// The vendor alone does not decide, as 0x180F shares its vendor with the first two and still gets
// no mask. The control-only configuration has no streaming interfaces, so these answers need no
// engine.
const InfoRow kInfoRows[] = {
    {"G189DType1", kG, 0x189D, 0, 1, 0x3C0087, 2},
    {"G189DType2", kG, 0x189D, 0, 2, 0x3C0026, 2},
    {"G189DType3", kG, 0x189D, 0, 3, 0, 2},
    {"G189DType6", kG, 0x189D, 1, 6, 0, 2},
    {"G189DType7", kG, 0x189D, 1, 7, 0x28000, 2},
    {"G189DOtherType", kG, 0x189D, 1, 11, 0, 0},
    {"G17B1Type2", kG, 0x17B1, 0, 2, 0x603F, 3},
    {"G17B1Type7", kG, 0x17B1, 1, 7, 0x29000, 0},
    {"G17B1OtherType", kG, 0x17B1, 0, 1, 0, 0},
    {"RenderHeadphones", kMaker, 0x0220, 0, 1, 0, 0},
    {"RenderSpdifBeforeAnyEngine", kMaker, 0x0220, 0, 3, 0, 0},
    {"CaptureMic", kMaker, 0x0220, 1, 7, 0, 0x12},
    {"CaptureLine", kMaker, 0x0220, 1, 5, 0, 0x12},
    {"CaptureSpdif", kMaker, 0x0220, 1, 3, 0, 0},
    {"G180FCaptureWithoutAsio", kG, 0x180F, 1, 7, 0, 0x10},
    {"G180FRender", kG, 0x180F, 0, 1, 0, 0},
};
std::string InfoRowName(const testing::TestParamInfo<InfoRow>& row) { return row.param.name; }
INSTANTIATE_TEST_SUITE_P(Rows, EngineInfoRows, testing::ValuesIn(kInfoRows), InfoRowName);

}  // namespace
}  // namespace usb_test
