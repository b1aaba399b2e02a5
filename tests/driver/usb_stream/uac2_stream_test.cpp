// The version 2.0 stream engines on the simulated 2.0 headset: the rate set
// on the clock before the setting (and a clock that refuses it), the
// feedback requests beside the data requests, pacing by the rate the device
// reports, the recovery that resets both pipes, the interface's valid
// settings as the device answers them, and capture delivery of exactly what
// each request wrote. Every pool block comes back after each test.
#include <cstdio>
#include <cstring>

#include "platform/kernel/debug_print.h"
#include "tests/driver/usb_stream/usb_stream_fixture.h"

namespace usb_stream_test {
namespace {

constexpr UCHAR kFeedbackEndpoint = 0x81;
constexpr UCHAR kClockId = 10;
constexpr ULONG kFeedbackFlags = 7;  // IN, short transfers, as soon as possible
constexpr ULONG kStereoBlock = 4;

WAVEFORMATEXTENSIBLE Stereo24(ULONG rate) { return fakes::ExtensibleFormat(2, 24, rate, KSDATAFORMAT_SUBTYPE_PCM); }

// The fields of a URB as the bus received it.
struct UrbView {
    explicit UrbView(const IsoUrbTap::Seen& seen) : bytes(seen.bytes), busFrame(seen.busFrame) {}
    template <typename T>
    T At(size_t offset) const {
        T value{};
        if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
        return value;
    }
    USHORT Length() const { return At<USHORT>(0); }
    USHORT Function() const { return At<USHORT>(2); }
    UINT64 Pipe() const { return At<UINT64>(24); }
    ULONG Flags() const { return At<ULONG>(32); }
    ULONG TransferBytes() const { return At<ULONG>(36); }
    ULONG StartFrame() const { return At<ULONG>(128); }
    ULONG Packets() const { return At<ULONG>(132); }
    ULONG PacketOffset(ULONG i) const { return At<ULONG>(140 + 12 * i); }
    ULONG PacketLength(ULONG i) const { return At<ULONG>(144 + 12 * i); }
    bool IsFeedback() const { return Function() == URB_FUNCTION_ISOCH_TRANSFER && Flags() == kFeedbackFlags; }
    bool IsData() const { return Function() == URB_FUNCTION_ISOCH_TRANSFER && (Flags() & USBD_TRANSFER_DIRECTION_IN) == 0; }
    std::vector<UCHAR> bytes;
    ULONG busFrame;
};

class Uac2StreamTest : public UsbStreamEngineTest {
protected:
    sim::HeadsetModel Model() const override { return sim::Uac2Headset(); }
    CUac2RenderStream* Render2() { return static_cast<CUac2RenderStream*>(render_); }

    // Every URB the bus received during `action`.
    template <typename Action>
    std::vector<UrbView> UrbsDuring(Action action, IsoUrbTap::Intercept intercept = {}) {
        std::optional<IsoUrbTap> tap(std::in_place, driver_.Pdo(), bus(), true, std::move(intercept));
        action();
        const auto seen = tap->Urbs();
        tap.reset();
        return {seen.begin(), seen.end()};
    }
    // The frames of every packet the speaker received, in order.
    std::vector<ULONG> SinkPacketFrames() {
        std::lock_guard guard(driver_.Headset()->Lock());
        std::vector<ULONG> frames;
        for (const auto& packet : driver_.Headset()->Sink(kRenderEndpoint).Packets())
            frames.push_back(static_cast<ULONG>(packet.bytes.size() / kStereoBlock));
        return frames;
    }
    void SetDeviceRate(double hz) {
        std::lock_guard guard(driver_.Headset()->Lock());
        driver_.Headset()->Feedback(kFeedbackEndpoint).SetDeviceRate(hz);
    }
    // The URB status of an isochronous request tells only when every packet
    // failed: two requests' worth of failed packets fail one whole request.
    void FailAWholeRequest() {
        driver_.Headset()->Faults().FailTransfers(kRenderEndpoint, 2 * 5 * 8);
    }
    // Index in the request log of the first request matching, or -1.
    static long IndexOf(const std::deque<sim::HeadsetDevice::LoggedRequest>& log, UCHAR type, UCHAR request) {
        for (size_t i = 0; i < log.size(); ++i)
            if (log[i].setup.bmRequestType == type && log[i].setup.bRequest == request) return static_cast<long>(i);
        return -1;
    }
};

// Each open sets the rate on the clock (a 4-byte CUR) before its
// SET_INTERFACE, and no endpoint hears of the rate.
TEST_F(Uac2StreamTest, OpeningSetsTheClockBeforeTheSetting) {
    const struct {
        const char* name;
        bool render;
        WAVEFORMATEXTENSIBLE format;
        USHORT setting;
    } rows[] = {
        {"render 48 kHz, 16 bits", true, Stereo(48000), 1},
        {"render 96 kHz, 24 bits", true, Stereo24(96000), 2},
        {"capture 44.1 kHz", false, Mono(44100), 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CUsbStreamEngine* engine = row.render ? render_ : capture_;
        Recorder& recorder = NewRecorder();
        ClearRequestLog();
        EngineClient* client = OpenOn(engine, kWavePriority, recorder, row.format);
        ULONG milliseconds = 0, frame = 0;
        ASSERT_EQ(engine->PrepareClient(client->key, &milliseconds, &frame), STATUS_SUCCESS);
        const auto log = RequestLog();
        const long clock = IndexOf(log, 0x21, 0x01);
        const long setting = IndexOf(log, 0x01, 0x0B);
        ASSERT_GE(clock, 0);
        ASSERT_GT(setting, clock);
        const ULONG rate = row.format.Format.nSamplesPerSec;
        EXPECT_EQ(log[clock].setup.wValue, 0x0100);
        EXPECT_EQ(log[clock].setup.wIndex, kClockId << 8);
        EXPECT_EQ(log[clock].data, (sim::Bytes{UCHAR(rate), UCHAR(rate >> 8), UCHAR(rate >> 16), 0}));
        EXPECT_EQ(log[setting].setup.wValue, row.setting);
        EXPECT_EQ(IndexOf(log, 0x22, 0x01), -1);
        EndClient(engine, client);
    }
}

// A clock that refuses the rate fails the open, and its line names the step:
// nothing selected, nothing kept, the stream closed; once the clock takes it, the same client opens.
TEST_F(Uac2StreamTest, ARefusingClockFailsTheOpenCleanly) {
    Recorder& recorder = NewRecorder();
    EngineClient* client = Open(kWavePriority, recorder);
    StallRequests(sim::MatchRequest(0x21, 0x01, 0x0100, kClockId << 8));
    ClearRequestLog();
    ULONG milliseconds = 0, frame = 0;
    const NTSTATUS refused = render_->PrepareClient(client->key, &milliseconds, &frame);
    EXPECT_NE(refused, STATUS_SUCCESS);
    char says[64];
    std::snprintf(says, sizeof(says), "failed at the clock's rate (%08lX)", static_cast<unsigned long>(static_cast<ULONG>(refused)));
    EXPECT_TRUE(machine_.Get<kernel::DebugOutput>().Contains(says)) << says;
    EXPECT_EQ(render_->State(), StreamState::Closed);
    EXPECT_EQ(IndexOf(RequestLog(), 0x01, 0x0B), -1);
    EXPECT_EQ(StreamCount(), 0);
    {
        std::lock_guard guard(driver_.Headset()->Lock());
        driver_.Headset()->Device().Faults().Clear();
    }
    render_->ReleaseClient(client->key);
    EXPECT_EQ(PrepareAndStart(client), STATUS_SUCCESS);
    EXPECT_EQ(render_->State(), StreamState::Running);
}

// Each data request goes with a feedback request, sent first: M packets of
// 4 bytes (high speed), flags 7, start frame 0, a URB of 152 + 12 M bytes.
TEST_F(Uac2StreamTest, EachDataRequestFollowsItsFeedbackRequest) {
    Recorder& recorder = NewRecorder();
    EngineClient* client = Open(kWavePriority, recorder, 48000, 5, 3);
    const auto urbs = UrbsDuring([&] { ASSERT_EQ(PrepareAndStart(client), STATUS_SUCCESS); });
    std::vector<const UrbView*> iso;
    for (const UrbView& urb : urbs)
        if (urb.Function() == URB_FUNCTION_ISOCH_TRANSFER) iso.push_back(&urb);
    ASSERT_EQ(iso.size(), 6u);
    for (size_t i = 0; i < iso.size(); i += 2) {
        const UrbView& feedback = *iso[i];
        ASSERT_TRUE(feedback.IsFeedback()) << i;
        ASSERT_TRUE(iso[i + 1]->IsData()) << i;
        EXPECT_NE(feedback.Pipe(), iso[i + 1]->Pipe());
        EXPECT_EQ(feedback.Length(), 152 + 12 * 5);
        EXPECT_EQ(feedback.Packets(), 5u);
        EXPECT_EQ(feedback.TransferBytes(), 5u * 4);
        EXPECT_EQ(feedback.StartFrame(), 0u);
        for (ULONG p = 0; p < 5; ++p) {
            EXPECT_EQ(feedback.PacketOffset(p), p * 4);
            EXPECT_EQ(feedback.PacketLength(p), 4u);
        }
    }
}

// The device's crystal sets the pace: packets carry F - 1, F or F + 1
// frames (F from the nominal rate), and a second of packets carries the
// reported rate to within a frame. A device at exactly the nominal rate
// (6.0 samples a microframe) gets 6 frames in every packet.
TEST_F(Uac2StreamTest, PacketsFollowTheRateTheDeviceReports) {
    const struct {
        ULONG nominal;
        double device;
        ULONG reported;  // what the stream takes from the device's values
        ULONG frames;    // F
    } rows[] = {
        {48000, 48000.0, 48000, 6},
        {48000, 48024.0, 48024, 6},
        {48000, 47976.0, 47976, 6},
        {44100, 44100.0, 44100, 5},
        {96000, 96048.0, 96048, 12},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.device);
        SetDeviceRate(row.device);
        Recorder& recorder = NewRecorder();
        EngineClient* client = Open(kWavePriority, recorder, row.nominal, 5, 3);
        {
            std::lock_guard guard(driver_.Headset()->Lock());
            driver_.Headset()->Sink(kRenderEndpoint).Clear();
        }
        ASSERT_EQ(PrepareAndStart(client), STATUS_SUCCESS);
        clock().Advance(Ms(1300));
        EXPECT_NEAR(Render2()->FeedbackRate(), row.reported, 1);
        const std::vector<ULONG> frames = SinkPacketFrames();
        EndClient(render_, client);
        ASSERT_GE(frames.size(), 9000u);
        // One second, after the pipeline of the nominal pace has drained.
        ULONG second = 0;
        for (size_t i = 1000; i < 9000; ++i) second += frames[i];
        EXPECT_NEAR(second, Render2()->FeedbackRate(), 1);
        for (ULONG f : frames) {
            EXPECT_GE(f, row.frames - 1);
            EXPECT_LE(f, row.frames + 1);
        }
        if (row.device == row.nominal && row.nominal == 48000) {
            EXPECT_EQ(std::count(frames.begin(), frames.end(), 6u), static_cast<long>(frames.size()));
        }
    }
}

// The reported rate survives Halt and Run; an open starts again from the
// nominal rate.
TEST_F(Uac2StreamTest, TheReportedRateSurvivesAHaltAndNotAnOpen) {
    SetDeviceRate(48024.0);
    Recorder& recorder = NewRecorder();
    EngineClient* client = Open(kWavePriority, recorder);
    ASSERT_EQ(PrepareAndStart(client), STATUS_SUCCESS);
    clock().Advance(Ms(100));
    ASSERT_EQ(Render2()->FeedbackRate(), 48024u);
    ASSERT_EQ(render_->Stop(client->key, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(render_->State(), StreamState::Open);
    EXPECT_EQ(Render2()->FeedbackRate(), 48024u);
    EndClient(render_, client);
    Recorder& next = NewRecorder();
    EngineClient* again = Open(kWavePriority, next);
    ULONG milliseconds = 0, frame = 0;
    ASSERT_EQ(render_->PrepareClient(again->key, &milliseconds, &frame), STATUS_SUCCESS);
    EXPECT_EQ(Render2()->FeedbackRate(), 48000u);
}

// A failed transfer: both pipes are reset (data first), and the pipeline
// is refilled to the client's depth from the bus's frame + 2, each data
// request after its feedback request. No setting is selected again and the
// client hears of no format change.
TEST_F(Uac2StreamTest, RecoveryResetsBothPipesAndRefillsToDepth) {
    Recorder& recorder = NewRecorder();
    EngineClient* client = Open(kWavePriority, recorder, 48000, 5, 6);
    ASSERT_EQ(PrepareAndStart(client), STATUS_SUCCESS);
    clock().Advance(Ms(20));
    const size_t changes = recorder.ChangesTo(client);
    ClearRequestLog();
    const auto urbs = UrbsDuring([&] {
        FailAWholeRequest();
        clock().Advance(Ms(40));
    });
    std::vector<size_t> resets;
    for (size_t i = 0; i < urbs.size(); ++i)
        if (urbs[i].Function() == URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL) resets.push_back(i);
    ASSERT_EQ(resets.size(), 2u);
    UINT64 dataPipe = 0, feedbackPipe = 0;
    for (const UrbView& urb : urbs) {
        if (urb.IsData()) dataPipe = urb.Pipe();
        if (urb.IsFeedback()) feedbackPipe = urb.Pipe();
    }
    EXPECT_EQ(urbs[resets[0]].Pipe(), dataPipe);
    EXPECT_EQ(urbs[resets[1]].Pipe(), feedbackPipe);
    ASSERT_GE(urbs.size(), resets[1] + 13);
    for (size_t i = 0; i < 12; ++i) {
        const UrbView& urb = urbs[resets[1] + 1 + i];
        EXPECT_TRUE(i % 2 == 0 ? urb.IsFeedback() : urb.IsData()) << i;
    }
    const UrbView& first = urbs[resets[1] + 2];
    EXPECT_EQ(first.Flags() & USBD_START_ISO_TRANSFER_ASAP, 0u);
    EXPECT_EQ(first.StartFrame(), first.busFrame + 2);
    EXPECT_EQ(IndexOf(RequestLog(), 0x01, 0x0B), -1);
    EXPECT_EQ(recorder.ChangesTo(client), changes);
    EXPECT_EQ(render_->State(), StreamState::Running);
}

// A pipeline that fell behind (here: the bus could not tell its frame as a
// request went down) goes on as soon as possible until the next start;
// recovery is such a start: its refill again asks for the bus's frame + 2.
TEST_F(Uac2StreamTest, RecoveryStartsAtAnExplicitFrameAfterThePipelineFellBehind) {
    Recorder& recorder = NewRecorder();
    EngineClient* client = Open(kWavePriority, recorder, 48000, 5, 6);
    ASSERT_EQ(PrepareAndStart(client), STATUS_SUCCESS);
    const auto behind = UrbsDuring([&] {
        bus().FailBusTime(driver_.Pdo(), STATUS_UNSUCCESSFUL, 1);
        clock().Advance(Ms(20));
    });
    size_t asap = 0;
    for (const UrbView& urb : behind) asap += urb.IsData() && (urb.Flags() & USBD_START_ISO_TRANSFER_ASAP) != 0;
    ASSERT_GT(asap, 0u);
    const auto urbs = UrbsDuring([&] {
        FailAWholeRequest();
        clock().Advance(Ms(40));
    });
    size_t lastReset = urbs.size();
    for (size_t i = 0; i < urbs.size(); ++i)
        if (urbs[i].Function() == URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL) lastReset = i;
    ASSERT_LT(lastReset, urbs.size());
    const UrbView* refill = nullptr;
    for (size_t i = lastReset + 1; i < urbs.size() && refill == nullptr; ++i)
        if (urbs[i].IsData()) refill = &urbs[i];
    ASSERT_NE(refill, nullptr);
    EXPECT_EQ(refill->Flags() & USBD_START_ISO_TRANSFER_ASAP, 0u);
    EXPECT_EQ(refill->StartFrame(), refill->busFrame + 2);
    EXPECT_EQ(render_->State(), StreamState::Running);
}

// A reset the bus refuses leaves the stream to the engine's own recovery:
// the idle setting, a format change, the setting again and a refill. (When
// no setting can be selected either, that recovery cycles the port: the
// road tests follow the device off the bus.)
TEST_F(Uac2StreamTest, AFailingResetFallsBackToTheEnginesRecovery) {
    const auto refuseResets = [](PURB urb, PIRP irp) {
        if (urb->UrbHeader.Function != URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL) return false;
        urb->UrbHeader.Status = USBD_STATUS_STALL_PID;
        irp->IoStatus.Status = STATUS_UNSUCCESSFUL;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return true;
    };
    Recorder& recorder = NewRecorder();
    EngineClient* client = Open(kWavePriority, recorder);
    ASSERT_EQ(PrepareAndStart(client), STATUS_SUCCESS);
    clock().Advance(Ms(20));
    const size_t changes = recorder.ChangesTo(client);
    ClearRequestLog();
    const auto urbs = UrbsDuring(
        [&] {
            FailAWholeRequest();
            clock().Advance(Ms(300));
        },
        refuseResets);
    size_t resets = 0;
    for (const UrbView& urb : urbs) resets += urb.Function() == URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL;
    EXPECT_EQ(resets, 1u);  // the data pipe's; the feedback pipe's is not tried
    std::vector<USHORT> settings;
    for (const auto& logged : RequestLog())
        if (logged.setup.bmRequestType == 0x01 && logged.setup.bRequest == 0x0B) settings.push_back(logged.setup.wValue);
    EXPECT_EQ(settings, (std::vector<USHORT>{0, 1}));
    EXPECT_EQ(recorder.ChangesTo(client), changes + 1);
    EXPECT_EQ(render_->State(), StreamState::Running);
    EXPECT_FALSE(render_->DeviceGone());
    const size_t fills = recorder.Fills().size();
    clock().Advance(Ms(50));
    EXPECT_GT(recorder.Fills().size(), fills);
}

// The valid-settings control as the device answers it: the bitmap is read
// only as far as the device sent it, whatever bControlSize claims.
TEST_F(Uac2StreamTest, AValidSettingIsOneTheInterfaceNames) {
    struct Row {
        const char* name;
        std::vector<UCHAR> answer;  // empty: the request fails
        ULONG setting;
        BOOLEAN valid;
    };
    const Row rows[] = {
        {"setting 1 of 0b0110", {1, 0x06}, 1, TRUE},
        {"setting 2 of 0b0110", {1, 0x06}, 2, TRUE},
        {"setting 3 of 0b0110", {1, 0x06}, 3, FALSE},
        {"beyond a one-byte bitmap", {1, 0xFF}, 8, FALSE},
        {"the second byte", {2, 0x00, 0x01}, 8, TRUE},
        {"a bControlSize of 32 and one byte sent", {32, 0xFF}, 9, FALSE},
        {"a bControlSize of 32, setting 39", {32, 0xFF}, 39, FALSE},
        {"a bControlSize of 32, setting 255", {32, 0xFF, 0xFF, 0xFF, 0xFF}, 255, FALSE},
        {"five bytes, setting 31", {4, 0, 0, 0, 0x80}, 31, TRUE},
        {"no bitmap", {1}, 1, FALSE},
        {"the request fails", {}, 1, FALSE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto answer = [&row](PURB urb, PIRP irp) {
            auto& request = urb->UrbControlVendorClassRequest;
            if (urb->UrbHeader.Function != URB_FUNCTION_CLASS_INTERFACE || request.Value != 0x0200) return false;
            const ULONG bytes = std::min<ULONG>(static_cast<ULONG>(row.answer.size()), request.TransferBufferLength);
            if (bytes != 0) std::memcpy(request.TransferBuffer, row.answer.data(), bytes);
            request.TransferBufferLength = bytes;
            urb->UrbHeader.Status = row.answer.empty() ? USBD_STATUS_STALL_PID : USBD_STATUS_SUCCESS;
            irp->IoStatus.Status = row.answer.empty() ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
            IoCompleteRequest(irp, IO_NO_INCREMENT);
            return true;
        };
        BOOLEAN render = FALSE, capture = FALSE;
        UrbsDuring([&] {
            render = render_->IsAltSettingValid(row.setting);
            capture = capture_->IsAltSettingValid(row.setting);
        }, answer);
        EXPECT_EQ(render, row.valid);
        EXPECT_EQ(capture, row.valid);
    }
    // Setting 0 needs no question; the headset itself names 0 to 2.
    ClearRequestLog();
    EXPECT_TRUE(render_->IsAltSettingValid(0));
    EXPECT_TRUE(RequestLog().empty());
    EXPECT_TRUE(render_->IsAltSettingValid(2));
    EXPECT_FALSE(render_->IsAltSettingValid(3));
}

// Capture delivery, 48 kHz mono 16-bit at eight packets a millisecond: a
// slot holds 13 frames (26 bytes); a skipped packet is 7 frames of silence.
constexpr ULONG kSlot = 26;
constexpr ULONG kCapturePacketsPerRequest = 5 * 8;
constexpr ULONG kCaptureRing = 48000 * 2 / 25;

struct CapturePacket {
    ULONG length;
    USBD_STATUS status = USBD_STATUS_SUCCESS;
};
using CaptureRequest = std::vector<CapturePacket>;  // the rest came back empty, with an error

class Uac2CaptureDelivery : public Uac2StreamTest {
protected:
    void SetUp() override {
        Uac2StreamTest::SetUp();
        client_ = OpenOn(capture_, kWavePriority, recorder_, Mono(48000));
        ULONG milliseconds = 0, frame = 0;
        ASSERT_EQ(capture_->PrepareClient(client_->key, &milliseconds, &frame), STATUS_SUCCESS);
    }
    // Delivers one request; the records it gave, as (type, bytes).
    std::vector<std::pair<ULONG, ULONG>> Deliver(const CaptureRequest& packets) {
        const size_t urbBytes =
            offsetof(_URB_ISOCH_TRANSFER, IsoPacket) + kCapturePacketsPerRequest * sizeof(USBD_ISO_PACKET_DESCRIPTOR);
        std::vector<UCHAR> urbArea(urbBytes);
        std::vector<UCHAR> buffer(kCapturePacketsPerRequest * kSlot, 0xEE);
        IsoRequest request{.irp = nullptr, .urb = reinterpret_cast<PURB>(urbArea.data()), .engine = capture_,
                           .transferLength = static_cast<ULONG>(buffer.size()), .buffer = buffer.data(), .slot = 0};
        auto& transfer = request.urb->UrbIsochronousTransfer;
        transfer.NumberOfPackets = kCapturePacketsPerRequest;
        for (ULONG i = 0; i < kCapturePacketsPerRequest; ++i) {
            const CapturePacket packet =
                i < packets.size() ? packets[i] : CapturePacket{0, USBD_STATUS_XACT_ERROR};
            transfer.IsoPacket[i] = {i * kSlot, packet.length, packet.status};
        }
        const size_t before = recorder_.Records().size();
        static_cast<CUac2CaptureStream*>(capture_)->DeliverCapture(&request);
        const auto records = recorder_.Records();
        return {records.begin() + static_cast<std::ptrdiff_t>(before), records.end()};
    }
    // Requests of full slots, then one that ends `bytes` into the ring.
    void WriteRingTo(ULONG bytes) {
        while (bytes > 0) {
            CaptureRequest request;
            for (ULONG i = 0; i < kCapturePacketsPerRequest && bytes > 0; ++i) {
                const ULONG length = std::min(bytes, kSlot);
                request.push_back({length});
                bytes -= length;
            }
            Deliver(request);
        }
    }
    Recorder recorder_;
    EngineClient* client_ = nullptr;
};

TEST_F(Uac2CaptureDelivery, ExactlyWhatEachRequestWrote) {
    const struct {
        const char* name;
        ULONG ringAt;  // where the request starts writing
        CaptureRequest packets;
        std::vector<std::pair<ULONG, ULONG>> records;
    } rows[] = {
        {"across the ring's end: 40, 56, then 96", kCaptureRing - 40, {{26}, {26}, {26}, {18}},
         {{4, 40}, {4, 56}, {1, 96}}},
        {"a partial block is cut, a long packet kept to its slot", 0, {{25}, {40}}, {{4, 24 + 26}, {1, 24 + 26}}},
        {"an empty good packet is 7 frames of silence, an errored one nothing", 0,
         {{0}, {0, USBD_STATUS_XACT_ERROR}, {2}}, {{4, 14 + 2}, {1, 14 + 2}}},
        {"nothing written, nothing published", 0, {{1}, {0, USBD_STATUS_XACT_ERROR}}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Back to the ring's start: exactly one ring's worth goes round.
        if (row.ringAt != 0) WriteRingTo(row.ringAt);
        EXPECT_EQ(Deliver(row.packets), row.records);
        ULONG written = 0;
        for (const auto& [type, bytes] : row.records) written += type == 1 ? bytes : 0;
        WriteRingTo((2 * kCaptureRing - row.ringAt - written) % kCaptureRing);
    }
}

// Every packet of a request full of skipped packets is silence of at most
// a slot; the silence never runs into the next packet's slot.
TEST_F(Uac2CaptureDelivery, SilenceStaysInsideItsSlot) {
    const auto records = Deliver(CaptureRequest(kCapturePacketsPerRequest, CapturePacket{0}));
    EXPECT_EQ(records, (std::vector<std::pair<ULONG, ULONG>>{{4, 40 * 14}, {1, 40 * 14}}));
    EXPECT_EQ(std::count(recorder_.captured.begin(), recorder_.captured.end(), 0), 40 * 14);
}

}  // namespace
}  // namespace usb_stream_test
