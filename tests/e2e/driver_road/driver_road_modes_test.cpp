// The driver's roads in both kinds of virtual time: deterministic, and
// race-hunting with several seeds (DPCs on several processors beside the test
// thread, late timers, time moving while code runs). What must hold whatever
// the timing: audio byte for byte, positions that never go back, every
// request ending with its status, and every pool block back. A failure names
// its seed in the case's name; ORV_RACE_SEEDS=<seed> replays it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <list>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "driver_road_fixture.h"

namespace driver_road {
namespace {

// The road in `mode`, with what a test needs when time may run on beside it.
class RoadInMode : public DriverRoad {
protected:
    explicit RoadInMode(const fakes::MachineMode& mode) : DriverRoad(mode) {}

    // Moves time until `done` or `limit` of virtual time (machine_modes.h).
    template <typename Condition>
    bool AdvanceUntil(Condition done, milliseconds limit = milliseconds(5000)) {
        return fakes::AdvanceUntil(clock(), done, limit);
    }
    // Positions read while the pin runs never go back.
    ULONGLONG PlayOffset(HANDLE pin) {
        KSAUDIO_POSITION position{};
        EXPECT_EQ(client_.Position(pin, &position), STATUS_SUCCESS);
        EXPECT_GE(position.PlayOffset, lastPlayOffset_) << "the position went back";
        lastPlayOffset_ = position.PlayOffset;
        return position.PlayOffset;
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

class DriverRoadInEveryMode : public RoadInMode, public ::testing::WithParamInterface<fakes::MachineMode> {
protected:
    DriverRoadInEveryMode() : RoadInMode(GetParam()) {}
};

TEST_P(DriverRoadInEveryMode, TheEnumerationInterfaceListsEveryFilter) {
    std::vector<std::u16string> references;
    for (const std::u16string& link : client_.ListFilters(GUID_DriverEnumerationInterface))
        references.push_back(link.substr(link.rfind(u'\\') + 1));
    std::sort(references.begin(), references.end());
    EXPECT_EQ(references, (std::vector<std::u16string>{u"GlobalTopo", u"KVEnumPrivateInterface", u"MicIn00Wave",
                                                         u"SPKOut00Wave"}));
}

TEST_P(DriverRoadInEveryMode, TheRampPlaysByteForByte) {
    ClientBuffer& write = NewBuffer();
    HANDLE pin = PlayRampOnTheSpeaker(write);
    ASSERT_NE(pin, nullptr);
    // The port has taken the whole buffer once it completes; the engine has
    // read all of it once the position passed its end.
    ASSERT_TRUE(AdvanceUntil([&] {
        return PlayOffset(pin) >= kBytesPerSecond && Speaker().SinkBytesNow() >= kBytesPerSecond;
    })) << "the ramp never played out";
    EXPECT_TRUE(write.request.Done());
    EXPECT_EQ(write.request.Wait().Status, STATUS_SUCCESS);
    EXPECT_EQ(client_.SetState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);

    // From the engine's first read on, the ramp and nothing before it.
    const std::vector<UCHAR>& expected = ramp_;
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

// The frame of the ramp that starts at `at` in `bytes` (the ramp numbers its
// frames in the left sample).
ULONG RampOffsetAt(const std::vector<UCHAR>& bytes, size_t at) {
    USHORT frame = 0;
    std::memcpy(&frame, &bytes[at], sizeof(frame));
    return ULONG{frame} * 4;
}

// Paused wherever the timing left it, the stream goes on from the position
// it paused at: the transfers the engine had read beyond it were cancelled
// with the pipeline, and the new pipeline reads from the position on. That
// is the position last reported before the pause, which time may have moved
// into the transfer under way past the port's last service (the port's own
// position after the pause): the ramp goes on from there, at most a transfer
// later, and then whole to the end. The position does not move while paused.
TEST_P(DriverRoadInEveryMode, PausedAndRunAgainTheRampGoesOnWhereItStopped) {
    ClientBuffer& write = NewBuffer();
    HANDLE pin = PlayRampOnTheSpeaker(write);
    ASSERT_NE(pin, nullptr);
    ASSERT_TRUE(AdvanceUntil([&] { return PlayOffset(pin) >= 100 * kBytesPerMillisecond; }));
    ASSERT_EQ(client_.SetState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);
    lastPlayOffset_ = 0;  // pausing drops the interpolation (see above)
    const ULONGLONG paused = PlayOffset(pin);
    const ULONG read = static_cast<ULONG>(Speaker().SinkBytesNow());
    ASSERT_GE(read, paused) << "the position passed the engine's reads";
    clock().Advance(milliseconds(50));
    EXPECT_EQ(PlayOffset(pin), paused) << "moved while paused";
    EXPECT_EQ(Speaker().SinkBytesNow(), read) << "read while paused";
    ASSERT_EQ(client_.SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_TRUE(AdvanceUntil([&] { return PlayOffset(pin) >= paused + 100 * kBytesPerMillisecond; }));
    ASSERT_EQ(client_.SetState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);

    const std::vector<UCHAR> sink = Speaker().SinkNow();
    ASSERT_GT(sink.size(), read);
    const ULONG goesOnAt = RampOffsetAt(sink, read);
    EXPECT_GE(goesOnAt, paused);
    EXPECT_LE(goesOnAt, paused + 5 * kBytesPerMillisecond);
    if (!GetParam().raceHunting) {
        EXPECT_EQ(goesOnAt, paused);
    }
    const ULONG again = static_cast<ULONG>(sink.size()) - read;
    ASSERT_LE(goesOnAt + again, ramp_.size());
    std::vector<UCHAR> expected(ramp_.begin(), ramp_.begin() + read);
    expected.insert(expected.end(), ramp_.begin() + goesOnAt, ramp_.begin() + goesOnAt + again);
    const auto mismatch = std::mismatch(expected.begin(), expected.end(), sink.begin());
    EXPECT_EQ(mismatch.first, expected.end()) << "first difference at byte " << (mismatch.first - expected.begin())
                                              << " of " << expected.size() << "; read " << read << ", then " << again
                                              << " from " << goesOnAt;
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
    ASSERT_TRUE(AdvanceUntil([&] { return Speaker().SinkBytesNow() >= 95 * kBytesPerMillisecond; }));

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

// Another client of the speaker engine, of the ASIO path's priority: it
// writes a marker into the fills made for it. Its routine runs under the
// engine's data-path lock, as every client's does; it may run on a DPC of
// another processor before the open has told the test its key, which it
// therefore reads atomically (none yet: no fill is its own).
struct MarkerClient {
    static constexpr UCHAR kMarker = 0xA5;
    static void Routine(PVOID context, PVOID argument, PVOID) {
        auto* self = static_cast<MarkerClient*>(context);
        const auto* record = static_cast<const CyclicControlRecord*>(argument);
        if (record->type != static_cast<ULONG>(CyclicRecordType::Fill) || record->client->key != self->key.load())
            return;
        std::memset(record->buffer, kMarker, record->bytes);
        self->filledBytes += record->bytes;
    }
    std::atomic<PVOID> key{nullptr};
    ULONG filledBytes = 0;
};

struct OtherClientCase {
    const char* name;
    WAVEFORMATEXTENSIBLE format;
};
void PrintTo(const OtherClientCase& row, std::ostream* out) { *out << row.name; }

class HigherPriorityClient : public RoadInMode,
                             public ::testing::WithParamInterface<std::tuple<OtherClientCase, fakes::MachineMode>> {
protected:
    HigherPriorityClient() : RoadInMode(std::get<1>(GetParam())) {}
    bool RaceHunting() const { return std::get<1>(GetParam()).raceHunting; }
};

// While the higher-priority client runs, the engine fills for it alone; the
// wave stream copies nothing and its position moves on at its own rate,
// whatever the other client's. When that client stops, the engine serves
// the wave stream again: the ramp goes on at once from the position it had
// reached, nothing between. In deterministic time that position is exact; in
// race-hunting time the ramp's first frame after the take names it, and it
// lies between the position at the take and a buffer past the stop's.
TEST_P(HigherPriorityClient, TakesTheSpeakerAndGivesItBack) {
    const OtherClientCase& row = std::get<0>(GetParam());
    ClientBuffer& write = NewBuffer();
    HANDLE pin = PlayRampOnTheSpeaker(write);
    ASSERT_NE(pin, nullptr);
    ASSERT_TRUE(AdvanceUntil([&] { return PlayOffset(pin) >= 100 * kBytesPerMillisecond; }));

    FakeEngine& engine = Speaker();
    engine.AddFormat(&row.format);  // offered to the other client only: the filter's ranges stand
    MarkerClient marker;
    EngineClient* record = nullptr;
    ASSERT_EQ(engine.OpenClient(5, &row.format, 5, 3, &MarkerClient::Routine, &marker, &record), STATUS_SUCCESS);
    const PVOID key = record->key;
    marker.key = key;
    ASSERT_EQ(engine.PrepareClient(key, nullptr, nullptr), STATUS_SUCCESS);
    // In race-hunting time the engine may fill for the wave stream between
    // this count and the start: the take begins at or after it.
    const size_t beforeTake = engine.SinkBytesNow();
    ASSERT_EQ(engine.Start(key, 0, nullptr, nullptr), STATUS_SUCCESS);
    const ULONGLONG takenAt = PlayOffset(pin);
    if (RaceHunting()) {
        ASSERT_TRUE(AdvanceUntil([&] { return PlayOffset(pin) >= takenAt + 55 * kBytesPerMillisecond; }))
            << "the position stood still while the other client ran";
    } else {
        clock().Advance(milliseconds(55));
        EXPECT_EQ(PlayOffset(pin), 155 * kBytesPerMillisecond);  // not a whole number of buffers
    }
    const ULONGLONG beforeStop = PlayOffset(pin);
    ASSERT_EQ(engine.Stop(key, nullptr), STATUS_SUCCESS);
    // The stop holds the data-path lock after the marker's last fill.
    const size_t markerBytes = marker.filledBytes;
    ASSERT_GT(markerBytes, 0u);
    ASSERT_EQ(engine.ReleaseClient(key), STATUS_SUCCESS);
    ASSERT_EQ(engine.CloseClient(key), STATUS_SUCCESS);
    ASSERT_TRUE(AdvanceUntil([&] {
        return PlayOffset(pin) >= beforeStop + 50 * kBytesPerMillisecond &&
               Speaker().SinkBytesNow() >= beforeTake + markerBytes + 50 * kBytesPerMillisecond;
    })) << "the wave stream was not served again";
    ASSERT_EQ(client_.SetState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);

    // The take: the marker's fills, one run, and nothing else of the wave
    // stream's in it (no ramp frame repeats a byte for a whole run).
    const std::vector<UCHAR> sink = Speaker().SinkNow();
    const auto run = std::search_n(sink.begin() + beforeTake, sink.end(), markerBytes, MarkerClient::kMarker);
    const size_t taken = static_cast<size_t>(run - sink.begin());
    ASSERT_LT(taken + markerBytes, sink.size()) << "no run of the marker's " << markerBytes << " bytes";
    if (!RaceHunting()) {
        EXPECT_EQ(taken, beforeTake);
    }
    const size_t givenBack = taken + markerBytes;

    // Given back: the ramp goes on from the position the stream had
    // reached, contiguous to the end.
    const ULONG goesOnAt = RampOffsetAt(sink, givenBack);
    if (RaceHunting()) {
        EXPECT_GE(goesOnAt, takenAt);
        EXPECT_LE(goesOnAt, beforeStop + kCyclicBufferBytes);
    } else {
        EXPECT_EQ(goesOnAt, 155 * kBytesPerMillisecond);
    }
    ASSERT_TRUE(goesOnAt + kCyclicBufferBytes <= ramp_.size()) << goesOnAt;
    const size_t after = std::min<size_t>(sink.size() - givenBack, ramp_.size() - goesOnAt);
    const auto goesOn = sink.begin() + givenBack;
    const auto mismatch = std::mismatch(goesOn, goesOn + after, ramp_.begin() + goesOnAt);
    EXPECT_EQ(mismatch.first, goesOn + after)
        << "first difference at byte " << (mismatch.first - goesOn) << " of " << after << "; given back at " << goesOnAt;
    EXPECT_EQ(client_.Stop(pin), STATUS_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(
    Road, HigherPriorityClient,
    ::testing::Combine(
        ::testing::Values(
            OtherClientCase{"TheStreamsFormat", fakes::ExtensibleFormat(2, 16, 48000, KSDATAFORMAT_SUBTYPE_PCM)},
            OtherClientCase{"EightChannelsOf24Bits",
                            fakes::ExtensibleFormat(8, 24, 48000, KSDATAFORMAT_SUBTYPE_PCM)}),
        ::testing::ValuesIn(fakes::EveryMachineMode())),
    [](const auto& param) {
        return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).Name();
    });

INSTANTIATE_TEST_SUITE_P(Road, DriverRoadInEveryMode, ::testing::ValuesIn(fakes::EveryMachineMode()),
                         [](const auto& param) { return param.param.Name(); });

}  // namespace
}  // namespace driver_road
