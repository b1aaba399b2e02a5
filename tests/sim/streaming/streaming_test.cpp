// The simulated headsets' streaming endpoints on the emulated bus, driven by
// a test client the way the driver's stream engines drive them: a second of
// isochronous render lands in the sink at the right frames, capture returns
// the source's samples, the feedback endpoint reports the device's rate, the
// status interrupt reaches a pending transfer, and faults and unplugging end
// transfers the way a USB stack reports them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <thread>
#include <filesystem>

#include "platform/io/pnp_manager.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/pool.h"
#include "platform/usb/usb_bus.h"
#include "platform/usb/usbdlib.h"
#include "sim/bus_headset.h"
#include "sim/models.h"
#include "bus_fixture.h"

namespace {

using namespace std::chrono_literals;
using usbtest::IsoStream;
using usbtest::UsbTestClient;

constexpr UCHAR kRenderEndpoint = 0x01, kCaptureEndpoint = 0x82, kFeedbackEndpoint = 0x81;
constexpr UCHAR kEndpointSetCur = 0x01;

// Ramp frame n, channel c: n + c as a 16-bit sample (the source's ramp too).
ULONG FillRamp(ULONG packetIndex, UCHAR* packet, ULONG framesPerPacket, ULONG channels) {
    for (ULONG f = 0; f < framesPerPacket; ++f)
        for (ULONG c = 0; c < channels; ++c) {
            const auto value = static_cast<uint16_t>(packetIndex * framesPerPacket + f + c);
            packet[(f * channels + c) * 2] = UCHAR(value);
            packet[(f * channels + c) * 2 + 1] = UCHAR(value >> 8);
        }
    return framesPerPacket * channels * 2;
}

class StreamingTest : public usbtest::BusFixture {
protected:
    void Plug(sim::HeadsetModel model) {
        BusFixture::Plug(std::move(model));
        ASSERT_EQ(client_->SelectConfiguration(), STATUS_SUCCESS);
    }
    // The endpoint's sampling frequency, as the 1.0 class sets it.
    NTSTATUS SetEndpointRate(UCHAR endpoint, ULONG rate) {
        std::vector<UCHAR> data = {UCHAR(rate), UCHAR(rate >> 8), UCHAR(rate >> 16)};
        return client_->Request(URB_FUNCTION_CLASS_ENDPOINT, false, kEndpointSetCur, 0x0100, endpoint, &data);
    }
};

// One virtual second at 48 kHz: 125 URBs of 8 packets, 8 in flight, each URB
// at an explicit start frame; every sample frame arrives, in its frame.
TEST_F(StreamingTest, OneSecondOfRenderArrivesWholeAndInItsFrames) {
    Plug(sim::Uac1Headset());
    ASSERT_EQ(client_->SelectInterface(1, 1), STATUS_SUCCESS);
    ASSERT_EQ(SetEndpointRate(kRenderEndpoint, 48000), STATUS_SUCCESS);
    const ULONG start = bus().CurrentFrame() + 2;
    IsoStream stream(pdo_, {.pipe = client_->Pipe(kRenderEndpoint), .packetsPerUrb = 8, .urbsInFlight = 8,
                            .totalUrbs = 125, .packetBytes = 48 * 4, .asap = false, .firstStartFrame = start,
                            .fill = [](ULONG packet, UCHAR* out, ULONG) { return FillRamp(packet, out, 48, 2); }});
    stream.Start();
    stream.WaitIdle();

    for (const auto& result : stream.Results()) ASSERT_EQ(result.status, STATUS_SUCCESS);
    const sim::IsochronousSink& sink = headset_->Sink(kRenderEndpoint);
    ASSERT_EQ(sink.FrameCount(), 48000u);
    const std::vector<int32_t> left = sink.Channel(0), right = sink.Channel(1);
    const std::vector<uint32_t> frames = sink.FrameNumbers();
    for (uint32_t n = 0; n < 48000; ++n) {
        ASSERT_EQ(left[n], int16_t(n)) << n;
        ASSERT_EQ(right[n], int16_t(n + 1)) << n;
        ASSERT_EQ(frames[n], start + n / 48) << n;
    }
    EXPECT_EQ(bus().CurrentFrame(), start + 1000);  // the last URB ended with its last frame
}

TEST_F(StreamingTest, SinkWritesWhatItReceivedAsWav) {
    Plug(sim::Uac1Headset());
    ASSERT_EQ(client_->SelectInterface(1, 1), STATUS_SUCCESS);
    ASSERT_EQ(SetEndpointRate(kRenderEndpoint, 48000), STATUS_SUCCESS);
    IsoStream stream(pdo_, {.pipe = client_->Pipe(kRenderEndpoint), .urbsInFlight = 2, .totalUrbs = 4,
                            .packetBytes = 48 * 4,
                            .fill = [](ULONG packet, UCHAR* out, ULONG) { return FillRamp(packet, out, 48, 2); }});
    stream.Start();
    stream.WaitIdle();
    const std::string path = testing::TempDir() + "sink_render.wav";
    ASSERT_TRUE(headset_->Sink(kRenderEndpoint).WriteWav(path, 48000));
    const auto wav = sim::ReadWav(path);
    ASSERT_TRUE(wav.has_value());
    EXPECT_EQ(wav->channels, 2);
    EXPECT_EQ(wav->sampleRate, 48000u);
    EXPECT_EQ(wav->frames.size(), 32u * 48 * 4);
    EXPECT_EQ(wav->frames[4], 1);  // frame 1, left: 1
    std::filesystem::remove(path);
}

TEST_F(StreamingTest, CaptureReturnsTheSourcesRamp) {
    Plug(sim::Uac1Headset());
    headset_->Source(kCaptureEndpoint).Generate(sim::Waveform::Ramp);
    ASSERT_EQ(client_->SelectInterface(2, 1), STATUS_SUCCESS);
    ASSERT_EQ(SetEndpointRate(kCaptureEndpoint, 48000), STATUS_SUCCESS);
    IsoStream stream(pdo_, {.pipe = client_->Pipe(kCaptureEndpoint), .in = true, .packetsPerUrb = 8,
                            .urbsInFlight = 8, .totalUrbs = 125, .packetBytes = 49 * 2});
    stream.Start();
    stream.WaitIdle();
    const std::vector<UCHAR> captured = stream.Captured();
    ASSERT_EQ(captured.size(), 48000u * 2);
    for (uint32_t n = 0; n < 48000; ++n)
        ASSERT_EQ(int16_t(captured[2 * n] | (captured[2 * n + 1] << 8)), int16_t(n)) << n;
}

// A WAV file as the source, looped; here the 2.0 headset's 24-bit
// microphone at high speed, one packet per microframe.
TEST_F(StreamingTest, CapturePlaysAWavFileThroughTheSource) {
    Plug(sim::Uac2Headset());
    sim::WavData wav{.channels = 1, .bytesPerSample = 3, .sampleRate = 48000, .frames = {}};
    for (int32_t n = 0; n < 100; ++n)
        for (int b = 0; b < 3; ++b) wav.frames.push_back(UCHAR(uint32_t(n * -1000) >> (8 * b)));
    const std::string path = testing::TempDir() + "source_capture.wav";
    ASSERT_TRUE(sim::WriteWav(path, wav));
    auto loaded = sim::ReadWav(path);
    std::filesystem::remove(path);
    ASSERT_TRUE(loaded.has_value());
    headset_->Source(kCaptureEndpoint).Play(*loaded);
    ASSERT_EQ(client_->SelectInterface(2, 2), STATUS_SUCCESS);  // 24-bit
    IsoStream stream(pdo_, {.pipe = client_->Pipe(kCaptureEndpoint), .in = true, .packetsPerUrb = 8,
                            .urbsInFlight = 4, .totalUrbs = 20, .packetBytes = 13 * 3, .packetsPerFrame = 8});
    stream.Start();
    stream.WaitIdle();
    const std::vector<UCHAR> captured = stream.Captured();
    ASSERT_EQ(captured.size() % 3, 0u);
    ASSERT_GE(captured.size() / 3, 200u);
    for (size_t n = 0; n < captured.size() / 3; ++n) {
        const int32_t sample = int32_t(uint32_t(captured[3 * n] | (captured[3 * n + 1] << 8) | (captured[3 * n + 2] << 16)) << 8) >> 8;
        ASSERT_EQ(sample, int32_t(n % 100) * -1000) << n;
    }
}

TEST_F(StreamingTest, SourceSendsEmptyAndShortPacketsOnDemand) {
    Plug(sim::Uac1Headset());
    headset_->Source(kCaptureEndpoint).Generate(sim::Waveform::Ramp);
    ASSERT_EQ(client_->SelectInterface(2, 1), STATUS_SUCCESS);
    ASSERT_EQ(SetEndpointRate(kCaptureEndpoint, 48000), STATUS_SUCCESS);
    headset_->Source(kCaptureEndpoint).SendEmptyPackets(2);
    headset_->Source(kCaptureEndpoint).SendShortPackets(1, 10);
    IsoStream stream(pdo_, {.pipe = client_->Pipe(kCaptureEndpoint), .in = true, .packetsPerUrb = 4,
                            .urbsInFlight = 1, .totalUrbs = 1, .packetBytes = 49 * 2});
    stream.Start();
    stream.WaitIdle();
    const auto results = stream.Results();
    ASSERT_EQ(results.size(), 1u);
    const ULONG expected[] = {0, 0, 20, 96};
    for (ULONG i = 0; i < 4; ++i) {
        EXPECT_EQ(results[0].packets[i].Length, expected[i]) << i;
        EXPECT_EQ(results[0].packets[i].Status, USBD_STATUS_SUCCESS);
    }
}

// At high speed a URB carries one packet per microframe: 8 per frame.
TEST_F(StreamingTest, HighSpeedRenderFillsEveryMicroframe) {
    Plug(sim::Uac2Headset());
    ASSERT_EQ(client_->SelectInterface(1, 1), STATUS_SUCCESS);
    const ULONG start = bus().CurrentFrame() + 3;
    IsoStream stream(pdo_, {.pipe = client_->Pipe(kRenderEndpoint), .packetsPerUrb = 8, .urbsInFlight = 4,
                            .totalUrbs = 100, .packetBytes = 6 * 4, .packetsPerFrame = 8, .asap = false,
                            .firstStartFrame = start,
                            .fill = [](ULONG packet, UCHAR* out, ULONG) { return FillRamp(packet, out, 6, 2); }});
    stream.Start();
    stream.WaitIdle();
    const sim::IsochronousSink& sink = headset_->Sink(kRenderEndpoint);
    ASSERT_EQ(sink.FrameCount(), 4800u);
    ASSERT_EQ(sink.Packets().size(), 800u);
    for (size_t i = 0; i < 800; ++i) {
        ASSERT_EQ(sink.Packets()[i].when.frame, start + i / 8) << i;
        ASSERT_EQ(sink.Packets()[i].when.microframe, i % 8) << i;
    }
    const std::vector<int32_t> left = sink.Channel(0);
    for (uint32_t n = 0; n < 4800; ++n) ASSERT_EQ(left[n], int16_t(n)) << n;
}

// The 2.0 headset at high speed: its feedback endpoint reports the device's
// rate in 16.16 samples per microframe, and follows a rate the test sets.
TEST_F(StreamingTest, FeedbackReportsTheSettableDeviceRate) {
    Plug(sim::Uac2Headset());
    ASSERT_EQ(client_->SelectInterface(1, 1), STATUS_SUCCESS);
    headset_->Feedback(kFeedbackEndpoint).SetDeviceRate(48000.0);
    auto stream = [&](ULONG urbs) {
        // Each stream starts afresh: one that continued the last would lose
        // the frame under way.
        EXPECT_EQ(client_->AbortPipe(client_->Pipe(kFeedbackEndpoint)), STATUS_SUCCESS);
        auto s = std::make_unique<IsoStream>(
            pdo_, IsoStream::Options{.pipe = client_->Pipe(kFeedbackEndpoint), .in = true, .packetsPerUrb = 5,
                                     .urbsInFlight = 2, .totalUrbs = urbs, .packetBytes = 4});
        s->Start();
        s->WaitIdle();
        std::vector<ULONG> values;
        const auto captured = s->Captured();
        for (size_t i = 0; i + 4 <= captured.size(); i += 4)
            values.push_back(captured[i] | (captured[i + 1] << 8) | (captured[i + 2] << 16) | (ULONG(captured[i + 3]) << 24));
        return values;
    };
    for (ULONG value : stream(1)) EXPECT_EQ(value, 0x60000u);  // 6.0 samples per microframe
    headset_->Feedback(kFeedbackEndpoint).SetDeviceRate(48100.0);
    for (ULONG value : stream(1)) EXPECT_EQ(value, ULONG(std::lround(48100.0 / 8000 * 65536)));
    // A drifting crystal: the reported value moves while streaming.
    headset_->Feedback(kFeedbackEndpoint).SetDriftRate(1000.0);
    const auto drifting = stream(200);
    ASSERT_EQ(drifting.size(), 1000u);
    EXPECT_GT(drifting.back(), drifting.front());
}

// Full speed reports 10.14 samples per frame in 3 bytes, high speed 16.16
// samples per microframe in 4.
TEST(FeedbackEncodingTest, ValuesForEachSpeed) {
    struct Case {
        bool highSpeed;
        double rate;
        uint32_t value;
        uint32_t size;
    };
    const Case cases[] = {
        {false, 48000.0, 48u << 14, 3},
        {false, 44100.0, 0x0B0666, 3},
        {true, 48000.0, 0x60000, 4},
        {true, 44100.0, 0x58333, 4},
    };
    for (const Case& c : cases) {
        sim::FeedbackEndpoint feedback;
        feedback.SetDeviceRate(c.rate);
        UCHAR out[4] = {};
        ASSERT_EQ(feedback.Produce(c.highSpeed, {}, out), c.size);
        const uint32_t value = out[0] | (out[1] << 8) | (out[2] << 16) | (uint32_t(out[3]) << 24);
        EXPECT_EQ(value, c.value) << c.rate << (c.highSpeed ? " high" : " full");
    }
}

// The status message a headset queues (a jack change here) reaches the
// interrupt transfer the host keeps pending, at the endpoint's next poll.
TEST_F(StreamingTest, StatusInterruptReachesThePendingTransfer) {
    Plug(sim::Uac1Headset());
    UCHAR message[2] = {};
    PURB urb = usbtest::AllocateUrb(sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER));
    auto& transfer = urb->UrbBulkOrInterruptTransfer;
    transfer.Hdr.Length = sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER);
    transfer.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    transfer.PipeHandle = client_->Pipe(0x83);
    transfer.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
    transfer.TransferBuffer = message;
    transfer.TransferBufferLength = 2;
    std::thread waiter;
    clock().Advance(100ms);
    {
        std::lock_guard guard(headset_->Lock());
        headset_->Device().SetJackConnection(3, 0);
    }
    const ULONG before = bus().CurrentFrame();
    EXPECT_EQ(client_->Submit(urb), STATUS_SUCCESS);
    EXPECT_LE(bus().CurrentFrame() - before, 32u);  // the endpoint is polled every 32 ms
    EXPECT_EQ(transfer.TransferBufferLength, 2u);
    EXPECT_EQ(message[0], 0x80);
    EXPECT_EQ(message[1], 3);
    usbtest::FreeUrb(urb);
}

// The 2.0 headset: a knob change arrives as the 6-byte interrupt message at
// the next 1 ms poll, and its bulk IN endpoint hands over what was queued.
TEST_F(StreamingTest, Uac2InterruptAndBulkEndpointsDeliverWhatTheHeadsetQueued) {
    Plug(sim::Uac2Headset());
    auto transfer = [&](UCHAR endpoint, std::vector<UCHAR>& buffer) {
        PURB urb = usbtest::AllocateUrb(sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER));
        UsbBuildInterruptOrBulkTransferRequest(urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), client_->Pipe(endpoint),
                                               buffer.data(), nullptr, ULONG(buffer.size()),
                                               USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, nullptr);
        const NTSTATUS status = client_->Submit(urb);
        buffer.resize(urb->UrbBulkOrInterruptTransfer.TransferBufferLength);
        usbtest::FreeUrb(urb);
        return status;
    };
    {
        std::lock_guard guard(headset_->Lock());
        headset_->Device().ChangeControl(2, 2, 1, -0x0A00);  // output unit volume, channel 1
    }
    std::vector<UCHAR> message(6);
    const ULONG before = bus().CurrentFrame();
    ASSERT_EQ(transfer(0x83, message), STATUS_SUCCESS);
    EXPECT_EQ(bus().CurrentFrame() - before, 1u);
    EXPECT_EQ(message, (std::vector<UCHAR>{0x00, 0x01, 1, 2, 0, 2}));

    headset_->QueueBulkIn(0x84, {1, 2, 3});
    std::vector<UCHAR> bulk(512);
    ASSERT_EQ(transfer(0x84, bulk), STATUS_SUCCESS);
    EXPECT_EQ(bulk, (std::vector<UCHAR>{1, 2, 3}));
}

TEST_F(StreamingTest, StallOnSetCurIsReportedAsTheStackDoes) {
    Plug(sim::Uac1Headset());
    ASSERT_EQ(client_->SelectInterface(1, 1), STATUS_SUCCESS);
    headset_->Device().Faults().StallNext();
    EXPECT_EQ(SetEndpointRate(kRenderEndpoint, 48000), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(client_->LastUrbStatus(), USBD_STATUS_STALL_PID);
    EXPECT_EQ(SetEndpointRate(kRenderEndpoint, 48000), STATUS_SUCCESS);
}

// Bus-side faults on a render stream, one row each: what the URB and its
// packets report.
TEST_F(StreamingTest, PacketAndEndpointFaults) {
    struct Case {
        const char* name;
        std::function<void(sim::BusFaults&, ULONG firstFrame)> inject;
        NTSTATUS status;
        USBD_STATUS urbStatus;
        std::vector<USBD_STATUS> packets;
    };
    const USBD_STATUS ok = USBD_STATUS_SUCCESS, xact = USBD_STATUS_XACT_ERROR, stall = USBD_STATUS_STALL_PID;
    const Case cases[] = {
        {"error on a chosen frame", [](sim::BusFaults& f, ULONG first) { f.FailPacket(kRenderEndpoint, first + 2); },
         STATUS_SUCCESS, ok, {ok, ok, xact, ok}},
        {"halted endpoint", [](sim::BusFaults& f, ULONG) { f.StallEndpoint(kRenderEndpoint); }, STATUS_UNSUCCESSFUL,
         USBD_STATUS_ISOCH_REQUEST_FAILED, {stall, stall, stall, stall}},
        {"next two transactions fail", [](sim::BusFaults& f, ULONG) { f.FailTransfers(kRenderEndpoint, 2); },
         STATUS_SUCCESS, ok, {xact, xact, ok, ok}},
    };
    Plug(sim::Uac1Headset());
    ASSERT_EQ(client_->SelectInterface(1, 1), STATUS_SUCCESS);
    ASSERT_EQ(SetEndpointRate(kRenderEndpoint, 48000), STATUS_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ULONG first = bus().CurrentFrame() + 2;
        {
            std::lock_guard guard(headset_->Lock());
            headset_->Faults().Clear();
            c.inject(headset_->Faults(), first);
        }
        IsoStream stream(pdo_, {.pipe = client_->Pipe(kRenderEndpoint), .packetsPerUrb = 4, .urbsInFlight = 1,
                                .totalUrbs = 1, .packetBytes = 192, .asap = false, .firstStartFrame = first,
                                .fill = [](ULONG p, UCHAR* out, ULONG) { return FillRamp(p, out, 48, 2); }});
        stream.Start();
        stream.WaitIdle();
        const auto results = stream.Results();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].status, c.status);
        EXPECT_EQ(results[0].urbStatus, c.urbStatus);
        for (size_t i = 0; i < c.packets.size(); ++i) EXPECT_EQ(results[0].packets[i].Status, c.packets[i]) << i;
    }
    // Resetting the pipe clears the halt.
    PURB reset = usbtest::AllocateUrb(sizeof(_URB_PIPE_REQUEST));
    reset->UrbPipeRequest.Hdr.Length = sizeof(_URB_PIPE_REQUEST);
    reset->UrbPipeRequest.Hdr.Function = URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL;
    reset->UrbPipeRequest.PipeHandle = client_->Pipe(kRenderEndpoint);
    {
        std::lock_guard guard(headset_->Lock());
        headset_->Faults().StallEndpoint(kRenderEndpoint);
    }
    EXPECT_EQ(client_->Submit(reset), STATUS_SUCCESS);
    usbtest::FreeUrb(reset);
    IsoStream after(pdo_, {.pipe = client_->Pipe(kRenderEndpoint), .packetsPerUrb = 2, .urbsInFlight = 1,
                           .totalUrbs = 1, .packetBytes = 192,
                           .fill = [](ULONG p, UCHAR* out, ULONG) { return FillRamp(p, out, 48, 2); }});
    after.Start();
    after.WaitIdle();
    EXPECT_EQ(after.Results().at(0).status, STATUS_SUCCESS);
}

// Pulled out mid-stream: every URB in flight completes with the
// not-connected status within one frame, and nothing leaks.
TEST_F(StreamingTest, UnplugDuringStreamingEndsEveryUrbWithinAFrame) {
    Plug(sim::Uac1Headset());
    ASSERT_EQ(client_->SelectInterface(1, 1), STATUS_SUCCESS);
    ASSERT_EQ(SetEndpointRate(kRenderEndpoint, 48000), STATUS_SUCCESS);
    IsoStream stream(pdo_, {.pipe = client_->Pipe(kRenderEndpoint), .packetsPerUrb = 8, .urbsInFlight = 8,
                            .totalUrbs = 1000, .packetBytes = 192,
                            .fill = [](ULONG p, UCHAR* out, ULONG) { return FillRamp(p, out, 48, 2); }});
    stream.Start();
    clock().Advance(100ms + 400us);
    ASSERT_EQ(stream.Outstanding(), 8u);
    const kernel::Ticks unpluggedAt = clock().Now();
    const ULONG unplugFrame = bus().CurrentFrame();
    bus().Unplug(pdo_);
    clock().Settle();
    EXPECT_EQ(stream.Outstanding(), 0u);
    EXPECT_LT(clock().Now() - unpluggedAt, kernel::kTicksPerMillisecond);
    const auto results = stream.Results();
    size_t gone = 0;
    for (const auto& r : results) {
        if (r.status == STATUS_SUCCESS) continue;
        EXPECT_EQ(r.status, STATUS_DEVICE_NOT_CONNECTED);
        EXPECT_EQ(r.urbStatus, USBD_STATUS_DEVICE_GONE);
        ++gone;
    }
    EXPECT_EQ(gone, 8u);
    EXPECT_EQ(machine_.Get<io::PnpManager>().StateOf(pdo_), io::DeviceState::Removed);
    // What went out in the frames begun before the unplug reached the
    // headset (the packet of the frame under way too), and nothing after.
    EXPECT_EQ(headset_->Sink(kRenderEndpoint).FrameCount(), 48u * (unplugFrame + 1 - results.front().startFrame));
}

// A high-speed capture endpoint with bInterval 4 is serviced once every 8
// microframes: each packet carries a whole millisecond of samples.
TEST_F(StreamingTest, HighSpeedLongIntervalCaptureCarriesEveryFrame) {
    sim::HeadsetModel model = sim::Uac2Headset();
    sim::Bytes& config = model.configuration;
    for (size_t at = 0; at + 7 <= config.size(); at += config[at])
        if (config[at + 1] == 0x05 && config[at + 2] == kCaptureEndpoint) {
            config[at + 4] = 0x00, config[at + 5] = 0x02;  // 512 bytes
            config[at + 6] = 4;                            // 2^3 microframes
        }
    Plug(std::move(model));
    headset_->Source(kCaptureEndpoint).Generate(sim::Waveform::Ramp);
    ASSERT_EQ(client_->SelectInterface(2, 1), STATUS_SUCCESS);  // 16-bit mono
    IsoStream stream(pdo_, {.pipe = client_->Pipe(kCaptureEndpoint), .in = true, .packetsPerUrb = 10,
                            .urbsInFlight = 2, .totalUrbs = 10, .packetBytes = 512, .packetsPerFrame = 1});
    stream.Start();
    stream.WaitIdle();
    EXPECT_EQ(stream.Captured().size(), 100u * 48 * 2);  // 100 ms at 48 kHz
}

}  // namespace
