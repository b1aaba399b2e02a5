// The device's own buffer behind an asynchronous OUT endpoint: it starts
// playing 1 ms after a stream's first packet and plays at its feedback
// endpoint's rate, so a host that ignores the feedback drains or floods it,
// and a host that follows the feedback keeps it where the preroll put it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "bus_fixture.h"
#include "stereo_format.h"
#include "sim/bus_headset.h"
#include "sim/models.h"
#include "sim/streaming_endpoints.h"

namespace {

using usbtest::FeedbackPacer;
using usbtest::IsoStream;

// Feeds a sink packets by hand: `frames[i]` frames in interval i, one per
// microframe (high speed) or per frame (full speed); a missing entry is a
// packet that never came.
struct Feeder {
    sim::IsochronousSink& sink;
    bool highSpeed = true;
    std::uint64_t interval = 0;

    usb::BusInterval When() const {
        if (!highSpeed) return {static_cast<ULONG>(interval), 0};
        return {static_cast<ULONG>(interval / 8), static_cast<UCHAR>(interval % 8)};
    }
    void Send(std::uint32_t frames) {
        const std::vector<std::uint8_t> bytes(frames * streaming_test::kStereo16.BlockBytes());
        sink.Receive(When(), streaming_test::kStereo16, bytes);
        ++interval;
    }
    void Send(std::uint32_t packets, std::uint32_t frames) {
        for (std::uint32_t i = 0; i < packets; ++i) Send(frames);
    }
    void Skip(std::uint32_t intervals) { interval += intervals; }
};

TEST(DeviceFillTest, PlaysFromOneMillisecondAfterTheFirstPacketAtTheFeedbackRate) {
    struct Case {
        const char* name;
        bool highSpeed;
        std::function<void(Feeder&)> feed;
        bool playing;
        double frames;
        double lowestMs;
        double highestMs;
    };
    const Case cases[] = {
        // Eight packets of 6 are the preroll; nothing is played yet.
        {"within the preroll", true, [](Feeder& f) { f.Send(8, 6); }, false, 48, 0, 1.0},
        // The 9th packet lands as playing starts: 48 before it, 54 after.
        {"playing starts", true, [](Feeder& f) { f.Send(9, 6); }, true, 54, 1.0, 1.125},
        {"a second at the device's pace", true, [](Feeder& f) { f.Send(8000, 6); }, true, 54, 1.0, 1.125},
        {"full speed, a frame per packet", false, [](Feeder& f) { f.Send(1000, 48); }, true, 96, 1.0, 2.0},
        // 1 ms with no packet plays the preroll out.
        {"a missing millisecond", true, [](Feeder& f) { f.Send(80, 6), f.Skip(8), f.Send(8, 6); }, true, 6, 0.0,
         1.125},
        {"one frame short each millisecond", true,
         [](Feeder& f) {
             for (int ms = 0; ms < 100; ++ms) f.Send(7, 6), f.Send(5);
         },
         true, 48 - 99 + 5, (48 - 99) / 48.0, 53 / 48.0},
        // A new stream starts its own preroll; the idle time between is not played.
        {"a stream after the end of another", true,
         [](Feeder& f) { f.Send(80, 6), f.sink.EndStream(), f.Skip(8000), f.Send(80, 6); }, true, 54, 1.0, 1.125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::FeedbackEndpoint feedback;
        feedback.SetNominalRate(48000);
        sim::IsochronousSink sink;
        sink.PaceBy(&feedback);
        Feeder feeder{sink, c.highSpeed};
        c.feed(feeder);
        const sim::IsochronousSink::Fill& fill = sink.DeviceFill();
        EXPECT_EQ(fill.playing, c.playing);
        EXPECT_NEAR(fill.frames, c.frames, 1e-6);
        EXPECT_NEAR(fill.lowestMs, c.lowestMs, 1e-6);
        EXPECT_NEAR(fill.highestMs, c.highestMs, 1e-6);
    }
}

TEST(DeviceFillTest, OnlyAPacedSinkKeepsAFillAndClearForgetsIt) {
    sim::IsochronousSink unpaced;
    Feeder{unpaced}.Send(100, 6);
    EXPECT_FALSE(unpaced.DeviceFill().playing);
    EXPECT_EQ(unpaced.DeviceFill().highestMs, 0);

    sim::FeedbackEndpoint feedback;
    feedback.SetNominalRate(48000);
    sim::IsochronousSink sink;
    sink.PaceBy(&feedback);
    Feeder feeder{sink};
    feeder.Send(100, 7);
    EXPECT_GT(sink.DeviceFill().highestMs, 1.125);
    sink.Clear();
    EXPECT_FALSE(sink.DeviceFill().playing);
    EXPECT_EQ(sink.DeviceFill().frames, 0);
    feeder.Send(100, 6);  // still paced after Clear
    EXPECT_TRUE(sink.DeviceFill().playing);
    EXPECT_NEAR(sink.DeviceFill().highestMs, 1.125, 1e-6);
}

// The crystal's deviation on the clock's rate, moving with bus time at
// microframe resolution, and never back.
TEST(DeviceFillTest, FeedbackRateFollowsTheDriftOverBusTime) {
    sim::FeedbackEndpoint feedback;
    feedback.SetNominalRate(48000);
    feedback.SetDrift(-500);
    EXPECT_DOUBLE_EQ(feedback.DeviceRate(), 48000 * (1 - 500e-6));
    feedback.SetDriftRate(100);
    feedback.Advance({1000, 0});
    feedback.Advance({3000, 4});  // 2.0005 s later
    EXPECT_NEAR(feedback.Drift(), -500 + 200.05, 1e-9);
    feedback.Advance({2000, 0});  // earlier: nothing moves
    EXPECT_NEAR(feedback.Drift(), -500 + 200.05, 1e-9);
    feedback.SetNominalRate(96000);  // the clock was set to another rate
    EXPECT_NEAR(feedback.DeviceRate(), 96000 * (1 - 299.95e-6), 1e-9);
    feedback.SetDeviceRate(44100);
    EXPECT_NEAR(feedback.DeviceRate(), 44100 * (1 - 299.95e-6), 1e-9);
}

enum class Pacing { Nominal, Feedback };
enum class FillEnd { RunsDry, Overflows, Holds };

// Streams to an asynchronous OUT endpoint over the bus the way a host's
// driver does, each packet carrying the frames of the nominal rate or of the
// rate the feedback endpoint reports (read beside it, a value a millisecond).
class DeviceFillOnTheBusTest : public usbtest::BusFixture {
protected:
    struct PacedStream {
        UCHAR render;
        UCHAR feedback;
        ULONG rate;
        ULONG block;            // bytes per frame
        ULONG intervalsPerMs;   // 8 at high speed, 1 at full speed
        ULONG milliseconds;
        Pacing pacing;
    };
    // The device's fill once the stream has ended.
    sim::IsochronousSink::Fill Stream(const PacedStream& s) {
        constexpr ULONG kMillisecondsPerUrb = 10;
        const ULONG intervalsPerSecond = 1000 * s.intervalsPerMs;
        FeedbackPacer pacer(s.rate, intervalsPerSecond);
        IsoStream feedback(pdo_, {.pipe = client_->Pipe(s.feedback), .in = true, .packetsPerUrb = kMillisecondsPerUrb,
                                  .urbsInFlight = 2, .totalUrbs = s.milliseconds / kMillisecondsPerUrb,
                                  .packetBytes = 4,
                                  .receive = [&](const UCHAR* packet, ULONG length) { pacer.Report(packet, length); }});
        ULONG fraction = 0;
        IsoStream data(pdo_, {.pipe = client_->Pipe(s.render), .packetsPerUrb = kMillisecondsPerUrb * s.intervalsPerMs,
                              .urbsInFlight = 3, .totalUrbs = s.milliseconds / kMillisecondsPerUrb,
                              .packetBytes = (s.rate / intervalsPerSecond + 2) * s.block,
                              .packetsPerFrame = s.intervalsPerMs, .fill = [&](ULONG, UCHAR* packet, ULONG room) {
                                  ULONG frames = 0;
                                  if (s.pacing == Pacing::Feedback) {
                                      frames = pacer.NextFrames();
                                  } else {
                                      fraction += s.rate;
                                      frames = fraction / intervalsPerSecond;
                                      fraction %= intervalsPerSecond;
                                  }
                                  const ULONG bytes = std::min(frames * s.block, room);
                                  std::fill_n(packet, bytes, UCHAR(0));
                                  return bytes;
                              }});
        if (s.pacing == Pacing::Feedback) feedback.Start();
        data.Start();
        data.WaitIdle();
        EXPECT_EQ(client_->AbortPipe(client_->Pipe(s.feedback)), STATUS_SUCCESS);
        feedback.WaitIdle();
        std::lock_guard guard(headset_->Lock());
        return headset_->Sink(s.render).DeviceFill();
    }
    static void ExpectEnd(const sim::IsochronousSink::Fill& fill, FillEnd end) {
        ASSERT_TRUE(fill.playing);
        switch (end) {
        case FillEnd::RunsDry: EXPECT_LT(fill.lowestMs, 0); break;
        case FillEnd::Overflows: EXPECT_GT(fill.highestMs, 2); break;
        case FillEnd::Holds:
            EXPECT_GE(fill.lowestMs, 0);
            EXPECT_LE(fill.highestMs, 2);
            break;
        }
    }
    void SetCrystal(UCHAR render, UCHAR feedback, double driftPpm, double driftPpmPerSecond) {
        std::lock_guard guard(headset_->Lock());
        headset_->Sink(render).Clear();
        headset_->Feedback(feedback).SetDrift(driftPpm);
        headset_->Feedback(feedback).SetDriftRate(driftPpmPerSecond);
    }
};

// Ten virtual seconds on the 2.0 headset's render interface, with its
// crystal off by a few hundred ppm. A host that sends the nominal rate runs
// the device dry (fast crystal) or floods it (slow one); a host that follows
// the feedback endpoint keeps the fill within 0 to 2 ms.
TEST_F(DeviceFillOnTheBusTest, FollowingTheFeedbackKeepsTheDeviceFilled) {
    struct Case {
        const char* name;
        ULONG rate;
        UCHAR alternate;  // 1: 16-bit, 2: 24-bit
        double driftPpm;
        double driftPpmPerSecond;
        Pacing pacing;
        FillEnd end;
    };
    const Case cases[] = {
        {"fast crystal, nominal pacing", 48000, 1, 500, 0, Pacing::Nominal, FillEnd::RunsDry},
        {"slow crystal, nominal pacing", 48000, 1, -500, 0, Pacing::Nominal, FillEnd::Overflows},
        {"fast crystal, paced by feedback", 48000, 1, 500, 0, Pacing::Feedback, FillEnd::Holds},
        {"slow crystal, paced by feedback", 48000, 1, -500, 0, Pacing::Feedback, FillEnd::Holds},
        {"96 kHz 24-bit, drifting -500 to +500 ppm, paced", 96000, 2, -500, 100, Pacing::Feedback, FillEnd::Holds},
        {"44.1 kHz, drifting +500 to -500 ppm, paced", 44100, 1, 500, -100, Pacing::Feedback, FillEnd::Holds},
    };
    constexpr UCHAR kRender = 0x01, kFeedback = 0x81, kClock = 10;
    Plug(sim::Uac2Headset());
    ASSERT_EQ(client_->SelectConfiguration(), STATUS_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<UCHAR> rate = {UCHAR(c.rate), UCHAR(c.rate >> 8), UCHAR(c.rate >> 16), UCHAR(c.rate >> 24)};
        ASSERT_EQ(client_->Request(URB_FUNCTION_CLASS_INTERFACE, false, 0x01, 0x0100, kClock << 8, &rate),
                  STATUS_SUCCESS);
        ASSERT_EQ(client_->SelectInterface(1, c.alternate), STATUS_SUCCESS);
        SetCrystal(kRender, kFeedback, c.driftPpm, c.driftPpmPerSecond);
        ExpectEnd(Stream({kRender, kFeedback, c.rate, 2u * (c.alternate + 1), 8, 10000, c.pacing}), c.end);
    }
    ASSERT_EQ(client_->SelectInterface(1, 0), STATUS_SUCCESS);
}

// A full-speed 1.0 device with an asynchronous OUT endpoint and its
// synchronisation endpoint: the rate set on the data endpoint, reported in
// 10.14 every frame.
TEST_F(DeviceFillOnTheBusTest, FullSpeedFeedbackInTenFourteen) {
    constexpr UCHAR kRender = 0x01, kFeedback = 0x81;
    const sim::Bytes configuration = sim::ConfigurationBuilder()
                                         .Interface(0, 0, sim::uac::kAudioClass, sim::uac::kAudioControl, 0)
                                         .Uac1Header({1})
                                         .Uac1InputTerminal(1, sim::uac::kUsbStreaming, 2, 0x3)
                                         .Uac1OutputTerminal(2, sim::uac::kHeadphones, 1)
                                         .Interface(1, 0, sim::uac::kAudioClass, sim::uac::kAudioStreaming, 0)
                                         .Interface(1, 1, sim::uac::kAudioClass, sim::uac::kAudioStreaming, 0)
                                         .Uac1AsGeneral(1, 1)
                                         .Uac1FormatTypeI(2, 2, 16, {44100, 48000})
                                         .AudioEndpoint(kRender, 0x05, 49 * 4, 1, 0, kFeedback)
                                         .Uac1AsEndpoint(1)
                                         .AudioEndpoint(kFeedback, 0x01, 3, 1, 5)
                                         .Finish();
    Plug(sim::FixtureHeadset(configuration, sim::UsbSpeed::Full));
    ASSERT_EQ(client_->SelectConfiguration(), STATUS_SUCCESS);
    ASSERT_EQ(client_->SelectInterface(1, 1), STATUS_SUCCESS);
    std::vector<UCHAR> rate = {0x44, 0xAC, 0x00};  // 44100 Hz, on the endpoint
    ASSERT_EQ(client_->Request(URB_FUNCTION_CLASS_ENDPOINT, false, 0x01, 0x0100, kRender, &rate), STATUS_SUCCESS);
    for (const Pacing pacing : {Pacing::Nominal, Pacing::Feedback}) {
        SCOPED_TRACE(pacing == Pacing::Nominal ? "nominal" : "feedback");
        SetCrystal(kRender, kFeedback, 500, 0);
        ExpectEnd(Stream({kRender, kFeedback, 44100, 4, 1, 3000, pacing}),
                  pacing == Pacing::Nominal ? FillEnd::RunsDry : FillEnd::Holds);
    }
    std::lock_guard guard(headset_->Lock());
    EXPECT_EQ(headset_->Feedback(kFeedback).LastValue(), ULONG(std::lround(44100 * 1.0005 / 1000 * 16384)));
}

// A stream ends when the host selects another setting (or the
// configuration again): the idle second before the next stream is not
// played out of the device's buffer.
TEST_F(DeviceFillOnTheBusTest, EachSelectionStartsAFreshFill) {
    constexpr UCHAR kRender = 0x01;
    Plug(sim::Uac2Headset());
    ASSERT_EQ(client_->SelectConfiguration(), STATUS_SUCCESS);
    auto play = [&] {
        IsoStream data(pdo_, {.pipe = client_->Pipe(kRender), .packetsPerUrb = 80, .urbsInFlight = 2,
                              .totalUrbs = 10, .packetBytes = 13 * 4, .packetsPerFrame = 8,
                              .fill = [](ULONG, UCHAR* packet, ULONG) {
                                  std::fill_n(packet, 6 * 4, UCHAR(0));
                                  return ULONG{6 * 4};
                              }});
        data.Start();
        data.WaitIdle();
    };
    for (const char* between : {"another setting", "the configuration again"}) {
        SCOPED_TRACE(between);
        ASSERT_EQ(client_->SelectInterface(1, 1), STATUS_SUCCESS);
        play();
        ASSERT_EQ(std::string(between) == "another setting" ? client_->SelectInterface(1, 0)
                                                            : client_->SelectConfiguration(),
                  STATUS_SUCCESS);
        clock().Advance(std::chrono::seconds(1));
        ASSERT_EQ(client_->SelectInterface(1, 1), STATUS_SUCCESS);
        play();
        std::lock_guard guard(headset_->Lock());
        EXPECT_NEAR(headset_->Sink(kRender).DeviceFill().lowestMs, 1.0, 1e-6);
        EXPECT_NEAR(headset_->Sink(kRender).DeviceFill().highestMs, 1.125, 1e-6);
    }
}

}  // namespace
