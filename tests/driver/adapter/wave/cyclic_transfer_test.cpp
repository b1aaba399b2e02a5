// The cyclic buffer's bookkeeping fed with records by hand: copies that wrap,
// where the first fill reads, another client's byte rate, capture and positions.
#include <numeric>
#include <vector>

#include "driver/adapter/cyclic_transfer.h"
#include "wave_fixture.h"

namespace wave_test {
namespace {

int kOwnKeyStorage;
PVOID const kOwnKey = &kOwnKeyStorage;
int kOtherKeyStorage;
PVOID const kOtherKey = &kOtherKeyStorage;

// A transfer over a buffer of 50 ms of `format`, with records from a client
// record the test owns.
struct Harness {
    explicit Harness(const WAVEFORMATEXTENSIBLE& format, StreamDirection direction = StreamDirection::Render)
        : transfer(direction), buffer(format.Format.nAvgBytesPerSec / 20) {
        transfer.SetStreamFormat(format);
        transfer.AttachBuffer(buffer.data(), static_cast<ULONG>(buffer.size()));
        transfer.ResetStreamRate();
        own.key = kOwnKey;
        own.format = format;
        own.active = TRUE;
    }

    CyclicControlRecord Record(CyclicRecordType type, EngineClient& client) {
        CyclicControlRecord record{};
        record.client = &client;
        record.type = static_cast<ULONG>(type);
        return record;
    }
    void FormatChange(EngineClient& client, ULONG milliseconds, ULONG inFlight, bool changed = true) {
        CyclicControlRecord record = Record(CyclicRecordType::FormatChange, client);
        record.formatChange.millisecondsPerRequest = milliseconds | (changed ? kCyclicFormatChanged : 0);
        record.formatChange.requestsInFlight = inFlight;
        transfer.OnRecord(record, kOwnKey, true);
    }
    void Fill(EngineClient& client, BYTE* data, ULONG bytes) {
        CyclicControlRecord record = Record(CyclicRecordType::Fill, client);
        record.buffer = data;
        record.bytes = bytes;
        transfer.OnRecord(record, kOwnKey, true);
    }
    bool Done(EngineClient& client, ULONG bytes, bool started = true) {
        CyclicControlRecord record = Record(CyclicRecordType::Done, client);
        record.doneBytes = bytes;
        return transfer.OnRecord(record, kOwnKey, started);
    }
    void Captured(EngineClient& client, BYTE* data, ULONG bytes) {
        CyclicControlRecord record = Record(CyclicRecordType::Captured, client);
        record.buffer = data;
        record.bytes = bytes;
        transfer.OnRecord(record, kOwnKey, true);
    }

    CyclicTransfer transfer;
    std::vector<BYTE> buffer;
    EngineClient own{};
};

// The port writes the client's audio from the position on (from 0 on the
// first start), so the first fill reads there whatever the engine keeps in
// flight: the device's first frame is the client's first frame. Reads that
// started behind the position sent the end of the port's first lap (the
// audio 35 ms on) before it.
struct FirstFillCase {
    const char* name;
    WAVEFORMATEXTENSIBLE format;
    ULONG milliseconds, inFlight;
};

TEST(CyclicTransfer, TheFirstRenderFillReadsTheClientsFirstFrame) {
    const FirstFillCase cases[] = {
        {"48 kHz stereo 16-bit, 5 x 3", Pcm(2, 16), 5, 3},
        {"48 kHz, 10 x 8: more in flight than the buffer holds", Pcm(2, 16), 10, 8},
        {"44.1 kHz stereo 16-bit, 5 x 3", Pcm(2, 16, 44100), 5, 3},
        {"48 kHz 8-channel 24-bit, 1 x 4", Pcm(8, 24), 1, 4},
        {"96 kHz stereo 24-bit, 10 x 10", Pcm(2, 24, 96000), 10, 10},
    };
    for (const FirstFillCase& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.format);
        for (size_t n = 0; n < h.buffer.size(); ++n) h.buffer[n] = static_cast<BYTE>(n * 7 + 1);
        h.FormatChange(h.own, c.milliseconds, c.inFlight);
        EXPECT_EQ(h.transfer.TransferOffset(), 0u);
        // The engine's whole first pipeline, transfer by transfer: the buffer
        // from its first byte on, in order.
        const ULONG transfer = c.format.Format.nAvgBytesPerSec / 1000 * c.milliseconds;
        std::vector<BYTE> sent;
        for (ULONG k = 0; k < c.inFlight && sent.size() + transfer < h.buffer.size(); ++k) {
            std::vector<BYTE> fill(transfer);
            h.Fill(h.own, fill.data(), transfer);
            sent.insert(sent.end(), fill.begin(), fill.end());
        }
        ASSERT_FALSE(sent.empty());
        EXPECT_TRUE(std::equal(sent.begin(), sent.end(), h.buffer.begin()));
    }
}

TEST(CyclicTransfer, FillWrapsAtTheBufferSizeAndCopiesOnlyForItsOwnClient) {
    Harness h(Pcm(2, 16));
    std::iota(h.buffer.begin(), h.buffer.end(), 0);
    h.FormatChange(h.own, 5, 3);
    // Move the read point to 320 bytes before the end: 9280.
    std::vector<BYTE> out(9600);
    ASSERT_EQ(h.transfer.TransferOffset(), 0u);
    h.Fill(h.own, out.data(), 9280);
    ASSERT_EQ(h.transfer.TransferOffset(), 9280u);
    std::vector<BYTE> fill(960, 0xEE);
    h.Fill(h.own, fill.data(), 960);
    EXPECT_TRUE(std::equal(fill.begin(), fill.begin() + 320, h.buffer.begin() + 9280));
    EXPECT_TRUE(std::equal(fill.begin() + 320, fill.end(), h.buffer.begin()));
    EXPECT_EQ(h.transfer.TransferOffset(), 640u);

    // The port shortens the buffer: copies wrap at its size, not the block's.
    h.transfer.SetBufferSize(4800);
    EXPECT_EQ(h.transfer.BufferSize(), 4800u);
    h.transfer.SetBufferSize(9600);  // not below the allocated size: ignored
    EXPECT_EQ(h.transfer.BufferSize(), 4800u);
    h.Fill(h.own, out.data(), 4160);  // to 4800 -> 0
    EXPECT_EQ(h.transfer.TransferOffset(), 0u);

    // A same-rate fill named for another client moves on without copying.
    EngineClient other = h.own;
    other.key = kOtherKey;
    std::fill(fill.begin(), fill.end(), 0x11);
    h.Fill(other, fill.data(), 960);
    EXPECT_EQ(fill[0], 0x11);
    EXPECT_EQ(h.transfer.TransferOffset(), 960u);
    // A fill as large as the buffer is not taken, nor queued.
    const ULONG queued = h.transfer.QueuedTransfers();
    std::vector<BYTE> huge(4800);
    h.Fill(h.own, huge.data(), 4800);
    EXPECT_EQ(h.transfer.TransferOffset(), 960u);
    EXPECT_EQ(h.transfer.QueuedTransfers(), queued);
}

TEST(CyclicTransfer, RecordsCountOnlyWhileStartedAndTheQueueDropsItsOldest) {
    Harness h(Pcm(2, 16));
    h.FormatChange(h.own, 5, 3);
    EXPECT_FALSE(h.Done(h.own, 960, false));
    EXPECT_EQ(h.transfer.TotalBytes(), 0u);
    std::vector<BYTE> fill(1200);
    for (ULONG i = 1; i <= 12; ++i) h.Fill(h.own, fill.data(), 100 * i);
    EXPECT_EQ(h.transfer.QueuedTransfers(), CyclicTransfer::kQueueLength);
    EXPECT_EQ(h.transfer.CurrentTransferBytes(), 300u);  // 100 and 200 were dropped
    EXPECT_TRUE(h.Done(h.own, 300));
    EXPECT_EQ(h.transfer.CurrentTransferBytes(), 400u);
    EXPECT_EQ(h.transfer.TotalBytes(), 300u);
}

TEST(CyclicTransfer, AnotherClientsByteRateMovesOnlyThePositionAtTheExactRatio) {
    // The stream plays 44.1 kHz stereo 16-bit while a 48 kHz 8-channel
    // 24-bit client is served: 176400 / 1152000 stream bytes per engine byte.
    Harness h(Pcm(2, 16, 44100));
    EngineClient asio{};
    asio.key = kOtherKey;
    asio.priority = 5;
    asio.format = Pcm(8, 24, 48000);
    asio.active = TRUE;
    h.FormatChange(asio, 1, 4);
    const ULONG offset = h.transfer.TransferOffset();
    std::vector<BYTE> fill(1152, 0x5A);
    uint64_t engineBytes = 0;
    uint64_t streamBytes = 0;
    for (int i = 0; i < 1000; ++i) {
        const ULONG bytes = 1152 + (i % 3) * 24;  // one, two or three extra frames
        h.Fill(asio, fill.data(), bytes);
        h.Done(asio, bytes);
        engineBytes += bytes;
    }
    streamBytes = h.transfer.TotalBytes();
    const double exact = static_cast<double>(engineBytes) * 176400.0 / 1152000.0;
    EXPECT_NEAR(static_cast<double>(streamBytes), exact, 1.0);
    EXPECT_EQ(h.transfer.TransferOffset(), offset);
    EXPECT_EQ(fill[0], 0x5A);
}

TEST(CyclicTransfer, CaptureCopiesOnlyRecordsInTheStreamsFormat) {
    Harness h(Pcm(2, 16), StreamDirection::Capture);
    h.FormatChange(h.own, 5, 3);
    EXPECT_EQ(h.transfer.TransferOffset(), 0u);
    std::vector<BYTE> ramp(960);
    std::iota(ramp.begin(), ramp.end(), 1);
    h.Captured(h.own, ramp.data(), 960);
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), h.buffer.begin()));
    // Same byte rate, other layout (float): silence keeps the pace.
    EngineClient other = h.own;
    other.key = kOtherKey;
    other.format = Extensible(2, 16, 48000, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
    h.Captured(other, ramp.data(), 960);
    EXPECT_TRUE(std::all_of(h.buffer.begin() + 960, h.buffer.begin() + 1920, [](BYTE b) { return b == 0; }));
    EXPECT_EQ(h.transfer.TransferOffset(), 1920u);
    // Capture positions: the done record hands over what was delivered.
    h.Done(h.own, 960);
    h.Done(h.own, 960);
    EXPECT_EQ(h.transfer.TotalBytes(), 960u);
    EXPECT_EQ(h.transfer.CurrentTransferBytes(), 960u);
}

TEST(CyclicTransfer, PositionAdvancesWithElapsedTimeWithinTheCurrentTransfer) {
    Harness h(Pcm(2, 16));
    h.FormatChange(h.own, 5, 3);
    std::vector<BYTE> fill(960);
    for (int i = 0; i < 3; ++i) h.Fill(h.own, fill.data(), 960);  // the engine's three in flight
    h.transfer.MarkCompletion(1000);
    EXPECT_EQ(h.transfer.Position(1000 + 250, true), 480u);   // 2.5 ms of 192000 B/s
    EXPECT_EQ(h.transfer.Position(1000 + 5000, true), 960u);  // held at the transfer
    h.Done(h.own, 960);
    h.transfer.MarkCompletion(7000);
    EXPECT_EQ(h.transfer.Position(7000, false), 960u);  // not running: the last report
    h.Fill(h.own, fill.data(), 960);
    EXPECT_EQ(h.transfer.Position(7000 + 100, true), 960u + 192u);
    // Completions wrap modulo the buffer, however many there were.
    for (int i = 0; i < 25; ++i) {
        h.Done(h.own, 960);
        h.Fill(h.own, fill.data(), 960);
    }
    EXPECT_EQ(h.transfer.TotalBytes(), 26u * 960u);
    EXPECT_EQ(h.transfer.Position(7000, true), (26u * 960u) % 9600u);
    // With no read after them, the position stays at the reads.
    for (int i = 0; i < 4; ++i) h.Done(h.own, 960);
    EXPECT_EQ(h.transfer.Position(7000, true), (29u * 960u) % 9600u);
}

// A completion that comes late, on another processor than the port's
// service: the clock runs on, but the engine has not read the next transfer
// yet. A position past the reads would let the port refill bytes the device
// has still to get, so it holds at the reads, and never goes back when the
// late records arrive (folded, as a late timer delivers them). The records
// come by hand, each completion ahead of the read that refills it, so the
// reads trail the completions by a transfer.
TEST(CyclicTransfer, PositionNeverPassesTheEnginesReads) {
    Harness h(Pcm(2, 16));
    h.FormatChange(h.own, 5, 3);
    std::vector<BYTE> fill(960);
    h.Fill(h.own, fill.data(), 960);
    h.Done(h.own, 960);
    h.transfer.MarkCompletion(1000);
    EXPECT_EQ(h.transfer.Position(1000 + 2500, true), 960u);  // 25 ms late: nothing read beyond 960
    ULONG last = 0;
    for (ULONG period = 0; period < 8; ++period) {  // eight periods in one late DPC
        h.Done(h.own, 960);
        h.transfer.MarkCompletion(3600);
        const ULONG between = h.transfer.Position(3600 + 300, true);  // done, not refilled yet
        EXPECT_EQ(between, (period + 1) * 960u) << "period " << period;
        EXPECT_GE(between, last);
        h.Fill(h.own, fill.data(), 960);
        last = h.transfer.Position(3600 + 300, true);
        EXPECT_EQ(last, (period + 2) * 960u) << "period " << period;
    }
    // Reads one transfer ahead again: the position moves between completions.
    h.Fill(h.own, fill.data(), 960);
    EXPECT_EQ(h.transfer.Position(3600 + 250, true), 9u * 960u + 480u);
}

// Transfers paced by a slow device's feedback carry a frame less now and
// then, so a fill can be shorter than the transfer done before it. The reads
// then trail the completions by that frame until a longer fill makes it up:
// the position holds at the reads (a position past them lets the port
// overwrite the frame before it is sent), a pause freezes it there, and the
// next run reads from the first byte not read. The records come by hand,
// each completion ahead of the read that refills it, so that the shortfall
// shows at once.
TEST(CyclicTransfer, PositionHoldsAtTheReadsWhenAFillIsShorterThanTheTransferDone) {
    Harness h(Pcm(2, 16));  // 4-byte frames, a 9600-byte buffer
    std::vector<BYTE> fill(964);
    h.FormatChange(h.own, 5, 3);
    EXPECT_TRUE(h.Done(h.own, 960));
    h.Fill(h.own, fill.data(), 956);  // a frame short
    EXPECT_TRUE(h.Done(h.own, 960));
    h.transfer.MarkCompletion(1000);
    h.Fill(h.own, fill.data(), 960);
    // Read up to 1916, done up to 1920: held at the reads however late.
    EXPECT_EQ(h.transfer.Position(1000 + 100, true), 1916u);
    EXPECT_EQ(h.transfer.Position(1000 + 5000, true), 1916u);
    EXPECT_TRUE(h.Done(h.own, 960));
    h.transfer.MarkCompletion(2000);
    EXPECT_EQ(h.transfer.Position(2000 + 5000, true), 1916u);  // done, not refilled
    h.Fill(h.own, fill.data(), 960);
    EXPECT_EQ(h.transfer.Position(2000 + 5000, true), 2876u);

    // Paused there: the position stays at the reads, and the next run reads
    // from them.
    h.transfer.FreezePosition();
    EXPECT_EQ(h.transfer.Position(3000, false), 2876u);
    h.FormatChange(h.own, 5, 3);
    EXPECT_EQ(h.transfer.TransferOffset(), 2876u);
    EXPECT_EQ(h.transfer.Position(3000, false), 2876u);

    // A frame short, then a frame long: the position is back on the
    // completions.
    h.Done(h.own, 960);
    h.Fill(h.own, fill.data(), 956);
    h.Done(h.own, 960);
    h.transfer.MarkCompletion(4000);
    h.Fill(h.own, fill.data(), 964);
    EXPECT_EQ(h.transfer.Position(4000 + 5000, true), 2876u + 1920u);
}

// Another client takes the engine from the stream and gives it back. The
// completions while it is served move this stream's position at the rate it
// plays; this stream's audio is skipped with them, so nothing is left to read
// behind the position: the stream resumes where those completions left it,
// not where the other client's cancelled transfers would put the reads.
TEST(CyclicTransfer, AHandBackResumesWhereTheOtherClientsCompletionsLeftThePosition) {
    Harness h(Pcm(2, 16));  // 192000 B/s, a 9600-byte buffer
    EngineClient asio{};
    asio.key = kOtherKey;
    asio.format = Pcm(8, 24, 48000);  // 1152 engine bytes a millisecond: 192 stream bytes
    asio.active = TRUE;
    std::vector<BYTE> own(960);
    std::vector<BYTE> other(1152);

    h.FormatChange(h.own, 5, 3);
    h.Done(h.own, 960);  // by hand, each completion ahead of its refill
    h.Fill(h.own, own.data(), 960);
    h.Done(h.own, 960);  // taken before the refill: the reads trail at 960
    h.transfer.MarkCompletion(1000);
    EXPECT_EQ(h.transfer.Position(1000 + 100, true), 960u);

    // The other client's pipeline: four transfers read, ten periods, then the four
    // transfers in flight cancelled at the hand-back, each done as a whole.
    h.FormatChange(asio, 1, 4);
    EXPECT_EQ(h.transfer.Position(1000, false), 1920u) << "the stream's unread audio is skipped";
    for (int i = 0; i < 4; ++i) h.Fill(asio, other.data(), 1152);
    ULONG last = 0;
    for (int period = 0; period < 10; ++period) {
        h.Done(asio, 1152);
        h.transfer.MarkCompletion(2000 + period * 100);
        h.Fill(asio, other.data(), 1152);
        const ULONG position = h.transfer.Position(2000 + period * 100 + 50, true);
        EXPECT_EQ(position, 1920u + (period + 1) * 192u + 96u) << "period " << period;
        EXPECT_GT(position, last);
        last = position;
    }
    for (int i = 0; i < 4; ++i) h.Done(asio, 1152);
    h.transfer.MarkCompletion(3000);
    const ULONG handBack = 1920u + 14u * 192u;
    EXPECT_EQ(h.transfer.Position(3000, true), handBack);

    h.FormatChange(h.own, 5, 3);
    EXPECT_EQ(h.transfer.Position(3000, false), handBack) << "the position went back at the hand-back";
    EXPECT_EQ(h.transfer.TransferOffset(), handBack) << "the first fill reads at the position";
    for (int i = 0; i < 3; ++i) h.Fill(h.own, own.data(), 960);
    h.Done(h.own, 960);
    h.transfer.MarkCompletion(4000);
    h.Fill(h.own, own.data(), 960);
    EXPECT_EQ(h.transfer.Position(4000 + 250, true), handBack + 960u + 480u);
}

// The engine restarts the stream's pipeline while the position has moved
// with time past the last completion: the position stays where it was last
// reported, as the port has already refilled up to there. A position
// reported between two frames (time moves it byte by byte) resumes at the
// next whole frame: a pipeline started inside a frame would play every
// sample after it shifted into its neighbour's place.
TEST(CyclicTransfer, ARestartNeverMovesAReportedPositionBackNorStartsInsideAFrame) {
    struct RestartCase {
        const char* name;
        ULONG since;  // 10-microsecond units after the completion
        ULONG resumesAt;
    };
    const RestartCase cases[] = {
        {"on a frame", 250, 960u + 480u},
        {"inside a frame", 1, 960u + 4u},  // 1.92 bytes of time: 1 byte reported
    };
    for (const RestartCase& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(Pcm(2, 16));
        std::vector<BYTE> fill(960);
        h.FormatChange(h.own, 5, 3);
        for (int i = 0; i < 3; ++i) h.Fill(h.own, fill.data(), 960);
        h.Done(h.own, 960);
        h.Fill(h.own, fill.data(), 960);
        h.Fill(h.own, fill.data(), 960);  // reads a transfer ahead
        h.transfer.MarkCompletion(1000);
        EXPECT_LE(h.transfer.Position(1000 + c.since, true), c.resumesAt);
        h.FormatChange(h.own, 5, 3);
        EXPECT_EQ(h.transfer.Position(1000, false), c.resumesAt);
        EXPECT_EQ(h.transfer.TransferOffset(), c.resumesAt);
    }
}

// Another client's byte rate need not give this stream whole frames (44.1
// kHz stereo against 48 kHz 8-channel): the hand-back still resumes on one.
TEST(CyclicTransfer, AHandBackAfterAnInexactRatioResumesOnAWholeFrame) {
    Harness h(Pcm(2, 16, 44100));
    EngineClient asio{};
    asio.key = kOtherKey;
    asio.format = Pcm(8, 24, 48000);
    asio.active = TRUE;
    std::vector<BYTE> fill(1152);
    h.FormatChange(h.own, 5, 3);
    h.FormatChange(asio, 1, 4);
    for (int i = 0; i < 7; ++i) {
        h.Fill(asio, fill.data(), 1152);
        h.Done(asio, 1152);  // 176.4 stream bytes each
    }
    ASSERT_NE(h.transfer.Position(0, true) % 4, 0u) << "the test wants a position inside a frame";
    h.FormatChange(h.own, 5, 3);
    EXPECT_EQ(h.transfer.Position(0, false) % 4, 0u);
    EXPECT_EQ(h.transfer.TransferOffset() % 4, 0u);
}

// Render positions count in 64 bits: two completions of 2^32 - 1 bytes
// each neither wrap the total nor the position's base.
TEST(CyclicTransfer, TotalsCarryPastFourGigabytes) {
    Harness h(Pcm(2, 16));
    h.FormatChange(h.own, 5, 3);
    h.Done(h.own, 0xFFFFFFFF);
    h.Done(h.own, 0xFFFFFFFF);
    EXPECT_EQ(h.transfer.TotalBytes(), 0x1FFFFFFFEull);
    EXPECT_EQ(h.transfer.Position(0, true), static_cast<ULONG>(0x1FFFFFFFEull % 9600));
}

}  // namespace
}  // namespace wave_test
