// The driver's roads in both kinds of virtual time: deterministic, and
// race-hunting with several seeds (DPCs on several processors beside the test
// thread, late timers, time moving while code runs). What must hold whatever
// the timing: audio byte for byte, positions that never go back, every
// request ending with its status, and every pool block back. A failure names
// its seed in the case's name; ORV_RACE_SEEDS=<seed> replays it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <list>
#include <vector>

#include "driver_road_fixture.h"

namespace driver_road {
namespace {

class DriverRoadInEveryMode : public DriverRoad, public ::testing::WithParamInterface<fakes::MachineMode> {
protected:
    DriverRoadInEveryMode() : DriverRoad(GetParam()) {}

    // Moves time a millisecond at a time until `done` or `limit` of virtual
    // time; in race-hunting time the ticker moves it too. Advance returns at
    // once there, so the loop settles the machine every 10 ms: otherwise a
    // loaded host lets the test thread run virtual time out before the DPC
    // threads get a processor, and the road starves for want of real time.
    template <typename Condition>
    bool AdvanceUntil(Condition done, milliseconds limit = milliseconds(5000)) {
        const kernel::Ticks giveUp = clock().Now() + kernel::ToTicks(limit);
        for (unsigned step = 1; !done(); ++step) {
            if (clock().Now() > giveUp) return false;
            clock().Advance(milliseconds(1));
            if (step % 10 == 0) clock().Settle();
        }
        return true;
    }
    // Positions read while the pin runs never go back.
    ULONGLONG PlayOffset(HANDLE pin) {
        KSAUDIO_POSITION position{};
        EXPECT_EQ(client_.Position(pin, &position), STATUS_SUCCESS);
        EXPECT_GE(position.PlayOffset, lastPlayOffset_) << "the position went back";
        lastPlayOffset_ = position.PlayOffset;
        return position.PlayOffset;
    }
    // The lead-in the engine's pre-roll reads when it starts serving the
    // stream at `at`: the last 15 ms of the buffer's worth the port wrote.
    std::vector<UCHAR> LeadIn(ULONG at) const {
        return {ramp_.begin() + at + kCyclicBufferBytes - kPreRollBytes, ramp_.begin() + at + kCyclicBufferBytes};
    }

    // A client buffer that outlives the test body: a failed assertion then
    // leaves it to TearDown's closes, which cancel it, instead of waiting
    // for ever on a pin that no longer runs.
    ClientBuffer& NewBuffer() { return buffers_.emplace_back(); }
    void TearDown() override {
        for (auto it = handles_.rbegin(); it != handles_.rend(); ++it) client_.Close(*it);
        handles_.clear();
        buffers_.clear();  // each waits for its request, which the closes ended
        DriverRoad::TearDown();
    }

    ULONGLONG lastPlayOffset_ = 0;
    std::list<ClientBuffer> buffers_;
};

TEST_P(DriverRoadInEveryMode, TheRampPlaysByteForByte) {
    ClientBuffer& write = NewBuffer();
    HANDLE pin = PlayRampOnTheSpeaker(write);
    ASSERT_NE(pin, nullptr);
    // The port has taken the whole buffer once it completes; the engine has
    // read all of it once the position passed its end.
    ASSERT_TRUE(AdvanceUntil([&] {
        return PlayOffset(pin) >= kBytesPerSecond && Speaker().SinkBytesNow() >= kPreRollBytes + kBytesPerSecond;
    })) << "the ramp never played out";
    EXPECT_TRUE(write.request.Done());
    EXPECT_EQ(write.request.Wait().Status, STATUS_SUCCESS);
    EXPECT_EQ(client_.SetState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);

    std::vector<UCHAR> expected = LeadIn(0);
    expected.insert(expected.end(), ramp_.begin(), ramp_.end());
    const std::vector<UCHAR> sink = Speaker().SinkNow();
    ASSERT_GE(sink.size(), expected.size());
    const auto mismatch = std::mismatch(expected.begin(), expected.end(), sink.begin());
    EXPECT_EQ(mismatch.first, expected.end()) << "first difference at byte " << (mismatch.first - expected.begin())
                                              << " of " << expected.size();
}

// Also across a pause between two completions: the ramp the engine goes on
// capturing after it lands where the pin's data left off.
TEST_P(DriverRoadInEveryMode, TheMicrophoneDeliversTheRampAcrossAPause) {
    HANDLE pin = OpenStereoPin(OpenFilter(u"MicIn00Wave"));
    ASSERT_NE(pin, nullptr);
    std::vector<UCHAR> captured(kBytesPerSecond / 2);
    ClientBuffer& read = NewBuffer();
    StreamAndRun(pin, IOCTL_KS_READ_STREAM, captured.data(), static_cast<ULONG>(captured.size()), read);
    clock().Advance(milliseconds(117));
    ASSERT_EQ(client_.SetState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);
    clock().Advance(milliseconds(50));
    ASSERT_EQ(client_.SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
    const IO_STATUS_BLOCK result = read.request.Wait();
    ASSERT_EQ(result.Status, STATUS_SUCCESS);
    ASSERT_EQ(read.header.DataUsed, captured.size());
    for (ULONG i = 0; i < captured.size(); ++i) ASSERT_EQ(captured[i], static_cast<UCHAR>(i)) << i;
    EXPECT_EQ(client_.Stop(pin), STATUS_SUCCESS);
}

// Paused wherever the timing left it, the stream goes on from where the
// engine's reads stopped: after a new lead-in the ramp continues from there.
// The position does not move while paused. (The engine's reads, not the
// position, mark the spot: a pause between a completion and its refill
// leaves the position a transfer behind them.)
TEST_P(DriverRoadInEveryMode, PausedAndRunAgainTheRampGoesOnWhereItStopped) {
    ClientBuffer& write = NewBuffer();
    HANDLE pin = PlayRampOnTheSpeaker(write);
    ASSERT_NE(pin, nullptr);
    ASSERT_TRUE(AdvanceUntil([&] { return PlayOffset(pin) >= 100 * kBytesPerMillisecond; }));
    ASSERT_EQ(client_.SetState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);
    lastPlayOffset_ = 0;  // pausing drops the interpolation (see above)
    const ULONGLONG paused = PlayOffset(pin);
    const ULONG read = static_cast<ULONG>(Speaker().SinkBytesNow()) - kPreRollBytes;
    clock().Advance(milliseconds(50));
    EXPECT_EQ(PlayOffset(pin), paused) << "moved while paused";
    EXPECT_EQ(Speaker().SinkBytesNow(), kPreRollBytes + read) << "read while paused";
    ASSERT_EQ(client_.SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_TRUE(AdvanceUntil([&] { return PlayOffset(pin) >= paused + 100 * kBytesPerMillisecond; }));
    ASSERT_EQ(client_.SetState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);

    const std::vector<UCHAR> sink = Speaker().SinkNow();
    ASSERT_GE(sink.size(), 2 * kPreRollBytes + read);
    const ULONG again = static_cast<ULONG>(sink.size()) - 2 * kPreRollBytes - read;
    std::vector<UCHAR> expected = LeadIn(0);
    expected.insert(expected.end(), ramp_.begin(), ramp_.begin() + read);
    const std::vector<UCHAR> leadIn = LeadIn(read);
    expected.insert(expected.end(), leadIn.begin(), leadIn.end());
    expected.insert(expected.end(), ramp_.begin() + read, ramp_.begin() + read + again);
    const auto mismatch = std::mismatch(expected.begin(), expected.end(), sink.begin());
    EXPECT_EQ(mismatch.first, expected.end()) << "first difference at byte " << (mismatch.first - expected.begin())
                                              << " of " << expected.size() << "; read " << read << ", then " << again;
    EXPECT_EQ(client_.Stop(pin), STATUS_SUCCESS);
}

// The device goes while both streams run: the requests end cancelled, no
// record reaches a closed client, and the removal waits for the last handle.
TEST_P(DriverRoadInEveryMode, SurpriseRemovalMidStreamLeavesNothingBehind) {
    ClientBuffer& written = NewBuffer();
    HANDLE speaker = PlayRampOnTheSpeaker(written);
    HANDLE microphone = OpenStereoPin(OpenFilter(u"MicIn00Wave"));
    ASSERT_TRUE(speaker != nullptr && microphone != nullptr);
    std::vector<UCHAR> captured(kBytesPerSecond);
    ClientBuffer& filled = NewBuffer();
    StreamAndRun(microphone, IOCTL_KS_READ_STREAM, captured.data(), kBytesPerSecond, filled);
    ASSERT_TRUE(AdvanceUntil([&] { return Speaker().SinkBytesNow() >= kPreRollBytes + 95 * kBytesPerMillisecond; }));

    pnp().SurpriseRemove(driver_.Pdo());
    EXPECT_TRUE(client_.ListFilters(GUID_DriverEnumerationInterface).empty());
    EXPECT_EQ(client_.SetState(speaker, KSSTATE_STOP), STATUS_DEVICE_REMOVED);
    clock().Advance(milliseconds(20));

    Close(speaker);
    Close(microphone);
    // The engines serve the pins until they close: with time running on, a
    // buffer may have been taken whole before the close came.
    for (ClientBuffer* buffer : {&written, &filled}) {
        const NTSTATUS status = buffer->request.Wait().Status;
        if (GetParam().raceHunting && status == STATUS_SUCCESS) continue;
        EXPECT_EQ(status, STATUS_CANCELLED);
    }
    const size_t records = Speaker().RecordsNow() + Microphone().RecordsNow();
    clock().Advance(milliseconds(20));
    clock().Settle();
    EXPECT_EQ(Speaker().RecordsNow() + Microphone().RecordsNow(), records);
    EXPECT_EQ(pnp().StateOf(driver_.Pdo()), io::DeviceState::SurpriseRemoved);
    for (HANDLE filter : std::vector<HANDLE>(handles_)) Close(filter);
    EXPECT_EQ(pnp().StateOf(driver_.Pdo()), io::DeviceState::Removed);
}

// Pause, run, position and close hammered while the engine's DPCs deliver
// records: the client record's active flag changes under the engine's
// data-path lock while the stream reads it in its callback (engine_client.h;
// ThreadSanitizer reports it when either side leaves the lock).
TEST_P(DriverRoadInEveryMode, RunPausePositionAndCloseHammeredWhileTheEngineDelivers) {
    ClientBuffer& write = NewBuffer();
    HANDLE pin = PlayRampOnTheSpeaker(write);
    ASSERT_NE(pin, nullptr);
    for (int round = 0; round < 30; ++round) {
        clock().Advance(milliseconds(round % 7));
        PlayOffset(pin);
        PlayOffset(pin);
        ASSERT_EQ(client_.SetState(pin, round % 2 == 0 ? KSSTATE_PAUSE : KSSTATE_RUN), STATUS_SUCCESS);
        lastPlayOffset_ = 0;  // a pause drops the position's interpolation
    }
    Close(pin);
    // A slow machine (a sanitizer) may have played the whole second by now.
    const NTSTATUS status = write.request.Wait().Status;
    EXPECT_TRUE(status == STATUS_CANCELLED || status == STATUS_SUCCESS) << std::hex << status;
    const size_t records = Speaker().RecordsNow();
    clock().Advance(milliseconds(20));
    clock().Settle();
    EXPECT_EQ(Speaker().RecordsNow(), records) << "a record after the pin closed";
}

INSTANTIATE_TEST_SUITE_P(Road, DriverRoadInEveryMode, ::testing::ValuesIn(fakes::EveryMachineMode()),
                         [](const auto& param) { return param.param.Name(); });

}  // namespace
}  // namespace driver_road
