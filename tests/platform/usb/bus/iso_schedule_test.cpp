// How the host controller places isochronous transfers in time: an ASAP
// stream keeps its place and a late transfer loses the frames that are gone
// (each such packet says so, and a transfer with none left fails), a new
// stream starts a whole frame ahead, and OUT packets leave the transfer
// buffer one by one as their frames begin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/usb/usb_ioctl.h"
#include "sim/models.h"
#include "bus_fixture.h"

namespace {

using namespace std::chrono_literals;
using kernel::Ticks;
using kernel::kTicksPerMicrosecond;
using usbtest::PendingIrp;

constexpr ULONG kPacketBytes = 192;  // 1 ms of 48 kHz 16-bit stereo
constexpr UCHAR kOutEndpoint = 0x01;

// One full-speed isochronous OUT URB; packet i is filled with the byte i + 1.
class OutUrb {
public:
    OutUrb(USBD_PIPE_HANDLE pipe, ULONG packets, ULONG flags, ULONG startFrame = 0)
        : urb_(usbtest::AllocateUrb(GET_ISO_URB_SIZE(packets))), buffer_(packets * kPacketBytes) {
        usbtest::BuildIsoUrb(urb_, pipe, flags, buffer_.data(), packets, startFrame);
        Transfer().TransferBufferLength = static_cast<ULONG>(buffer_.size());
        for (ULONG i = 0; i < packets; ++i) {
            Transfer().IsoPacket[i].Offset = i * kPacketBytes;
            std::fill_n(buffer_.begin() + i * kPacketBytes, kPacketBytes, static_cast<UCHAR>(i + 1));
        }
    }
    ~OutUrb() { usbtest::FreeUrb(urb_); }
    OutUrb(const OutUrb&) = delete;
    OutUrb& operator=(const OutUrb&) = delete;

    void Send(PDEVICE_OBJECT pdo) { pending_.Send(pdo, IOCTL_INTERNAL_USB_SUBMIT_URB, urb_); }
    bool Done() const { return pending_.done; }
    NTSTATUS IrpStatus() const { return pending_.irp->IoStatus.Status; }
    _URB_ISOCH_TRANSFER& Transfer() { return urb_->UrbIsochronousTransfer; }
    UCHAR* Packet(ULONG index) { return buffer_.data() + index * kPacketBytes; }

private:
    PURB urb_;
    std::vector<UCHAR> buffer_;
    PendingIrp pending_;
};

class IsoScheduleTest : public usbtest::BusFixture {
protected:
    void SetUp() override {
        Plug(sim::Uac1Headset());
        ASSERT_EQ(client_->SelectConfiguration(), STATUS_SUCCESS);
        ASSERT_EQ(client_->SelectInterface(1, 1), STATUS_SUCCESS);
    }
    void AdvanceTo(Ticks when) {
        ASSERT_GE(when, clock().Now());
        clock().Advance(std::chrono::nanoseconds((when - clock().Now()) * 100));
    }
    USBD_PIPE_HANDLE Pipe() const { return client_->Pipe(kOutEndpoint); }
    // The frames the device received packets in, in order.
    std::vector<ULONG> SinkFrames() {
        std::vector<ULONG> frames;
        for (const auto& packet : headset_->Sink(kOutEndpoint).Packets()) frames.push_back(packet.when.frame);
        return frames;
    }
};

constexpr Ticks Ms(double milliseconds) { return static_cast<Ticks>(milliseconds * 1000) * kTicksPerMicrosecond; }

// A stream's second URB, sent at `secondAt` after a first one of four
// packets sent at 10 ms (frames 11 to 14, done at 15 ms).
struct LateRow {
    const char* name;
    Ticks secondAt;
    ULONG startFrame;
    ULONG latePackets;  // of four
    USBD_STATUS urbStatus;
    NTSTATUS irpStatus;
};

const LateRow kLateRows[] = {
    {"sent while the first is in flight", Ms(12.5), 15, 0, USBD_STATUS_SUCCESS, STATUS_SUCCESS},
    {"sent as the first ends: its first frame has begun", Ms(15), 15, 1, USBD_STATUS_SUCCESS, STATUS_SUCCESS},
    {"two and a half frames late", Ms(17.5), 15, 3, USBD_STATUS_SUCCESS, STATUS_SUCCESS},
    {"after all of its frames", Ms(19), 15, 4, USBD_STATUS_ISOCH_REQUEST_FAILED, STATUS_UNSUCCESSFUL},
    {"a stream idle for 1024 frames starts over, a frame ahead", Ms(15 + 1024 + 0.3), 1041, 0, USBD_STATUS_SUCCESS,
     STATUS_SUCCESS},
};

class LateAsapUrb : public IsoScheduleTest, public testing::WithParamInterface<LateRow> {};

TEST_P(LateAsapUrb, LosesTheFramesThatAreGoneAndTheStreamKeepsItsPlace) {
    const LateRow& row = GetParam();
    AdvanceTo(Ms(10));
    OutUrb first(Pipe(), 4, USBD_START_ISO_TRANSFER_ASAP);
    first.Send(pdo_);
    AdvanceTo(row.secondAt);
    OutUrb second(Pipe(), 4, USBD_START_ISO_TRANSFER_ASAP);
    second.Send(pdo_);
    EXPECT_EQ(second.Transfer().StartFrame, row.startFrame);
    clock().Settle();
    // A URB with every frame gone completes at once; the others at the end
    // of their last frame.
    EXPECT_EQ(second.Done(), row.latePackets == 4);
    AdvanceTo(Ms(row.startFrame + 4));
    ASSERT_TRUE(first.Done());
    ASSERT_TRUE(second.Done());
    EXPECT_EQ(first.Transfer().ErrorCount, 0u);
    EXPECT_EQ(second.Transfer().Hdr.Status, row.urbStatus);
    EXPECT_EQ(second.IrpStatus(), row.irpStatus);
    EXPECT_EQ(second.Transfer().ErrorCount, row.latePackets);
    std::vector<ULONG> expectedFrames = {11, 12, 13, 14};
    for (ULONG i = 0; i < 4; ++i) {
        const bool late = i < row.latePackets;
        EXPECT_EQ(second.Transfer().IsoPacket[i].Status, late ? USBD_STATUS_ISO_NA_LATE_USBPORT : USBD_STATUS_SUCCESS)
            << "packet " << i;
        if (!late) expectedFrames.push_back(row.startFrame + i);
    }
    EXPECT_EQ(SinkFrames(), expectedFrames) << "a late packet never reaches the device";
}

void PrintTo(const LateRow& row, std::ostream* out) { *out << row.name; }

std::string LateRowName(const testing::TestParamInfo<LateRow>& info) {
    std::string name = info.param.name;
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, LateAsapUrb, testing::ValuesIn(kLateRows), &LateRowName);

// A new stream's first frame begins at least a whole frame after the URB
// arrives; an explicit start frame needs only the next frame.
TEST_F(IsoScheduleTest, AnAsapStartLeavesAFrameOfLead) {
    struct Row {
        Ticks sentAt;
        ULONG startFrame;
    };
    const Row rows[] = {{Ms(10), 11}, {Ms(20) + 1, 22}, {Ms(30.999), 32}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sentAt);
        AdvanceTo(row.sentAt);
        OutUrb urb(Pipe(), 2, USBD_START_ISO_TRANSFER_ASAP);
        urb.Send(pdo_);
        EXPECT_EQ(urb.Transfer().StartFrame, row.startFrame);
        AdvanceTo(Ms(row.startFrame + 2));
        ASSERT_TRUE(urb.Done());
        EXPECT_EQ(urb.Transfer().ErrorCount, 0u);
        EXPECT_EQ(client_->AbortPipe(Pipe()), STATUS_SUCCESS);  // the next stream starts afresh
    }
    AdvanceTo(Ms(40.5));
    OutUrb explicitStart(Pipe(), 2, 0, 41);
    explicitStart.Send(pdo_);
    EXPECT_EQ(explicitStart.Transfer().Hdr.Status, USBD_STATUS_PENDING);
    AdvanceTo(Ms(43));
    EXPECT_TRUE(explicitStart.Done());
    EXPECT_EQ(explicitStart.Transfer().ErrorCount, 0u);
}

// The device takes each OUT packet as its frame begins: what the buffer
// holds then is what it receives.
TEST_F(IsoScheduleTest, OutPacketsLeaveTheBufferFrameByFrame) {
    AdvanceTo(Ms(10));
    OutUrb urb(Pipe(), 8, USBD_START_ISO_TRANSFER_ASAP);
    urb.Send(pdo_);
    ASSERT_EQ(urb.Transfer().StartFrame, 11u);
    EXPECT_TRUE(SinkFrames().empty());
    AdvanceTo(Ms(11));
    EXPECT_EQ(SinkFrames(), (std::vector<ULONG>{11}));
    AdvanceTo(Ms(14.5));
    EXPECT_EQ(SinkFrames(), (std::vector<ULONG>{11, 12, 13, 14}));
    EXPECT_EQ(bus().FrameEventsScheduled(), 1u) << "the next frame's, none of the frames gone by";
    std::fill_n(urb.Packet(7), kPacketBytes, UCHAR{0xEE});  // before frame 18 begins
    AdvanceTo(Ms(18.5));
    EXPECT_FALSE(urb.Done());
    AdvanceTo(Ms(19));
    ASSERT_TRUE(urb.Done());
    EXPECT_EQ(bus().FrameEventsScheduled(), 0u);
    const auto& packets = headset_->Sink(kOutEndpoint).Packets();
    ASSERT_EQ(packets.size(), 8u);
    for (ULONG i = 0; i < 8; ++i) {
        EXPECT_EQ(packets[i].when.frame, 11 + i);
        EXPECT_EQ(std::vector<UCHAR>(packets[i].bytes.begin(), packets[i].bytes.end()),
                  std::vector<UCHAR>(kPacketBytes, i == 7 ? 0xEE : i + 1)) << "packet " << i;
    }
}

}  // namespace
