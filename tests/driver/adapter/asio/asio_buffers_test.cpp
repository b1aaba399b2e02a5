// ASIO's shared rings: sizes, transfer groups, the notify engine, the copy
// between rings and transfers on hand-driven engines, a hostile header, a
// map that fails at each step, start failures, unmapping while streaming,
// DSD silence, and the stop request held outside D0.
#include <cstring>

#include "driver/adapter/pool_tags.h"
#include "platform/io/irp.h"
#include "platform/io/mdl.h"
#include "platform/io/object_manager.h"
#include "platform/kernel/pool.h"
#include "tests/driver/adapter/asio/asio_fixture.h"

namespace asio_test {
namespace {

using Channels = std::vector<fakes::AsioClient::Channel>;
// Each pair is a direction and a channel number: 0 is output and 1 is input, so {1, 0} is the
// first input channel.
const Channels kStereoOut = {{0, 0}, {0, 1}};
const Channels kStereoOutAndMic = {{0, 0}, {0, 1}, {1, 0}};

TEST(AsioArithmetic, TransferGroupsAndRingSizes) {
    struct GroupRow {
        ULONG frames, rate, mode, milliseconds, count;
    };
    // The buffer's time is split into transfers of whole milliseconds: 256 frames at 48000 last
    // 5.3 ms and give five of 1 ms, 1024 last 21.3 ms and give four of 5 ms. The extremes are here
    // too: 10 frames still give two transfers, and 9600 frames, 200 ms, give no more than five of
    // 5 ms. The DSD row counts 64-bit frames, 2822400 / 64 = 44100 a second, or 44 whole ones in a
    // millisecond.
    const GroupRow groups[] = {
        {256, 48000, asio::kModePcm, 1, 5},  {1024, 48000, asio::kModePcm, 5, 4}, {100, 48000, asio::kModePcm, 1, 2},
        {10, 48000, asio::kModePcm, 1, 2},   {480, 48000, asio::kModePcm, 2, 5},  {768, 48000, asio::kModePcm, 4, 4},
        {9600, 48000, asio::kModePcm, 5, 5}, {441, 44100, asio::kModePcm, 2, 5},
        {5 * 44, 2822400, asio::kModeDsd, 1, 5},
    };
    for (const GroupRow& row : groups) {
        SCOPED_TRACE(row.frames);
        const auto group = CUsbAudioDevice::GroupTransfers(row.frames, row.rate, row.mode);
        EXPECT_EQ(group.milliseconds, row.milliseconds);
        EXPECT_EQ(group.count, row.count);
    }
    struct RingRow {
        ULONG channels, rate, type, mode, bytes;
    };
    // The sizes come to 40 ms of audio. Two channels of 16 bits at 48000 take 192 bytes a
    // millisecond, and 40 times that is 7680. DSD goes by single bits whatever the type says: 2 *
    // 2822400 / 8 bytes a second make 28224.
    const RingRow rings[] = {
        {2, 48000, asio::kInt16, asio::kModePcm, 7680},
        {8, 48000, asio::kInt16, asio::kModePcm, 30720},
        {1, 44100, asio::kInt24, asio::kModePcm, 5292},
        {3, 44100, asio::kInt24, asio::kModePcm, 15876},
        {2, 48000, asio::kInt32Valid24, asio::kModePcm, 15360},
        {2, 2822400, asio::kInt16, asio::kModeDsd, 28224},
        {2, 48000, 19, asio::kModePcm, 0},  // a type nobody can size
    };
    for (const RingRow& row : rings) {
        SCOPED_TRACE(row.bytes);
        EXPECT_EQ(CUsbAudioDevice::RingBytes(row.channels, row.rate, row.type, row.mode), row.bytes);
    }
}

using BuffersTest = AsioTest;

TEST_F(BuffersTest, RingsAndEngineClientsFollowTheBufferSize) {
    AddRender({Pcm(2, 16, 48000)});
    AddCapture({Pcm(1, 16, 48000)});
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    // What one buffer size should lead to: the transfer setup both engines get, and where the
    // output ring stands after the start.
    struct MapRow {
        ULONG frames;
        ULONG milliseconds, inFlight;
        ULONG outputPosition, lead;  // armed at start
    };
    // One transfer fewer is in flight than the group holds: 256 frames group as five and keep 4,
    // 1024 as four and keep 3. The group of two for 100 frames keeps 2 all the same. The lead is
    // the bytes in flight, at 4 bytes a frame and 48 frames a millisecond: 4 * 4 * 48 = 768 in the
    // first row.
    const MapRow rows[] = {
        {256, 1, 4, 0, 4 * 4 * 48},
        {1024, 5, 3, 0, 4 * 3 * 5 * 48},
        {100, 1, 2, 7680 - 4 * 48, 4 * 2 * 48},  // two transfers: a transfer behind, lead as for three
    };
    for (const MapRow& row : rows) {
        SCOPED_TRACE(row.frames);
        auto client = OpenClient();
        ASSERT_EQ(client->Map(row.frames, kStereoOutAndMic), STATUS_SUCCESS);
        ASSERT_EQ(client->RingCount(), 2u);
        const asio::RingHeader& out = *client->Header(0);
        const asio::RingHeader& in = *client->Header(1);
        // The ring sizes are the same in every row, because they follow the format and not the
        // buffer size. One input channel needs half of what two output channels need.
        EXPECT_EQ(out.ringBytes, 7680u);
        EXPECT_EQ(in.ringBytes, 3840u);
        EXPECT_EQ(out.channels, 2u);
        EXPECT_EQ(in.channels, 1u);
        EXPECT_EQ(out.direction, 0u);
        EXPECT_EQ(in.direction, 1u);
        EXPECT_EQ(out.firstChannel, 0u);
        EXPECT_EQ(in.firstChannel, 0u);
        EXPECT_EQ(out.inUse, 1u);
        EXPECT_EQ(in.notify, 1u);  // the input paces the host
        EXPECT_EQ(out.notify, 0u);
        ASSERT_EQ(client->Start(), STATUS_SUCCESS);
        // Engine 0 is the render engine and engine 1 the capture engine. Both must run with the
        // same timing, or the two rings would drift apart in transfers.
        for (ULONG engine = 0; engine < 2; ++engine) {
            const EngineClient* served = Engine(engine).Served();
            ASSERT_NE(served, nullptr);
            EXPECT_EQ(served->priority, asio::kClientPriority);
            EXPECT_EQ(served->millisecondsPerRequest, row.milliseconds);
            EXPECT_EQ(served->requestsInFlight, row.inFlight);
        }
        EXPECT_EQ(out.position, row.outputPosition);
        EXPECT_EQ(out.position2, row.outputPosition);
        EXPECT_EQ(out.leadBytes, row.lead);
        EXPECT_EQ(in.leadBytes, 0u);
        // Stopped and unmapped here, so that the next row's client starts with free buffers.
        EXPECT_EQ(client->Stop(), STATUS_SUCCESS);
        EXPECT_EQ(client->Unmap(), STATUS_SUCCESS);
    }
}

// Output channels are numbered across the render engines, so two stereo engines cover 0 to 3. The
// capture engine is there on purpose: it must not be chosen to notify while no pair names an
// input.
TEST_F(BuffersTest, WithoutAnInputTheLastOutputInUseNotifies) {
    AddRender({Pcm(2, 16, 48000)});
    AddRender({Pcm(2, 16, 48000)});
    AddCapture({Pcm(1, 16, 48000)});
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    auto client = OpenClient();
    // Channel 2 is the second render engine's first; channel 9 names nothing.
    ASSERT_EQ(client->Map(256, {{0, 0}, {0, 2}, {0, 9}}), STATUS_SUCCESS);
    // The pair that names no channel still gets a ring and a header, so the host's pairs and rings
    // keep the same order.
    ASSERT_EQ(client->RingCount(), 3u);
    EXPECT_EQ(client->Header(1)->firstChannel, 2u);
    EXPECT_EQ(client->Header(2)->inUse, 0u);
    EXPECT_EQ(client->Header(0)->notify, 0u);
    // Ring 2 is the last output by position but is not in use, so the notification falls to ring
    // 1.
    EXPECT_EQ(client->Header(1)->notify, 1u);
    EXPECT_EQ(client->Header(2)->notify, 0u);
}

TEST_F(BuffersTest, TheCopyWrapsAtTheRingsEnd) {
    AddRender({Pcm(2, 16, 48000)});
    AddCapture({Pcm(1, 16, 48000)});
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    for (io::ProcessBitness bitness : {io::ProcessBitness::Native64, io::ProcessBitness::Wow64}) {
        SCOPED_TRACE(bitness == io::ProcessBitness::Wow64 ? "32-bit host" : "64-bit host");
        auto client = OpenClient(bitness);
        ASSERT_EQ(client->Map(1024, kStereoOutAndMic), STATUS_SUCCESS);
        // The 32-bit host works through the 4-byte addresses the driver gave it.
        if (bitness == io::ProcessBitness::Wow64) {
            for (size_t ring = 0; ring < client->RingCount(); ++ring)
                EXPECT_LT(reinterpret_cast<uintptr_t>(client->Header(ring)), uintptr_t{1} << 32) << "ring " << ring;
        }
        ASSERT_EQ(client->Start(), STATUS_SUCCESS);
        // Leaves only the bytes of the fills below in the sink, which is compared as a whole.
        Engine(0).sink.clear();
        // Taken before the first capture, because each captured block moves the ramp on.
        const BYTE firstRamp = Engine(1).nextRampByte;
        for (int transfer = 0; transfer < 9; ++transfer) {  // 9 × 960 bytes: past the 7680-byte ring
            // A 1024-frame buffer runs on 5 ms transfers: 5 * 192 = 960 bytes out and 5 * 96 = 480
            // bytes in. The host is served after each round, so it can top up the output and take
            // the input before the ring comes round.
            Engine(0).PublishFill(960);
            Engine(0).PublishDone(960);
            Engine(1).PublishCaptured(480);
            Engine(1).PublishDone(480);
            client->ServeSwitch();
        }
        // Any byte lost, repeated or misplaced at the wrap shows up here, since the whole stream
        // is compared and not just its last part.
        EXPECT_EQ(Engine(0).sink, client->ExpectedOutput(0, 9 * 960));
        // Nine blocks make 4320 bytes, so the 3840-byte input ring has wrapped as well.
        ASSERT_EQ(client->captured[1].size(), 9u * 480);
        for (size_t k = 0; k < client->captured[1].size(); ++k)
            ASSERT_EQ(client->captured[1][k], static_cast<BYTE>(firstRamp + k)) << k;
        EXPECT_EQ(client->switches.back().counter, 9u);
        EXPECT_EQ(client->Header(0)->completed, 9u);
        // 8640 bytes written to a ring of 7680 leave the position at 960.
        EXPECT_EQ(client->Header(0)->position, 9u * 960 % 7680);
        // A transfer as large as the ring is not copied: it plays silence.
        Engine(0).sink.clear();
        // The refused transfer must not move the position either, or the host and the driver would
        // disagree about the next byte.
        Engine(0).PublishFill(7680);
        EXPECT_EQ(Engine(0).sink, std::vector<BYTE>(7680, 0));
        EXPECT_EQ(client->Header(0)->position, 9u * 960 % 7680);
        ASSERT_EQ(client->Stop(), STATUS_SUCCESS);
    }
}

// The owner scribbles over the header mid-stream: the driver copies by its
// own position and size, and puts its position back into the header.
TEST_F(BuffersTest, AHostileHeaderMovesNoCopyOutOfTheRing) {
    AddRender({Pcm(2, 16, 48000)});
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    auto client = OpenClient();
    ASSERT_EQ(client->Map(1024, kStereoOut), STATUS_SUCCESS);
    ASSERT_EQ(client->Start(), STATUS_SUCCESS);
    Engine(0).sink.clear();
    // Twelve transfers of 960 bytes are one and a half rings, so the wrap is also crossed with the
    // false values in place.
    for (int transfer = 0; transfer < 12; ++transfer) {
        asio::RingHeader* header = client->Header(0);
        // Written again before every fill, because the driver puts its own position back each
        // time. Each value would lead outside the ring if the copy used it.
        header->position = 0x7FFFFFFF;
        header->ringBytes = 0x100000;
        header->channels = 0xFFFF;
        Engine(0).PublishFill(960);
        // The eighth transfer ends exactly at the ring's end and gives 0; the twelfth gives 11520
        // % 7680 = 3840.
        EXPECT_EQ(header->position, (transfer + 1) * 960u % 7680);
        header->ringBytes = 7680;  // the host's own view, for its top-up
        client->ServeSwitch();
    }
    EXPECT_EQ(Engine(0).sink, client->ExpectedOutput(0, 12 * 960));
    // The driver's own record of the size is separate from the header the host can write to.
    EXPECT_EQ(Device().AsioRingStateOf(0).ringBytes, 7680u);
}

TEST_F(BuffersTest, AFailureAtEachStepOfATwoEngineMapLeavesNothing) {
    AddRender({Pcm(2, 16, 48000)});
    AddCapture({Pcm(1, 16, 48000)});
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    auto client = OpenClient();
    auto& pool = machine_.Get<kernel::PoolLedger>();
    // Blocks under this tag may be live before any map, so the checks below compare with this
    // count and not with zero.
    const auto usbd = pool.Usage(kernel::PoolTag("USBd")).liveBlocks;
    struct StepRow {
        const char* name;
        ULONG tag;
        uint64_t n;
    };
    // In the order a map takes them: both rings first, then a client on each engine. A failure at
    // a later step has more to undo.
    const StepRow steps[] = {
        {"first ring", kernel::PoolTag("USBd"), 1},
        {"second ring", kernel::PoolTag("USBd"), 2},
        {"first engine client", fakes::kFakeEngineClientTag, 1},
        {"second engine client", fakes::kFakeEngineClientTag, 2},
    };
    for (const StepRow& step : steps) {
        SCOPED_TRACE(step.name);
        pool.FailNthAllocationOfTag(step.tag, step.n);
        EXPECT_EQ(client->Map(256, kStereoOutAndMic), STATUS_INSUFFICIENT_RESOURCES);
        // Cleared before anything else is asked of the driver, so only the map meets the failure.
        pool.ClearInjectedFailures();
        EXPECT_EQ(pool.Usage(kernel::PoolTag("USBd")).liveBlocks, usbd);
        EXPECT_EQ(pool.Usage(fakes::kFakeEngineClientTag).liveBlocks, 0u);
        EXPECT_EQ(machine_.Get<io::MappingLedger>().Count(), 0u);
        // Starts at 1, so a query that wrote nothing could not pass for "not owned".
        ULONG owned = 1;
        EXPECT_EQ(client->Get(asio::kIsBufferOwned, &owned), STATUS_SUCCESS);
        EXPECT_EQ(owned, 0u);
    }
    // A user view that cannot be made raises: the map is refused as when
    // the pool fails, and nothing of it stays.
    for (unsigned view : {1u, 2u}) {
        // At the second view the first one already exists, so it has to be taken down again along
        // with the rings.
        SCOPED_TRACE(view == 1 ? "first view" : "second view");
        machine_.Get<io::MappingLedger>().FailNthUserMapping(view);
        EXPECT_EQ(client->Map(256, kStereoOutAndMic), STATUS_INSUFFICIENT_RESOURCES);
        // Zero names no mapping and so switches the failure off.
        machine_.Get<io::MappingLedger>().FailNthUserMapping(0);
        EXPECT_EQ(pool.Usage(kernel::PoolTag("USBd")).liveBlocks, usbd);
        EXPECT_EQ(pool.Usage(fakes::kFakeEngineClientTag).liveBlocks, 0u);
        EXPECT_EQ(machine_.Get<io::MappingLedger>().Count(), 0u);
        // The memory descriptors behind the views must go as well; they are counted apart from
        // pool blocks and mappings.
        EXPECT_EQ(machine_.Get<io::ObjectLedger>().Live(io::ObjectKind::Mdl), 0);
    }
    // The same client can still map after six failed attempts, so none of them left the buffers
    // taken.
    EXPECT_EQ(client->Map(256, kStereoOutAndMic), STATUS_SUCCESS);
    ASSERT_EQ(client->Unmap(), STATUS_SUCCESS);

    // A 32-bit caller's wide address buffer, before anything is mapped.
    auto narrow = OpenClient(io::ProcessBitness::Wow64);
    // Counted again with the second client open, because opening it may have changed the number.
    const auto withNarrow = pool.Usage(kernel::PoolTag("USBd")).liveBlocks;
    pool.FailNthAllocationOfTag(pool_tags::kAsioThunk, 1);
    EXPECT_EQ(narrow->Map(256, kStereoOutAndMic), STATUS_INSUFFICIENT_RESOURCES);
    pool.ClearInjectedFailures();
    EXPECT_EQ(pool.Usage(kernel::PoolTag("USBd")).liveBlocks, withNarrow);
    EXPECT_EQ(machine_.Get<io::MappingLedger>().Count(), 0u);
    // The fixture's next map works at once, which shows the failed one left no owner behind.
    EXPECT_EQ(narrow->Map(256, kStereoOutAndMic), STATUS_SUCCESS);
}

// A host that closes its file with the rings still mapped (or ends): the
// views go at the file's cleanup, in the host's process; the close after it
// comes in no process of the host's and finds nothing left to unmap.
TEST_F(BuffersTest, AFileClosedWithItsRingsMappedUnmapsThemInItsProcess) {
    AddRender({Pcm(2, 16, 48000)});
    AddCapture({Pcm(1, 16, 48000)});
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    enum class Leaves { ClosingItsFile, Ending };
    // Both ways out must end in the same state; the second round also needs the first to have
    // released the buffers, or its map would fail.
    for (Leaves leaves : {Leaves::ClosingItsFile, Leaves::Ending}) {
        SCOPED_TRACE(leaves == Leaves::Ending ? "the process ends" : "the file closes");
        auto client = OpenClient();
        ASSERT_EQ(client->Map(256, kStereoOutAndMic), STATUS_SUCCESS);
        ASSERT_EQ(client->Start(), STATUS_SUCCESS);
        // Two rings give two views in the host's process, so the zero below is a real change.
        ASSERT_EQ(machine_.Get<io::MappingLedger>().Of(&client->Process()).size(), 2u);
        if (leaves == Leaves::Ending) {
            client->EndProcess();
        } else {
            EXPECT_EQ(client->Close(), STATUS_SUCCESS);
        }
        EXPECT_EQ(machine_.Get<io::MappingLedger>().Count(), 0u);
        EXPECT_EQ(machine_.Get<kernel::PoolLedger>().Usage(fakes::kFakeEngineClientTag).liveBlocks, 0u);
        EXPECT_FALSE(Device().AsioStreaming());
    }
    // The buffers are free for the next host.
    auto next = OpenClient();
    EXPECT_EQ(next->Map(256, kStereoOutAndMic), STATUS_SUCCESS);
    EXPECT_EQ(next->Unmap(), STATUS_SUCCESS);
}

TEST_F(BuffersTest, AMapRequestThatCannotBeAnsweredMapsNothing) {
    AddRender({Pcm(2, 16, 48000)});
    AddCapture({Pcm(1, 16, 48000)});
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    auto client = OpenClient();
    // One malformed request: how many pairs it claims, how many it carries, and the room it offers
    // for the answer.
    struct BadMap {
        const char* name;
        ULONG pairsClaimed;
        ULONG pairsSent;
        ULONG outputBytes;
        NTSTATUS status;
    };
    // One pair is answered with 16 bytes, so 8 is too little and 24 too much. The wrapping count
    // is 0x20000000 times 8 bytes, which is 2^32 and becomes 0 in 32 bits, so a size check done in
    // 32 bits would see no pairs at all.
    const BadMap rows[] = {
        {"one address short", 1, 1, 8, STATUS_BUFFER_TOO_SMALL},
        {"an address too many", 1, 1, 24, STATUS_INVALID_PARAMETER},
        {"more pairs claimed than sent", 3, 1, 16, STATUS_INVALID_PARAMETER},
        {"a pair count that wraps 32 bits", 0x20000000, 1, 16, STATUS_INVALID_PARAMETER},
        {"no fixed part", 0, 0, 16, STATUS_INVALID_PARAMETER},
    };
    for (const BadMap& row : rows) {
        SCOPED_TRACE(row.name);
        // The pair bytes are zero, which reads as output channel 0. That channel exists, so the
        // sizes are the only reason for a refusal.
        std::vector<BYTE> input(sizeof(asio::MapRequest) + row.pairsSent * sizeof(asio::MapPair));
        const asio::MapRequest request{0, row.pairsClaimed, 256};
        std::memcpy(input.data(), &request, sizeof(request));
        // The row without pairs also cuts the request itself: 8 bytes do not hold its fixed part.
        const ULONG inputBytes = row.pairsSent == 0 ? 8 : static_cast<ULONG>(input.size());
        std::vector<BYTE> output(row.outputBytes, 0xEE);
        // Starts at a value no answer here would give, so the zero below must have been written by
        // the call.
        ULONG returned = 99;
        EXPECT_EQ(client->Control(asio::kMapBuffers, input.data(), inputBytes, output.data(), row.outputBytes,
                                  &returned),
                  row.status);
        EXPECT_EQ(returned, 0u);
        EXPECT_EQ(machine_.Get<io::MappingLedger>().Count(), 0u);
        ULONG owned = 1;
        EXPECT_EQ(client->Get(asio::kIsBufferOwned, &owned), STATUS_SUCCESS);
        EXPECT_EQ(owned, 0u);
    }
}

TEST_F(BuffersTest, AStartThatFailsReportsItAndCanBeStoppedOrRetried) {
    AddRender({Pcm(2, 16, 48000)});
    AddCapture({Pcm(1, 16, 48000)});
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    auto client = OpenClient();
    ASSERT_EQ(client->Map(256, kStereoOutAndMic), STATUS_SUCCESS);
    // A prepare failure drops the event: the next start may bring its own.
    Engine(0).prepareResult = STATUS_DEVICE_BUSY;
    EXPECT_EQ(client->Start(), STATUS_DEVICE_BUSY);
    // The capture engine is checked although the render engine failed: a failed prepare must leave
    // no client on either.
    EXPECT_EQ(Engine(1).Served(), nullptr);
    // Nothing was started, so there is nothing to stop. After the start failure below, the same
    // call succeeds.
    EXPECT_EQ(client->Stop(), STATUS_INVALID_PARAMETER);
    Engine(0).prepareResult = STATUS_SUCCESS;
    // A start failure leaves the input (started first) running until the stop.
    Engine(0).startResult = STATUS_DEVICE_BUSY;
    EXPECT_EQ(client->Start(), STATUS_DEVICE_BUSY);
    // Unlike a prepare failure, this leaves the stream half started, and the host has to clear it
    // with a stop.
    EXPECT_NE(Engine(1).Served(), nullptr);
    EXPECT_EQ(client->Stop(), STATUS_SUCCESS);
    EXPECT_EQ(Engine(1).Served(), nullptr);
    Engine(0).startResult = STATUS_SUCCESS;
    // The third start uses the same mapping, so neither failure cost the client its rings.
    EXPECT_EQ(client->Start(), STATUS_SUCCESS);
    EXPECT_NE(Engine(0).Served(), nullptr);
}

TEST_F(BuffersTest, UnmappingWhileStreamingStopsFirst) {
    AddRender({Pcm(2, 16, 48000)});
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    auto client = OpenClient();
    ASSERT_EQ(client->Map(256, kStereoOut), STATUS_SUCCESS);
    ASSERT_EQ(client->Start(), STATUS_SUCCESS);
    // Makes sure the engine really has a client before the unmap, or the check after it would
    // prove nothing.
    ASSERT_NE(Engine(0).Served(), nullptr);
    ASSERT_EQ(client->Unmap(), STATUS_SUCCESS);
    EXPECT_EQ(Engine(0).Served(), nullptr);  // nothing left on the engine
    EXPECT_FALSE(Device().AsioStreaming());
    EXPECT_EQ(machine_.Get<io::MappingLedger>().Count(), 0u);
    // The unmap has ended the stream, so a late stop from the host is refused and not carried out
    // twice.
    EXPECT_EQ(client->Stop(), STATUS_INVALID_PARAMETER);
    // The buffers can be mapped and started again.
    ASSERT_EQ(client->Map(256, kStereoOut), STATUS_SUCCESS);
    EXPECT_EQ(client->Start(), STATUS_SUCCESS);
}

TEST_F(BuffersTest, DsdRingsHoldTheIdlePatternAtMapAndAfterStop) {
    // The device offers both formats; the DSD one carries 64 bits in a frame, and 44100 * 64 gives
    // the 2822400 set below.
    AddRender({Pcm(2, 16, 48000), Dsd(2, 64, 44100)});
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    auto client = OpenClient();
    ASSERT_EQ(client->Set(asio::kSetMode, asio::kModeDsd), STATUS_SUCCESS);
    ASSERT_EQ(client->Set(asio::kSetSampleRate, 2822400), STATUS_SUCCESS);
    // The buffer size is given in single bits here: 5 ms of 44 frames of 64 bits, 14080 in all.
    ASSERT_EQ(client->Map(5 * 44 * 64, kStereoOut), STATUS_SUCCESS);
    const ULONG bytes = client->Header(0)->ringBytes;
    EXPECT_EQ(bytes, 28224u);
    // The ring is compared before the start, so this is what the map itself put there.
    EXPECT_EQ(std::vector<BYTE>(client->RingData(0), client->RingData(0) + bytes), std::vector<BYTE>(bytes, 0x69));
    ASSERT_EQ(client->Start(), STATUS_SUCCESS);
    EXPECT_EQ(Engine(0).Served()->format.Format.wBitsPerSample, 64);
    // One millisecond for two channels: 44 frames of 2 * 8 bytes, or 704 bytes. It is an ordinary
    // copy before the one that cannot be made.
    Engine(0).PublishFill(16 * 44);
    // A transfer the ring cannot fill plays the idle pattern, not the
    // zeros its buffer held.
    Engine(0).sink.clear();
    // As large as the ring, so it is not copied, as in the PCM case above.
    Engine(0).PublishFill(bytes);
    EXPECT_EQ(Engine(0).sink, std::vector<BYTE>(bytes, 0x69));
    ASSERT_EQ(client->Stop(), STATUS_SUCCESS);
    // Every byte is checked, so nothing of the stream just played may remain in the ring.
    EXPECT_EQ(std::vector<BYTE>(client->RingData(0), client->RingData(0) + bytes), std::vector<BYTE>(bytes, 0x69));
}

// Starts each test with a client that was streaming when the device left D0. The engine has no
// client then, but the host has not stopped, so a stop sent now has to wait for the device. The
// tests differ in what happens next: return, cancel, removal or unmap.
class HeldStopTest : public BuffersTest {
protected:
    void SetUp() override {
        AddRender({Pcm(2, 16, 48000)});
        ASSERT_EQ(Plug(), STATUS_SUCCESS);
        client_ = OpenClient();
        ASSERT_EQ(client_->Map(256, kStereoOut), STATUS_SUCCESS);
        ASSERT_EQ(client_->Start(), STATUS_SUCCESS);
        SetPower(PowerDeviceD3);
        ASSERT_EQ(Engine(0).Served(), nullptr);  // streaming stopped with the device
    }
    // The client goes while the rest of the fixture is still there for it to close against.
    void TearDown() override { client_.reset(); }
    void SetPower(DEVICE_POWER_STATE state) {
        POWER_STATE power{};
        power.DeviceState = state;
        Device().PowerChangeState(power);
    }
    std::unique_ptr<fakes::AsioClient> client_;
};

TEST_F(HeldStopTest, CompletesAfterTheDeviceIsBack) {
    io::UserProcess::AsyncRequest stop;
    // Held and not refused: the call comes back at once and the request stays open.
    EXPECT_EQ(client_->StopAsync(stop), STATUS_PENDING);
    io::UserProcess::AsyncRequest second;
    EXPECT_EQ(client_->StopAsync(second), STATUS_INVALID_PARAMETER);  // one is held already
    EXPECT_EQ(second.Wait().Status, STATUS_INVALID_PARAMETER);
    // Refusing the second request must not complete or replace the first.
    EXPECT_FALSE(stop.Done());
    SetPower(PowerDeviceD0);
    EXPECT_TRUE(stop.Done());
    EXPECT_EQ(stop.Wait().Status, STATUS_SUCCESS);
    // The held stop wins over the restart, so the engine stays without a client although the
    // device is back.
    EXPECT_EQ(Engine(0).Served(), nullptr);
    EXPECT_FALSE(Device().AsioStreaming());
}

TEST_F(HeldStopTest, IsCancelledWhenItsProcessEnds) {
    auto stop = std::make_unique<io::UserProcess::AsyncRequest>();
    EXPECT_EQ(client_->StopAsync(*stop), STATUS_PENDING);
    // Cancels what is pending on the client's file, which is the held stop alone. The file stays
    // open and mapped.
    EXPECT_EQ(client_->Process().CancelIo(client_->File()), STATUS_SUCCESS);
    EXPECT_EQ(stop->Wait().Status, STATUS_CANCELLED);
    SetPower(PowerDeviceD0);
    // Streaming came back with the device; the host still stops it itself.
    EXPECT_NE(Engine(0).Served(), nullptr);
    EXPECT_EQ(client_->Stop(), STATUS_SUCCESS);
}

TEST_F(HeldStopTest, CompletesAsDisconnectedAtRemoval) {
    io::UserProcess::AsyncRequest stop;
    EXPECT_EQ(client_->StopAsync(stop), STATUS_PENDING);
    // The device will not come back to D0, so the removal itself has to complete the request, or
    // the wait below would not end.
    driver_.Unplug();
    EXPECT_EQ(stop.Wait().Status, STATUS_DEVICE_NOT_CONNECTED);
}

// The owner unmaps while the device is away: nothing is left to start again
// when it comes back, and Windows has the engine.
TEST_F(HeldStopTest, UnmappingWhileAwayLeavesNothingToRestart) {
    // Done in D3, with no engine client to take away; it must still clear the driver's intention
    // to restart.
    EXPECT_EQ(client_->Unmap(), STATUS_SUCCESS);
    SetPower(PowerDeviceD0);
    EXPECT_EQ(Engine(0).Served(), nullptr);
    EXPECT_FALSE(Device().AsioStreaming());
    EXPECT_EQ(machine_.Get<io::MappingLedger>().Count(), 0u);
    // A fresh map and start work as usual, so the unmap in D3 left no half-finished state.
    ASSERT_EQ(client_->Map(256, kStereoOut), STATUS_SUCCESS);
    EXPECT_EQ(client_->Start(), STATUS_SUCCESS);
    EXPECT_NE(Engine(0).Served(), nullptr);
}

TEST_F(BuffersTest, StreamingRestartsWithTheDeviceAndItsCounterStartsAgain) {
    AddRender({Pcm(2, 16, 48000)});
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    auto client = OpenClient();
    ASSERT_EQ(client->Map(256, kStereoOut), STATUS_SUCCESS);
    ASSERT_EQ(client->Start(), STATUS_SUCCESS);
    // 192 bytes are one transfer of 1 ms at this buffer size: 48 frames of 4 bytes.
    Engine(0).PublishDone(192);
    Engine(0).PublishDone(192);
    EXPECT_EQ(client->Header(0)->completed, 2u);
    POWER_STATE power{};
    power.DeviceState = PowerDeviceD3;
    Device().PowerChangeState(power);
    EXPECT_EQ(Engine(0).Served(), nullptr);
    power.DeviceState = PowerDeviceD0;
    Device().PowerChangeState(power);
    ASSERT_NE(Engine(0).Served(), nullptr);
    // Read through the same view as before, so the mapping has survived the power change while the
    // count went back to zero.
    EXPECT_EQ(client->Header(0)->completed, 0u);
    // One more transfer gives 1 and not 3, so the old count is not picked up again later.
    Engine(0).PublishDone(192);
    EXPECT_EQ(client->Header(0)->completed, 1u);
    EXPECT_EQ(client->Stop(), STATUS_SUCCESS);
}

}  // namespace
}  // namespace asio_test

namespace asio_test {
namespace {

// A second START replaces the device object while a host still has its
// rings mapped and streams: the old device closes that client as its
// file's close would, so nothing of it outlives the device.
TEST_F(BuffersTest, ASecondStartClosesTheClientsTheOldDeviceStillListed) {
    AddRender({Pcm(2, 16, 48000)});
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    auto client = OpenClient();
    // Gives the client an event as well as views and an engine client, so the old device has each
    // kind of thing to let go of.
    ASSERT_EQ(client->SetResetEvent(), STATUS_SUCCESS);
    ASSERT_EQ(client->Map(256, kStereoOut), STATUS_SUCCESS);
    ASSERT_EQ(client->Start(), STATUS_SUCCESS);
    fakes::FakeEngine* oldEngine = &Engine(0);
    ASSERT_NE(oldEngine->Served(), nullptr);
    // Starts as pending, so the success below must come from the request.
    NTSTATUS status = STATUS_PENDING;
    // Sent to a stack that is already started, with no stop or removal before it.
    fakes::SendToStack(driver_.Pdo(), IRP_MJ_PNP, IRP_MN_START_DEVICE, nullptr, 0, &status);
    EXPECT_EQ(status, STATUS_SUCCESS);
    // Checked before the client closes its file, so it is the second start that took the views and
    // engine clients away.
    EXPECT_EQ(machine_.Get<io::MappingLedger>().Count(), 0u);
    EXPECT_EQ(machine_.Get<kernel::PoolLedger>().Usage(fakes::kFakeEngineClientTag).liveBlocks, 0u);
    // The new device knows nothing of the old file: its close is refused.
    EXPECT_EQ(client->Close(), STATUS_SUCCESS);
}

}  // namespace
}  // namespace asio_test
