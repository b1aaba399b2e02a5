// The host's play and record over the driver started on a fake layer whose
// engines stream on the machine's clock (the driver road's fixture): the
// clip reaches the speaker engine whole and in order, the microphone's
// bytes come back, and an unplug or a stop mid-stream ends the stream with
// the right outcome instead of a wait that never returns.
#include <gtest/gtest.h>

#include <atomic>

#include "pin_streaming.h"
#include "signals.h"
#include "tests/e2e/driver_road/driver_road_fixture.h"

namespace orvhost {
namespace {

constexpr PcmFormat kStereo48k{2, 48000, 16};

class HostStreaming : public driver_road::DriverRoad {
protected:
    FilterView Filter(const std::string& name) {
        for (FilterView& filter : ReadFilters(client_))
            if (filter.name == name) return filter;
        ADD_FAILURE() << "no filter " << name;
        return {};
    }
};

TEST_F(HostStreaming, TheListShowsEachWaveFiltersStreamingPinAndItsFormat) {
    const FilterView speaker = Filter("SPKOut00Wave");
    const FilterView microphone = Filter("MicIn00Wave");
    ASSERT_NE(speaker.StreamingPin(), nullptr);
    ASSERT_NE(microphone.StreamingPin(), nullptr);
    EXPECT_TRUE(speaker.Renders());
    EXPECT_FALSE(microphone.Renders());
    ASSERT_EQ(speaker.StreamingPin()->formats.size(), 1u);
    EXPECT_TRUE(Offers(speaker.StreamingPin()->formats[0], kStereo48k));
    EXPECT_FALSE(Offers(speaker.StreamingPin()->formats[0], {2, 44100, 16}));
}

TEST_F(HostStreaming, APlayedClipReachesTheSpeakerWholeAndInOrder) {
    const AudioClip clip = CountingSignal(kStereo48k, 1.5);
    std::vector<double> progress;
    StreamControl control;
    control.progress = [&](double seconds) { progress.push_back(seconds); };
    const StreamOutcome outcome = PlayClip(client_, Filter("SPKOut00Wave"), clip, control);
    EXPECT_EQ(outcome.end, StreamEnd::Done);
    EXPECT_DOUBLE_EQ(outcome.seconds, 1.5);
    ASSERT_EQ(progress.size(), 15u);  // one per 100 ms buffer
    EXPECT_DOUBLE_EQ(progress.back(), 1.5);
    std::string why;
    EXPECT_TRUE(PlayedFromFirstFrame({kStereo48k, Speaker().sink}, clip, 0, &why)) << why;
}

TEST_F(HostStreaming, ARecordingGetsTheMicrophonesBytesWithoutAGap) {
    AudioClip recorded;
    const StreamOutcome outcome = RecordClip(client_, Filter("MicIn00Wave"), kStereo48k, 0.5, recorded, {});
    EXPECT_EQ(outcome.end, StreamEnd::Done);
    ASSERT_EQ(recorded.data.size(), 24000u * 4);
    // The fake microphone sends a byte ramp.
    for (size_t i = 1; i < recorded.data.size(); ++i)
        ASSERT_EQ(recorded.data[i], static_cast<UCHAR>(recorded.data[i - 1] + 1)) << "byte " << i;
}

TEST_F(HostStreaming, AnUnplugMidPlayEndsTheStreamAsDeviceGone) {
    const AudioClip clip = CountingSignal(kStereo48k, 2);
    StreamControl control;
    control.progress = [&](double seconds) {
        if (seconds >= 0.3 && pnp().StateOf(driver_.Pdo()) == io::DeviceState::Started) pnp().SurpriseRemove(driver_.Pdo());
    };
    const StreamOutcome outcome = PlayClip(client_, Filter("SPKOut00Wave"), clip, control);
    EXPECT_EQ(outcome.end, StreamEnd::DeviceGone);
    EXPECT_NEAR(outcome.seconds, 0.3, 0.11);
}

TEST_F(HostStreaming, TheStopFlagEndsPlayAndRecord) {
    std::atomic<bool> stop{false};
    StreamControl control{.stop = &stop};
    control.progress = [&](double seconds) { stop = seconds >= 0.2; };
    StreamOutcome outcome = PlayClip(client_, Filter("SPKOut00Wave"), CountingSignal(kStereo48k, 1), control);
    EXPECT_EQ(outcome.end, StreamEnd::Stopped);
    stop = false;
    AudioClip recorded;
    outcome = RecordClip(client_, Filter("MicIn00Wave"), kStereo48k, 1, recorded, control);
    EXPECT_EQ(outcome.end, StreamEnd::Stopped);
    EXPECT_EQ(recorded.data.size(), 2u * 19200);  // the two 100 ms buffers done before the stop
}

// An engine that never moves (paced by hand, and no hand): the host gives up
// after two seconds of machine time instead of waiting for ever.
TEST_F(HostStreaming, AStalledStreamEndsWithATimeOut) {
    Speaker().SetPacing(fakes::Pacing::ByHand);
    const kernel::Ticks start = clock().Now();
    const StreamOutcome outcome = PlayClip(client_, Filter("SPKOut00Wave"), CountingSignal(kStereo48k, 1), {});
    EXPECT_EQ(outcome.end, StreamEnd::DeviceError);
    EXPECT_EQ(outcome.status, STATUS_IO_TIMEOUT);
    EXPECT_NEAR(static_cast<double>(clock().Now() - start) / kernel::kTicksPerSecond, 2.0, 0.01);
}

TEST_F(HostStreaming, AFormatThePinDoesNotOfferIsRefusedByTheDriver) {
    const StreamOutcome outcome = PlayClip(client_, Filter("SPKOut00Wave"), CountingSignal({2, 44100, 16}, 0.1), {});
    EXPECT_EQ(outcome.end, StreamEnd::DeviceError);
    EXPECT_FALSE(NT_SUCCESS(outcome.status));
}

}  // namespace
}  // namespace orvhost
