// The wave stream through its miniport and a fake engine: one stream per
// filter, the client calls of each state change, render data reaching the
// engine's sink, capture data reaching the cyclic buffer, and positions.
#include <chrono>
#include <cstring>
#include <numeric>

#include "platform/kernel/clock.h"
#include "platform/kernel/pool.h"
#include "wave_fixture.h"

namespace wave_test {
namespace {

class WaveStreamTest : public WaveTest {
protected:
    ~WaveStreamTest() override { CloseStream(); }

    NTSTATUS Open(const WAVEFORMATEXTENSIBLE& wave) {
        KSDATAFORMAT_WAVEFORMATEXTENSIBLE format = PinFormat(wave);
        return miniport->NewStream(&stream, nullptr, NonPagedPool, 0, capture, &format.DataFormat, &dma, &group);
    }
    void CloseStream() {
        if (group != nullptr) group->Release();
        if (dma != nullptr) dma->Release();
        if (stream != nullptr) stream->Release();
        group = nullptr;
        dma = nullptr;
        stream = nullptr;
    }
    CMiniportWaveCyclicStream* Stream() { return static_cast<CMiniportWaveCyclicStream*>(stream); }

    BOOLEAN capture = FALSE;
    PMINIPORTWAVECYCLICSTREAM stream = nullptr;
    PDMACHANNEL dma = nullptr;
    PSERVICEGROUP group = nullptr;
};

TEST_F(WaveStreamTest, OneStreamPerFilterWithAFiftyMillisecondBuffer) {
    ASSERT_EQ(MakeMiniport({Pcm(2, 16), Pcm(2, 24, 48000, 32)}), STATUS_SUCCESS);
    EXPECT_EQ(Open(Pcm(2, 16, 44100)), STATUS_INVALID_PARAMETER);  // not offered
    ASSERT_EQ(Open(Pcm(2, 16)), STATUS_SUCCESS);
    EXPECT_EQ(dma->AllocatedBufferSize(), 9600u);
    EXPECT_EQ(dma->MaximumBufferSize(), 307200u);
    ULONG framing = 0;
    EXPECT_EQ(stream->SetNotificationFreq(1, &framing), 10u);
    EXPECT_EQ(framing, 1920u);

    PMINIPORTWAVECYCLICSTREAM second = nullptr;
    PDMACHANNEL secondDma = nullptr;
    PSERVICEGROUP secondGroup = nullptr;
    KSDATAFORMAT_WAVEFORMATEXTENSIBLE format = PinFormat(Pcm(2, 16));
    EXPECT_EQ(miniport->NewStream(&second, nullptr, NonPagedPool, 0, FALSE, &format.DataFormat, &secondDma,
                                  &secondGroup),
              STATUS_INSUFFICIENT_RESOURCES);

    // The miniport may be released first: the stream keeps it until it goes.
    miniport->Release();
    miniport = nullptr;
    EXPECT_EQ(stream->SetState(KSSTATE_RUN), STATUS_SUCCESS);
}

TEST_F(WaveStreamTest, SetFormatChangesOnlyForAnotherFormat) {
    ASSERT_EQ(MakeMiniport({Pcm(2, 24, 48000, 32), Extensible(2, 24, 48000, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 32),
                            Pcm(2, 16)}),
              STATUS_SUCCESS);
    ASSERT_EQ(Open(Pcm(2, 24, 48000, 32)), STATUS_SUCCESS);
    BYTE* before = static_cast<BYTE*>(dma->SystemAddress());
    KSDATAFORMAT_WAVEFORMATEXTENSIBLE same = PinFormat(Pcm(2, 24, 48000, 32));
    EXPECT_EQ(stream->SetFormat(&same.DataFormat), STATUS_SUCCESS);
    EXPECT_EQ(dma->SystemAddress(), before);
    // Same rate, channels and container, another sub-format: a new format.
    KSDATAFORMAT_WAVEFORMATEXTENSIBLE other =
        PinFormat(Extensible(2, 24, 48000, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 32));
    EXPECT_EQ(stream->SetFormat(&other.DataFormat), STATUS_SUCCESS);
    EXPECT_EQ(Stream()->Transfer().StreamFormat().SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
    ASSERT_EQ(stream->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(stream->SetFormat(&same.DataFormat), STATUS_UNSUCCESSFUL);
}

// Applied in turn to one stream opened at 48 kHz, 24 valid bits in 32.
TEST_F(WaveStreamTest, SetFormatKeepsTheBufferOnlyForAnIdenticalFormat) {
    const GUID& flt = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    ASSERT_EQ(MakeMiniport({Pcm(2, 24, 48000, 32), Extensible(2, 24, 48000, flt, 32), Pcm(2, 32, 48000, 32),
                            Pcm(2, 16)}),
              STATUS_SUCCESS);
    ASSERT_EQ(Open(Pcm(2, 24, 48000, 32)), STATUS_SUCCESS);
    WAVEFORMATEXTENSIBLE otherMask = Pcm(2, 24, 48000, 32);
    otherMask.dwChannelMask = 0x600;
    struct FormatCase {
        const char* name;
        WAVEFORMATEXTENSIBLE format;
        NTSTATUS status;
        bool newBuffer;
        ULONG bufferBytes;
    };
    const FormatCase cases[] = {
        {"identical", Pcm(2, 24, 48000, 32), STATUS_SUCCESS, false, 19200},
        {"another sub-format", Extensible(2, 24, 48000, flt, 32), STATUS_SUCCESS, true, 19200},
        {"back to PCM", Pcm(2, 24, 48000, 32), STATUS_SUCCESS, true, 19200},
        {"another valid bit count", Pcm(2, 32, 48000, 32), STATUS_SUCCESS, true, 19200},
        {"another size", Pcm(2, 16), STATUS_SUCCESS, true, 9600},
        {"not listed", otherMask, STATUS_INVALID_PARAMETER, false, 9600},
        {"identical again", Pcm(2, 16), STATUS_SUCCESS, false, 9600},
    };
    for (const FormatCase& row : cases) {
        SCOPED_TRACE(row.name);
        const PVOID before = dma->SystemAddress();
        KSDATAFORMAT_WAVEFORMATEXTENSIBLE format = PinFormat(row.format);
        EXPECT_EQ(stream->SetFormat(&format.DataFormat), row.status);
        EXPECT_EQ(dma->SystemAddress() != before, row.newBuffer);
        EXPECT_EQ(dma->AllocatedBufferSize(), row.bufferBytes);
        if (NT_SUCCESS(row.status)) {
            EXPECT_EQ(std::memcmp(&Stream()->Transfer().StreamFormat(), &row.format, sizeof(row.format)), 0);
        }
    }
    ASSERT_EQ(stream->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    KSDATAFORMAT_WAVEFORMATEXTENSIBLE running = PinFormat(Pcm(2, 24, 48000, 32));
    EXPECT_EQ(stream->SetFormat(&running.DataFormat), STATUS_UNSUCCESSFUL);
}

// Each row: engine failures to inject, then state steps with what each
// must leave: the status, the state, and whether an engine client is held.
TEST_F(WaveStreamTest, StateSequencesHoldAClientExactlyWhileRunning) {
    struct Step {
        KSSTATE state;
        NTSTATUS status;
        KSSTATE after;
        bool client;
    };
    struct SequenceCase {
        const char* name;
        NTSTATUS prepare;
        NTSTATUS start;
        bool withoutBuffer;
        std::vector<Step> steps;
    };
    const NTSTATUS ok = STATUS_SUCCESS;
    const SequenceCase cases[] = {
        {"up and down one step at a time", ok, ok, false,
         {{KSSTATE_ACQUIRE, ok, KSSTATE_ACQUIRE, false},
          {KSSTATE_PAUSE, ok, KSSTATE_PAUSE, false},
          {KSSTATE_RUN, ok, KSSTATE_RUN, true},
          {KSSTATE_RUN, ok, KSSTATE_RUN, true},
          {KSSTATE_PAUSE, ok, KSSTATE_PAUSE, false},
          {KSSTATE_ACQUIRE, ok, KSSTATE_ACQUIRE, false},
          {KSSTATE_STOP, ok, KSSTATE_STOP, false}}},
        {"run straight to stop", ok, ok, false,
         {{KSSTATE_RUN, ok, KSSTATE_RUN, true}, {KSSTATE_STOP, ok, KSSTATE_STOP, false}}},
        {"start fails", ok, STATUS_DEVICE_NOT_CONNECTED, false,
         {{KSSTATE_PAUSE, ok, KSSTATE_PAUSE, false},
          {KSSTATE_RUN, STATUS_DEVICE_NOT_CONNECTED, KSSTATE_PAUSE, false}}},
        {"prepare fails", STATUS_INSUFFICIENT_RESOURCES, ok, false,
         {{KSSTATE_PAUSE, ok, KSSTATE_PAUSE, false},
          {KSSTATE_RUN, STATUS_INSUFFICIENT_RESOURCES, KSSTATE_PAUSE, false}}},
        {"no cyclic buffer", ok, ok, true, {{KSSTATE_RUN, STATUS_UNSUCCESSFUL, KSSTATE_STOP, false}}},
        {"unknown state", ok, ok, false, {{static_cast<KSSTATE>(7), STATUS_INVALID_PARAMETER, KSSTATE_STOP, false}}},
    };
    ASSERT_EQ(MakeMiniport({Pcm(2, 16)}), STATUS_SUCCESS);
    const auto& pool = machine.Get<kernel::PoolLedger>();
    for (const SequenceCase& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(Open(Pcm(2, 16)), STATUS_SUCCESS);
        engine->prepareResult = row.prepare;
        engine->startResult = row.start;
        if (row.withoutBuffer) dma->FreeBuffer();
        for (const Step& step : row.steps) {
            SCOPED_TRACE(step.state);
            EXPECT_EQ(stream->SetState(step.state), step.status);
            EXPECT_EQ(Stream()->State(), step.after);
            EXPECT_EQ(Stream()->Client() != nullptr, step.client);
            // A failed start leaves no client record behind in the engine.
            EXPECT_EQ(pool.Usage(fakes::kFakeEngineClientTag).liveBlocks, step.client ? 1u : 0u);
        }
        CloseStream();
        engine->prepareResult = engine->startResult = STATUS_SUCCESS;
    }
}

// A plain format names its rate, channels and bits; its byte rate and block
// alignment are the client's arithmetic, and a hostile one must not size the
// cyclic buffer or the position.
TEST_F(WaveStreamTest, PlainFormatTakesTheEnginesByteRateAndAlignment) {
    ASSERT_EQ(MakeMiniport({Pcm(2, 16)}), STATUS_SUCCESS);
    struct PlainCase {
        const char* name;
        DWORD avgBytesPerSec;
        WORD blockAlign;
    };
    const PlainCase cases[] = {
        {"consistent", 192000, 4},
        {"byte rate near 2^32", 0xFFFFFFF0, 4},
        {"byte rate 0, odd alignment", 0, 3},
    };
    for (const PlainCase& row : cases) {
        SCOPED_TRACE(row.name);
        KSDATAFORMAT_WAVEFORMATEX format{};
        format.DataFormat.FormatSize = 82;  // the header and an 18-byte WAVEFORMATEX
        format.DataFormat.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
        format.DataFormat.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
        format.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
        format.WaveFormatEx = {.wFormatTag = WAVE_FORMAT_PCM, .nChannels = 2, .nSamplesPerSec = 48000,
                               .nAvgBytesPerSec = row.avgBytesPerSec, .nBlockAlign = row.blockAlign,
                               .wBitsPerSample = 16, .cbSize = 0};
        ASSERT_EQ(miniport->NewStream(&stream, nullptr, NonPagedPool, 0, FALSE, &format.DataFormat, &dma, &group),
                  STATUS_SUCCESS);
        EXPECT_EQ(dma->AllocatedBufferSize(), 9600u);
        const WAVEFORMATEX& taken = Stream()->Transfer().StreamFormat().Format;
        EXPECT_EQ(taken.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(taken.nAvgBytesPerSec, 192000u);
        EXPECT_EQ(taken.nBlockAlign, 4u);
        CloseStream();
    }
}

TEST_F(WaveStreamTest, CopiesAndSilenceOnlyInsideTheCyclicBuffer) {
    ASSERT_EQ(MakeMiniport({Pcm(2, 8)}), STATUS_SUCCESS);
    ASSERT_EQ(Open(Pcm(2, 8)), STATUS_SUCCESS);
    auto* cyclic = static_cast<BYTE*>(dma->SystemAddress());
    const ULONG size = dma->BufferSize();
    std::vector<BYTE> outside(64, 0xAB);
    dma->CopyTo(cyclic + size - 16, outside.data(), 17);  // one byte past the end
    EXPECT_EQ(cyclic[size - 16], 0);
    dma->CopyTo(cyclic + size - 16, outside.data(), 16);
    EXPECT_EQ(cyclic[size - 1], 0xAB);
    dma->CopyFrom(outside.data(), cyclic - 1, 4);  // starts before the buffer
    EXPECT_EQ(outside[0], 0xAB);
    stream->Silence(cyclic + size - 8, 9);
    EXPECT_EQ(cyclic[size - 1], 0xAB);
    stream->Silence(cyclic + size - 8, 8);  // 8-bit silence is 0x80
    EXPECT_EQ(cyclic[size - 1], 0x80);
    EXPECT_EQ(cyclic[size - 9], 0xAB);
}

TEST_F(WaveStreamTest, NormalizePhysicalPositionInHundredNanoseconds) {
    ASSERT_EQ(MakeMiniport({Pcm(2, 16)}), STATUS_SUCCESS);
    ASSERT_EQ(Open(Pcm(2, 16)), STATUS_SUCCESS);
    struct Case {
        LONGLONG bytes;
        LONGLONG expected;
    };
    const Case cases[] = {
        {19200, 1000000},
        {0xFFFFFFFFLL, 2500000LL * 0xFFFFFFFFLL / 48000},
        {0x100000000LL, 2500000LL * 0x100000000LL / 48000},
        {192000LL * 86400 * 365, 86400LL * 365 * 10000000},  // a year of stereo 16-bit at 48 kHz
    };
    for (const Case& c : cases) {
        LONGLONG position = c.bytes;
        EXPECT_EQ(stream->NormalizePhysicalPosition(&position), STATUS_SUCCESS);
        EXPECT_EQ(position, c.expected) << c.bytes;
    }
}

TEST_F(WaveStreamTest, StateSequencesOpenAndCloseTheEngineClient) {
    ASSERT_EQ(MakeMiniport({Pcm(2, 16)}), STATUS_SUCCESS);
    ASSERT_EQ(Open(Pcm(2, 16)), STATUS_SUCCESS);
    EXPECT_EQ(stream->SetState(KSSTATE_ACQUIRE), STATUS_SUCCESS);
    EXPECT_EQ(stream->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    EXPECT_EQ(Stream()->Client(), nullptr);

    engine->startResult = STATUS_DEVICE_NOT_CONNECTED;
    EXPECT_EQ(stream->SetState(KSSTATE_RUN), STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(Stream()->State(), KSSTATE_PAUSE);
    EXPECT_EQ(Stream()->Client(), nullptr);

    engine->startResult = STATUS_SUCCESS;
    ASSERT_EQ(stream->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_NE(Stream()->Client(), nullptr);
    EXPECT_EQ(Stream()->Client()->priority, 3u);
    EXPECT_EQ(Stream()->Transfer().TransferOffset(), 0u);  // the announce carried bit 31: reads from the position
    EXPECT_EQ(stream->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    EXPECT_EQ(Stream()->Client(), nullptr);
    EXPECT_EQ(stream->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    // Released while running: the destructor steps down and closes the client.
}

TEST_F(WaveStreamTest, RenderReachesTheSinkFromThePortsFirstByteWithoutAllocating) {
    ASSERT_EQ(MakeMiniport({Pcm(2, 16)}), STATUS_SUCCESS);
    ASSERT_EQ(Open(Pcm(2, 16)), STATUS_SUCCESS);
    auto* cyclic = static_cast<BYTE*>(dma->SystemAddress());
    std::iota(cyclic, cyclic + 9600, 0);
    engine->fillScratch.resize(960);
    engine->sink.reserve(9600);
    ASSERT_EQ(stream->SetState(KSSTATE_RUN), STATUS_SUCCESS);

    auto& ledger = machine.Get<kernel::PoolLedger>();
    const std::string before = ledger.LeakReport();
    for (int i = 0; i < 3; ++i) engine->PublishFill(960);
    for (int i = 0; i < 3; ++i) engine->PublishDone(960);
    EXPECT_EQ(ledger.LeakReport(), before);
    EXPECT_EQ(port->notifications.load(), 3);
    // The first fill reads the port's first byte: the device starts with
    // the client's first frame.
    ASSERT_EQ(engine->sink.size(), 2880u);
    for (ULONG i = 0; i < 2880; ++i) ASSERT_EQ(engine->sink[i], static_cast<BYTE>(i & 0xFF)) << i;
    // Three completions of the three reads: the position is where the
    // engine's next read starts.
    ULONG position = 0;
    EXPECT_EQ(stream->GetPosition(&position), STATUS_SUCCESS);
    EXPECT_EQ(position, 2880u);
    // A completion published ahead of its read (by hand): the position
    // waits at the reads until the read comes.
    engine->PublishDone(960);
    EXPECT_EQ(stream->GetPosition(&position), STATUS_SUCCESS);
    EXPECT_EQ(position, 2880u);
    engine->PublishFill(960);
    EXPECT_EQ(port->notifications.load(), 5) << "the read releases the held position";
    EXPECT_EQ(stream->GetPosition(&position), STATUS_SUCCESS);
    EXPECT_EQ(position, 3840u);
}

// A pause between two completions: the port has been told a position that
// time moved past the last completion, and has refilled the buffer up to
// it. The paused position stays there; one moved back to the completion
// would read to the port as a lap gone by, and the next run would send
// again what the device already played. The run after the pause reads from
// that position on.
TEST_F(WaveStreamTest, APauseKeepsThePositionLastReported) {
    ASSERT_EQ(MakeMiniport({Pcm(2, 16)}), STATUS_SUCCESS);
    ASSERT_EQ(Open(Pcm(2, 16)), STATUS_SUCCESS);
    auto* cyclic = static_cast<BYTE*>(dma->SystemAddress());
    std::iota(cyclic, cyclic + 9600, 0);
    engine->fillScratch.resize(960);
    ASSERT_EQ(stream->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    for (int i = 0; i < 3; ++i) engine->PublishFill(960);
    engine->PublishDone(960);
    machine.Get<kernel::Clock>().Advance(std::chrono::microseconds(2500));  // half the next transfer
    ULONG running = 0;
    ASSERT_EQ(stream->GetPosition(&running), STATUS_SUCCESS);
    ASSERT_EQ(running, 960u + 480u);

    ASSERT_EQ(stream->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    ULONG paused = 0;
    EXPECT_EQ(stream->GetPosition(&paused), STATUS_SUCCESS);
    EXPECT_EQ(paused, running) << "the pause moved the position back";
    machine.Get<kernel::Clock>().Advance(std::chrono::milliseconds(20));
    EXPECT_EQ(stream->GetPosition(&paused), STATUS_SUCCESS);
    EXPECT_EQ(paused, running) << "a paused position moved with time";

    engine->sink.clear();
    ASSERT_EQ(stream->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(stream->GetPosition(&paused), STATUS_SUCCESS);
    EXPECT_EQ(paused, running) << "the run after the pause moved the position back";
    engine->PublishFill(960);
    ASSERT_EQ(engine->sink.size(), 960u);
    for (ULONG i = 0; i < 960; ++i) ASSERT_EQ(engine->sink[i], static_cast<BYTE>((running + i) & 0xFF)) << i;
}

TEST_F(WaveStreamTest, AHigherPriorityClientStopsTheCopies) {
    ASSERT_EQ(MakeMiniport({Pcm(2, 16), Pcm(8, 24, 48000)}), STATUS_SUCCESS);
    ASSERT_EQ(Open(Pcm(2, 16)), STATUS_SUCCESS);
    auto* cyclic = static_cast<BYTE*>(dma->SystemAddress());
    std::fill(cyclic, cyclic + 9600, 0x77);
    ASSERT_EQ(stream->SetState(KSSTATE_RUN), STATUS_SUCCESS);

    // A second client with priority 5 and another byte rate takes the engine.
    const WAVEFORMATEXTENSIBLE asioFormat = Pcm(8, 24, 48000);
    EngineClient* asio = nullptr;
    ASSERT_EQ(engine->OpenClient(5, &asioFormat, 1, 4, [](PVOID, PVOID, PVOID) {}, nullptr, &asio), STATUS_SUCCESS);
    ASSERT_EQ(engine->PrepareClient(asio->key, nullptr, nullptr), STATUS_SUCCESS);
    ASSERT_EQ(engine->Start(asio->key, 0, nullptr, nullptr), STATUS_SUCCESS);
    ASSERT_EQ(engine->Served(), asio);
    const ULONG offset = Stream()->Transfer().TransferOffset();
    for (int i = 0; i < 10; ++i) {
        engine->PublishFill(1152);
        engine->PublishDone(1152);
    }
    EXPECT_TRUE(std::all_of(engine->sink.begin(), engine->sink.end(), [](BYTE b) { return b == 0; }));
    EXPECT_EQ(Stream()->Transfer().TransferOffset(), offset);
    EXPECT_EQ(Stream()->Transfer().TotalBytes(), 1920u);  // 10 ms at the stream's rate

    ASSERT_EQ(engine->Stop(asio->key, nullptr), STATUS_SUCCESS);
    ASSERT_EQ(engine->ReleaseClient(asio->key), STATUS_SUCCESS);
    ASSERT_EQ(engine->CloseClient(asio->key), STATUS_SUCCESS);
}

TEST_F(WaveStreamTest, CaptureDeliversTheRampByteForByte) {
    capture = TRUE;
    ASSERT_EQ(MakeMiniport({Pcm(2, 16)}, kEngineDirectionCapture), STATUS_SUCCESS);
    ASSERT_EQ(Open(Pcm(2, 16)), STATUS_SUCCESS);
    engine->captureScratch.resize(960);
    ASSERT_EQ(stream->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    for (int i = 0; i < 12; ++i) {
        engine->PublishCaptured(960);
        engine->PublishDone(960);
    }
    // 11520 ramp bytes into 9600: the last 9600 are there, wrapped once.
    auto* cyclic = static_cast<const BYTE*>(dma->SystemAddress());
    for (ULONG i = 0; i < 9600; ++i) {
        const ULONG rampIndex = i < 1920 ? 9600 + i : i;
        ASSERT_EQ(cyclic[i], static_cast<BYTE>(rampIndex & 0xFF)) << i;
    }
}

}  // namespace
}  // namespace wave_test
