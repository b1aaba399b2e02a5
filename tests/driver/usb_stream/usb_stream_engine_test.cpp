// The version 1.0 stream engines on the simulated headset, driven through
// their client interface as the wave streams and the ASIO path drive them:
// arbitration between priorities and the two hand-over mends, the state
// guards, the full pool, alternate-setting lookup, packet pacing, the rate
// request and its stall, capture delivery of the packets a device answers,
// and the device's stream counter. Deterministic virtual time; every pool
// block comes back and the stream counter returns to zero.
#include <cstdio>

#include "driver/usb/usb_pool_tags.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/system_thread.h"
#include "platform/kernel/system_time.h"
#include "tests/driver/usb_stream/usb_stream_fixture.h"

namespace usb_stream_test {
namespace {

// A wave client runs; an ASIO client prepares (the engine reopens for it),
// starts (it is served, the wave client told so) and stops (the wave client
// is served again, from the current frame + 5).
TEST_F(UsbStreamEngineTest, AHigherPriorityTakesTheStreamAndGivesItBack) {
    const HandOver h = WaveStreamingAsioPrepared();
    EXPECT_EQ(h.milliseconds, 2u);
    EXPECT_EQ(render_->PreparedClient(), h.asioClient);
    EXPECT_EQ(render_->State(), StreamState::Open);
    ULONG milliseconds = 0;
    ASSERT_EQ(render_->Start(h.asioClient->key, h.frame + 2, &milliseconds, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(render_->ActiveClient(), h.asioClient);
    EXPECT_EQ(h.wave->ChangesTo(h.asioClient), 1u);
    clock().Advance(Ms(30));
    const FirstRequest resumed = FirstRequestAfter([&] {
        EXPECT_EQ(render_->Stop(h.asioClient->key, nullptr), STATUS_SUCCESS);
    });
    EXPECT_EQ(resumed.flags & USBD_START_ISO_TRANSFER_ASAP, 0u);
    EXPECT_EQ(resumed.startFrame, resumed.busFrame + 5);
    EXPECT_EQ(render_->ActiveClient(), h.waveClient);
    EXPECT_EQ(render_->State(), StreamState::Running);
    EXPECT_EQ(h.wave->ChangesTo(h.waveClient), 2u);  // its start, and its return
    EXPECT_TRUE(h.waveClient->active);
    EXPECT_FALSE(h.asioClient->active);
}

// Stopping a started client that is not the one served only clears its
// active flag: the stream and the served client go on untouched.
TEST_F(UsbStreamEngineTest, StoppingALowerPriorityOnlyClearsItsFlag) {
    const HandOver h = WaveStreamingAsioPrepared();
    ULONG milliseconds = 0;
    ASSERT_EQ(render_->Start(h.asioClient->key, h.frame + 2, &milliseconds, nullptr), STATUS_SUCCESS);
    clock().Advance(Ms(20));
    const size_t changes = h.asio->ChangesTo(h.asioClient);
    const size_t fills = h.asio->Fills().size();
    EXPECT_EQ(render_->Stop(h.waveClient->key, nullptr), STATUS_SUCCESS);
    clock().Advance(Ms(10));
    EXPECT_FALSE(h.waveClient->active);
    EXPECT_TRUE(h.asioClient->active);
    EXPECT_EQ(render_->ActiveClient(), h.asioClient);
    EXPECT_EQ(render_->State(), StreamState::Running);
    EXPECT_EQ(h.asio->ChangesTo(h.asioClient), changes);
    EXPECT_GT(h.asio->Fills().size(), fills);
}

// Mended hand-over: a higher priority that prepared and leaves without
// having started, whether it never started or its Start failed on the bus
// (the host controller refused its first request, or its start frame is
// beyond the bus's range), no longer leaves the started wave client silent:
// the engine reopens for it and runs it from the current frame + 5, telling
// it with a format change with bit 31.
struct LeavingRow {
    const char* name;
    bool starts;           // the higher priority tries to start
    int refusals;          // isochronous URBs the host controller refuses
    ULONG startFrameLead;  // its start frame, ahead of the prepared frame
};

TEST_F(UsbStreamEngineTest, AHigherPriorityThatLeavesUnstartedHandsTheStreamBack) {
    const LeavingRow rows[] = {
        {"never started", false, 0, 0},
        {"the bus refuses its first request", true, 1, 2},
        {"its start frame is beyond the bus's range", true, 0, 2000},
    };
    for (const LeavingRow& row : rows) {
        SCOPED_TRACE(row.name);
        const HandOver h = WaveStreamingAsioPrepared();
        if (row.starts) {
            bus().RefuseIsochronousTransfers(driver_.Pdo(), USBD_STATUS_NO_BANDWIDTH, row.refusals);
            ULONG milliseconds = 0;
            EXPECT_FALSE(NT_SUCCESS(render_->Start(h.asioClient->key, h.frame + row.startFrameLead, &milliseconds,
                                                   nullptr)));
            EXPECT_EQ(render_->State(), StreamState::Closed);
            EXPECT_EQ(render_->ActiveClient(), h.waveClient);
            EXPECT_FALSE(h.asioClient->active);
            EXPECT_TRUE(h.waveClient->active);
        }
        const size_t changes = h.wave->ChangesTo(h.waveClient);
        const size_t fills = h.wave->Fills().size();
        const FirstRequest resumed = FirstRequestAfter([&] {
            EXPECT_EQ(render_->ReleaseClient(h.asioClient->key), STATUS_SUCCESS);
        });
        EXPECT_EQ(render_->State(), StreamState::Running);
        EXPECT_EQ(render_->PreparedClient(), h.waveClient);
        EXPECT_EQ(render_->ActiveClient(), h.waveClient);
        EXPECT_EQ(h.wave->ChangesTo(h.waveClient), changes + 1);
        EXPECT_EQ(resumed.flags & USBD_START_ISO_TRANSFER_ASAP, 0u);
        EXPECT_EQ(resumed.startFrame, resumed.busFrame + 5);
        clock().Advance(Ms(30));
        EXPECT_GT(h.wave->Fills().size(), fills);
        EndClient(render_, h.asioClient);
        EndClient(render_, h.waveClient);
    }
}

// Two clients of one priority: the later one prepared comes first.
TEST_F(UsbStreamEngineTest, TheLaterOfEqualPrioritiesIsPreparedFirst) {
    Recorder& first = NewRecorder();
    Recorder& second = NewRecorder();
    EngineClient* a = Open(kWavePriority, first);
    EngineClient* b = Open(kWavePriority, second, 44100);
    ULONG milliseconds = 0, frame = 0;
    ASSERT_EQ(render_->PrepareClient(a->key, &milliseconds, &frame), STATUS_SUCCESS);
    ASSERT_EQ(render_->PrepareClient(b->key, &milliseconds, &frame), STATUS_SUCCESS);
    EXPECT_EQ(render_->PreparedClient(), b);
}

// Calls in the wrong state or with an unknown key are refused, and change
// nothing.
TEST_F(UsbStreamEngineTest, StateGuards) {
    const PVOID unknown = reinterpret_cast<PVOID>(0x1234);
    ULONG milliseconds = 0, frame = 0;
    EXPECT_EQ(render_->Run(0, TRUE), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(render_->Halt(), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(render_->Close(), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(render_->Submit(), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(render_->Start(unknown, 0, &milliseconds, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(render_->Stop(unknown, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(render_->PrepareClient(unknown, &milliseconds, &frame), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(render_->ReleaseClient(unknown), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(render_->CloseClient(unknown), STATUS_UNSUCCESSFUL);
    WAVEFORMATEXTENSIBLE nine = fakes::ExtensibleFormat(9, 16, 48000, KSDATAFORMAT_SUBTYPE_PCM);
    Recorder& recorder = NewRecorder();
    EngineClient* client = nullptr;
    EXPECT_EQ(render_->OpenClient(kWavePriority, &nine, 5, 3, &Recorder::Routine, &recorder, &client),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(render_->State(), StreamState::Closed);
    // Running: a second Run is refused too.
    EngineClient* running = Open(kWavePriority, recorder);
    ASSERT_EQ(PrepareAndStart(running), STATUS_SUCCESS);
    EXPECT_EQ(render_->Run(0, TRUE), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(render_->Close(), STATUS_INVALID_PARAMETER);
}

// Eleven requests asked: the eleventh Submit finds the pool empty, which
// Run counts as success.
TEST_F(UsbStreamEngineTest, TheEleventhRequestFindsThePoolEmpty) {
    Recorder& recorder = NewRecorder();
    EngineClient* client = Open(kWavePriority, recorder, 48000, 5, 11);
    ASSERT_EQ(PrepareAndStart(client), STATUS_SUCCESS);
    EXPECT_EQ(render_->Outstanding(), 10);
    EXPECT_EQ(render_->Submit(), kStatusNoFreeRequest);
}

struct AltSettingRow {
    const char* name;
    WAVEFORMATEXTENSIBLE format;
    NTSTATUS status;
    UCHAR alternateSetting;
};

TEST_F(UsbStreamEngineTest, FindAltSettingRows) {
    WAVEFORMATEXTENSIBLE surround = fakes::ExtensibleFormat(8, 16, 48000, KSDATAFORMAT_SUBTYPE_PCM);
    surround.dwChannelMask = 0x63F;  // as the headset's 7.1 setting is offered
    WAVEFORMATEXTENSIBLE plain = Stereo(44100);
    plain.Format.wFormatTag = WAVE_FORMAT_PCM;
    plain.Format.cbSize = 0;
    const AltSettingRow rows[] = {
        {"stereo 48 kHz", Stereo(48000), STATUS_SUCCESS, 1},
        {"stereo 44.1 kHz, plain", plain, STATUS_SUCCESS, 1},
        {"7.1", surround, STATUS_SUCCESS, 2},
        {"a rate not offered", Stereo(96000), STATUS_INVALID_PARAMETER, 0},
        {"nine channels", fakes::ExtensibleFormat(9, 16, 48000, KSDATAFORMAT_SUBTYPE_PCM), STATUS_INVALID_PARAMETER, 0},
    };
    for (const AltSettingRow& row : rows) {
        UCHAR alternateSetting = 0;
        EXPECT_EQ(render_->FindAltSetting(&row.format, &alternateSetting), row.status) << row.name;
        if (NT_SUCCESS(row.status)) {
            EXPECT_EQ(alternateSetting, row.alternateSetting) << row.name;
        }
    }
    // 7.1 is offered with its own mask only.
    WAVEFORMATEXTENSIBLE otherMask = fakes::ExtensibleFormat(8, 16, 48000, KSDATAFORMAT_SUBTYPE_PCM);
    UCHAR alternateSetting = 0;
    EXPECT_EQ(render_->FindAltSetting(&otherMask, &alternateSetting), STATUS_INVALID_PARAMETER);
}

TEST_F(UsbStreamEngineTest, PacketsArePacedToTheRate) {
    const std::vector<ULONG> fortyEight(10, 48);
    std::vector<ULONG> fortyFour(10, 44);
    fortyFour.back() = 45;
    const PacingRow rows[] = {
        {48000, 5, {240, 240, 240}, fortyEight},
        {44100, 5, {220, 221, 220, 221}, fortyFour},
        {44100, 10, {441, 441}, fortyFour},
    };
    for (const PacingRow& row : rows) ExpectPacing(row, 1000);
}

// At high speed with bInterval 1, eight packets a millisecond.
class HighSpeedStreams : public UsbStreamEngineTest {
protected:
    sim::HeadsetModel Model() const override {
        sim::Uac1Options options;
        options.speed = sim::UsbSpeed::High;
        return sim::Uac1Headset(options);
    }
};

TEST_F(HighSpeedStreams, EightPacketsAMillisecondArePacedToTheRate) {
    const PacingRow rows[] = {
        {48000, 5, {240, 240, 240}, std::vector<ULONG>(10, 6)},
        {44100, 5, {220, 221, 220, 221}, {5, 6, 5, 6, 5, 6, 5, 6, 5, 6}},
    };
    for (const PacingRow& row : rows) ExpectPacing(row, 8000);
}

// Opening for 44.1 kHz sets the rate on the data endpoint: SET_CUR of the
// sampling frequency, three bytes, least significant first.
TEST_F(UsbStreamEngineTest, TheRateRequestCarriesThreeBytes) {
    Recorder& recorder = NewRecorder();
    ClearRequestLog();
    EngineClient* client = Open(kWavePriority, recorder, 44100);
    ULONG milliseconds = 0, frame = 0;
    ASSERT_EQ(render_->PrepareClient(client->key, &milliseconds, &frame), STATUS_SUCCESS);
    bool found = false;
    for (const auto& logged : RequestLog()) {
        const sim::SetupPacket& s = logged.setup;
        if (s.bmRequestType != 0x22 || s.bRequest != 0x01) continue;
        EXPECT_EQ(s.wValue, 0x0100);
        EXPECT_EQ(s.wIndex, kRenderEndpoint);
        EXPECT_EQ(logged.data, (sim::Bytes{0x44, 0xAC, 0x00}));
        found = true;
    }
    EXPECT_TRUE(found);
}

// One bad transfer: the worker waits 100 ms, selects the idle setting,
// announces a format change (bit 31), selects the format's setting again and
// refills from the bus's frame + 2; the stream goes on.
TEST_F(UsbStreamEngineTest, OneBadTransferRecovers) {
    Recorder& wave = NewRecorder();
    EngineClient* client = Open(kWavePriority, wave);
    ASSERT_EQ(PrepareAndStart(client), STATUS_SUCCESS);
    clock().Advance(Ms(20));
    ClearRequestLog();
    const ULONG faultFrame = bus().CurrentFrame();
    const size_t changes = wave.ChangesTo(client);
    // The failed request stopped the refills: the first request sent after
    // the fault is the refill, after the pause, explicitly started two
    // frames after the frame it was sent in.
    const FirstRequest refill = FirstRequestAfter([&] {
        driver_.Headset()->Faults().FailTransfers(kRenderEndpoint, 1);
        clock().Advance(Ms(60));
        EXPECT_EQ(wave.ChangesTo(client), changes) << "recovered before its pause";
        clock().Advance(Ms(200));
    });
    EXPECT_GE(refill.busFrame, faultFrame + kRecoverPauseFrames);
    EXPECT_EQ(refill.flags & USBD_START_ISO_TRANSFER_ASAP, 0u);
    EXPECT_EQ(refill.startFrame, refill.busFrame + 2);
    EXPECT_EQ(wave.ChangesTo(client), changes + 1);
    std::vector<USHORT> settings;
    for (const auto& logged : RequestLog())
        if (logged.setup.bmRequestType == 0x01 && logged.setup.bRequest == 0x0B) settings.push_back(logged.setup.wValue);
    EXPECT_EQ(settings, (std::vector<USHORT>{0, 1}));
    EXPECT_EQ(render_->State(), StreamState::Running);
    const size_t fills = wave.Fills().size();
    clock().Advance(Ms(50));
    EXPECT_GT(wave.Fills().size(), fills);
}

// The engine adds itself to the device's stream counter once, whichever
// of its clients it serves and however often it reopens; a second engine
// counts apart; both give their count back when their streams close.
TEST_F(UsbStreamEngineTest, EachStreamingEngineCountsOnce) {
    Recorder& wave = NewRecorder();
    Recorder& asio = NewRecorder();
    Recorder& microphone = NewRecorder();
    EXPECT_EQ(StreamCount(), 0);
    EngineClient* waveClient = Open(kWavePriority, wave);
    ASSERT_EQ(PrepareAndStart(waveClient), STATUS_SUCCESS);
    EXPECT_EQ(StreamCount(), 1);
    EngineClient* asioClient = Open(kAsioPriority, asio, 44100);
    ASSERT_EQ(PrepareAndStart(asioClient), STATUS_SUCCESS);  // reopened for the other rate
    EXPECT_EQ(StreamCount(), 1);
    EngineClient* capture = OpenOn(capture_, kWavePriority, microphone, Mono(48000));
    ASSERT_EQ(PrepareAndStart(capture, capture_), STATUS_SUCCESS);
    EXPECT_EQ(StreamCount(), 2);
    clock().Advance(Ms(20));
    EndClient(render_, asioClient);
    EXPECT_EQ(StreamCount(), 2);
    EndClient(render_, waveClient);
    EXPECT_EQ(StreamCount(), 1);
    EndClient(capture_, capture);
    EXPECT_EQ(StreamCount(), 0);
}

// A released client whose record cannot go back on the open list (no list
// node) still holds the record: it is kept, not freed, and CloseClient finds
// it and frees it.
TEST_F(UsbStreamEngineTest, AReleasedClientWithoutAListNodeKeepsItsRecordUntilItCloses) {
    Recorder& recorder = NewRecorder();
    EngineClient* client = Open(kWavePriority, recorder, 44100);
    ULONG milliseconds = 0, frame = 0;
    ASSERT_EQ(render_->PrepareClient(client->key, &milliseconds, &frame), STATUS_SUCCESS);
    kernel::PoolLedger& pool = machine_.Get<kernel::PoolLedger>();
    pool.FailEveryAllocationOfTag(pool_tags::kPtrListNode);
    EXPECT_EQ(render_->ReleaseClient(client->key), STATUS_SUCCESS);
    EXPECT_GE(pool.InjectedFailures(), 1u);
    pool.ClearInjectedFailures();
    EXPECT_EQ(render_->State(), StreamState::Closed);
    // Freed memory is poisoned under the sanitizer and refilled in the pool:
    // the record must still read as the client left it.
    EXPECT_EQ(client->format.Format.nSamplesPerSec, 44100u);
    EXPECT_EQ(client->priority, kWavePriority);
    // Not on any list: it cannot be prepared again, only closed.
    EXPECT_EQ(render_->PrepareClient(client->key, &milliseconds, &frame), STATUS_INVALID_PARAMETER);
    const PVOID key = client->key;
    std::erase(clients_, std::pair{render_, client});
    EXPECT_EQ(render_->CloseClient(key), STATUS_SUCCESS);
    EXPECT_EQ(render_->CloseClient(key), STATUS_UNSUCCESSFUL);
}

// A device that stalls the sampling-frequency request: a setting with one
// rate plays or records on (a fixed-rate endpoint may well have no rate
// control), a setting with two rates fails to open and leaves nothing
// selected. Either way the debug output names the refused request and its
// status, and a failed open says so too.
struct StallRow {
    const char* name;
    std::vector<std::uint32_t> rates;
    ULONG engine;
    bool plays;
    std::vector<const char*> says;
};
void PrintTo(const StallRow& row, std::ostream* out) { *out << row.name; }

class RateRequestStall : public UsbStreamEngineTest, public ::testing::WithParamInterface<StallRow> {
protected:
    sim::HeadsetModel Model() const override {
        sim::Uac1Options options;
        options.rates = GetParam().rates;
        return sim::Uac1Headset(options);
    }
};

TEST_P(RateRequestStall, PlaysOnlyWhereTheSettingHasOneRate) {
    const StallRow& row = GetParam();
    CUsbStreamEngine* engine = row.engine == kRenderEngine ? render_ : capture_;
    const WAVEFORMATEXTENSIBLE format = row.engine == kRenderEngine ? Stereo(48000) : Mono(48000);
    constexpr UCHAR kToEndpoint = 0x22;  // class request, host to endpoint
    StallRequests(sim::MatchRequest(kToEndpoint, 0x01));
    Recorder& recorder = NewRecorder();
    EngineClient* client = OpenOn(engine, kWavePriority, recorder, format);
    ASSERT_NE(client, nullptr);
    const NTSTATUS status = PrepareAndStart(client, engine);
    auto& debug = machine_.Get<kernel::DebugOutput>();
    for (const char* line : row.says) EXPECT_TRUE(debug.Contains(line)) << line;
    if (!row.plays) {
        EXPECT_FALSE(NT_SUCCESS(status)) << std::hex << status;
        EXPECT_EQ(engine->State(), StreamState::Closed);
        EXPECT_EQ(StreamCount(), 0);
        return;
    }
    ASSERT_EQ(status, STATUS_SUCCESS);
    EXPECT_EQ(StreamCount(), 1);
    clock().Advance(Ms(50));
    EXPECT_EQ(engine->State(), StreamState::Running);
    if (row.engine == kRenderEngine) {
        EXPECT_GE(driver_.Headset()->Sink(kRenderEndpoint).FrameCount(), 48u * 30);
    } else {
        std::lock_guard guard(recorder.lock);
        EXPECT_GE(recorder.captured.size(), 48u * 30 * 2);
    }
    bool stalled = false;
    for (const auto& logged : RequestLog()) stalled |= logged.stalled && logged.setup.bmRequestType == kToEndpoint;
    EXPECT_TRUE(stalled);
}

INSTANTIATE_TEST_SUITE_P(Rows, RateRequestStall,
                         ::testing::Values(
                             StallRow{"SingleRateRenderPlays", {48000}, kRenderEngine, true,
                                      {"CUsbStreamEngine: interface 1 setting 1: the sampling frequency request for "
                                       "48000 Hz refused (C0000001); the setting's one rate stands"}},
                             StallRow{"TwoRateRenderFails", {44100, 48000}, kRenderEngine, false,
                                      {"CUsbStreamEngine: interface 1 setting 1: the sampling frequency request for "
                                       "48000 Hz refused (C0000001)\n",
                                       "CUsbStreamEngine: interface 1: the open for 48000 Hz, 2 channels, 16 bits "
                                       "failed at the rate request (C0000001)"}},
                             StallRow{"SingleRateCaptureRecords", {48000}, kCaptureEngine, true,
                                      {"CUsbStreamEngine: interface 2 setting 1: the sampling frequency request for "
                                       "48000 Hz refused (C0000001); the setting's one rate stands"}},
                             StallRow{"TwoRateCaptureFails", {44100, 48000}, kCaptureEngine, false,
                                      {"CUsbStreamEngine: interface 2 setting 1: the sampling frequency request for "
                                       "48000 Hz refused (C0000001)\n",
                                       "CUsbStreamEngine: interface 2: the open for 48000 Hz, 1 channels, 16 bits "
                                       "failed at the rate request (C0000001)"}}),
                         [](const auto& row) { return std::string(row.param.name); });

// Each step of a render open refused in turn: its requests and buffers (the
// pool refuses them), the select of the setting (the device stalls
// SET_INTERFACE), the rate request of a setting with two rates, and a
// setting whose endpoint carries no data out. The open fails,
// leaves nothing selected or counted, and its line names the step and the
// status it failed with.
struct OpenStepRow {
    const char* name;
    // What the device refuses: a request filter, or a change to the
    // configuration it reports.
    sim::RequestFilter stall;
    void (*spoil)(sim::Bytes& configuration);
    ULONG refusedTag;  // the pool refuses every allocation of it (0: none)
    const char* says;
};
void PrintTo(const OpenStepRow& row, std::ostream* out) { *out << row.name; }

// The render setting's data endpoint turned to IN: the setting has no pipe
// to send on.
void RenderEndpointIn(sim::Bytes& configuration) {
    for (size_t at = 0; at + 2 < configuration.size() && configuration[at] != 0; at += configuration[at])
        if (configuration[at + 1] == USB_ENDPOINT_DESCRIPTOR_TYPE && configuration[at + 2] == kRenderEndpoint)
            configuration[at + 2] = 0x80 | kRenderEndpoint;
}

class OpenStepRefused : public UsbStreamEngineTest, public ::testing::WithParamInterface<OpenStepRow> {
protected:
    sim::HeadsetModel Model() const override {
        sim::HeadsetModel model = sim::Uac1Headset();
        if (GetParam().spoil != nullptr) GetParam().spoil(model.configuration);
        return model;
    }
};

TEST_P(OpenStepRefused, TheOpenNamesTheStepThatFailed) {
    const OpenStepRow& row = GetParam();
    if (row.stall) StallRequests(row.stall);
    Recorder& recorder = NewRecorder();
    EngineClient* client = OpenOn(render_, kWavePriority, recorder, Stereo(48000));
    ASSERT_NE(client, nullptr);
    if (row.refusedTag != 0) machine_.Get<kernel::PoolLedger>().FailEveryAllocationOfTag(row.refusedTag);
    const NTSTATUS status = PrepareAndStart(client);
    machine_.Get<kernel::PoolLedger>().ClearInjectedFailures();
    ASSERT_FALSE(NT_SUCCESS(status));
    EXPECT_EQ(render_->State(), StreamState::Closed);
    EXPECT_EQ(StreamCount(), 0);
    char line[160];
    std::snprintf(line, sizeof(line),
                  "CUsbStreamEngine: interface 1: the open for 48000 Hz, 2 channels, 16 bits failed at %s (%08lX)",
                  row.says, static_cast<unsigned long>(static_cast<ULONG>(status)));
    EXPECT_TRUE(machine_.Get<kernel::DebugOutput>().Contains(line)) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, OpenStepRefused,
    ::testing::Values(
        OpenStepRow{"Buffers", nullptr, nullptr, usb_tags::kUrb, "its requests and buffers"},
        OpenStepRow{"SelectInterface", sim::MatchRequest(0x01, sim::standard_request::kSetInterface, 1, 1), nullptr,
                    0, "the select of its interface setting"},
        OpenStepRow{"RateRequest", sim::MatchRequest(0x22, 0x01), nullptr, 0, "the rate request"},
        OpenStepRow{"DataPipe", nullptr, &RenderEndpointIn, 0, "the setting's data pipe"}),
    [](const auto& row) { return std::string(row.param.name); });

// Capture delivery of what a device answered, on requests the test builds:
// the packets' lengths and statuses are the device's, the bytes in them a
// running count, so every delivered byte says where it came from. The
// stream is open (its ring stands) and not running, so only these requests
// reach the ring.
constexpr USBD_STATUS kPacketError = USBD_STATUS_XACT_ERROR;
struct Packet {
    ULONG length;
    USBD_STATUS status = USBD_STATUS_SUCCESS;
};
using Request = std::vector<Packet>;  // packets the request leaves out came back empty, with an error
using Records = std::vector<std::pair<ULONG, ULONG>>;

struct DeliveryRow {
    const char* name;
    USHORT microphonePacketBytes;  // the endpoint's largest packet: the slot of each packet
    std::vector<Request> requests;
    ULONG numberOfPackets;      // what the URB says came back; 0: as built
    Records lastRecords;        // of the last request: (type, bytes)
    sim::UsbSpeed speed = sim::UsbSpeed::Full;  // high: 8 packets a millisecond
};
void PrintTo(const DeliveryRow& row, std::ostream* out) { *out << row.name; }

class CaptureDelivery : public UsbStreamEngineTest, public ::testing::WithParamInterface<DeliveryRow> {
protected:
    sim::HeadsetModel Model() const override {
        sim::Uac1Options options;
        options.microphonePacketBytes = GetParam().microphonePacketBytes;
        options.speed = GetParam().speed;
        return sim::Uac1Headset(options);
    }
};

// 48 kHz mono, 5 ms per request at one packet a millisecond (full speed).
constexpr ULONG kCapturePackets = 5;
constexpr ULONG kHighSpeedCapturePackets = 5 * 8;
constexpr ULONG kCaptureRingBytes = 48000 * 2 / 25;  // 40 ms

Request Full(ULONG slotBytes) { return Request(kCapturePackets, Packet{slotBytes}); }

TEST_P(CaptureDelivery, DeliversWholeBlocksInOrder) {
    const DeliveryRow& row = GetParam();
    const ULONG slotBytes = row.microphonePacketBytes;  // the headset's rate fits whole blocks
    const ULONG perMs = row.speed == sim::UsbSpeed::High ? 8 : 1;
    const ULONG packetCount = kCapturePackets * perMs;
    Recorder& recorder = NewRecorder();
    EngineClient* client = OpenOn(capture_, kWavePriority, recorder, Mono(48000));
    ULONG milliseconds = 0, frame = 0;
    ASSERT_EQ(capture_->PrepareClient(client->key, &milliseconds, &frame), STATUS_SUCCESS);
    auto* capture = static_cast<CUac1CaptureStream*>(capture_);

    // Exactly the request's size, so that the sanitizer sees any access past it.
    const size_t urbBytes = offsetof(_URB_ISOCH_TRANSFER, IsoPacket) + packetCount * sizeof(USBD_ISO_PACKET_DESCRIPTOR);
    std::vector<UCHAR> urbArea(urbBytes);
    std::vector<UCHAR> buffer(packetCount * slotBytes);
    IsoRequest request{.irp = nullptr, .urb = reinterpret_cast<PURB>(urbArea.data()), .engine = capture_,
                       .transferLength = static_cast<ULONG>(buffer.size()), .buffer = buffer.data(), .slot = 0};
    std::vector<UCHAR> fed;  // what the client should get, in order
    UCHAR count = 0;
    size_t lastStart = 0;
    for (const Request& packets : row.requests) {
        std::fill(urbArea.begin(), urbArea.end(), 0);
        std::fill(buffer.begin(), buffer.end(), 0xEE);
        auto& transfer = request.urb->UrbIsochronousTransfer;
        transfer.NumberOfPackets = row.numberOfPackets != 0 ? row.numberOfPackets : packetCount;
        for (ULONG i = 0; i < packetCount; ++i) {
            const Packet packet = i < packets.size() ? packets[i] : Packet{0, kPacketError};
            transfer.IsoPacket[i].Offset = i * slotBytes;
            transfer.IsoPacket[i].Length = packet.length;
            transfer.IsoPacket[i].Status = packet.status;
            const ULONG kept = std::min(packet.length, slotBytes);
            for (ULONG b = 0; b < kept; ++b) fed.push_back(buffer[i * slotBytes + b] = ++count);
            if (packet.length == 0 && !USBD_ERROR(packet.status))
                fed.insert(fed.end(), std::min<ULONG>(48 / perMs + 1, slotBytes / 2) * 2, 0);  // a skipped packet's silence
        }
        lastStart = recorder.Records().size();
        capture->DeliverCapture(&request);
    }
    const Records records = recorder.Records();
    EXPECT_EQ(Records(records.begin() + static_cast<std::ptrdiff_t>(lastStart), records.end()), row.lastRecords);
    // Every whole block fed came back once and in order; a partial one waits.
    ULONG done = 0;
    for (const auto& [type, bytes] : records) done += type == 1 ? bytes : 0;
    EXPECT_EQ(done, fed.size() - fed.size() % 2);
    fed.resize(done);
    EXPECT_EQ(recorder.captured, fed);
}

std::vector<Request> FillRingTo(ULONG bytes, Request last) {
    std::vector<Request> requests;
    for (; bytes >= kCapturePackets * 98; bytes -= kCapturePackets * 98) requests.push_back(Full(98));
    Request rest;
    for (; bytes > 0; bytes -= std::min(bytes, 98u)) rest.push_back({std::min(bytes, 98u)});
    if (!rest.empty()) requests.push_back(rest);
    requests.push_back(std::move(last));
    return requests;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CaptureDelivery,
    ::testing::Values(
        DeliveryRow{"APartialBlockWaitsForItsRest", 98, {{{3}}, {{1}}}, 0, {{4, 2}, {1, 2}}},
        DeliveryRow{"TheWrapGivesTwoPiecesThenTheirSum", 98,
                    FillRingTo(kCaptureRingBytes - 40, {{96}}), 0, {{4, 40}, {4, 56}, {1, 96}}},
        DeliveryRow{"EmptyGoodPacketsBecomeSilenceErroredOnesNothing", 98,
                    {{{0}, {0}, {0, kPacketError}, {10}, {0}}}, 0, {{4, 98 + 98 + 10 + 98}, {1, 98 + 98 + 10 + 98}}},
        DeliveryRow{"AllEmptyIsAWholeRequestOfSilence", 98, {Request(kCapturePackets, Packet{0})}, 0,
                    {{4, 5 * 98}, {1, 5 * 98}}},
        DeliveryRow{"SilenceNeverOverrunsASlotOfOneMillisecond", 96, {Request(kCapturePackets, Packet{0})}, 0,
                    {{4, 5 * 96}, {1, 5 * 96}}},
        // Eight packets a millisecond: a skipped one is an eighth of a
        // millisecond and one frame of silence, not a whole millisecond.
        DeliveryRow{"HighSpeedSilenceIsAnEighthOfAMillisecondAndOneFrame", 98,
                    {Request(kHighSpeedCapturePackets, Packet{0})}, 0, {{4, 40 * 7 * 2}, {1, 40 * 7 * 2}},
                    sim::UsbSpeed::High},
        // A full request of 40 slots (3920 bytes) is more than 40 ms (3840):
        // the ring holds a request and a block, so the second request wraps
        // without overwriting what the first left unread.
        DeliveryRow{"ARequestLongerThanFortyMillisecondsFitsTheRing", 98,
                    {Request(kHighSpeedCapturePackets, Packet{98}), Request(kHighSpeedCapturePackets, Packet{98})}, 0,
                    {{4, 2}, {4, 3918}, {1, 3920}}, sim::UsbSpeed::High},
        DeliveryRow{"APacketLongerThanItsSlotIsCut", 98, {{{500}, {98}}}, 0, {{4, 196}, {1, 196}}},
        DeliveryRow{"MorePacketsThanSentAreNotRead", 98, {Full(98)}, 1000, {{4, 490}, {1, 490}}}),
    [](const auto& row) { return std::string(row.param.name); });

struct GoldenPacket {
    ULONG offset;
    ULONG length;
};
// An isochronous URB as laid out on x64, pointers (the pipe handle at 24 and
// the transfer buffer at 40) left zero.
std::vector<UCHAR> GoldenIsoUrb(ULONG flags, ULONG transferBytes, ULONG startFrame,
                                const std::vector<GoldenPacket>& packets) {
    const auto count = static_cast<ULONG>(packets.size());
    std::vector<UCHAR> urb(152 + 12 * count, 0);
    const auto put = [&](size_t offset, ULONG value, size_t bytes) { std::memcpy(&urb[offset], &value, bytes); };
    put(0, static_cast<ULONG>(urb.size()), 2);
    put(2, 0x000A, 2);  // URB_FUNCTION_ISOCH_TRANSFER
    put(32, flags, 4);
    put(36, transferBytes, 4);
    put(128, startFrame, 4);
    put(132, count, 4);
    for (ULONG i = 0; i < count; ++i) {
        put(140 + 12 * i, packets[i].offset, 4);
        put(144 + 12 * i, packets[i].length, 4);
    }
    return urb;
}
std::vector<GoldenPacket> EvenPackets(ULONG count, ULONG offsetStep, ULONG length) {
    std::vector<GoldenPacket> packets;
    for (ULONG i = 0; i < count; ++i) packets.push_back({i * offsetStep, length});
    return packets;
}

// The first requests of a stream, byte for byte: 5 ms of P packets (1 at
// full speed, 8 at high speed with bInterval 1), started at an explicit frame
// that each request advances by 5. Render: no flags, 48 / P frames of 4 bytes
// a packet. Capture: in, short transfers allowed, a slot of the endpoint's 98
// bytes a packet, each asked empty.
class GoldenUrbs : public UsbStreamEngineTest, public ::testing::WithParamInterface<sim::UsbSpeed> {
protected:
    sim::HeadsetModel Model() const override {
        sim::Uac1Options options;
        options.speed = GetParam();
        return sim::Uac1Headset(options);
    }
};

TEST_P(GoldenUrbs, TheFirstRequestsAreTheGoldenUrbs) {
    const ULONG perMs = GetParam() == sim::UsbSpeed::High ? 8 : 1;
    const ULONG packets = 5 * perMs;
    struct Row {
        const char* name;
        CUsbStreamEngine* engine;
        WAVEFORMATEXTENSIBLE format;
        ULONG flags;
        ULONG transferBytes;
        std::vector<GoldenPacket> packets;
    };
    const Row rows[] = {
        {"render", render_, Stereo(48000), 0, 5 * 192, EvenPackets(packets, 192 / perMs, 192 / perMs)},
        {"capture", capture_, Mono(48000), 3, packets * 98, EvenPackets(packets, 98, 0)},
    };
    for (const Row& row : rows) {
        std::optional<IsoUrbTap> tap(std::in_place, driver_.Pdo(), bus());
        Recorder& recorder = NewRecorder();
        EngineClient* client = OpenOn(row.engine, kWavePriority, recorder, row.format, 5, 3);
        ULONG milliseconds = 0, frame = 0;
        ASSERT_EQ(row.engine->PrepareClient(client->key, &milliseconds, &frame), STATUS_SUCCESS) << row.name;
        ASSERT_EQ(row.engine->Start(client->key, frame + 2, &milliseconds, nullptr), STATUS_SUCCESS) << row.name;
        std::vector<IsoUrbTap::Seen> urbs = tap->Urbs();
        tap.reset();
        ASSERT_GE(urbs.size(), 3u) << row.name;
        for (ULONG i = 0; i < 3; ++i) {
            std::vector<UCHAR>& urb = urbs[i].bytes;
            ASSERT_GE(urb.size(), 48u) << row.name;
            PVOID pipe = nullptr;
            PVOID buffer = nullptr;
            std::memcpy(&pipe, &urb[24], sizeof(pipe));
            std::memcpy(&buffer, &urb[40], sizeof(buffer));
            EXPECT_NE(pipe, nullptr) << row.name;
            EXPECT_NE(buffer, nullptr) << row.name;
            std::memset(&urb[24], 0, 8);
            std::memset(&urb[40], 0, 8);
            EXPECT_EQ(urb, GoldenIsoUrb(row.flags, row.transferBytes, frame + 2 + 5 * i, row.packets))
                << row.name << ", request " << i;
        }
        EndClient(row.engine, client);
    }
}

INSTANTIATE_TEST_SUITE_P(Speeds, GoldenUrbs, ::testing::Values(sim::UsbSpeed::Full, sim::UsbSpeed::High),
                         [](const auto& speed) {
                             return std::string(speed.param == sim::UsbSpeed::High ? "HighSpeed" : "FullSpeed");
                         });

// Without explicit start frames every request asks to start as soon as
// possible (the flag set, the start frame 0), and the bus queues each after
// the last: the speaker receives every byte the client wrote, once and in
// order. A stream gets there when Run is asked for it, when its start frame
// is one the bus has already reached (frame 0 in the machine's first
// millisecond is a frame like any other), when its first fill takes
// longer than the start frame's lead (the lead is judged as the request goes
// to the bus, not when its frame was stamped), or when the bus cannot tell
// its frame as the request goes (a lead nobody can check is no lead).
struct AsapRow {
    const char* name;
    bool runAsked;      // Run(0, FALSE) on the prepared stream; else Start
    ULONG startLead;    // Start's frame, ahead of the prepared frame
    Ms firstFillTakes;  // virtual time the client's first fill lets pass
    int busTimeFailures;  // bus-time queries failing once the client is prepared
};
void PrintTo(const AsapRow& row, std::ostream* out) { *out << row.name; }

class AsapStart : public UsbStreamEngineTest, public ::testing::WithParamInterface<AsapRow> {};

TEST_P(AsapStart, EveryRequestAsksAsapAndEveryByteArrives) {
    const AsapRow& row = GetParam();
    Recorder& recorder = NewRecorder();
    recorder.writesRamp = true;
    if (row.firstFillTakes.count() > 0) recorder.onFirstFill = [&] { clock().Advance(row.firstFillTakes); };
    EngineClient* client = Open(kWavePriority, recorder);
    std::optional<IsoUrbTap> tap(std::in_place, driver_.Pdo(), bus());
    ULONG milliseconds = 0, frame = 0;
    ASSERT_EQ(render_->PrepareClient(client->key, &milliseconds, &frame), STATUS_SUCCESS);
    {
        std::lock_guard guard(driver_.Headset()->Lock());
        driver_.Headset()->Sink(kRenderEndpoint).Clear();
    }
    bus().FailBusTime(driver_.Pdo(), STATUS_UNSUCCESSFUL, row.busTimeFailures);
    if (row.runAsked) ASSERT_EQ(render_->Run(0, FALSE), STATUS_SUCCESS);
    else ASSERT_EQ(render_->Start(client->key, frame + row.startLead, &milliseconds, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(render_->State(), StreamState::Running);
    clock().Advance(Ms(200));
    EndClient(render_, client);
    const std::vector<IsoUrbTap::Seen> urbs = tap->Urbs();
    tap.reset();
    ASSERT_GE(urbs.size(), 40u);
    for (const IsoUrbTap::Seen& urb : urbs) {
        ULONG flags = 0, startFrame = 0;
        std::memcpy(&flags, &urb.bytes[32], 4);
        std::memcpy(&startFrame, &urb.bytes[128], 4);
        ASSERT_NE(flags & USBD_START_ISO_TRANSFER_ASAP, 0u);
        ASSERT_EQ(startFrame, 0u);
    }
    std::vector<UCHAR> filled;
    {
        std::lock_guard guard(recorder.lock);
        filled = recorder.filled;
    }
    EXPECT_GE(filled.size(), 200u * 192);
    EXPECT_EQ(SinkBytes(), filled);
}

INSTANTIATE_TEST_SUITE_P(Rows, AsapStart,
                         ::testing::Values(AsapRow{"RunWithoutExplicitStartFrames", true, 0, Ms(0), 0},
                                           AsapRow{"StartAtAFrameTheBusHasReached", false, 0, Ms(0), 0},
                                           AsapRow{"AFirstFillSlowerThanTheLead", false, 2, Ms(3), 0},
                                           AsapRow{"TheBusCannotTellItsFrame", false, 2, Ms(0), 1}),
                         [](const auto& row) { return std::string(row.param.name); });

// Each engine's worker sets its exit event before it returns, and runs on
// after it. Every system thread is delayed a second of virtual time on its
// way out: the removal still returns only once each is really gone, as a
// driver whose image may go must.
class StreamWorkerEnd : public UsbStreamEngineTest {
protected:
    void TearDown() override {
        machine_.Get<kernel::SystemThreads>().SetEndingPoint(nullptr);
        driver_.Remove();
        clock().Settle();
        EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
    }
};

TEST_F(StreamWorkerEnd, RemovalReturnsOnlyOnceEveryWorkerHasEnded) {
    auto& threads = machine_.Get<kernel::SystemThreads>();
    ASSERT_GE(threads.Running(), 2u);
    threads.SetEndingPoint([] {
        LARGE_INTEGER second{};
        second.QuadPart = -kernel::kTicksPerSecond;
        KeDelayExecutionThread(KernelMode, FALSE, &second);
    });
    driver_.Remove();
    EXPECT_EQ(threads.Running(), 0u);
}

}  // namespace
}  // namespace usb_stream_test
