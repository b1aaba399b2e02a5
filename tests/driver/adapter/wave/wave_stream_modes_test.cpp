// The wave stream with its fake engine paced by the machine's clock, in
// deterministic time and in race-hunting time (the engine's timer DPC on
// several processors beside the test thread, late, with time moving while
// it runs): render reads the cyclic buffer byte for byte from its first
// byte on, capture leaves the engine's ramp in it byte for byte, the position
// read while running never goes back, and every pool block comes back.
#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/kernel/clock.h"
#include "wave_fixture.h"

namespace wave_test {
namespace {

using std::chrono::milliseconds;

struct ClockedCase {
    const char* name;
    ULONG direction;
    WAVEFORMATEXTENSIBLE format;
};
void PrintTo(const ClockedCase& row, std::ostream* out) { *out << row.name; }

const ClockedCase kClockedCases[] = {
    {"RenderStereo16", kEngineDirectionRender, Pcm(2, 16)},
    {"Render24In32", kEngineDirectionRender, Pcm(2, 24, 48000, 32)},
    {"Render44100", kEngineDirectionRender, Pcm(2, 16, 44100)},
    {"CaptureStereo16", kEngineDirectionCapture, Pcm(2, 16)},
    {"CaptureMono16", kEngineDirectionCapture, Pcm(1, 16)},
};

class WaveStreamOnTheClock : public WaveTest,
                             public ::testing::WithParamInterface<std::tuple<ClockedCase, fakes::MachineMode>> {
protected:
    WaveStreamOnTheClock() : WaveTest(std::get<1>(GetParam())) {}
    ~WaveStreamOnTheClock() override {
        if (group != nullptr) group->Release();
        if (dma != nullptr) dma->Release();
        if (stream != nullptr) stream->Release();
    }
    kernel::Clock& clock() { return machine.Get<kernel::Clock>(); }

    // Reads the position while time runs: it moves forward round the
    // buffer, never back, by what the engine completed since the last read.
    // The position stands behind the engine's done bytes by at most `trail`
    // (the transfer under way, or the reads trailing a done), never ahead of
    // them, so its step between two reads lies within what the engine
    // completed around them, give or take `trail`. Inside that window,
    // narrower than the buffer, the step round the buffer is exact: a step
    // back shows as one of nearly a lap, a position that ran ahead of the
    // engine or fell behind it as one outside the window. (The engine may
    // complete more than a lap between two reads when the host keeps this
    // thread from running while time moves: the step is then unknown.)
    void CheckPosition(ULONG bufferBytes, ULONG trail) {
        const ULONGLONG doneBefore = engine->DoneBytesNow();
        ULONG position = 0;
        ASSERT_EQ(stream->GetPosition(&position), STATUS_SUCCESS);
        const ULONGLONG doneAfter = engine->DoneBytesNow();
        ASSERT_LT(position, bufferBytes);
        const ULONG step = (position + bufferBytes - lastPosition_) % bufferBytes;
        const ULONGLONG most = doneAfter - lastDoneBefore_ + trail;
        const ULONGLONG least = doneBefore > lastDoneAfter_ + trail ? doneBefore - lastDoneAfter_ - trail : 0;
        if (most < bufferBytes) {
            EXPECT_LE(step, most) << "the position went from " << lastPosition_ << " to " << position
                                  << ": back, or ahead of the engine, which completed " << lastDoneBefore_ << " to "
                                  << doneAfter << " bytes meanwhile";
            EXPECT_GE(step, least) << "the position went from " << lastPosition_ << " to " << position
                                   << ": behind the engine, which completed " << lastDoneAfter_ << " to "
                                   << doneBefore << " bytes meanwhile";
        }
        lastPosition_ = position;
        lastDoneBefore_ = doneBefore;
        lastDoneAfter_ = doneAfter;
    }

    PMINIPORTWAVECYCLICSTREAM stream = nullptr;
    PDMACHANNEL dma = nullptr;
    PSERVICEGROUP group = nullptr;
    ULONG lastPosition_ = 0;
    // The engine's done bytes around the last read.
    ULONGLONG lastDoneBefore_ = 0;
    ULONGLONG lastDoneAfter_ = 0;
};

TEST_P(WaveStreamOnTheClock, TheCyclicBufferAndTheEngineAgreeByteForByte) {
    const ClockedCase& row = std::get<0>(GetParam());
    const bool capture = row.direction == kEngineDirectionCapture;
    ASSERT_EQ(MakeMiniport({row.format}, row.direction), STATUS_SUCCESS);
    engine->SetPacing(fakes::Pacing::VirtualClock);
    KSDATAFORMAT_WAVEFORMATEXTENSIBLE format = PinFormat(row.format);
    ASSERT_EQ(miniport->NewStream(&stream, nullptr, NonPagedPool, 0, capture, &format.DataFormat, &dma, &group),
              STATUS_SUCCESS);
    const ULONG size = dma->BufferSize();
    auto* cyclic = static_cast<BYTE*>(dma->SystemAddress());
    // A byte pattern of period 251, prime to every block size: a read from
    // the wrong place or a lap too early shows.
    for (ULONG i = 0; i < size; ++i) cyclic[i] = static_cast<BYTE>(i % 251);
    // The engine's requests: 5 ms in whole frames of its per-millisecond
    // rate, three in flight.
    const ULONG blockAlign = row.format.Format.nBlockAlign;
    const ULONG requestBytes = row.format.Format.nAvgBytesPerSec / 1000 * 5 / blockAlign * blockAlign;

    // How far the position may stand behind the engine's done bytes: the
    // request under way.
    const ULONG trail = requestBytes;

    ASSERT_EQ(stream->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    // Three laps of the buffer, the position read every virtual millisecond.
    const ULONG laps = 3 * size;
    for (int ms = 0; ms < 2000; ++ms) {
        clock().Advance(milliseconds(1));
        CheckPosition(size, trail);
        const size_t moved = capture ? engine->RecordsNow() / 2 * requestBytes : engine->SinkBytesNow();
        if (moved >= laps) break;
    }
    // PAUSE stops the engine's client: its timer is cancelled and its last
    // tick has run when the call returns, so nothing moves after it.
    ASSERT_EQ(stream->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    EXPECT_GT(port->notifications.load(), 0);

    if (!capture) {
        // The first fill reads the port's first byte; the laps follow on.
        const std::vector<BYTE>& sink = engine->sink;
        ASSERT_GE(sink.size(), laps);
        for (size_t k = 0; k < sink.size(); ++k)
            ASSERT_EQ(sink[k], cyclic[k % size]) << "sink byte " << k << " of " << sink.size();
        return;
    }
    // Capture: the engine's ramp went on across every record; the buffer
    // holds its last lap.
    const size_t captured =
        std::count(engine->notifiedTypes.begin(), engine->notifiedTypes.end(),
                   static_cast<ULONG>(CyclicRecordType::Captured)) * size_t{requestBytes};
    ASSERT_GE(captured, laps);
    for (size_t k = captured - size; k < captured; ++k)
        ASSERT_EQ(cyclic[k % size], static_cast<BYTE>(k & 0xFF)) << "ramp byte " << k << " of " << captured;
}

INSTANTIATE_TEST_SUITE_P(Modes, WaveStreamOnTheClock,
                         ::testing::Combine(::testing::ValuesIn(kClockedCases),
                                            ::testing::ValuesIn(fakes::EveryMachineMode())),
                         [](const auto& param) {
                             return std::string(std::get<0>(param.param).name) + "_" +
                                    std::get<1>(param.param).Name();
                         });

}  // namespace
}  // namespace wave_test
