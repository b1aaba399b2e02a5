// The whole road on one emulated machine in virtual time: the PnP manager
// loads and starts the driver over a fake HAL whose speaker and microphone
// engines run on the machine's clock; the KS client finds the filters by the
// enumeration interface, plays and records through the wave filters, and the
// device goes away mid-stream. Every pool block comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

#include "driver_road_fixture.h"

namespace driver_road {
namespace {

// The port fills the whole cyclic buffer before RUN and the engine reads it
// from its first byte, so the sink holds the ramp from its first frame on,
// nothing before it. The position moves with time within the transfer under
// way (it never passes what the engine has read: the port refills what the
// position has passed), never back, and nothing of the driver allocates
// while the pin runs.
TEST_F(DriverRoad, OneSecondOfARampPlaysIntoTheSpeakerByteForByte) {
    const std::vector<UCHAR>& ramp = ramp_;
    Speaker().sink.reserve(ramp.size() + kCyclicBufferBytes);
    ClientBuffer write;
    HANDLE pin = PlayRampOnTheSpeaker(write);
    ASSERT_NE(pin, nullptr);

    const auto& ledger = machine_.Get<kernel::PoolLedger>();
    const std::map<ULONG, uint64_t> allocationsAtRun = DriverAllocations(ledger);
    // One second: the engine has then read the whole ramp.
    for (ULONG ms = 1; ms <= 1000; ++ms) {
        clock().Advance(milliseconds(1));
        KSAUDIO_POSITION position{};
        ASSERT_EQ(client_.Position(pin, &position), STATUS_SUCCESS);
        ASSERT_EQ(position.PlayOffset, ULONGLONG{ms} * kBytesPerMillisecond) << ms << " ms";
    }
    EXPECT_TRUE(write.request.Done());
    EXPECT_EQ(DriverAllocations(ledger), allocationsAtRun);
    EXPECT_EQ(client_.SetState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);

    const std::vector<UCHAR>& sink = Speaker().sink;
    ASSERT_GE(sink.size(), ramp.size());
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), sink.begin()));
    EXPECT_EQ(write.request.Wait().Status, STATUS_SUCCESS);
}

// The capture ramp across a pause, the enumeration interface's list and a
// higher-priority client taking the speaker run in driver_road_modes_test.cpp,
// in both kinds of virtual time.

// Paused between two completions and run again, the stream goes on from
// where it paused: the engine's new pipeline reads from the position on (the
// transfers it had read beyond it were cancelled), so the ramp continues
// where the position stopped with nothing between; the position neither
// moves while paused nor jumps when the pin runs again.
TEST_F(DriverRoad, PausedAndRunAgainTheRampGoesOnWhereItStopped) {
    const std::vector<UCHAR>& ramp = ramp_;
    ClientBuffer write;
    HANDLE pin = PlayRampOnTheSpeaker(write);
    ASSERT_NE(pin, nullptr);
    clock().Advance(milliseconds(117));  // the last completion was at 115 ms
    ASSERT_EQ(client_.SetState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);
    const ULONG paused = 115 * kBytesPerMillisecond;
    clock().Advance(milliseconds(50));
    KSAUDIO_POSITION position{};
    ASSERT_EQ(client_.Position(pin, &position), STATUS_SUCCESS);
    EXPECT_EQ(position.PlayOffset, paused);
    ASSERT_EQ(client_.SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
    clock().Advance(milliseconds(100));
    ASSERT_EQ(client_.Position(pin, &position), STATUS_SUCCESS);
    EXPECT_EQ(position.PlayOffset, paused + 100 * kBytesPerMillisecond);

    // The sink holds what the engine read: the ramp up to the pause and the
    // three transfers in flight then, and from the run on the ramp again
    // from the position.
    const ULONG readAtPause = paused + 3 * 5 * kBytesPerMillisecond;
    std::vector<UCHAR> expected(ramp.begin(), ramp.begin() + readAtPause);
    expected.insert(expected.end(), ramp.begin() + paused, ramp.begin() + paused + 100 * kBytesPerMillisecond);
    const std::vector<UCHAR>& sink = Speaker().sink;
    ASSERT_GE(sink.size(), expected.size());
    const auto mismatch = std::mismatch(expected.begin(), expected.end(), sink.begin());
    EXPECT_EQ(mismatch.first, expected.end()) << "first difference at byte " << (mismatch.first - expected.begin());
    EXPECT_EQ(client_.Stop(pin), STATUS_SUCCESS);
}

// Both streams run when the device goes. As Windows does, the PnP manager
// sends the surprise removal at once and the removal only once the last
// handle is closed.
TEST_F(DriverRoad, SurpriseRemovalMidStreamThenCloseAndRemovalLeaveNothingBehind) {
    ClientBuffer written;
    HANDLE speaker = PlayRampOnTheSpeaker(written);
    HANDLE microphone = OpenStereoPin(OpenFilter(u"MicIn00Wave"));
    ASSERT_TRUE(speaker != nullptr && microphone != nullptr);
    std::vector<UCHAR> captured(kBytesPerSecond);
    ClientBuffer filled;
    StreamAndRun(microphone, IOCTL_KS_READ_STREAM, captured.data(), kBytesPerSecond, filled);
    clock().Advance(milliseconds(100));
    ASSERT_GE(Speaker().sink.size(), 95 * kBytesPerMillisecond);

    pnp().SurpriseRemove(driver_.Pdo());
    EXPECT_TRUE(client_.ListFilters(GUID_DriverEnumerationInterface).empty());
    EXPECT_EQ(client_.SetState(speaker, KSSTATE_STOP), STATUS_DEVICE_REMOVED);
    clock().Advance(milliseconds(20));  // the engines serve their clients until these go

    Close(speaker);
    Close(microphone);
    EXPECT_EQ(written.request.Wait().Status, STATUS_CANCELLED);
    EXPECT_EQ(filled.request.Wait().Status, STATUS_CANCELLED);
    const size_t records = Speaker().notifiedTypes.size() + Microphone().notifiedTypes.size();
    clock().Advance(milliseconds(20));
    EXPECT_EQ(Speaker().notifiedTypes.size() + Microphone().notifiedTypes.size(), records);
    EXPECT_EQ(pnp().StateOf(driver_.Pdo()), io::DeviceState::SurpriseRemoved);
    for (HANDLE filter : std::vector<HANDLE>(handles_)) Close(filter);
    EXPECT_EQ(pnp().StateOf(driver_.Pdo()), io::DeviceState::Removed);
}

}  // namespace
}  // namespace driver_road
