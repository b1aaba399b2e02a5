// The status path: status words from the headset become re-reads and
// control-change events (units) or wave-filter re-evaluation and jack
// re-reads (terminals); Stop always ends it, whatever state it is in.
#include <algorithm>

#include "tests/driver/usb/usb_hal_fixture.h"
#include "tests/driver/usb/usb_test_ids.h"

namespace usb_test {
namespace {


class StatusPathTest : public UsbHalTest {
protected:
    // Plugged, started, and past the initial sweep.
    void StartHeadset() {
        ASSERT_EQ(Plug(sim::Uac1Headset()), STATUS_SUCCESS);
        WatchEvents();
        ASSERT_EQ(Hal()->Start(), STATUS_SUCCESS);
        ASSERT_TRUE(Hal()->StatusThreadRunning());
        Deliver({0x81, 0});  // from a streaming interface: ignored, but it waits out the sweep
        events_.nodeIds.clear();
    }
    // One status word through the pending transfer; returns when the thread
    // armed the next one.
    void Deliver(sim::Bytes word) {
        const ULONG sent = device_->TransfersSent();
        ASSERT_TRUE(device_->DeliverStatus(word));
        ASSERT_TRUE(device_->WaitForTransfers(sent + 1));
    }
    void DeliverQueued() {
        auto word = device_->Headset().TakeStatus();
        ASSERT_TRUE(word.has_value());
        Deliver(*word);
    }
};

TEST_F(StatusPathTest, UnitWordRereadsItsNodesAndPublishesOneEventEach) {
    StartHeadset();
    device_->Headset().ChangeControl(kOutputFeature, 2, 1, -0x0A00);  // left volume to -10 dB
    DeliverQueued();
    EXPECT_EQ(events_.nodeIds, (std::vector<ULONG>{kMuteNode, kVolumeNode, kBassNode, kTrebleNode}));
    LONG level = 0;
    ASSERT_EQ(NodeAs<IAudioLevel>(kVolumeNode, IID_IAudioLevel)->GetLevel(0, &level), STATUS_SUCCESS);
    EXPECT_EQ(level, -10 * 65536);
    // The same word again: the volume did not change, so it raises no event.
    events_.nodeIds.clear();
    Deliver({0x80, kOutputFeature});
    EXPECT_EQ(events_.nodeIds, (std::vector<ULONG>{kMuteNode, kBassNode, kTrebleNode}));
}

TEST_F(StatusPathTest, TerminalWordRereadsJacksAndPublishesNothing) {
    StartHeadset();
    JackRecord jack{};
    auto* terminal = NodeAs<IAudioTerminal>(kHeadphoneNode, IID_IAudioTerminal);
    ASSERT_EQ(terminal->GetJacks(sizeof(jack), &jack), STATUS_SUCCESS);
    EXPECT_EQ(jack.IsConnected, 1u);
    device_->Headset().SetJackConnection(kHeadphoneOut, 0);
    DeliverQueued();
    EXPECT_TRUE(events_.nodeIds.empty());
    ASSERT_EQ(terminal->GetJacks(sizeof(jack), &jack), STATUS_SUCCESS);
    EXPECT_EQ(jack.IsConnected, 0u);
}

TEST_F(StatusPathTest, WordsThatNameNothingAreIgnoredAndTheTransferRearmed) {
    StartHeadset();
    const struct {
        const char* name;
        sim::Bytes word;
    } words[] = {
        {"streaming interface", {0x81, kOutputFeature}},
        {"endpoint", {0x82, kOutputFeature}},
        {"no such entity", {0x80, 0x77}},
        {"short word", {0x80}},
    };
    for (const auto& w : words) {
        SCOPED_TRACE(w.name);
        Deliver(w.word);
        EXPECT_TRUE(events_.nodeIds.empty());
    }
}

TEST_F(StatusPathTest, FailedTransferEndsTheThreadAndStopStillReturns) {
    StartHeadset();
    ASSERT_TRUE(device_->FailStatusTransfer(STATUS_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(Hal()->Stop(), STATUS_SUCCESS);
    EXPECT_FALSE(Hal()->StatusThreadRunning());
    EXPECT_FALSE(device_->TransferPending());
    // A new start runs a new thread.
    ASSERT_EQ(Hal()->Start(), STATUS_SUCCESS);
    EXPECT_TRUE(device_->WaitForTransfers(device_->TransfersSent()));
    EXPECT_TRUE(Hal()->StatusThreadRunning());
}

TEST_F(StatusPathTest, StopAbortsThePendingTransferAndWaitsForIt) {
    StartHeadset();
    ASSERT_TRUE(device_->TransferPending());
    EXPECT_EQ(Hal()->Stop(), STATUS_SUCCESS);
    EXPECT_GE(device_->AbortsReceived(), 1u);
    EXPECT_FALSE(device_->TransferPending());
    EXPECT_FALSE(Hal()->StatusThreadRunning());
    EXPECT_EQ(Hal()->Stop(), STATUS_SUCCESS);  // a second stop has nothing to end
}

// The thread cannot be made: Start reports it, and Stop has nothing to wait for.
class NoThreadHal : public CUac1AudioHal {
public:
    using CUac1AudioHal::CUac1AudioHal;

protected:
    NTSTATUS CreateStatusThread(PHANDLE) override { return STATUS_INSUFFICIENT_RESOURCES; }
};

NTSTATUS CreateNoThreadUac1Hal(PUNKNOWN* unknown, PUNKNOWN outer, IUsbDeviceIo*, USHORT vendor, USHORT product) {
    return CreateAudioHal<NoThreadHal>(unknown, outer, vendor, product, kernel::PoolTag("UAC1"));
}

TEST_F(UsbHalTest, FailedThreadCreationLeavesNothingForStopToWaitFor) {
    ASSERT_EQ(Plug(sim::Uac1Headset(), &CreateNoThreadUac1Hal), STATUS_SUCCESS);
    EXPECT_EQ(Hal()->Start(), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_FALSE(Hal()->StatusThreadRunning());
    EXPECT_EQ(Hal()->Stop(), STATUS_SUCCESS);
}

// A device whose control interface has no status endpoint starts without
// the thread.
TEST_F(UsbHalTest, NoStatusEndpointNoThread) {
    ASSERT_EQ(Plug(sim::Uac1Headset()), STATUS_SUCCESS);
    device_->intercept = [](URB& urb) -> std::optional<NTSTATUS> {
        if (urb.UrbHeader.Function != URB_FUNCTION_SELECT_INTERFACE) return std::nullopt;
        urb.UrbSelectInterface.Interface.NumberOfPipes = 0;
        return STATUS_SUCCESS;
    };
    EXPECT_EQ(Hal()->Start(), STATUS_SUCCESS);
    EXPECT_FALSE(Hal()->StatusThreadRunning());
    EXPECT_EQ(device_->TransfersSent(), 0u);
    EXPECT_EQ(Hal()->Stop(), STATUS_SUCCESS);
}

}  // namespace
}  // namespace usb_test
