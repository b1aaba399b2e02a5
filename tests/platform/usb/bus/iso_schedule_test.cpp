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
#include "tests/fakes/machine_modes.h"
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
constexpr Ticks kFirstUrbSentAt = Ms(10);
constexpr ULONG kFirstUrbStartFrame = 11;
constexpr ULONG kIdleFramesForANewStream = 1024;

// Each row in deterministic time, exactly as the row says, and in
// race-hunting time, where the ticker moves time on while the test thread
// sends: there the URBs keep their places relative to the first one's
// actual start, and the frames found late lie between those begun just
// before and just after the second is sent.
struct LateCase {
    fakes::MachineMode mode;
    LateRow row;
};

class LateAsapUrb : public IsoScheduleTest, public testing::WithParamInterface<LateCase> {
protected:
    LateAsapUrb() { GetParam().mode.Apply(machine_); }
    // Moves time to `when` unless race-hunting time is already past it.
    void MoveTo(Ticks when) {
        if (when > clock().Now()) AdvanceTo(when);
    }
    std::vector<ULONG> SinkFramesLocked() {
        std::lock_guard guard(headset_->Lock());
        return SinkFrames();
    }
};

// Frames of a four-packet URB from `startFrame` that have begun in `frame`.
ULONG FramesBegunOf(ULONG startFrame, ULONG frame) {
    return frame < startFrame ? 0 : std::min<ULONG>(4, frame - startFrame + 1);
}

// A new stream's first frame: the first to begin a whole frame or more
// after `sent`.
ULONG FirstFrameAWholeFrameAfter(Ticks sent) {
    return static_cast<ULONG>((sent + Ms(1) + Ms(1) - 1) / Ms(1));
}

TEST_P(LateAsapUrb, LosesTheFramesThatAreGoneAndTheStreamKeepsItsPlace) {
    const LateRow& row = GetParam().row;
    const bool exact = !GetParam().mode.raceHunting;
    MoveTo(kFirstUrbSentAt);
    OutUrb first(Pipe(), 4, USBD_START_ISO_TRANSFER_ASAP);
    first.Send(pdo_);
    const ULONG firstStart = first.Transfer().StartFrame;
    if (exact) {
        EXPECT_EQ(firstStart, kFirstUrbStartFrame);
    }
    const Ticks shift = Ms(firstStart) - Ms(kFirstUrbStartFrame);
    MoveTo(row.secondAt + shift);
    OutUrb second(Pipe(), 4, USBD_START_ISO_TRANSFER_ASAP);
    const Ticks sentFrom = clock().Now();
    const ULONG frameBefore = bus().CurrentFrame();
    second.Send(pdo_);
    const ULONG frameAfter = bus().CurrentFrame();
    const Ticks sentBy = clock().Now();
    const ULONG secondStart = second.Transfer().StartFrame;
    const bool startsOver = frameBefore >= firstStart + 4 + kIdleFramesForANewStream;
    if (startsOver) {
        EXPECT_GE(secondStart, FirstFrameAWholeFrameAfter(sentFrom));
        EXPECT_LE(secondStart, FirstFrameAWholeFrameAfter(sentBy));
    } else {
        EXPECT_EQ(secondStart, firstStart + 4) << "an ASAP stream keeps its place";
    }
    if (exact) {
        EXPECT_EQ(secondStart, row.startFrame);
    }
    // A URB with every frame gone completes at once; the others at the end
    // of their last frame.
    clock().Settle();
    const bool doneAtOnce = second.Done();
    if (exact) AdvanceTo(Ms(row.startFrame + 4));
    ASSERT_TRUE(fakes::AdvanceUntil(clock(), [&] { return first.Done() && second.Done(); }));
    const ULONG late = second.Transfer().ErrorCount;
    EXPECT_GE(late, FramesBegunOf(secondStart, frameBefore));
    EXPECT_LE(late, FramesBegunOf(secondStart, frameAfter));
    if (late == 4 || exact) {
        EXPECT_EQ(doneAtOnce, late == 4);
    }
    if (exact) {
        EXPECT_EQ(late, row.latePackets);
    }
    EXPECT_EQ(first.Transfer().ErrorCount, 0u);
    EXPECT_EQ(second.Transfer().Hdr.Status, late == 4 ? USBD_STATUS_ISOCH_REQUEST_FAILED : USBD_STATUS_SUCCESS);
    EXPECT_EQ(second.IrpStatus(), late == 4 ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS);
    if (exact) {
        EXPECT_EQ(second.Transfer().Hdr.Status, row.urbStatus);
        EXPECT_EQ(second.IrpStatus(), row.irpStatus);
    }
    std::vector<ULONG> expectedFrames;
    for (ULONG i = 0; i < 4; ++i) expectedFrames.push_back(firstStart + i);
    for (ULONG i = 0; i < 4; ++i) {
        const bool lost = i < late;
        EXPECT_EQ(second.Transfer().IsoPacket[i].Status, lost ? USBD_STATUS_ISO_NA_LATE_USBPORT : USBD_STATUS_SUCCESS)
            << "packet " << i;
        if (!lost) expectedFrames.push_back(secondStart + i);
    }
    EXPECT_EQ(SinkFramesLocked(), expectedFrames) << "a late packet never reaches the device";
}

void PrintTo(const LateCase& c, std::ostream* out) { *out << c.mode.Name() << " " << c.row.name; }

std::string LateCaseName(const testing::TestParamInfo<LateCase>& info) {
    std::string name = info.param.row.name;
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return info.param.mode.raceHunting ? info.param.mode.Name() + "_" + name : name;
}

std::vector<LateCase> LateCases(const std::vector<fakes::MachineMode>& modes) {
    std::vector<LateCase> cases;
    for (const fakes::MachineMode& mode : modes)
        for (const LateRow& row : kLateRows) cases.push_back({mode, row});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Rows, LateAsapUrb, testing::ValuesIn(LateCases({fakes::MachineMode{}})), &LateCaseName);
INSTANTIATE_TEST_SUITE_P(RaceHunting, LateAsapUrb, testing::ValuesIn(LateCases(fakes::RaceHuntingModes())),
                         &LateCaseName);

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
