// The wave stream through its miniport and a fake engine: one stream per
// filter, the client calls of each state change, render data reaching the
// engine's sink, capture data reaching the cyclic buffer, and positions.
#include <numeric>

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
    EXPECT_EQ(Stream()->Transfer().TransferOffset(), 6720u);  // the announce carried bit 31
    EXPECT_EQ(stream->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    EXPECT_EQ(Stream()->Client(), nullptr);
    EXPECT_EQ(stream->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    // Released while running: the destructor steps down and closes the client.
}

TEST_F(WaveStreamTest, RenderReachesTheSinkAfterThePreRollWithoutAllocating) {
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
    EXPECT_EQ(port->notifications, 3);
    // The first fill reads 2880 bytes behind the port's start: 6720 onwards.
    ASSERT_EQ(engine->sink.size(), 2880u);
    for (ULONG i = 0; i < 2880; ++i) ASSERT_EQ(engine->sink[i], static_cast<BYTE>((6720 + i) % 9600 & 0xFF)) << i;
    ULONG position = 0;
    EXPECT_EQ(stream->GetPosition(&position), STATUS_SUCCESS);
    EXPECT_EQ(position, 2880u);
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
